/*
 * Signs in to an existing account with a login id or e-mail address and a password. Next depends
 * on the login text passing isUserId or isEmailAddress, and the warning labels update as the user
 * edits. Validation switches offline mode off, unlocks through AvAccountState and, on success,
 * records the signed-in user as unlocked and known. Each failure keeps the page and shows a
 * message chosen from the unlock result; the too-many-attempts case is tested before the plain
 * rejection.
 */
#include "wizards/WizardPage_UnlockAccount.h"

#include "wizards/SetupWizard2.h"

#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "app/AvResultMessages.h"
#include "dialogs/AvUserPrompts.h"

#include "ui_SetupWizard2.h"

#include "crypto/AvCredentials.h"
#include "crypto/SecureString.h"
#include "keyring/AvKeyring.h"
#include "util/AvStrings.h"

WizardPage_UnlockAccount::WizardPage_UnlockAccount(QWidget* parent)
    : QWizardPageExt(parent)
{
}

void WizardPage_UnlockAccount::initializePage()
{
    QWizardPageExt::initializePage();
    // Registration and connections happen only on the first visit, so the slots are not connected
    // twice.
    if (firstInitialization()) {
        registerField(QStringLiteral("UL_Mail*"), ui->lineEdit_LoginID);
        registerField(QStringLiteral("UL_Password*"), ui->lineEdit_LoginPassword);
        registerField(QStringLiteral("UL_SavePassword"), ui->checkBox_UL_SavePassword);
        // The login's warning updates when editing finishes, while completeChanged fires on every
        // keystroke so Next follows the text at once.
        connect(ui->lineEdit_LoginID, &QLineEdit::editingFinished, this, &WizardPage_UnlockAccount::onValidateLoginID);
        connect(ui->lineEdit_LoginID, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
        // The password slot runs on each change, so the required label appears as soon as the
        // field is emptied.
        connect(ui->lineEdit_LoginPassword, &QLineEdit::textChanged, this,
            &WizardPage_UnlockAccount::onValidateLoginPassword);
    }
    // Hidden on every entry; the slots show the labels again only after the fields are edited.
    ui->checkBox_UL_SavePassword->hide();
    ui->label_UL_InvalidEMail->hide();
    ui->label_UL_PasswordRequired->hide();
}

void WizardPage_UnlockAccount::cleanupPage()
{
    QWizardPageExt::cleanupPage();
}

void WizardPage_UnlockAccount::onValidateLoginID()
{
    const QString login = ui->lineEdit_LoginID->text();
    // Shows when the text passes neither isUserId nor isEmailAddress, the same rule isComplete
    // applies.
    ui->label_UL_InvalidEMail->setVisible(!isUserId(login) && !isEmailAddress(login));
}

void WizardPage_UnlockAccount::onValidateLoginPassword()
{
    ui->label_UL_PasswordRequired->setVisible(ui->lineEdit_LoginPassword->text().isEmpty());
}

bool WizardPage_UnlockAccount::isComplete() const
{
    // ui is null until the form is fetched. The base check covers the two mandatory fields.
    if (!ui || !QWizardPageExt::isComplete())
        return false;
    const QString login = ui->lineEdit_LoginID->text();
    return isUserId(login) || isEmailAddress(login);
}

bool WizardPage_UnlockAccount::validatePage()
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    // Offline mode is switched off before the attempt and stays off even when the sign-in fails.
    settings.setOfflineMode(false);
    // The typed login passes through compactNumericId before it is used as the user name.
    const std::string userName = compactNumericId(toUtf8String(ui->lineEdit_LoginID->text()));
    const AvCredentials credentials(userName, typedPassword(ui->lineEdit_LoginPassword), 0);
    const std::string result = AvAccountState::unlock(credentials);
    if (QString::fromStdString(result).compare(QStringLiteral("OK"), Qt::CaseInsensitive) == 0) {
        // The name recorded is the one AvAccountState reports after unlocking, not the typed text.
        const QString signedIn = QString::fromUtf8(AvAccountState::userName().c_str());
        settings.setUnlockedUser(signedIn);
        settings.addKnownUser(signedIn);
        AvAccountState::notifyChanged();
        return true;
    }
    // A "Denied" with a retry delay is reported as too many attempts. Without a delay it falls to
    // the rejection message below, so this branch must come first.
    if (result == "Denied" && AvAccountState::signInRetryAfterMinutes() > 0) {
        showCritical(
            AvResultMessages::tooManyAttempts(AvAccountState::signInRetryAfterMinutes()), tr("Ardentvault Error"));
    } else if (result == AvKeyring::KeyRingNotWrittenResult) {
        showCritical(AvResultMessages::keyRingNotWritten(), tr("Ardentvault Error"));
    } else if (result == "Denied" || result == "CheckEmailValCode") {
        showCritical(tr("Your credentials were rejected by the server. Either your password is wrong or there is no "
                        "such account."),
            tr("Ardentvault Error"));
    } else if (result == "Error" || result == "UnknownHostException") {
        showCritical(tr("Connection to the Ardentvault server failed!<P>Please check your Internet connectivity and "
                        "firewall, then try again."),
            tr("Ardentvault Error"));
    } else {
        // Anything else is not a connection failure; say what the server answered.
        showCritical(tr("The sign-in did not succeed (%1). Please try again later.")
                         .arg(QString::fromUtf8(result.c_str()).toHtmlEscaped()),
            tr("Ardentvault Error"));
    }
    return false;
}

int WizardPage_UnlockAccount::nextId() const
{
    return SetupWizard2::CompletionPage;
}
