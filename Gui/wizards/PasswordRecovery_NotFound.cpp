/*
 * Handles an address for which this computer holds no recovery key file: the page explains that
 * files encrypted with the old password stay unreadable and offers either a forced new password or
 * cancellation. Cancel is preselected, and validatePage lets it through at once. The forced choice
 * asks the server for a reset without a code and moves on only when showResult reports OK. nextId
 * then routes to the cancel page or to the code page.
 */
#include "wizards/PasswordRecovery_NotFound.h"

#include "wizards/PasswordRecoveryWizard.h"
#include "wizards/QWizardPageExt.h"

#include "server/AvServerAccount.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

PasswordRecovery_NotFound::PasswordRecovery_NotFound(PasswordRecoveryWizard* wizard)
    : m_wizard(wizard)
{
    setObjectName(QStringLiteral("PasswordRecovery_NotFound"));
    setTitle(tr("Password Recovery - FAILED"));
    auto* layout = new QVBoxLayout(this);
    m_explanation = new QLabel;
    m_explanation->setWordWrap(true);
    layout->addWidget(m_explanation);
    m_forceNewPassword = new QRadioButton(tr("&Force a new password"));
    m_forceNewPassword->setObjectName(QStringLiteral("forceNewPassword"));
    m_cancel = new QRadioButton(tr("&Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelRecovery"));
    // Preselecting Cancel means that Next without a choice goes to the cancel page and sends
    // nothing to the server.
    m_cancel->setChecked(true);
    layout->addWidget(m_forceNewPassword);
    layout->addWidget(m_cancel);
    m_statusLabel = QWizardPageExt::addStatusLabel(layout);
}

void PasswordRecovery_NotFound::initializePage()
{
    // Rebuilt on each visit so a changed address shows up; the address is HTML-escaped because the
    // text is assembled with <P> tags. The status is cleared so an error from an earlier visit
    // does not linger.
    m_explanation->setText(tr("Unfortunately Ardentvault didn't find a recovery key file for the account '%1' on this "
                              "computer - it will not be possible to recover the lost password.")
                               .arg(m_wizard->emailEdit->text().toHtmlEscaped())
        + QStringLiteral("<P>")
        + tr("You may choose to define a new password - but you will NOT be able to access old files that have been "
             "encrypted with your old password.")
        + QStringLiteral("<P>"));
    m_statusLabel->clear();
}

bool PasswordRecovery_NotFound::validatePage()
{
    if (m_cancel->isChecked())
        return true;
    std::string user = m_wizard->userName();
    std::string noCode;
    const std::string result = AvServerAccount::ResetPassword(user, noCode, SecureString(), true);
    return QWizardPageExt::showResult(m_statusLabel, result,
        tr("Unknown user '%1'").arg(m_wizard->emailEdit->text().toHtmlEscaped()), m_wizard->connectionErrorText);
}

int PasswordRecovery_NotFound::nextId() const
{
    return m_cancel->isChecked() ? PasswordRecoveryWizard::CancelPage : PasswordRecoveryWizard::CodePage;
}
