// Review tool: runs the desktop application on a real (usually virtual) X
// display, saves pictures of its main window and of the tray's menu as the
// display shows them, then quits through the tray's "Exit", answering the
// delete-cache question with "Yes" (a picture of that question is saved too),
// and checks what a first start must leave behind: the log's start banner and
// an empty cache folder. scripts/screenshot-gui runs it under Xvfb with an
// empty temporary HOME.
//
//     av_gui_screenshot <output-folder>
//
// writes main-window.png, main-window-files.png, shares.png, save-to.png,
// batch-progress.png, tray-menu.png, overwrite-question.png,
// retry-question.png, online-mode-question.png, leftover-question.png,
// about.png, the account
// windows (signin.png, wizard-welcome.png, wizard-local-account.png,
// wizard-account-details.png, wizard-verification.png, wizard-done.png,
// recovery-start.png, recovery-code.png, recovery-password.png,
// preferences-general.png, preferences-account.png) and quit-question.png
// there.

#include "app/ArdentvaultApplication.h"
#include "app/AvAccountProcedures.h"
#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "app/AvTray.h"
#include "batch/FileCryptor.h"
#include "batch/FileCryptorThread.h"
#include "browser/ArdentvaultPortable.h"
#include "browser/AvEditingCache.h"
#include "browser/AvEditingCopyRecord.h"
#include "dialogs/AvAboutDialog.h"
#include "dialogs/AvOverwriteDialog.h"
#include "dialogs/AvRetryDialog.h"
#include "dialogs/AvSharesDialog.h"
#include "dialogs/AvUserPrompts.h"
#include "prefs/PreferencesDialog.h"
#include "signin/SignIn.h"
#include "wizards/PasswordRecoveryWizard.h"
#include "wizards/SetupWizard2.h"

#include "crypto/SecureString.h"
#include "files/FileTools.h"
#include "keyring/AvKeyring.h"

#include "settings/AvGlobalLibSettings.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QWindow>

#include <cstdio>

namespace {

// Makes the output folder, reads the window's image back, prints one result line and returns
// whether the PNG was written.
bool savePicture(QWidget* window, const QString& path)
{
    // mkpath also makes any missing parent folders of the output path.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // What the display shows, decorations of the window system aside; a
    // widget rendering is the fall-back where the screen cannot be read.
    QPixmap picture = window->screen()->grabWindow(window->winId());
    if (picture.isNull())
        picture = window->grab();
    const bool saved = picture.save(path, "PNG");
    std::printf(
        "%s %s (%dx%d)\n", saved ? "saved" : "FAILED to save", qPrintable(path), picture.width(), picture.height());
    return saved;
}

// Counts files, hidden and system ones included, in all subfolders, but not the folders
// themselves; so an empty cache with subfolders counts as 0.
int countFiles(const QString& folder)
{
    int files = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++files;
    return files;
}

} // namespace

