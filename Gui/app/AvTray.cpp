/*
 * Builds the tray menu, keeps its entries in step with the sign-in state and routes menu commands
 * to account procedures, dialogs and the desktop. Windows disable entries through nested counters
 * in m_disabledBy, so an entry comes back only when every disable has been matched. Quitting goes
 * through quitSlot, which cancels a batch job, lets the editing cache write edits back and asks
 * about emptying the cache. quitQuietly covers a kill arriving during or outside that path; the
 * two share m_quitting and m_quietRequested.
 */
#include "app/AvTray.h"

#include "app/AvAccountProcedures.h"
#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "batch/FileCryptor.h"
#include "browser/AvEditingCache.h"
#include "dialogs/AvAboutDialog.h"
#include "dialogs/AvDeleteCacheDir_Mac.h"
#include "dialogs/AvUserPrompts.h"
#include "prefs/PreferencesDialog.h"

#include "log/AvLog.h"
#include "util/AvStrings.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {

// Set at the end of the constructor and cleared by the destructor; while it is null the static
// methods do nothing or return a default.
AvTray* g_tray = nullptr;

// Copies an earlier run left and the user kept at start are spared.
void emptyTheCache()
{
    // An active editing cache empties its own folder; without one, the configured cache folder is
    // cleared directly.
    if (AvEditingCache* cache = AvEditingCache::active())
        cache->emptyCacheFolder();
    else
        clearDirectory(AvGlobalSettings::instance().getTempDir());
}

const char* const kSupportPage = "https://www.ardentvault.org/support";

} // namespace

AvTray::AvTray()
    : m_menu(std::make_unique<QMenu>())
    , m_trayIcon(std::make_unique<QSystemTrayIcon>())
    , m_aboutDialog(std::make_unique<AvAboutDialog>())
{
    m_menu->setTitle(tr("Ardentvault"));
    // The ID entry starts hidden with empty text; showAvIDSlot fills it in only while signed in.
    m_idAction = addEntry(QString(), "idAction", &AvTray::copyIDToClipboardSlot);
    m_idAction->setVisible(false);
    m_signOutAction = addEntry(tr("Sign out"), "signOutAction", &AvTray::lockSlot);
    m_signInAction = addEntry(tr("Sign in"), "signInAction", &AvTray::unlockDialogSlot);
    m_menu->addSeparator();
    m_preferencesAction = addEntry(tr("Preferences"), "preferencesAction", &AvTray::showPreferencesDialogSlot);
    m_createAccountAction = addEntry(tr("Create account"), "createAccountAction", &AvTray::showSetupWizardSlot);
    m_firstStepsAction = addEntry(tr("First steps"), "firstStepsAction", &AvTray::showFirstStepsPDFSlot);
    m_helpCenterAction = addEntry(tr("Help center"), "helpCenterAction", &AvTray::showHelpCenterSlot);
    m_aboutAction = addEntry(tr("About Ardentvault"), "aboutAction", &AvTray::showAboutDialogSlot);
    m_menu->addSeparator();
    m_exitAction = addEntry(tr("Exit"), "exitAction", &AvTray::quitSlot);
    // Visibility is recomputed just before the menu opens, so a sign-in change never leaves stale
    // entries showing.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &AvTray::updateEntriesVisibility);

    const QIcon icon(QStringLiteral(":/trayicon16"));
    setWindowIcon(icon);
    m_trayIcon->setIcon(icon);
    m_trayIcon->setToolTip(tr("Ardentvault"));
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, &AvTray::iconActivated);
    m_trayIcon->show();

    // Any sign-in change refreshes the ID text and the entries, and also the preferences account
    // tab once that dialog has been built.
    connect(AvAccountState::notifier(), &AvAccountState::signInStateChanged, this, [this] {
        showAvIDSlot();
        updateEntriesVisibility();
        if (m_preferencesDialog)
            m_preferencesDialog->refreshAccountTab();
    });

    g_tray = this;
}

AvTray::~AvTray()
{
    // The preferences dialog is destroyed first, while g_tray still points at this tray.
    m_preferencesDialog.reset();
    // Only this tray clears the pointer, so another tray registered in the meantime stays
    // reachable.
    if (g_tray == this)
        g_tray = nullptr;
}

AvTray* AvTray::instance()
{
    return g_tray;
}

