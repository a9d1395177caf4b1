/*
 * First page of password recovery: it checks the typed address, then decides which path the wizard
 * takes. validatePage sets the wizard's recoveryKeyFound flag, which nextId and the later pages
 * read. With a local recovery key it asks the server to mail a recovery code. Without one it moves
 * on to the not-found page and requests no code.
 */
#include "wizards/PasswordRecovery_Start.h"

#include "wizards/PasswordRecoveryWizard.h"
#include "wizards/QWizardPageExt.h"

#include "dialogs/AvUserPrompts.h"

#include "server/AVServerConnector.h"
#include "server/AvServerAccount.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

PasswordRecovery_Start::PasswordRecovery_Start(PasswordRecoveryWizard* wizard)
    : m_wizard(wizard)
{
    setObjectName(QStringLiteral("PasswordRecovery_Start"));
    setTitle(tr("Password Recovery - Start"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Ardentvault never stores your password on the Ardentvault servers. Lost passwords "
                                "can only be recovered from client computers with a local recovery key file.")
        + QStringLiteral("<P>") + tr("Please enter the email (no ID) address of the account you want to recover:")
        + QStringLiteral("<P>"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    auto* emailLabel = new QLabel(tr("&Email"));
    emailLabel->setBuddy(wizard->emailEdit);
    form->addRow(emailLabel, wizard->emailEdit);
    layout->addLayout(form);
    m_statusLabel = QWizardPageExt::addStatusLabel(layout);
    registerField(QStringLiteral("email*"), wizard->emailEdit);
}

bool PasswordRecovery_Start::validatePage()
{
    static const QRegularExpression address(QStringLiteral("^.+@.+\\..+$"));
    if (!address.match(m_wizard->emailEdit->text()).hasMatch()) {
        m_statusLabel->setText(redMessage(tr("Please enter a valid e-mail address")));
        return false;
    }
    const std::string user = m_wizard->userName();
    if (!AvServerAccount::HasRecoveryKey(user)) {
        m_wizard->recoveryKeyFound = false;
        return true;
    }
    m_wizard->recoveryKeyFound = true;
    // A new address, or the same one again: whatever the server released
    // before belongs to another request.
    m_wizard->wipeServerHalf();
    const std::string result = AvServerAccount::RequestRecoveryCode(user);
    // An 'Unavailable' answer falls back to the not-found path: the flag is cleared and the page
    // still advances, with the note set in the status label.
    if (result == "Unavailable") {
        m_statusLabel->setText(tr("Password recovery not available for your account."));
        m_wizard->recoveryKeyFound = false;
        return true;
    }
    return QWizardPageExt::showResult(m_statusLabel, result, QString(), m_wizard->connectionErrorText);
}

int PasswordRecovery_Start::nextId() const
{
    // This is read after validatePage has run, so the flag reflects the address just checked.
    return m_wizard->recoveryKeyFound ? PasswordRecoveryWizard::CodePage : PasswordRecoveryWizard::NotFoundPage;
}
