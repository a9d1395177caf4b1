#include "wizards/PasswordRecovery_Password.h"

#include "wizards/PasswordRecoveryWizard.h"
#include "wizards/QWizardPageExt.h"

#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "app/AvResultMessages.h"
#include "dialogs/AvUserPrompts.h"

#include "crypto/AvCredentials.h"
#include "keyring/AvKeyring.h"
#include "server/AvServerAccount.h"
#include "storage/AvKeyRingFileReader.h"
#include "util/AvStrings.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Signs the account in (with the new password) and tells every window.
void announceSignIn()
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    const QString user = QString::fromUtf8(AvAccountState::userName().c_str());
    settings.setUnlockedUser(user);
    settings.addKnownUser(user);
    AvAccountState::notifyChanged();
}

} // namespace

PasswordRecovery_Password::PasswordRecovery_Password(PasswordRecoveryWizard* wizard)
    : m_wizard(wizard)
{
    setObjectName(QStringLiteral("PasswordRecovery_Password"));
    setTitle(tr("Password Recovery - New Password"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("To complete the process, please define a new password now:") + QStringLiteral("<P>"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    auto* newLabel = new QLabel(tr("New &password"));
    newLabel->setBuddy(wizard->newPasswordEdit);
    auto* repeatLabel = new QLabel(tr("&Repeat password"));
    repeatLabel->setBuddy(wizard->repeatPasswordEdit);
    form->addRow(newLabel, wizard->newPasswordEdit);
    form->addRow(repeatLabel, wizard->repeatPasswordEdit);
    layout->addLayout(form);
    m_statusLabel = QWizardPageExt::addStatusLabel(layout);
    // Mandatory: "Next" stays disabled while the new password is empty.
    registerField(QStringLiteral("password1*"), wizard->newPasswordEdit);
    registerField(QStringLiteral("password2*"), wizard->repeatPasswordEdit);
}

bool PasswordRecovery_Password::validatePage()
{
    const SecureString password = typedPassword(m_wizard->newPasswordEdit);
    if (password.empty())
        return false;
    if (typedPassword(m_wizard->repeatPasswordEdit) != password) {
        m_statusLabel->setText(redMessage(tr("Passwords don't match")));
        return false;
    }
    const std::string user = m_wizard->userName();
    std::string result;
    if (m_wizard->recoveryKeyFound) {
        const AvCredentials recovered(
            user, AvKeyRingFileReader::StoredPartialPassword(user), std::string(m_wizard->serverHalf), 0);
        const std::string unlocked = AvAccountState::unlock(recovered);
        if (AvAccountState::isSignedIn()) {
            AvGlobalSettings::instance().addKnownUser(QString::fromUtf8(AvAccountState::userName().c_str()));
            result = AvAccountState::changePasswordFrom(recovered, password, true);
        } else {
            // Keys the key server handed out but this computer could not keep
            // are no refused recovery.
            result = unlocked == AvKeyring::KeyRingNotWrittenResult ? unlocked : std::string("Denied");
        }
        // The key server holding the new password is what counts: the keys
        // are fetched again at the next sign-in when this computer's file
        // could not be re-sealed.
        if (result == AvKeyring::ChangedOnServerOnlyResult)
            result = "OK";
        if (result == "OK") {
            m_wizard->wipeServerHalf();
            announceSignIn();
        }
    } else {
        std::string resetUser = user;
        std::string code = toUtf8String(m_wizard->codeEdit->text());
        result = AvServerAccount::ResetPassword(resetUser, code, password, true);
        // The new keys are on the server; signing in fetches them.
        if (result == "OK") {
            const std::string unlocked = AvAccountState::unlockWithPassword(resetUser, password);
            if (unlocked == "OK")
                announceSignIn();
            else if (unlocked == AvKeyring::KeyRingNotWrittenResult)
                // The reset stands; the next sign-in fetches the keys again.
                showCritical(AvResultMessages::keyRingNotWritten(), tr("Ardentvault Error"));
        }
    }
    return QWizardPageExt::showResult(m_statusLabel, result,
        tr("Password could not be changed. Press Next to try again."), m_wizard->connectionErrorText);
}
