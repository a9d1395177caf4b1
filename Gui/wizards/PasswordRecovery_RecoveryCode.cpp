/*
 * Collects the code mailed by the key server and spends it. In recovery mode the code buys the
 * server's half of the credentials; in reset mode it is checked by a reset request. initializePage
 * labels the field from the wizard's recoveryKeyFound flag, which the start page sets. The code
 * edit belongs to the wizard, and the password page reads it again in reset mode. The server half
 * goes to the wizard through keepServerHalf, together with the code that released it.
 */
#include "wizards/PasswordRecovery_RecoveryCode.h"

#include "wizards/PasswordRecoveryWizard.h"
#include "wizards/QWizardPageExt.h"

#include "app/AvGlobalSettings.h"

#include "crypto/SecureString.h"
#include "server/AVServerConnector.h"
#include "util/AvStrings.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

PasswordRecovery_RecoveryCode::PasswordRecovery_RecoveryCode(PasswordRecoveryWizard* wizard)
    : m_wizard(wizard)
{
    setObjectName(QStringLiteral("PasswordRecovery_RecoveryCode"));
    setTitle(tr("Password Recovery - Verification"));
    auto* layout = new QVBoxLayout(this);
    m_information = new QLabel;
    m_information->setWordWrap(true);
    layout->addWidget(m_information);
    auto* form = new QFormLayout;
    m_codeLabel = new QLabel;
    m_codeLabel->setBuddy(wizard->codeEdit);
    form->addRow(m_codeLabel, wizard->codeEdit);
    layout->addLayout(form);
    m_statusLabel = QWizardPageExt::addStatusLabel(layout);
    registerField(QStringLiteral("verifier*"), wizard->codeEdit);
}

void PasswordRecovery_RecoveryCode::initializePage()
{
    const QString email = m_wizard->emailEdit->text().toHtmlEscaped();
    if (m_wizard->recoveryKeyFound) {
        m_codeLabel->setText(tr("&Recovery Code"));
        m_information->setText(tr("A validation Email has been sent to your Email address '%1'. Please enter the "
                                  "recovery code in the Email to proceed.")
                                   .arg(email)
            + QStringLiteral("<P>"));
    } else {
        m_codeLabel->setText(tr("&Reset Code"));
        m_information->setText(tr("A validation Email has been sent to your Email address '%1'. Please enter the "
                                  "reset code in the Email to proceed.")
                                   .arg(email)
            + QStringLiteral("<P>"));
    }
}

bool PasswordRecovery_RecoveryCode::validatePage()
{
    const std::string user = m_wizard->userName();
    // Spaces around a pasted code are trimmed, both before it is sent and before it is compared
    // with the code stored next to the server half.
    const std::string code = trimSpaces(toUtf8String(m_wizard->codeEdit->text()));
    const QString codeText = QString::fromStdString(code);
    AVServerConnector connector(true);
    std::string result;
    if (m_wizard->recoveryKeyFound) {
        // The server releases its half once per code: coming back to this page
        // must not spend the code again.
        if (!m_wizard->serverHalf.empty() && m_wizard->serverHalfCode == codeText) {
            m_statusLabel->clear();
            return true;
        }
        std::string answer = connector.PasswordRecovery(user, code);
        // A success answer looks like 'OK:' followed by the half. Requiring a size above 3 rejects
        // a bare 'OK:' with nothing after it; 'OK:abc' keeps 'abc'.
        if (answer.size() > 3 && answer.compare(0, 3, "OK:") == 0) {
            m_wizard->keepServerHalf(answer.substr(3), codeText);
            result = "OK";
        } else {
            result = answer;
        }
        // The local copy of the answer is wiped once the half has gone to the wizard, or once the
        // error text has been copied into result.
        AvSecurity::secureWipe(answer.data(), answer.size());
    } else {
        result = connector.PasswordReset(user, code);
    }
    return QWizardPageExt::showResult(m_statusLabel, result,
        tr("Code not correct. Please check the code in the Email you received!"), m_wizard->connectionErrorText);
}
