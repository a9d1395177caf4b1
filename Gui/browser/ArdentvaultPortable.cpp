/*
 * Main window of the portable browser: it lists one folder, chosen through a combo box that keeps
 * the folder history, and runs commands on the rows selected there. refresh() rebuilds the list
 * from the combo text and is the only place where m_currentFolder changes, so most commands call
 * it when they end. Vaulting, unvaulting, adding and saving go through runBatch(), which runs a
 * modal FileCryptor job; opening and sharing a vaulted file first pass ensureAccess(), which may
 * start the sign-in procedure. Account, preferences, help and exit commands are forwarded to the
 * tray and do nothing without one.
 */
#include "browser/ArdentvaultPortable.h"

#include "ui_MainWindow.h"

#include "app/AvAccountProcedures.h"
#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "app/AvTray.h"
#include "batch/FileCryptor.h"
#include "batch/FileCryptorPaths.h"
#include "browser/AvEditingCache.h"
#include "dialogs/AvMessageBox.h"
#include "dialogs/AvSharesDialog.h"
#include "dialogs/AvUserPrompts.h"

#include "files/FileTools.h"
#include "keyring/AvKeyring.h"
#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QUrl>

namespace {

// Each row holds its absolute path under kPathRole; kParentRole is true only on the ".." row.
constexpr int kPathRole = Qt::UserRole;
constexpr int kParentRole = Qt::UserRole + 1;

// Both bits of 0xA0000000 must be set: 0xA0050BBD counts as a failure, 0 does not.
bool isFailure(std::uint32_t code)
{
    return (code & 0xA0000000u) == 0xA0000000u;
}

// Lower-case digits without a prefix or padding, e.g. 0xA0050BC0 gives "a0050bc0"; callers add
// "0x" themselves.
QString hex(std::uint32_t code)
{
    return QString::number(code, 16);
}

// Converts for FileCryptor and FileTools, which take UTF-8 std::string paths.
std::vector<std::string> utf8Paths(const QStringList& paths)
{
    std::vector<std::string> list;
    for (const QString& path : paths)
        list.push_back(toUtf8String(path));
    return list;
}

} // namespace

