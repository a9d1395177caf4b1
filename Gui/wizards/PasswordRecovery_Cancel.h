/*
 * Declares a page that keeps the owning wizard pointer and a status label, which the constructor
 * creates and places in its layout.
 */
#pragma once

// PasswordRecovery_Cancel: the recovery was cancelled.

#include <QWizardPage>

class PasswordRecoveryWizard;
class QLabel;

class PasswordRecovery_Cancel : public QWizardPage
{
    Q_OBJECT

public:
    explicit PasswordRecovery_Cancel(PasswordRecoveryWizard* wizard);

private:
    PasswordRecoveryWizard* m_wizard;
    QLabel* m_statusLabel = nullptr;
};
