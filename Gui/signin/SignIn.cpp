#include "signin/SignIn.h"

#include "app/AvAccountProcedures.h"
#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "app/AvResultMessages.h"
#include "app/AvTray.h"
#include "dialogs/AvUserPrompts.h"
#include "signin/AvUnlockDlg.h"
#include "wizards/PasswordRecoveryWizard.h"
#include "wizards/SetupWizard2.h"

#include "ui_UnlockDialog.h"

#include "crypto/AvCredentials.h"
#include "crypto/SecureString.h"
#include "files/FileTools.h"
#include "keyring/AvKeyring.h"
#include "settings/AvGlobalLibSettings.h"
#include "util/AvStrings.h"

#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QLineEdit>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kDialogOpenFlag = QStringLiteral("AuthenticationDialogOpen");

// Clears the run flag on every way out of the procedure.
class RunFlagGuard
{
public:
    RunFlagGuard() { AvGlobalSettings::instance().setRunFlag(kDialogOpenFlag, true); }
    ~RunFlagGuard() { AvGlobalSettings::instance().setRunFlag(kDialogOpenFlag, false); }
    RunFlagGuard(const RunFlagGuard&) = delete;
    RunFlagGuard& operator=(const RunFlagGuard&) = delete;
};

// A sign-in talks to the key server whatever the offline mode, but only for
// the attempt: the mode the user chose comes back afterwards, unless the user
// decided to go on offline.
class OnlineForTheAttempt
{
public:
    OnlineForTheAttempt()
        : m_wasOffline(AvGlobalSettings::instance().getOfflineMode())
    {
        AvGlobalSettings::instance().setOfflineMode(false);
    }
    ~OnlineForTheAttempt() { AvGlobalSettings::instance().setOfflineMode(m_wasOffline || m_stayOffline); }
    OnlineForTheAttempt(const OnlineForTheAttempt&) = delete;
    OnlineForTheAttempt& operator=(const OnlineForTheAttempt&) = delete;

    void stayOffline() { m_stayOffline = true; }

private:
    bool m_wasOffline;
    bool m_stayOffline = false;
};

// Disables the tray's entries (and the window's mirrors of them) while a
// dialog of the procedure is open.
class EntriesDisabled
{
public:
    EntriesDisabled() { AvTray::setActionsEnabled(false, 0xffff); }
    ~EntriesDisabled() { AvTray::setActionsEnabled(true, 0xffff); }
    EntriesDisabled(const EntriesDisabled&) = delete;
    EntriesDisabled& operator=(const EntriesDisabled&) = delete;
};

// The users a file is shared with, as the accounts to offer. A server account
// appears in a share list under its numeric login id; such an id becomes the
// known e-mail address it belongs to, as an id alone would be taken for a
// local account and could never sign in.
QStringList accountsOfFile(const QString& file)
{
    QStringList accounts;
    if (file.isEmpty() || !QFileInfo::exists(file))
        return accounts;
    const QStringList knownUsers = AvGlobalSettings::instance().getKnownUsers();
    for (const std::string& share : FileTools::GetFileShares(toUtf8String(file))) {
        QString account = QString::fromUtf8(share.c_str());
        if (isNumericId(share)) {
            for (const QString& known : knownUsers) {
                if (!isNumericId(toUtf8String(known))
                    && compactNumericId(AvCredentials::ResolveUserId(toUtf8String(known))) == compactNumericId(share)) {
                    account = known;
                    break;
                }
            }
        }
        if (!accounts.contains(account))
            accounts.append(account);
    }
    return accounts;
}

QWidget* makeUserField(AvUnlockDlg& dialog, const QStringList& accounts)
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    const QStringList knownUsers = settings.getKnownUsers();
    if (accounts.isEmpty()) {
        auto* edit = new QLineEdit;
        const QString lastUser = settings.getUnlockedUser();
        if (!lastUser.isEmpty())
            edit->setText(lastUser);
        auto* completer = new QCompleter(knownUsers, edit);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        edit->setCompleter(completer);
        dialog.setUserField(edit);
        QTimer::singleShot(0, &dialog, [edit, &dialog] {
            (edit->text().isEmpty() ? static_cast<QWidget*>(edit) : dialog.form()->passwordedit)->setFocus();
        });
        return edit;
    }
    // Editable, so that an account the file does not list by name can still be typed.
    auto* combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(accounts);
    for (int i = 0; i < accounts.size(); ++i) {
        if (knownUsers.contains(accounts.at(i)))
            combo->setCurrentIndex(i);
    }
    dialog.setUserField(combo);
    QTimer::singleShot(0, combo, [combo] { combo->setFocus(); });
    return combo;
}

std::string typedUserName(QWidget* field)
{
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(field))
        text = combo->currentText();
    else if (auto* edit = qobject_cast<QLineEdit*>(field))
        text = edit->text();
    return compactNumericId(toUtf8String(text));
}

// The key server refused a password for a server account. When that password
// still opens the keys kept on this computer, the user may go on offline with
// them. True when the user chose so and the account is signed in.
bool offerOfflineKeys(const AvCredentials& credentials, OnlineForTheAttempt& online)
{
    if (isNumericId(credentials.userName()))
        return false;
    AvGlobalLibSettings& lib = AvGlobalLibSettings::instance();
    lib.offlineMode = true;
    const std::string localResult = AvAccountState::unlock(credentials);
    lib.offlineMode = false;
    if (localResult != "OK")
        return false;
    if (!askYesNoDefaultNo(
            QCoreApplication::translate("SignIn",
                "The key server refused your password, but it opens the keys kept on this computer. The password "
                "may have been changed on another computer, or the account may have been suspended.")
                + QStringLiteral("\n\n")
                + QCoreApplication::translate("SignIn", "Do you want to go on offline with the keys on this computer?"),
            QCoreApplication::translate("SignIn", "Key Server Refused the Password"))) {
        AvAccountState::signOut();
        return false;
    }
    online.stayOffline();
    return true;
}