ArdentvaultPortable::ArdentvaultPortable(AvTray* tray)
    : QMainWindow(nullptr)
    , m_form(std::make_unique<Ui::MainWindow>())
    , m_tray(tray)
    , m_cache(std::make_unique<AvEditingCache>())
{
    setWindowIcon(QIcon());
    setAcceptDrops(true);
    // Reloads the list whenever the editing cache writes a container back, so the shown sizes and
    // dates follow.
    connect(m_cache.get(), &AvEditingCache::containerWritten, this, &ArdentvaultPortable::refresh);

    m_form->setupUi(this);
    m_formReady = true;
    addToolBarActions();
    m_form->file_tblwidget->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_form->menuArdentvault->menuAction()->setVisible(false);
    // Without a status area the tray's commands would be out of reach.
    if (m_tray && !QSystemTrayIcon::isSystemTrayAvailable())
        menuBar()->insertMenu(m_form->menuFile->menuAction(), m_tray->menu());

    connect(m_form->actionSign_in, &QAction::triggered, this, &ArdentvaultPortable::actionLogIn);
    connect(
        m_form->actionCreate_new_account, &QAction::triggered, this, &ArdentvaultPortable::menuActionCreateNewAccount);
    connect(m_form->actionPreferences, &QAction::triggered, this, &ArdentvaultPortable::menuActionShowPreferences);
    connect(m_form->actionExit, &QAction::triggered, this, &ArdentvaultPortable::menuActionExit);
    connect(m_form->actionVault_Encrypt, &QAction::triggered, this, &ArdentvaultPortable::actionVault);
    connect(m_form->actionUnvault_Decrypt, &QAction::triggered, this, &ArdentvaultPortable::actionUnvault);
    connect(m_form->actionManage_Shares, &QAction::triggered, this, &ArdentvaultPortable::menuEditManageShares);
    connect(m_form->actionDelete, &QAction::triggered, this, &ArdentvaultPortable::menuEditDelete);
    connect(m_form->actionShred_and_Delete, &QAction::triggered, this, &ArdentvaultPortable::menuEditShred);
    connect(m_form->actionCut, &QAction::triggered, this, &ArdentvaultPortable::menuEditCut);
    connect(m_form->actionCopy, &QAction::triggered, this, &ArdentvaultPortable::menuEditCopy);
    connect(m_form->actionPaste, &QAction::triggered, this, &ArdentvaultPortable::menuEditPaste);
    connect(m_form->actionHelp_center, &QAction::triggered, this, &ArdentvaultPortable::menuHelpSupport);
    connect(m_form->actionAbout, &QAction::triggered, this, &ArdentvaultPortable::menuHelpAbout);
    connect(m_form->changedir_btn, &QPushButton::clicked, this, &ArdentvaultPortable::browse);
    connect(m_form->openfinder_btn, &QPushButton::clicked, this, &ArdentvaultPortable::openInFinder);

    MyFileTreeWidget* list = m_form->file_tblwidget;
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // A double click on ".." always enters the parent; any other row opens the first selected
        // path, which is the clicked one after a plain click.
        if (item && item->data(0, kParentRole).toBool())
            showFolder(item->data(0, kPathRole).toString());
        else
            actionOpenFile();
    });
    // Enter on the list opens too, ".." included, so the keyboard reaches
    // everything a double click does.
    auto* openKey = new QAction(list);
    openKey->setShortcuts({ QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) });
    openKey->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(openKey);
    connect(openKey, &QAction::triggered, this, [this, list] {
        QTreeWidgetItem* item = list->currentItem();
        // The ".." row can be current but never selected, so Enter goes to the parent only when
        // nothing is selected; otherwise it opens the first selection.
        if (item && item->data(0, kParentRole).toBool() && list->selectedItems().isEmpty())
            showFolder(item->data(0, kPathRole).toString());
        else
            actionOpenFile();
    });
    connect(list, &QWidget::customContextMenuRequested, this, &ArdentvaultPortable::displayContextMenu);

    QComboBox* folders = m_form->directorypath_cbbox;
    const QStringList history = AvGlobalSettings::instance().getEncryptedFolderPaths();
    folders->addItems(history);
    const int last = folders->findText(
        AvGlobalSettings::instance().getLastEncryptedFolderPath(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Index 0 is already current after addItems, so only a later index needs setting; a last path
    // not in the history leaves the first entry shown.
    if (last > 0)
        folders->setCurrentIndex(last);
    m_fileSystemModel = new QFileSystemModel(this);
    // With an empty history the list starts at the desktop, or at the home folder when there is no
    // desktop folder.
    if (folders->count() == 0) {
        QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!QFileInfo(start).isDir())
            start = QDir::homePath();
        folders->addItem(start);
    }
    connect(folders, &QComboBox::activated, this, [this] { refresh(); });
    // A typed path is only followed when Enter is pressed; picking an entry from the list reloads
    // at once.
    connect(folders->lineEdit(), &QLineEdit::returnPressed, this, &ArdentvaultPortable::goToTypedFolder);

    // The sign-in action follows the account state and, like the tray's
    // entries, is out of reach while an account window is open.
    connect(AvAccountState::notifier(), &AvAccountState::signInStateChanged, this,
        &ArdentvaultPortable::updateSignInAction);
    if (m_tray)
        connect(m_tray, &AvTray::entriesEnabledChanged, this, &ArdentvaultPortable::updateSignInAction);

    // The first refresh sets m_currentFolder, which the other commands rely on.
    refresh();
    updateSignInAction();
}

ArdentvaultPortable::~ArdentvaultPortable() = default;

