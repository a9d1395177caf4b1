/*
 * Finishes a server registration. It sends the mailed code to the key server, together with the
 * e-mail address, password and recovery choice typed on the account details page and the stored
 * login id. On "OK" it ends any open session and signs the new account in, falling back to the
 * interactive SignIn dialog when the automatic unlock does not return "OK". Any other answer
 * leaves the page in place with an error, chosen in a fixed order: a code-specific message first,
 * then "DENIED", then a generic server error.
 */
#include "wizards/WizardPage_EMailVerification.h"

#include "wizards/SetupWizard2.h"
#include "wizards/WizardPage_CreateAccount.h"

#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "app/AvResultMessages.h"
#include "app/AvTray.h"
#include "dialogs/AvUserPrompts.h"
#include "signin/SignIn.h"

#include "ui_SetupWizard2.h"

#include "crypto/SecureString.h"
#include "keyring/AvKeyring.h"
#include "server/AVServerConnector.h"
#include "server/AvServerAccount.h"

#include <QRegularExpression>

WizardPage_EMailVerification::WizardPage_EMailVerification(QWidget* parent)
    : QWizardPageExt(parent)
{
}

void WizardPage_EMailVerification::initializePage()
{
    QWizardPageExt::initializePage();
    // The trailing asterisk makes the code mandatory, so Next stays disabled while the field is
    // empty.
    if (firstInitialization())
        registerField(QStringLiteral("EV_MailCode*"), ui->lineEdit_VerificationCode);
}

void WizardPage_EMailVerification::cleanupPage()
{
    QWizardPageExt::cleanupPage();
}

bool WizardPage_EMailVerification::isComplete() const
{
    return QWizardPageExt::isComplete();
}

bool WizardPage_EMailVerification::validatePage()
{
    // The code as the server mailed it: digits only, whatever blanks were typed
    // between its groups.
    QString code = ui->lineEdit_VerificationCode->text();
    // Only spaces are stripped, so "123 456" becomes "123456"; any other separator stays and makes
    // the pattern fail.
    code.remove(QLatin1Char(' '));
    // Accepts six to nine digits. The pattern is static, so it is built once. A code left empty
    // after stripping skips the question below and goes to the server as it is.
    static const QRegularExpression codePattern(QStringLiteral("^\\d{6,9}$"));
    // A password typed into the code field must not reach the key server by
    // an unconsidered Enter: "No" is the default here.
    if (!code.isEmpty() && !codePattern.match(code).hasMatch()
        && !askYesNoDefaultNo(tr("Do not type a password or an e-mail address into the input field!\nInstead use the "
                                 "validation code received by e-mail.\n\nDo you want to continue with the "
                                 "validation? Click \"No\" to get back to the dialog."),
            tr("Ardentvault")))
        return false;

    // The address and password are read from the account details page's fields in the same form,
    // not from this page.
    const QString email = ui->lineEdit_CA_EMail->text();
    const SecureString password = typedPassword(ui->lineEdit_CA_Password);
    std::string sentCode = toUtf8String(code);
    // The login id is the one the account details page set through setArdentvaultId; sentCode is
    // the digits-only code.
    const std::string result = AvServerAccount::ValidateAccount(toUtf8String(email),
        toUtf8String(WizardPage_CreateAccount::getArdentvaultId()), sentCode, password,
        ui->passwordRecoveryAllowed_chkbx->isChecked());

    // The server's answer is compared without regard to case here, but the unlock result below
    // counts only as an exact "OK".
    if (QString::fromStdString(result).compare(QStringLiteral("OK"), Qt::CaseInsensitive) == 0) {
        // The cancel mode changes as soon as the server has accepted the code, before any sign-in
        // step that could still fail.
        SetupWizard2::setCancelMode(SetupWizard2::CancelPlain);
        AvGlobalSettings& settings = AvGlobalSettings::instance();
        // The unlocked user is set to the typed address, while the known user added below is the
        // name AvAccountState reports after unlocking.
        settings.setUnlockedUser(email);
        // Any open session ends before the new account unlocks: through the tray's lock slot when
        // a tray exists, otherwise by a direct sign-out.
        if (AvTray* tray = AvTray::instance())
            tray->lockSlot();
        else
            AvAccountState::signOut();
        const std::string unlocked = AvAccountState::unlockWithPassword(toUtf8String(email), password);
        // Any other result, a keyring failure included, leads to the manual sign-in in the else
        // branch.
        if (unlocked == "OK") {
            // Known from now on, so the wizard does not come back at the next start.
            settings.addKnownUser(QString::fromUtf8(AvAccountState::userName().c_str()));
            AvAccountState::notifyChanged();
        } else {
            // The account exists; only this computer could not keep its keys.
            if (unlocked == AvKeyring::KeyRingNotWrittenResult)
                showCritical(AvResultMessages::keyRingNotWritten(), tr("Ardentvault Error"));
            showInformation(tr("Your account has been successfully created.\nIn the next step unlock your account by "
                               "typing in your password (not the verification code)."),
                tr("Ardentvault"));
            // SignIn runs with wizardRunning cleared. The page returns true afterwards whether or
            // not that sign-in succeeded.
            SetupWizard2::wizardRunning = false;
            SignIn();
            SetupWizard2::wizardRunning = true;
        }
        // This runs on both branches, once the sign-in state has settled.
        AvTray::updateIdAction();
        return true;
    }
    // Read at once: the account's verification made the last request of this thread.
    const QString codeMessage = AvResultMessages::forCodeResult(result, AVServerConnector::lastRetryAfterMinutes());
    // A non-empty message means forCodeResult recognised the result; it takes precedence over the
    // DENIED and generic cases below.
    if (!codeMessage.isEmpty()) {
        showCritical(codeMessage, tr("Ardentvault Error"));
        return false;
    }
    // The rejection message quotes the address held in the CA_Mail field.
    if (QString::fromStdString(result).compare(QStringLiteral("DENIED"), Qt::CaseInsensitive) == 0) {
        showCritical(tr("The validation code you entered was rejected by the server. To register your Ardentvault "
                        "account, please use the code provided to you by e-mail (%1).")
                         .arg(field(QStringLiteral("CA_Mail")).toString()),
            tr("Ardentvault Error"));
        return false;
    }
    // Any result not recognised above gets this generic message, and the page stays.
    showCritical(tr("There was an internal server error. Please try again later."), tr("Ardentvault Error"));
    return false;
}

int WizardPage_EMailVerification::nextId() const
{
    return SetupWizard2::CompletionPage;
}