QAction* AvTray::addEntry(const QString& text, const char* objectName, void (AvTray::*slot)())
{
    QAction* action = m_menu->addAction(text);
    action->setObjectName(QLatin1String(objectName));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void AvTray::setActionsEnabled(bool enable, quint32 mask)
{
    AvTray* tray = instance();
    if (!tray)
        return;
    // Mask 0 only shows or hides the icon and leaves every counter as it is.
    if (mask == 0) {
        tray->m_trayIcon->setVisible(enable);
        return;
    }
    const std::pair<quint32, QAction*> entries[] = {
        { 0x1, tray->m_signOutAction },
        { 0x2, tray->m_signInAction },
        { 0x4, tray->m_preferencesAction },
        { 0x8, tray->m_createAccountAction },
        { 0x10000, tray->m_firstStepsAction },
        { 0x20000, tray->m_helpCenterAction },
        { 0x40000, tray->m_aboutAction },
        { 0x400000, tray->m_exitAction },
    };
    for (const auto& [bit, action] : entries) {
        if (!(mask & bit))
            continue;
        int& count = tray->m_disabledBy[action];
        // Two disables of 0x8 give a count of 2; one enable gives 1, so it stays disabled; the
        // second gives 0 and enables it. An enable at 0 stays at 0 and never goes negative.
        count = enable ? std::max(0, count - 1) : count + 1;
        action->setEnabled(count == 0);
    }
    // Emitted for every non-zero mask, even one that matched no entry.
    emit tray->entriesEnabledChanged();
}

bool AvTray::isEntryEnabled(quint32 bit)
{
    AvTray* tray = instance();
    if (!tray)
        return true;
    const std::pair<quint32, QAction*> entries[] = {
        { 0x1, tray->m_signOutAction },
        { 0x2, tray->m_signInAction },
        { 0x4, tray->m_preferencesAction },
        { 0x8, tray->m_createAccountAction },
    };
    // Only an exact single bit of the four account entries matches; a combined mask such as 0x3,
    // or any other bit, returns true.
    for (const auto& [entryBit, action] : entries) {
        if (entryBit == bit)
            return action->isEnabled();
    }
    return true;
}

void AvTray::updateIdAction()
{
    if (AvTray* tray = instance())
        tray->showAvIDSlot();
}

void AvTray::updateEntriesVisibility()
{
    const bool signedIn = AvAccountState::isSignedIn();
    m_idAction->setVisible(signedIn);
    m_signOutAction->setVisible(signedIn);
    m_signInAction->setVisible(!signedIn);
    m_createAccountAction->setVisible(!signedIn);
}

void AvTray::unlockDialogSlot()
{
    if (AvAccountProcedures::signIn())
        showAvIDSlot();
}

void AvTray::lockSlot()
{
    AvAccountState::signOut();
    showAvIDSlot();
    // Only an already built preferences dialog is switched to its sign-in page.
    if (m_preferencesDialog)
        m_preferencesDialog->showSignInPage();
}

PreferencesDialog* AvTray::preferencesDialog()
{
    if (!m_preferencesDialog)
        m_preferencesDialog = std::make_unique<PreferencesDialog>();
    return m_preferencesDialog.get();
}

void AvTray::showPreferencesDialogSlot()
{
    PreferencesDialog* dialog = preferencesDialog();
    // A dialog that is already open is raised rather than entering a second nested exec.
    if (dialog->isVisible()) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    dialog->exec();
}

void AvTray::showSetupWizardSlot()
{
    AvAccountProcedures::runSetupWizard();
    showAvIDSlot();
}

void AvTray::showHelpCenterSlot()
{
    QDesktopServices::openUrl(QUrl(QLatin1String(kSupportPage)));
}

void AvTray::showAboutDialogSlot()
{
    if (!m_aboutDialog->isVisible())
        m_aboutDialog->show();
}

void AvTray::showFirstStepsPDFSlot()
{
    const QString path = firstStepsDocumentPath();
    showInformation(tr("PDFPATH: %1").arg(path), tr("Ardentvault"));
    // Nothing installs the document yet; handing a missing file to the
    // desktop would only bring up an error from another program.
    if (!QFileInfo::exists(path)) {
        AV_LOG(AvLog::Warning) << "PortableMainWindow - First steps document missing: " << toUtf8String(path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString AvTray::displayedAccountId()
{
    const QString login = QString::fromUtf8(AvAccountState::loginName().c_str());
    // A numeric ID is compacted and reformatted for display; any other login is returned as typed.
    if (isUserId(login))
        return QString::fromStdString(formatIdForDisplay(compactNumericId(toUtf8String(login))));
    return login;
}

void AvTray::showAvIDSlot()
{
    if (!AvAccountState::isSignedIn()) {
        m_idAction->setVisible(false);
        return;
    }
    const QString login = QString::fromUtf8(AvAccountState::loginName().c_str());
    // The "ID: " prefix is added only for numeric IDs; other logins are shown bare.
    m_idAction->setText(isUserId(login) ? tr("ID: ") + displayedAccountId() : login);
    m_idAction->setVisible(true);
}

void AvTray::copyIDToClipboardSlot()
{
    if (AvAccountState::isSignedIn())
        QGuiApplication::clipboard()->setText(displayedAccountId());
}

void AvTray::askAndEmptyCache()
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    // With the warning suppressed, the answer stored earlier decides whether the cache is emptied.
    if (!settings.getFlag(QStringLiteral("NotShowDeleteCacheWarning"), false)) {
        AvDeleteCacheDir_Mac question;
        const bool accepted = question.exec() == QDialog::Accepted;
        // A kill ended the question unanswered: nothing the window shows is
        // the user's choice.
        if (m_quietRequested)
            return;
        // The answer becomes the stored clear-on-quit setting, which later quiet quits also read.
        settings.setClearCacheOnQuit(accepted);
        if (question.dontShowAgain())
            settings.setFlag(QStringLiteral("NotShowDeleteCacheWarning"), true);
    }
    if (settings.getClearCacheOnQuit())
        emptyTheCache();
}

void AvTray::quitSlot()
{
    // Closing the main window while the question is open leads here again.
    if (m_quitting)
        return;
    m_quitting = true;
    // A running batch job stops after its current chunk and keeps that
    // file's source; edits not yet in their vaulted files are written back
    // or, if that fails, given up only when the user agrees.
    m_quietRequested = false;
    FileCryptor::cancelRunning();
    AvEditingCache* cache = AvEditingCache::active();
    // No active cache counts as ready; otherwise prepareForQuit decides. A kill during its
    // questions sets m_quietRequested through quitQuietly.
    const bool mayEmpty = !cache || cache->prepareForQuit();
    if (!m_quietRequested && !mayEmpty) {
        // Not allowed and not killed: the quit is dropped and m_quitting is cleared, so Exit can
        // be chosen again.
        m_quitting = false;
        return;
    }
    if (!m_quietRequested)
        askAndEmptyCache();
    // A kill during either question skips everything the user would be asked, and the quit ends
    // quietly.
    if (m_quietRequested) {
        emptyCacheQuietly();
    } else if (cache) {
        // Folders the cache moved away from hold only copies that were
        // written back or given up by now.
        cache->emptyRetiredFolders();
    }
    // Cleared before leaving, so the next quit starts without a stale kill request.
    m_quietRequested = false;
    // Asking a loop to exit when none runs would make every later loop, a
    // dialog's included, return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
    // Reset on every path, so a quit that did not end the program (for example, with no running
    // loop) can be repeated.
    m_quitting = false;
}

void AvTray::quitQuietly()
{
    if (m_quitting) {
        // "Exit" is asking; the kill ends its question, and it finishes
        // this way once the question returns, asking nothing more.
        m_quietRequested = true;
        if (AvEditingCache* cache = AvEditingCache::active())
            cache->stopAsking();
        return;
    }
    // Guarded like quitSlot, so an Exit reached from inside the quiet path returns at once.
    m_quitting = true;
    emptyCacheQuietly();
    m_quitting = false;
}

void AvTray::emptyCacheQuietly()
{
    FileCryptor::cancelRunning();
    AvEditingCache* cache = AvEditingCache::active();
    // Anything is deleted only when every pending edit was written back and the stored setting
    // allows it; otherwise the copies stay for the next start.
    const bool allWritten = !cache || cache->writeBackPendingQuietly();
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    if (allWritten && settings.getClearCacheOnQuit()) {
        emptyTheCache();
        if (cache)
            cache->emptyRetiredFolders();
    }
}

void AvTray::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
    // Context and Trigger both open the menu at the cursor; an open menu is closed first so that
    // popup shows it afresh at the new position.
    case QSystemTrayIcon::Trigger:
        updateEntriesVisibility();
        if (m_menu->isVisible())
            m_menu->close();
        m_menu->activateWindow();
        m_menu->popup(QCursor::pos());
        break;
    case QSystemTrayIcon::DoubleClick:
        // A double-click only starts a sign-in while signed out; when signed in it does nothing.
        if (!AvAccountState::isSignedIn())
            AvAccountProcedures::signIn();
        break;
    default:
        break;
    }
}