void ArdentvaultPortable::addToolBarActions()
{
    QToolBar* bar = m_form->toolBar;
    // Each button gets its shortcut and a tooltip like "Open (Ctrl+O)", and runs the given slot of
    // this window.
    const auto add = [this, bar](const QString& icon, const QString& text, const QKeySequence& key, auto slot) {
        QAction* action = bar->addAction(QIcon(icon), text);
        action->setShortcut(key);
        action->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_signInAction = add(QStringLiteral(":/Symbol Security.ico"), tr("Sign in"), QKeySequence(Qt::CTRL | Qt::Key_S),
        &ArdentvaultPortable::actionLogIn);
    // The object names let displayContextMenu find these toolbar actions again through findChild.
    m_signInAction->setObjectName(QStringLiteral("signInAction"));
    bar->addSeparator();
    add(QStringLiteral(":/Folder Edit.ico"), tr("Open"), QKeySequence(Qt::CTRL | Qt::Key_O),
        &ArdentvaultPortable::actionOpenFile)
        ->setObjectName(QStringLiteral("openAction"));
    bar->addSeparator();
    add(QStringLiteral(":/Save Security.ico"), tr("Add ..."), QKeySequence(Qt::CTRL | Qt::Key_A),
        &ArdentvaultPortable::addFile)
        ->setObjectName(QStringLiteral("addAction"));
    add(QStringLiteral(":/Save Add.ico"), tr("Save to ..."), QKeySequence(Qt::CTRL | Qt::Key_T),
        &ArdentvaultPortable::saveTo)
        ->setObjectName(QStringLiteral("saveToAction"));
    bar->addSeparator();
    add(QStringLiteral(":/filetype_mono_vault.ico"), tr("Vault file"), QKeySequence(Qt::CTRL | Qt::Key_F),
        &ArdentvaultPortable::actionVault)
        ->setObjectName(QStringLiteral("vaultAction"));
    add(QStringLiteral(":/filetype_mono_unvault.ico"), tr("Unvault"), QKeySequence(Qt::CTRL | Qt::Key_D),
        &ArdentvaultPortable::actionUnvault)
        ->setObjectName(QStringLiteral("unvaultAction"));
}

QString ArdentvaultPortable::currentFolder() const
{
    return m_currentFolder;
}

// ---- folders ------------------------------------------------------------------

void ArdentvaultPortable::showFolder(const QString& folder)
{
    // Relative paths and ".." parts are resolved first, so the history never holds two spellings
    // of one folder; a path that is not a folder is ignored.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QFileInfo(clean).isDir())
        return;
    QComboBox* folders = m_form->directorypath_cbbox;
    int index = folders->findText(clean, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        folders->addItem(clean);
        index = folders->count() - 1;
    }
    folders->setCurrentIndex(index);
    // Each folder shown is stored in the history setting as well as in the combo box.
    AvGlobalSettings::instance().addEncryptedFolderPath(clean);
    refresh();
}

void ArdentvaultPortable::goToTypedFolder()
{
    const QString typed = m_form->directorypath_cbbox->currentText().trimmed();
    if (QFileInfo(typed).isDir()) {
        showFolder(typed);
        return;
    }
    // Not a folder: show the folder the list showed before.
    m_form->directorypath_cbbox->setEditText(m_currentFolder);
}

void ArdentvaultPortable::browse()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Directory with encrypted files"), m_currentFolder, QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        showFolder(folder);
}

void ArdentvaultPortable::openInFinder()
{
    // Opens the shown folder in the desktop's file manager.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_currentFolder));
}

