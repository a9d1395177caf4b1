/*
 * Builds a closing page that shows a fixed cancellation message. The stored wizard pointer is not
 * read here, and setFinalPage lets Finish close the wizard.
 */
#include "wizards/PasswordRecovery_Cancel.h"

#include <QLabel>
#include <QVBoxLayout>

PasswordRecovery_Cancel::PasswordRecovery_Cancel(PasswordRecoveryWizard* wizard)
    : m_wizard(wizard)
{
    setObjectName(QStringLiteral("PasswordRecovery_Cancel"));
    setTitle(tr("Password Recovery - Canceled"));
    auto* layout = new QVBoxLayout(this);
    m_statusLabel = new QLabel(tr("Password recovery has been canceled."));
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);
    layout->addStretch();
    setFinalPage(true);
}
