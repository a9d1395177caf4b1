/*
 * Implements the preferences window. A General tab handles the cache folder, clearing the cache
 * and opening the data folder; an account tab shows either a sign-in page or the signed-in
 * account's names. While the window is shown it holds a run flag and keeps the tray's actions
 * disabled, and done() undoes both, applying the settings first when accepted. Moving or clearing
 * the cache always lets the active editing cache write back and release its copies before any
 * folder is switched or emptied.
 */
#include "prefs/PreferencesDialog.h"

#include "browser/AvEditingCache.h"

#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "app/AvTray.h"
#include "dialogs/AvUserPrompts.h"
#include "wizards/SetupWizard2.h"

#include "ui_PreferencesDialog.h"

#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"
#include "util/AvStrings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>

namespace {

// Run flag that marks the window as open between showEvent and done.
const QString kOpenFlag = QStringLiteral("PreferenceDialogOpen");
// The folder the program makes for its copies inside a folder the user picks.
const QString kOwnedCacheName = QStringLiteral("Ardentvault Cache");

QString dataFolder()
{
    // Gives the data folder path decoded from the file system's encoding; an empty result makes
    // both open buttons do nothing.
    return QFile::decodeName(AvGlobalLibSettings::instance().dataFolderPath().c_str());
}

void openFolder(const QString& path)
{
    // Hands the folder's local-file URL to the desktop, which opens it with its default handler.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::toNativeSeparators(path)));
}

} // namespace