void ArdentvaultPortable::refresh()
{
    MyFileTreeWidget* list = m_form->file_tblwidget;
    list->clear();
    const QString folder = m_form->directorypath_cbbox->currentText();
    const QFileInfo folderInfo(folder);
    // When the text is not a folder the list stays empty and m_currentFolder keeps its earlier
    // value.
    if (!folderInfo.isDir())
        return;
    m_currentFolder = QDir::cleanPath(folderInfo.absoluteFilePath());
    // The raw combo text is stored, while m_currentFolder holds the cleaned absolute form.
    AvGlobalSettings::instance().setLastEncryptedFolderPath(folder);
    QComboBox* folders = m_form->directorypath_cbbox;
    if (folders->findText(folder, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        folders->addItem(folder);

    QFileIconProvider icons;
    const QLocale locale;
    const QFileInfoList entries =
        QDir(m_currentFolder)
            .entryInfoList(QDir::AllEntries | QDir::NoDot | QDir::Hidden | QDir::System, QDir::Name | QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        auto* row = new QTreeWidgetItem(list);
        row->setText(0, entry.fileName());
        if (entry.fileName() == QLatin1String("..")) {
            // The parent is entered by a double click or Enter, but never
            // selected: a selection is vaulted, unvaulted or shredded.
            row->setIcon(0, icons.icon(QFileIconProvider::Folder));
            row->setData(0, kPathRole, QDir::cleanPath(m_currentFolder + QStringLiteral("/..")));
            row->setData(0, kParentRole, true);
            // ItemIsEnabled without ItemIsSelectable keeps the parent row out of every selection,
            // and so out of selectedPaths().
            row->setFlags(Qt::ItemIsEnabled);
            row->setData(0, Qt::AccessibleTextRole, tr("Parent folder"));
            continue;
        }
        row->setData(0, kPathRole, entry.absoluteFilePath());
        if (entry.isDir()) {
            row->setIcon(0, icons.icon(QFileIconProvider::Folder));
            // Folders get no size or date columns.
            continue;
        }
        row->setIcon(0,
            FileCryptorPaths::isVaultedName(entry.fileName()) ? QIcon(QStringLiteral(":/filetype"))
                                                              : icons.icon(entry));
        // Sizes are rounded up to whole kilobytes: 0 bytes shows "0 KB", 1 byte and 1024 bytes "1
        // KB", 1025 bytes "2 KB".
        row->setText(1, tr("%1 KB").arg((entry.size() + 1023) / 1024));
        row->setText(2, locale.toString(entry.lastModified(), QLocale::ShortFormat));
    }
    list->resizeColumnToContents(0);
}

// ---- selection ------------------------------------------------------------------

QStringList ArdentvaultPortable::selectedPaths() const
{
    // Rows come in list order, so with several selected rows the first path is the topmost one.
    QStringList paths;
    const MyFileTreeWidget* list = m_form->file_tblwidget;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = list->topLevelItem(row);
        if (item->isSelected() && !item->data(0, kParentRole).toBool())
            paths.append(item->data(0, kPathRole).toString());
    }
    return paths;
}

QString ArdentvaultPortable::firstSelectedPath() const
{
    const QStringList paths = selectedPaths();
    return paths.isEmpty() ? QString() : paths.first();
}

// ---- opening ----------------------------------------------------------------------

void ArdentvaultPortable::openFile(const QString& path)
{
    const QFileInfo info(path);
    // Only the folder must exist; when no row carries the file's name, the folder is shown and
    // nothing opens.
    if (!info.dir().exists())
        return;
    showFolder(info.absolutePath());
    MyFileTreeWidget* list = m_form->file_tblwidget;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        if (item->text(0) == info.fileName() && !item->data(0, kParentRole).toBool()) {
            // The file becomes the only selection, so actionOpenFile opens exactly it.
            list->clearSelection();
            list->setCurrentItem(item);
            item->setSelected(true);
            actionOpenFile();
            return;
        }
    }
}

// The row and column are not used: the current selection decides what opens.
void ArdentvaultPortable::openFileOfItem(int, int)
{
    actionOpenFile();
}

void ArdentvaultPortable::showNewerVersion(const QString& file)
{
    showCritical(tr("The file \"%1\"has been created with a newer version of Ardentvault. Please install the newest "
                    "version from ")
                     .arg(file)
            + QStringLiteral("<a href=\"https://www.ardentvault.org\">Ardentvault</a>."),
        tr("Ardentvault Error"));
}

std::uint32_t ArdentvaultPortable::retryAccess(const QString& file, std::uint32_t code)
{
    // When access is now possible the code is returned unchanged; otherwise the newer-version code
    // gets its own message and any other code is only logged.
    if (FileTools::CanDecryptFile(toUtf8String(file), code))
        return code;
    if (code == 0xA001001C) {
        AV_LOG(AvLog::Error) << "PortableMainWindow - retryAccess. Error Accessing an encrypted File. A newer version "
                                "of Ardentvault is required - ErrorCode: 0x"
                             << toUtf8String(hex(code));
        showNewerVersion(file);
    } else {
        AV_LOG(AvLog::Error) << "PortableMainWindow - retryAccess. An unknown error occurred: 0x"
                             << toUtf8String(hex(code));
    }
    return code;
}

