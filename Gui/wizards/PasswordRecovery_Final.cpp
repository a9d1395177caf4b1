/*
 * Builds the closing page shown after a successful password change: a fixed message with a stretch
 * below it. nextId returns -1, so the wizard offers no further page and Finish ends it.
 */
#include "wizards/PasswordRecovery_Final.h"

#include <QLabel>
#include <QVBoxLayout>

PasswordRecovery_Final::PasswordRecovery_Final(PasswordRecoveryWizard* wizard)
    : m_wizard(wizard)
{
    setObjectName(QStringLiteral("PasswordRecovery_Final"));
    setTitle(tr("Password Recovery - Completed"));
    auto* layout = new QVBoxLayout(this);
    m_statusLabel = new QLabel(tr("Your password has successfully been changed."));
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);
    layout->addStretch();
    setFinalPage(true);
}

int PasswordRecovery_Final::nextId() const
{
    return -1;
}