// Exit code 2 means wrong usage, 1 means any check or picture failed, 0 means everything passed;
// ok gathers every result up to the end.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: av_gui_screenshot <output-folder>\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    const QString windowPicture = folder + QStringLiteral("/main-window.png");
    const QString menuPicture = folder + QStringLiteral("/tray-menu.png");
    const QString questionPicture = folder + QStringLiteral("/quit-question.png");
    // Only the program name reaches the application: a further argument would be taken as a path
    // to open, as the command-line test in ArdentvaultApplication_test shows.
    int applicationArgc = 1;

    // The main window and the tray come first; the account windows are
    // pictured one by one further down.
    AvAccountProcedures::replaceForTests([] { return false; }, [] {});
    ArdentvaultApplication application(applicationArgc, argv);
    AvAccountProcedures::replaceForTests({}, {});
    QTranslator programTexts;
    QTranslator toolkitTexts;
    // Texts follow the system locale, so the pictures show whatever language the display's locale
    // chooses.
    ArdentvaultApplication::installTranslations(programTexts, toolkitTexts, QLocale::system().name());

    bool ok = true;
    ArdentvaultPortable* window = application.mainWindow();
    if (!QTest::qWaitForWindowExposed(window, 10000)) {
        std::printf("FAILED: the main window was not shown\n");
        return 1;
    }
    // Let the window paint before it is read back.
    QTest::qWait(300);
    // The main window is pictured here, before any folder is opened in it; main-window-files.png
    // comes later.
    ok &= savePicture(window, windowPicture);

    // The menu as a click on the tray icon opens it.
    QMenu* menu = application.tray()->menu();
    // The entries are brought up to date first, as a click on the icon would do before showing the
    // menu.
    application.tray()->updateEntriesVisibility();
    // Opened at a point inside the main window, so the menu lands on the screen that is grabbed.
    menu->popup(window->mapToGlobal(QPoint(40, 40)));
    ok &= QTest::qWaitForWindowExposed(menu, 5000);
    QTest::qWait(200);
    ok &= savePicture(menu, menuPicture);
    menu->close();

    // The common dialogs, each pictured while it runs and then dismissed.
    const auto pictureNextModal = [&](const QString& path, const std::function<void(QWidget*)>& dismiss) {
        auto* poller = new QTimer(&application);
        poller->setInterval(10);
        QObject::connect(poller, &QTimer::timeout, [&, poller, path, dismiss] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            poller->stop();
            poller->deleteLater();
            ok &= QTest::qWaitForWindowExposed(dialog, 5000);
            QTest::qWait(200);
            ok &= savePicture(dialog, path);
            dismiss(dialog);
        });
        poller->start();
    };
    pictureNextModal(folder + QStringLiteral("/overwrite-question.png"),
        [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    AvOverwriteDialog::ask(QFile(QStringLiteral("/home/user/Cloud/Reports/quarterly report.pdf.avlt")));
    pictureNextModal(folder + QStringLiteral("/retry-question.png"),
        [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    AvRetryDialog::ask(QFile(QStringLiteral("/home/user/Cloud/Reports/locked.xlsx")));
    pictureNextModal(folder + QStringLiteral("/online-mode-question.png"),
        [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    // The question is pictured with offline mode on; the setting is put back to false right after.
    AvGlobalSettings::instance().setOfflineMode(true);
    askOnlineMode();
    AvGlobalSettings::instance().setOfflineMode(false);
    {
        // What a killed run leaves: an edited copy whose vaulted file is
        // known and a file whose is not. Deleted again through the question.
        const QString cache = AvGlobalSettings::instance().getTempDir();
        const QString cloud = QDir::homePath() + QStringLiteral("/Cloud");
        QDir().mkpath(cloud);
        // An empty container file is written, so the record below points at a file that exists.
        QFile container(cloud + QStringLiteral("/report.pdf.avlt"));
        container.open(QIODevice::WriteOnly);
        container.close();
        const QString copyFolder = cache + QStringLiteral("/0123456789abcdef");
        QDir().mkpath(copyFolder);
        QFile copy(copyFolder + QStringLiteral("/report.pdf"));
        copy.open(QIODevice::WriteOnly);
        copy.write("edited");
        copy.close();
        AvEditingCopyRecord record;
        record.container = container.fileName();
        record.copyName = QStringLiteral("report.pdf");
        record.containerHash = QByteArray(32, '\1');
        record.contentHash = QByteArray(32, '\2');
        ok &= record.save(copyFolder);
        // A file with no record beside it: the leftover whose vaulted file is not known.
        QFile stray(cache + QStringLiteral("/notes.txt"));
        stray.open(QIODevice::WriteOnly);
        stray.close();
        // The delete button is found by object name and clicked, so neither leftover is still in
        // the cache when the final count is taken.
        pictureNextModal(folder + QStringLiteral("/leftover-question.png"), [](QWidget* dialog) {
            if (auto* button = dialog->findChild<QPushButton*>(QStringLiteral("deleteButton")))
                button->click();
        });
        application.mainWindow()->editingCache()->offerLeftovers();
        // The empty container was needed only for this question.
        QFile::remove(container.fileName());
    }
    pictureNextModal(
        folder + QStringLiteral("/about.png"), [](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
    {
        // The About dialog gets its own scope, so it is destroyed before the next dialog opens.
        AvAboutDialog about;
        about.exec();
    }

    // The account windows, in the order a new user meets them.
    AvGlobalSettings::instance().setFlag(QStringLiteral("WasUnlocked"), true);
    pictureNextModal(folder + QStringLiteral("/signin.png"), [](QWidget* dialog) {
        auto* userField = dialog->findChild<QLineEdit*>(QStringLiteral("userField"));
        if (userField)
            userField->setText(QStringLiteral("alice@example.org"));
        static_cast<QDialog*>(dialog)->reject();
    });
    SignIn();
    const std::pair<int, const char*> wizardPages[] = {
        { SetupWizard2::WelcomePage, "wizard-welcome" },
        { SetupWizard2::LocalAccountPage, "wizard-local-account" },
        { SetupWizard2::AccountDetailsPage, "wizard-account-details" },
        { SetupWizard2::VerificationPage, "wizard-verification" },
        { SetupWizard2::CompletionPage, "wizard-done" },
    };
    // A new wizard for each page: setStartId followed by restart makes QWizard open directly on
    // that page, so only one picture is taken per exec.
    for (const auto& [page, name] : wizardPages) {
        SetupWizard2 wizard;
        wizard.setStartId(page);
        wizard.restart();
        pictureNextModal(folder + QStringLiteral("/%1.png").arg(QLatin1String(name)),
            [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        wizard.exec();
    }
    const std::pair<int, const char*> recoveryPages[] = {
        { PasswordRecoveryWizard::StartPage, "recovery-start" },
        { PasswordRecoveryWizard::CodePage, "recovery-code" },
        { PasswordRecoveryWizard::PasswordPage, "recovery-password" },
    };
    for (const auto& [page, name] : recoveryPages) {
        PasswordRecoveryWizard wizard;
        // An address is filled in, so every recovery page shows one.
        wizard.emailEdit->setText(QStringLiteral("alice@example.org"));
        wizard.setStartId(page);
        wizard.restart();
        pictureNextModal(folder + QStringLiteral("/%1.png").arg(QLatin1String(name)),
            [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        wizard.exec();
    }
    // The preferences of a signed-in local account.
    ok &= !AvKeyring::instance().CreateLocalAccount(SecureString("Screenshot-Pass1")).empty();
    AvAccountState::notifyChanged();
    {
        PreferencesDialog preferences;
        // The first exec is pictured on the default tab. Before rejecting, the answer switches to
        // tab 1, so the second exec of the same dialog opens there and is pictured as the account
        // tab.
        pictureNextModal(folder + QStringLiteral("/preferences-general.png"), [](QWidget* dialog) {
            auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
            tabs->setCurrentIndex(1);
            static_cast<QDialog*>(dialog)->reject();
        });
        preferences.exec();
        pictureNextModal(folder + QStringLiteral("/preferences-account.png"),
            [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        preferences.exec();
    }
    // The files windows, with a folder of vaulted and plain files.
    {
        const QString cloud = QDir::homePath() + QStringLiteral("/Cloud/Reports");
        QDir().mkpath(cloud + QStringLiteral("/Archive"));
        // Writes size bytes of 'x'; ok turns false if the open fails or the write is short. The
        // file closes when it goes out of scope.
        const auto makeFile = [&](const QString& name, int size) {
            QFile file(cloud + QLatin1Char('/') + name);
            ok &= file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
        };
        makeFile(QStringLiteral("quarterly report.pdf"), 181234);
        makeFile(QStringLiteral("budget.xlsx"), 52011);
        makeFile(QStringLiteral("minutes.txt"), 1025);
        for (const char* name : { "quarterly report.pdf", "budget.xlsx" }) {
            const std::string plain = (cloud + QLatin1Char('/') + QLatin1String(name)).toStdString();
            FileTools::EncryptFile(plain, plain + ".avlt", nullptr, nullptr, true);
        }
        // budget.xlsx is written again after vaulting, so the folder shows budget.xlsx and
        // budget.xlsx.avlt together.
        makeFile(QStringLiteral("budget.xlsx"), 52011);
        // The trailing slash makes the main window open the folder and not a single file.
        window->openFile(cloud + QLatin1Char('/'));
        QTest::qWait(300);
        ok &= savePicture(window, folder + QStringLiteral("/main-window-files.png"));

        QFile shared(cloud + QStringLiteral("/quarterly report.pdf.avlt"));
        AvSharesDialog shares(&shared);
        pictureNextModal(folder + QStringLiteral("/shares.png"), [](QWidget* dialog) {
            auto* input = dialog->findChild<QLineEdit*>(QStringLiteral("inserteduserid_lEdit"));
            if (input)
                input->setText(QStringLiteral("bob@example.org"));
            static_cast<QDialog*>(dialog)->reject();
        });
        shares.execFixedSize();

        // "Save to" with a vaulted and a plain file selected asks for the folder.
        auto* list = window->findChild<QTreeWidget*>(QStringLiteral("file_tblwidget"));
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QString name = list->topLevelItem(row)->text(0);
            list->topLevelItem(row)->setSelected(
                name == QLatin1String("minutes.txt") || name == QLatin1String("budget.xlsx.avlt"));
        }
        const QString saved = QDir::homePath() + QStringLiteral("/Saved");
        QDir().mkpath(saved);
        // The folder chooser is pointed at Saved and accepted through done, so saveTo goes on
        // without a user; the number of saved files is only printed, never checked.
        pictureNextModal(folder + QStringLiteral("/save-to.png"), [saved](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            if (chooser)
                chooser->setDirectory(saved);
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        });
        window->saveTo();
        std::printf("saved to %s: %d files\n", qPrintable(saved), countFiles(saved));

        // The progress of a batch job, pictured while the worker waits.
        makeFile(QStringLiteral("scans.zip"), 8 * 1024 * 1024);
        FileCryptor job;
        // The hook runs on the worker before each file operation. The blocking queued call runs
        // the picture on the job's thread and keeps the worker waiting until the picture is saved,
        // so the dialog is caught halfway through the job. The value 37 is only what the bar
        // shows.
        FileCryptorThread::setBeforeFileOperationHook([&](const std::string&) {
            QMetaObject::invokeMethod(
                &job,
                [&] {
                    QProgressDialog* progress = job.progressDialog();
                    progress->setValue(37);
                    QTest::qWait(300);
                    ok &= savePicture(progress, folder + QStringLiteral("/batch-progress.png"));
                },
                Qt::BlockingQueuedConnection);
        });
        job.run({ (cloud + QStringLiteral("/scans.zip")).toStdString() }, std::nullopt, false, FileCryptor::Vault);
        // The hook is cleared before job, ok and folder go out of scope, since it refers to all
        // three.
        FileCryptorThread::setBeforeFileOperationHook({});
    }
    AvAccountState::signOut();

    const QString cache = AvGlobalSettings::instance().getTempDir();
    {
        // This file gives Exit something to delete, so the delete-cache question comes up.
        QFile opened(cache + QStringLiteral("/opened copy.txt"));
        ok &= opened.open(QIODevice::WriteOnly) && opened.write("plain text") > 0;
    }

    bool asked = false;
    // answerQuestion queues itself every 10 ms until a modal window exists. Referring to itself by
    // reference works because it only runs after the variable has been initialised. It pictures
    // the question and clicks Yes.
    const std::function<void()> answerQuestion = [&] {
        QWidget* question = QApplication::activeModalWidget();
        if (!question) {
            QTimer::singleShot(10, answerQuestion);
            return;
        }
        asked = true;
        ok &= QTest::qWaitForWindowExposed(question, 5000);
        QTest::qWait(200);
        ok &= savePicture(question, questionPicture);
        question->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
    };
    // Both calls are queued with no delay: the answer runs first, finds no question yet and
    // re-arms itself, then Exit fires and opens the question.
    QTimer::singleShot(0, answerQuestion);
    QTimer::singleShot(0, application.tray()->exitAction(), &QAction::trigger);
    const int exitCode = application.exec();

    // After exec returns, the run must show all of this: the log holds the start banner, the
    // question was asked and answered, and no file is left in the cache.
    const QString log =
        QFile::decodeName(AvGlobalLibSettings::instance().dataFolderPath().c_str()) + QStringLiteral("Ardentvault.log");
    QFile logFile(log);
    const bool banner = logFile.open(QIODevice::ReadOnly) && logFile.readAll().contains("Ardentvault Start: ");
    const int leftInCache = countFiles(cache);

    std::printf("event loop ended with %d after \"Exit\"\n", exitCode);
    std::printf("delete-cache question asked: %s\n", asked ? "yes" : "NO");
    std::printf("log banner in %s: %s\n", qPrintable(log), banner ? "yes" : "NO");
    std::printf("files left in the cache folder %s: %d\n", qPrintable(cache), leftInCache);
    // Every check runs first and is printed, so a failing run still reports all four results.
    ok &= exitCode == 0 && asked && banner && leftInCache == 0;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