// The account's address was registered but never verified. The user may
// finish the registration now instead of being turned away for good. True
// when the account is signed in afterwards.
bool offerPendingRegistration(const std::string& userName)
{
    const QString email = QString::fromUtf8(userName.c_str());
    if (!isEmailAddress(email)
        || !askYesNo(QCoreApplication::translate("SignIn",
                         "The registration of %1 has not been completed: the e-mail address was never verified.\n\n"
                         "Do you want to finish the registration now? A new verification code will be sent to you "
                         "by e-mail.")
                         .arg(email),
            false, QCoreApplication::translate("SignIn", "Ardentvault")))
        return false;
    SetupWizard2 wizard;
    return wizard.runPendingRegistration(email);
}

void finishSuccess(bool reportSavePassword, bool* savePassword, const AvUnlockDlg& dialog)
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    const QString userName = QString::fromUtf8(AvAccountState::userName().c_str());
    // Written here, on the user-interface thread, not by the worker.
    settings.setUnlockedUser(userName);
    settings.addKnownUser(userName);
    settings.setRunFlag(QStringLiteral("AutoVaultUnlockWarning"), false);
    if (reportSavePassword && savePassword)
        *savePassword = dialog.form()->savePassword->isChecked();
    AvAccountState::notifyChanged();
}

} // namespace

std::string UnlockInBackground(const AvCredentials& credentials)
{
    return AvAccountState::unlock(credentials);
}

bool SignIn(const QString& file, bool reportSavePassword, bool* savePassword)
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    if (SetupWizard2::wizardRunning)
        return false;
    if (settings.getRunFlag(kDialogOpenFlag, false))
        return AvAccountState::isSignedIn();
    const RunFlagGuard runFlag;
    OnlineForTheAttempt online;

    const QStringList accounts = accountsOfFile(file);

    if (!settings.getFlag(QStringLiteral("WasUnlocked"), false) && !AvAccountState::isSignedIn()) {
        AvAccountProcedures::runSetupWizard();
        if (AvAccountState::isSignedIn()) {
            AvAccountState::notifyChanged();
            return true;
        }
    }

    AvUnlockDlg dialog;
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    Ui::UnlockDialog* form = dialog.form();
    QWidget* userField = makeUserField(dialog, accounts);
    if (AvAccountState::isSignedIn())
        form->passwordLost->hide();
    else
        QObject::connect(form->passwordLost, &QLabel::linkActivated, &dialog, &AvUnlockDlg::password_lost);
    form->error->clear();
    form->savePassword->hide();
    form->savePassword->setChecked(false);
    form->savePassword->setEnabled(false);

    for (;;) {
        int answer = 0;
        {
            const EntriesDisabled disabled;
            answer = dialog.execFixedSize();
        }
        if (dialog.passwordLostRequested) {
            PasswordRecoveryWizard::runRecovery();
            if (AvAccountState::isSignedIn())
                AvAccountState::notifyChanged();
            return AvAccountState::isSignedIn();
        }
        if (answer == QDialog::Rejected)
            return false;

        const std::string userName = typedUserName(userField);
        const SecureString password = typedPassword(form->passwordedit);
        const AvCredentials credentials(userName, password, 0);

        // The user interface waits without repainting: nothing else may use
        // the key ring meanwhile.
        QFuture<std::string> unlock = QtConcurrent::run(QThreadPool::globalInstance(), UnlockInBackground, credentials);
        unlock.waitForFinished();
        const std::string result = unlock.result();

        if (result == "OK") {
            finishSuccess(reportSavePassword, savePassword, dialog);
            return true;
        }
        QString message;
        if (QString::fromStdString(result).compare(QStringLiteral("CompleteNewAccountData"), Qt::CaseInsensitive)
            == 0) {
            message = QCoreApplication::translate("SignIn",
                "The registration of this account has not been completed. Please finish it with the code sent to you "
                "by e-mail (\"Create account\").");
        } else if (result == "Denied" && AvAccountState::signInRetryAfterMinutes() > 0) {
            // The key server did not look at the password: neither blame it
            // nor offer the local keys as if it had been refused.
            message = AvResultMessages::tooManyAttempts(AvAccountState::signInRetryAfterMinutes());
        } else if (result == AvKeyring::KeyRingNotWrittenResult) {
            // The password was right; only this computer could not keep the keys.
            message = AvResultMessages::keyRingNotWritten();
        } else if (result == "Denied") {
            if (offerOfflineKeys(credentials, online)) {
                finishSuccess(reportSavePassword, savePassword, dialog);
                return true;
            }
            message = QCoreApplication::translate("SignIn", "Invalid user or password");
        } else if (result == "CheckEmailValCode") {
            if (offerPendingRegistration(userName)) {
                finishSuccess(reportSavePassword, savePassword, dialog);
                return true;
            }
            message = QCoreApplication::translate("SignIn", "Invalid user or password");
        } else if (result == "Error" || result == "UnknownHostException") {
            message = QCoreApplication::translate(
                "SignIn", "Connection failed. Please check your Internet connection and try again.");
        } else {
            message = QCoreApplication::translate("SignIn", "Sign-in failed (%1). Please try again later.")
                          .arg(QString::fromUtf8(result.c_str()).toHtmlEscaped());
        }
        form->error->setText(redMessage(message));
    }
}