// Returns a failure code when the file stays unreadable; `declined` is set only when the sign-in
// procedure ended without a signed-in account.
std::uint32_t ArdentvaultPortable::ensureAccess(const QString& file, const char* logContext, bool* declined)
{
    std::uint32_t code = 0;
    if (FileTools::CanDecryptFile(toUtf8String(file), code))
        return code;
    // This code is not helped by signing in, so the user is told at once and no sign-in is
    // offered.
    if (code == 0xA001001C) {
        AV_LOG(AvLog::Error) << "PortableMainWindow - " << logContext
                             << ". Error accessing an encrypted file. A newer version of Ardentvault is required - "
                                "ErrorCode: 0x"
                             << toUtf8String(hex(code));
        showNewerVersion(file);
        return code;
    }
    // After a sign-in the action and the check are brought up to date; the file is checked again
    // by retryAccess.
    if (FileCryptor::signInForFile(file)) {
        updateSignInAction();
        return retryAccess(file, code);
    }
    if (declined)
        *declined = true;
    if (isFailure(code)) {
        AV_LOG(AvLog::Error) << "PortableMainWindow - " << logContext << ". An unknown error occurred: 0x"
                             << toUtf8String(hex(code));
    }
    return code;
}

void ArdentvaultPortable::actionOpenFile()
{
    const QString path = firstSelectedPath();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isDir()) {
        showFolder(path);
        return;
    }
    // Handing a vaulted file of any letter case to the desktop would start
    // this program again instead of opening it.
    if (!FileCryptorPaths::isVaultedName(path)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    if (isFailure(ensureAccess(path, "DecryptOpenFile")))
        return;
    // Vaulted files are opened through the editing cache, which writes changed copies back and
    // then emits containerWritten.
    const std::uint32_t code = m_cache->open(path);
    if (isFailure(code)) {
        showCritical(tr("Error during decrypting of the file: %1").arg(path), tr("Decrypting Error"));
        AV_LOG(AvLog::Error) << "Error during decrypting the file: \"" << toUtf8String(path)
                             << "\". Error code: " << toUtf8String(hex(code));
    }
}

void ArdentvaultPortable::actionCachedFileChanged(const QString& copyPath)
{
    m_cache->actionCachedFileChanged(copyPath);
}

// ---- adding, vaulting, saving ----------------------------------------------------------

void ArdentvaultPortable::runBatch(const QStringList& paths, const QString& targetFolder, bool removeSources, int mode)
{
    // A second job is refused while one runs, e.g. a drop arriving during the modal progress
    // dialog, and an empty selection does nothing.
    if (paths.isEmpty() || FileCryptor::isRunning())
        return;
    {
        // The inner scope destroys the job, which cancels and waits for any worker still running,
        // before the list is reloaded.
        FileCryptor job;
        // An empty target folder means no target, so results are written next to their sources.
        job.run(utf8Paths(paths),
            targetFolder.isEmpty() ? std::nullopt : std::optional<std::string>(toUtf8String(targetFolder)),
            removeSources, mode);
    }
    refresh();
}

void ArdentvaultPortable::addPaths(const QStringList& paths, bool removeSources)
{
    QStringList toVault;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Files that are already vaulted are copied into the shown folder as they are; QFile::copy
        // fails when a file of that name exists there.
        if (info.isFile() && FileCryptorPaths::isVaultedName(path)) {
            if (!QFile::copy(path, QDir(m_currentFolder).filePath(info.fileName())))
                showCritical(tr("File %1 exists").arg(path), tr("Adding .avlt File Error"));
        } else {
            toVault.append(path);
        }
    }
    // Everything else, folders included, is vaulted with the shown folder as target, keeping each
    // file's subfolders.
    runBatch(toVault, m_currentFolder, removeSources, FileCryptor::Vault);
    refresh();
}

