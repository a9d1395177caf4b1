/*
 * Collects the address, names and password for a new server account, or for upgrading the
 * signed-in local account, and registers it with the key server. initializePage registers the
 * mandatory fields once and adapts the form to the wizard mode on every visit. Editing slots show
 * inline warnings, while isComplete gates Next. validatePage registers the account and stores the
 * returned login id in wizardValues. It then either switches to confirm-on-cancel and hands over
 * to the verification page, or validates the account and signs it in at once. nextId follows
 * validationRequired.
 */
#include "wizards/WizardPage_CreateAccount.h"

#include "wizards/SetupWizard2.h"

#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "app/AvResultMessages.h"
#include "dialogs/AvUserPrompts.h"

#include "ui_SetupWizard2.h"

#include "crypto/SecureString.h"
#include "keyring/AvKeyring.h"
#include "server/AvServerAccount.h"

namespace {

// Read from the wizard's static values on each call, so the page follows whatever mode was set
// before the current run.
bool upgradeMode()
{
    return SetupWizard2::getWizardMode() == SetupWizard2::UpgradeMode;
}

} // namespace

WizardPage_CreateAccount::WizardPage_CreateAccount(QWidget* parent)
    : QWizardPageExt(parent)
{
}

void WizardPage_CreateAccount::setArdentvaultId(const QString& loginId)
{
    SetupWizard2::wizardValues[QStringLiteral("CA_ArdentvaultID")] = loginId;
}

QString WizardPage_CreateAccount::getArdentvaultId()
{
    return SetupWizard2::wizardValues.value(QStringLiteral("CA_ArdentvaultID")).toString();
}