PreferencesDialog::PreferencesDialog()
    : m_form(std::make_unique<Ui::PreferencesDialog>())
{
    m_form->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    centerWidgetOnScreen(this);
    // The account tab is filled here and again on every show and every sign-in change, so the page
    // always matches the current session.
    refreshAccountTab();
    // The default-actions tab from the form is removed and never shown.
    m_form->tabWidget->removeTab(m_form->tabWidget->indexOf(m_form->tab_DefaultActions));
    m_form->tabWidget->setCurrentWidget(m_form->tab_General);

    connect(m_form->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_form->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_form->buttonBox->button(QDialogButtonBox::Apply), &QAbstractButton::clicked, this,
        &PreferencesDialog::applyButtonClicked);
    m_form->buttonBox->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(m_form->general_ClearCache_btn, &QAbstractButton::clicked, this, &PreferencesDialog::clearCacheClicked);
    connect(m_form->general_OpenLog_btn, &QAbstractButton::clicked, this, &PreferencesDialog::openLogFileClicked);
    connect(m_form->openKeysButton, &QAbstractButton::clicked, this, &PreferencesDialog::openKeysClicked);
    connect(m_form->page1_Unlock_btn, &QAbstractButton::clicked, this, &PreferencesDialog::unlockClicked);
    connect(m_form->page2_ChangePSW_btn, &QAbstractButton::clicked, this, &PreferencesDialog::changePSWClicked);
    connect(m_form->page2_upgrade_btn, &QAbstractButton::clicked, this, &PreferencesDialog::upgradeID);
    connect(m_form->changeTempDirectory_btn, &QAbstractButton::clicked, this, &PreferencesDialog::changeTempDirClicked);
    connect(
        AvAccountState::notifier(), &AvAccountState::signInStateChanged, this, &PreferencesDialog::refreshAccountTab);

    AvGlobalSettings& settings = AvGlobalSettings::instance();
    m_form->tempDir_EditTxt->setText(settings.getTempDir());
    m_form->general_delCache_chk->setChecked(settings.getClearCacheOnQuit());
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::refreshAccountTab()
{
    if (AvAccountState::isSignedIn())
        fillAccountPage();
    else
        showSignInPage();
}

void PreferencesDialog::fillAccountPage()
{
    m_form->stackedWidget->setCurrentWidget(m_form->account_Page2);
    m_form->page2_UserID_ledit->setText(QString::fromUtf8(AvAccountState::userName().c_str()));
    const bool local = AvAccountState::isLocalAccount();
    // Name fields are hidden for a local account, and only a local account is offered the upgrade
    // button.
    for (QWidget* widget : std::initializer_list<QWidget*>{ m_form->page2_Firstname_lbl, m_form->page2_Firstname_ledit,
             m_form->page2_Firstname_lbl_2, m_form->page2_Lastname_ledit })
        widget->setVisible(!local);
    m_form->page2_upgrade_btn->setVisible(local);
    if (!local) {
        m_form->page2_Firstname_ledit->setText(QString::fromUtf8(AvAccountState::firstName().c_str()));
        m_form->page2_Lastname_ledit->setText(QString::fromUtf8(AvAccountState::lastName().c_str()));
    }
}

void PreferencesDialog::showSignInPage()
{
    m_form->stackedWidget->setCurrentWidget(m_form->account_Page1);
}

void PreferencesDialog::showEvent(QShowEvent* event)
{
    AvBaseDialog::showEvent(event);
    AvGlobalSettings::instance().setRunFlag(kOpenFlag, true);
    // m_entriesDisabled pairs each disabling with exactly one re-enabling in done, however often
    // show and done run.
    if (!m_entriesDisabled) {
        AvTray::setActionsEnabled(false, 0xffff);
        m_entriesDisabled = true;
    }
    refreshAccountTab();
}

void PreferencesDialog::done(int result)
{
    // OK applies the settings as the Apply button does before the window closes; rejecting applies
    // nothing.
    if (result == QDialog::Accepted)
        applyButtonClicked();
    AvGlobalSettings::instance().setRunFlag(kOpenFlag, false);
    if (m_entriesDisabled) {
        AvTray::setActionsEnabled(true, 0xffff);
        m_entriesDisabled = false;
    }
    emptyErrorMsgSlot();
    AvBaseDialog::done(result);
}

void PreferencesDialog::applyButtonClicked()
{
    AvGlobalSettings::instance().setClearCacheOnQuit(m_form->general_delCache_chk->isChecked());
    // Names are trimmed before comparison, so added spaces alone never count as a change.
    const std::string firstName = trimSpaces(toUtf8String(m_form->page2_Firstname_ledit->text()));
    const std::string lastName = trimSpaces(toUtf8String(m_form->page2_Lastname_ledit->text()));
    // A local account has no names on a server (its fields are hidden).
    if (!AvAccountState::isSignedIn() || AvAccountState::isLocalAccount())
        return;
    // Unchanged names cause no server call and no online-mode question.
    if (firstName == AvAccountState::firstName() && lastName == AvAccountState::lastName())
        return;
    if (!askOnlineMode())
        return;
    const std::string result = AvAccountState::updateAccountNames(firstName, lastName);
    // Locked counts as no error here and leaves the fields as typed.
    if (result == "OK" || result == "Locked")
        return;
    AV_LOG(AvLog::Error) << "Preferences.AccountUpdateFailed with Error" << result;
    showCritical(tr("Account update on server failed."), tr("Ardentvault Error"));
    // After a failure, the fields are reset to the names the account state still holds.
    m_form->page2_Firstname_ledit->setText(QString::fromUtf8(AvAccountState::firstName().c_str()));
    m_form->page2_Lastname_ledit->setText(QString::fromUtf8(AvAccountState::lastName().c_str()));
}

void PreferencesDialog::clearCacheClicked()
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    // Edits not yet in their vaulted files go there first (clearing signs
    // out, and without keys they could not be written back at all).
    AvEditingCache* cache = AvEditingCache::active();
    // When the editing cache refuses, nothing is cleared and the settings stay as they were.
    if (cache && !cache->prepareForEmptying())
        return;
    // Taken before clearing: clearing forgets the chosen folder with the rest
    // of the cached settings, and it is the chosen one that holds the copies.
    const QString cacheFolder = settings.getTempDir();
    // A false result stops here, before any cache record or file is removed.
    if (!settings.clearCache(true))
        return;
    if (cache) {
        cache->forgetAll();
        cache->emptyRetiredFolders();
    }
    // The folder taken before clearing is emptied, and the field then shows whatever folder the
    // settings now give.
    clearDirectory(cacheFolder);
    m_form->tempDir_EditTxt->setText(settings.getTempDir());
}