void ArdentvaultPortable::addFile()
{
    QString start = AvGlobalSettings::instance().getLastAddPath();
    if (start.isEmpty())
        start = m_currentFolder; // the working folder is the data folder
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Directory with encrypted files"), start);
    if (files.isEmpty())
        return;
    // The next add dialog opens where the last chosen file lies.
    AvGlobalSettings::instance().setLastAddPath(QFileInfo(files.last()).absolutePath());
    addPaths(files, false);
}

void ArdentvaultPortable::actionVault()
{
    // No target folder and removeSources set: each result replaces its source in place.
    runBatch(selectedPaths(), QString(), true, FileCryptor::Vault);
}

void ArdentvaultPortable::actionUnvault()
{
    runBatch(selectedPaths(), QString(), true, FileCryptor::Unvault);
}

void ArdentvaultPortable::saveTo()
{
    QString start = AvGlobalSettings::instance().getLastSaveToPath();
    if (start.isEmpty())
        start = m_currentFolder; // the working folder is the data folder
    QString target;
    QStringList vaulted;
    QStringList plain;
    for (const QString& path : selectedPaths()) {
        if (!QFileInfo(path).isFile())
            continue;
        const bool isVaulted = FileCryptorPaths::isVaultedName(path);
        // A vaulted file the user cannot read is passed over; when the user turned down the
        // sign-in, the whole command stops.
        if (isVaulted) {
            bool declined = false;
            const std::uint32_t code = ensureAccess(path, "DecryptSaveToFile", &declined);
            if (declined && isFailure(code))
                return;
            if (isFailure(code))
                continue;
        }
        // The target is asked for only before the first file that is kept; when that dialog is
        // cancelled, the next kept file asks again.
        if (vaulted.isEmpty() && plain.isEmpty()) {
            target = QFileDialog::getExistingDirectory(
                this, tr("Choose target Directory"), start, QFileDialog::ShowDirsOnly);
            if (target.isEmpty())
                continue;
        }
        (isVaulted ? vaulted : plain).append(path);
    }
    if (target.isEmpty())
        return;
    AvGlobalSettings::instance().setLastSaveToPath(target);
    // Vaulted files are unvaulted into the target and their sources stay; plain files are copied
    // after that job has ended.
    runBatch(vaulted, target, false, FileCryptor::Unvault);
    QStringList failed;
    for (const QString& path : plain) {
        // Copies never overwrite: QFile::copy fails on an existing name and the file is reported
        // below.
        if (!QFile::copy(path, QDir(target).filePath(QFileInfo(path).fileName())))
            failed.append(path);
    }
    if (!failed.isEmpty()) {
        showWarning(tr("These files could not be copied to %1 (a file of the same name may exist there):\n%2")
                        .arg(target, failed.join(QLatin1Char('\n'))),
            tr("Save to"));
    }
}

// ---- shares ------------------------------------------------------------------------------

bool ArdentvaultPortable::checkSharingAllowed()
{
    // In offline mode sharing is refused before the account kind is even checked.
    if (AvGlobalLibSettings::instance().offlineMode) {
        showConnectionFailed();
        return false;
    }
    if (AvKeyring::instance().AccountKind() != AvKeyring::LocalAccount)
        return true;
    // A local account may be upgraded through the setup wizard; only a server account afterwards
    // allows sharing.
    if (!askYesNo(tr("Sharing is not possible with local accounts.\nDo you want to upgrade to a free Ardentvault "
                     "account now?"),
            true, tr("Sharing requires an account")))
        return false;
    AvAccountProcedures::runSetupWizard();
    if (AvKeyring::instance().AccountKind() == AvKeyring::ServerAccount)
        return true;
    showWarning(tr("You need to upgrade to a Ardentvault Account for sharing files. You can upgrade from the tray "
                   "menu later if you like."),
        tr("Warning"));
    return false;
}