void WizardPage_CreateAccount::initializePage()
{
    QWizardPageExt::initializePage();
    if (firstInitialization()) {
        registerField(QStringLiteral("CA_Mail*"), ui->lineEdit_CA_EMail);
        registerField(QStringLiteral("CA_Firstname*"), ui->lineEdit_CA_Firstname);
        registerField(QStringLiteral("CA_Lastname*"), ui->lineEdit_CA_Lastname);
        registerField(QStringLiteral("CA_Password*"), ui->lineEdit_CA_Password);
        connect(ui->lineEdit_CA_EMail, &QLineEdit::editingFinished, this, &WizardPage_CreateAccount::onValidateEmail);
        connect(ui->lineEdit_CA_Password, &QLineEdit::editingFinished, this,
            &WizardPage_CreateAccount::onValidateLoginPassword);
        connect(ui->lineEdit_CA_PasswordRepeat, &QLineEdit::editingFinished, this,
            &WizardPage_CreateAccount::onValidateLoginPasswordRepeat);
        for (QLineEdit* edit : { ui->lineEdit_CA_EMail, ui->lineEdit_CA_Password, ui->lineEdit_CA_PasswordRepeat })
            connect(edit, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
        if (!upgradeMode()) {
            // The repeat field and the save checkbox are registered only when the first visit
            // happens in setup mode; in upgrade mode the repeat field is hidden and not required.
            registerField(QStringLiteral("CA_PasswordRepeat*"), ui->lineEdit_CA_PasswordRepeat);
            registerField(QStringLiteral("CA_SavePassword"), ui->checkBox_CA_SavePassword);
        }
    }
    if (upgradeMode()) {
        setTitle(tr("Upgrade to Ardentvault Account"));
        ui->label_CA_NewPassword->setText(tr("Your &password*"));
        ui->lineEdit_CA_PasswordRepeat->hide();
        ui->label_CA_RepeatPassword->hide();
    } else {
        // Password recovery is preselected again on every setup-mode visit.
        ui->passwordRecoveryAllowed_chkbx->setChecked(true);
    }
    // Passwords are cleared on every visit, so nothing typed earlier remains when the user comes
    // back to this page.
    ui->lineEdit_CA_Password->clear();
    ui->lineEdit_CA_PasswordRepeat->clear();
    ui->label_CA_InvalidEMail->hide();
    ui->label_CA_WeakPassword->hide();
    ui->label_CA_MismatchPasswords->hide();
    // The save-password checkbox stays hidden in both modes, even though setup mode registers it
    // as a field.
    ui->checkBox_CA_SavePassword->hide();
}

void WizardPage_CreateAccount::cleanupPage()
{
    QWizardPageExt::cleanupPage();
}

void WizardPage_CreateAccount::onValidateEmail()
{
    const QString email = ui->lineEdit_CA_EMail->text();
    ui->label_CA_InvalidEMail->setVisible(!email.isEmpty() && !isEmailAddress(email));
}

void WizardPage_CreateAccount::onValidateLoginPassword()
{
    const QString password = ui->lineEdit_CA_Password->text();
    ui->label_CA_WeakPassword->setVisible(!upgradeMode() && !password.isEmpty() && !isStrongPassword(password));
}

void WizardPage_CreateAccount::onValidateLoginPasswordRepeat()
{
    const QString password = ui->lineEdit_CA_Password->text();
    ui->label_CA_MismatchPasswords->setVisible(
        !password.isEmpty() && password != ui->lineEdit_CA_PasswordRepeat->text());
}

bool WizardPage_CreateAccount::isComplete() const
{
    // ui is null until the first initializePage, and Qt may ask for completeness before then.
    if (!ui || !QWizardPageExt::isComplete())
        return false;
    // In setup mode both passwords must be non-empty and equal, so 'abc' and 'abd' keep Next
    // disabled; upgrade mode checks only the address.
    if (!upgradeMode()
        && (ui->lineEdit_CA_Password->text().isEmpty()
            || ui->lineEdit_CA_Password->text() != ui->lineEdit_CA_PasswordRepeat->text()))
        return false;
    return isEmailAddress(ui->lineEdit_CA_EMail->text());
}

bool WizardPage_CreateAccount::validatePage()
{
    if (!QWizardPageExt::validatePage())
        return false;
    // Registration needs the key server; offline users are asked instead of
    // being told that the connection failed.
    if (!askOnlineMode())
        return false;
    const SecureString password = typedPassword(ui->lineEdit_CA_Password);
    if (upgradeMode()) {
        // The signed-in local account is what gets upgraded; its password is
        // checked without signing it out.
        if (!AvAccountState::isSignedIn() || !AvAccountState::isLocalAccount()
            || !AvAccountState::passwordMatches(password)) {
            showCritical(tr("Please enter the password of your existing local account. This password will also be "
                            "used for your new Ardentvault account and may be changed later."),
                tr("Ardentvault Error"));
            return false;
        }
    }

    const std::string email = toUtf8String(ui->lineEdit_CA_EMail->text());
    std::string loginId;
    // RegisterAccount fills loginId and required through its reference parameters.
    bool required = false;
    const std::string result = AvServerAccount::RegisterAccount(email, toUtf8String(ui->lineEdit_CA_Firstname->text()),
        toUtf8String(ui->lineEdit_CA_Lastname->text()), loginId, required);
    // 'Duplicate' is the only result with its own message; any other non-OK answer is reported as
    // a connection failure.
    if (result == "Duplicate") {
        showCritical(tr("An account for this e-mail address already exists.<P>Please use another address or sign in "
                        "to the existing account."),
            tr("Ardentvault Error"));
        return false;
    }
    if (result != "OK") {
        showCritical(tr("Connection to the Ardentvault server failed!<P>Please check your Internet connectivity and "
                        "firewall, then try again."),
            tr("Ardentvault Error"));
        return false;
    }

    setArdentvaultId(QString::fromStdString(loginId));
    validationRequired = required;
    if (validationRequired) {
        // From here on, Cancel asks for confirmation, since the account exists on the server but
        // has not been verified yet.
        SetupWizard2::setCancelMode(SetupWizard2::CancelConfirm);
        return true;
    }

    std::string noCode;
    if (AvServerAccount::ValidateAccount(
            email, loginId, noCode, password, ui->passwordRecoveryAllowed_chkbx->isChecked())
        != "OK") {
        showCritical(tr("Account validation failed. Please try again later."), tr("Ardentvault Error"));
        // The wizard is rejected as well: the account was registered but could not be validated,
        // so this run cannot go on.
        wizard()->reject();
        return false;
    }
    // Signs in with the address as the user name. A keyring failure only warns, and the page still
    // advances.
    const std::string unlocked = AvAccountState::unlockWithPassword(email, password);
    if (unlocked == "OK") {
        AvGlobalSettings& settings = AvGlobalSettings::instance();
        settings.setUnlockedUser(ui->lineEdit_CA_EMail->text());
        settings.addKnownUser(ui->lineEdit_CA_EMail->text());
    } else if (unlocked == AvKeyring::KeyRingNotWrittenResult) {
        // The account exists; only this computer could not keep its keys.
        showCritical(AvResultMessages::keyRingNotWritten(), tr("Ardentvault Error"));
    }
    AvAccountState::notifyChanged();
    return true;
}

int WizardPage_CreateAccount::nextId() const
{
    return validationRequired ? SetupWizard2::VerificationPage : SetupWizard2::CompletionPage;
}