void PreferencesDialog::openLogFileClicked()
{
    const QString folder = dataFolder();
    if (!folder.isEmpty())
        openFolder(folder);
}

void PreferencesDialog::openKeysClicked()
{
    const QString folder = dataFolder();
    if (!folder.isEmpty())
        openFolder(folder + QStringLiteral("Keys"));
}

void PreferencesDialog::unlockClicked()
{
    if (AvTray* tray = AvTray::instance())
        tray->unlockDialogSlot();
    // The tab is refreshed after the unlock dialog returns, so a successful sign-in is shown at
    // once.
    refreshAccountTab();
}

void PreferencesDialog::changePSWClicked()
{
    changePasswordDialog();
}

void PreferencesDialog::emptyErrorMsgSlot()
{
    if (!m_form->page2_error->text().isEmpty())
        m_form->page2_error->clear();
}

void PreferencesDialog::upgradeID()
{
    // Closes preferences first, which restores the tray actions and clears the run flag before the
    // wizard runs.
    done(QDialog::Rejected);
    SetupWizard2 wizard;
    wizard.runUpgrade();
}

QString PreferencesDialog::ownedCacheFolder(const QString& chosenFolder, QString& reason)
{
    // Quitting empties the cache folder: it must never be a folder that holds
    // anything else (Documents, the data folder with the key rings).
    const QString folder = QDir(chosenFolder).filePath(kOwnedCacheName);
    QDir dir(folder);
    // An existing folder is accepted only when it has no entries at all, hidden and system ones
    // included, and an empty one is reused.
    if (dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        reason = tr("The folder %1 is not empty. Please choose another folder for the cache.")
                     .arg(QDir::toNativeSeparators(folder));
        return QString();
    }
    if (!dir.exists() && !QDir().mkpath(folder)) {
        reason = tr("The folder %1 could not be created.").arg(QDir::toNativeSeparators(folder));
        return QString();
    }
    // Restricts the folder to the owner's read, write and search rights.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

void PreferencesDialog::changeTempDirClicked()
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    const QString chosen =
        QFileDialog::getExistingDirectory(this, tr("Please choose your temporary directory for caching"),
            settings.getTempDir(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty()) {
        QString reason;
        const QString folder = ownedCacheFolder(chosen, reason);
        if (folder.isEmpty())
            showWarning(reason, tr("Ardentvault"));
        else
            moveCacheTo(folder);
    }
    // Focus returns to the preferences window after the file dialog and any warning.
    setFocus();
}

bool PreferencesDialog::moveCacheTo(const QString& folder)
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    const QString oldFolder = settings.getTempDir();
    // Comparing absolute paths makes the same folder under another spelling a no-op that still
    // reports success.
    if (QDir(folder).absolutePath() == QDir(oldFolder).absolutePath())
        return true;
    // The old folder is no longer looked at once the setting changes: edits
    // in it go into their vaulted files first, and its plaintext copies are
    // removed rather than left behind for good.
    AvEditingCache* cache = AvEditingCache::active();
    // A refusal returns false before the setting changes, so the old folder stays in use.
    if (cache && !cache->prepareForEmptying())
        return false;
    settings.setTempDir(folder);
    m_form->tempDir_EditTxt->setText(folder);
    // With an editing cache, the old folder is handed to it to empty; without one, the folder is
    // emptied here at once.
    if (cache)
        cache->retireFolder(oldFolder);
    else
        clearDirectory(oldFolder);
    return true;
}