void ArdentvaultPortable::manageShares()
{
    QString file;
    // Only the first selected vaulted file is managed; a selection without one does nothing.
    for (const QString& path : selectedPaths()) {
        if (QFileInfo(path).isFile() && FileCryptorPaths::isVaultedName(path)) {
            file = path;
            break;
        }
    }
    if (file.isEmpty())
        return;
    if (isFailure(ensureAccess(file, "ManageShares")) || !checkSharingAllowed())
        return;
    QFile container(file);
    AvSharesDialog dialog(&container);
    // The shares are written only when the dialog returns 1 and could read the current shares.
    if (dialog.execFixedSize() != 1 || !dialog.sharesReadable())
        return;
    const QStringList chosen = dialog.getChosenSharesByUserID();
    const AvKeyring& keyring = AvKeyring::instance();
    bool keepsSelf = false;
    for (const QString& entry : chosen) {
        // Entries are trimmed and lower-cased before they are compared with the signed-in
        // account's name and ID.
        const std::string name = toUtf8String(entry.trimmed().toLower());
        keepsSelf = keepsSelf || name == keyring.userName() || name == keyring.userId();
    }
    // Removing one's own entry needs a second yes, because the file can no longer be opened
    // afterwards.
    if (!keepsSelf
        && !askYesNo(tr("You are taking yourself off this file. You will no longer be able to open it.\nDo you want "
                        "to continue?"),
            true, tr("Manage Shares")))
        return;
    const std::uint32_t code = FileTools::SetFileShares(toUtf8String(file), utf8Paths(chosen));
    const QString title = tr("Writing Shares Failed");
    switch (code) {
    case 0xA0050BBD:
        showCritical(tr("Access denied on server"), title);
        break;
    case 0xA0050BBE:
        showCritical(tr("No connection to server. Please check your Internet connection and try again."), title);
        break;
    case 0xA0050BBF:
        showCritical(tr("Unknown server error. Please check your Internet connection and try again."), title);
        break;
    case 0xA0050BC0:
        showCritical(tr("No Ardentvault account found for the indicated ID . Please check the ID and retry."), title);
        break;
    // A failure code without its own message is logged and shown with its number; success codes
    // show nothing.
    default:
        if (isFailure(code)) {
            AV_LOG(AvLog::Error) << "PortableMainWindow - Unknown error: 0x" << toUtf8String(hex(code));
            showCritical(tr("The shares of %1 could not be written (error 0x%2).").arg(file, hex(code)), title);
        }
        break;
    }
    refresh();
}

void ArdentvaultPortable::menuEditManageShares()
{
    manageShares();
}

// ---- deleting --------------------------------------------------------------------------------

void ArdentvaultPortable::deleteFile()
{
    QStringList failed;
    for (const QString& path : selectedPaths()) {
        // Each path goes to the trash on its own, so one failure does not stop the others;
        // failures are listed together at the end.
        if (!QFile::moveToTrash(path))
            failed.append(path);
    }
    if (!failed.isEmpty())
        showWarning(tr("These could not be moved to the trash:\n%1").arg(failed.join(QLatin1Char('\n'))),
            tr("Move to recycle bin"));
    refresh();
}

void ArdentvaultPortable::menuEditDelete()
{
    deleteFile();
}

void ArdentvaultPortable::shred()
{
    AvMessageBox question(tr("Shred File(s)"),
        tr("You are going to shred and delete the selected files. This cannot be undone.\nDo you want to proceed?"),
        QMessageBox::Yes | QMessageBox::No, this);
    question.setIcon(QMessageBox::Warning);
    // No is both the default and the Escape answer, so only an explicit Yes shreds.
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return;
    QStringList failed;
    for (const QString& path : selectedPaths()) {
        const QFileInfo info(path);
        // A link is not shredded: that would overwrite what it points to.
        if (!info.isFile() || info.isSymLink())
            continue;
        if (isFailure(FileTools::ShredFileOnce(toUtf8String(path))))
            failed.append(path);
    }
    if (!failed.isEmpty())
        showWarning(
            tr("These files could not be shredded:\n%1").arg(failed.join(QLatin1Char('\n'))), tr("Shred File(s)"));
    refresh();
}

void ArdentvaultPortable::menuEditShred()
{
    shred();
}

void ArdentvaultPortable::menuEditCut()
{
}
void ArdentvaultPortable::menuEditCopy()
{
}
void ArdentvaultPortable::menuEditPaste()
{
}

void ArdentvaultPortable::displayContextMenu(const QPoint& position)
{
    QMenu menu(this);
    // The context menu reuses the toolbar's actions, found by object name, so it shares their
    // shortcuts and slots.
    menu.addAction(m_form->toolBar->findChild<QAction*>(QStringLiteral("openAction")));
    menu.addAction(m_form->toolBar->findChild<QAction*>(QStringLiteral("saveToAction")));
    menu.addSeparator();
    menu.addActions(m_form->menuEdit->actions());
    menu.exec(m_form->file_tblwidget->viewport()->mapToGlobal(position));
}

// ---- account and forwarded commands ---------------------------------------------------------

void ArdentvaultPortable::updateSignInAction()
{
    if (!m_signInAction)
        return;
    // The tray decides whether the entry for the current state is enabled, so the button is
    // blocked while the tray's own entries are.
    m_signInAction->setEnabled(AvTray::isEntryEnabled(AvAccountState::isSignedIn() ? 0x1 : 0x2));
    if (AvAccountState::isSignedIn()) {
        m_signInAction->setIcon(QIcon(QStringLiteral(":/Symbol Security Unlocked.ico")));
        m_signInAction->setText(tr("Sign out"));
    } else {
        m_signInAction->setIcon(QIcon(QStringLiteral(":/Symbol Security.ico")));
        m_signInAction->setText(tr("Sign in"));
    }
}

void ArdentvaultPortable::actionLogIn()
{
    if (!m_tray)
        return;
    // The same button signs out when an account is signed in and shows the sign-in dialog
    // otherwise.
    if (AvAccountState::isSignedIn())
        m_tray->lockSlot();
    else
        m_tray->unlockDialogSlot();
    updateSignInAction();
}

void ArdentvaultPortable::menuActionCreateNewAccount()
{
    if (!m_tray)
        return;
    // A signed-in account is signed out before the setup wizard starts.
    if (AvAccountState::isSignedIn())
        m_tray->lockSlot();
    m_tray->showSetupWizardSlot();
    updateSignInAction();
}

void ArdentvaultPortable::menuActionShowPreferences()
{
    if (m_tray)
        m_tray->showPreferencesDialogSlot();
}

void ArdentvaultPortable::menuActionExit()
{
    if (m_tray)
        m_tray->exitAction()->trigger();
}

void ArdentvaultPortable::menuHelpSupport()
{
    if (m_tray)
        m_tray->showHelpCenterSlot();
}

void ArdentvaultPortable::menuHelpAbout()
{
    if (m_tray)
        m_tray->showAboutDialogSlot();
}

// ---- events ------------------------------------------------------------------------------------

void ArdentvaultPortable::paintEvent(QPaintEvent* event)
{
    // Called on every repaint, so the button follows account changes that sent no signal.
    updateSignInAction();
    QMainWindow::paintEvent(event);
}

void ArdentvaultPortable::closeEvent(QCloseEvent* event)
{
    // Edits that could not be written back stay unless the user lets them go.
    if (!m_cache->prepareForQuit()) {
        event->ignore();
        return;
    }
    // Closing the window quits the whole program through the tray's exit action.
    if (m_tray)
        m_tray->exitAction()->trigger();
    event->accept();
}

void ArdentvaultPortable::dragEnterEvent(QDragEnterEvent* event)
{
    // Every drag is accepted; only local files in the drop are used.
    event->acceptProposedAction();
}

void ArdentvaultPortable::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void ArdentvaultPortable::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void ArdentvaultPortable::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    // The desktop proposes copy or move; only a move removes the originals.
    const bool move = event->dropAction() == Qt::MoveAction;
    event->acceptProposedAction();
    addPaths(paths, move);
}
