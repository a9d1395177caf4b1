/*
 * Declares the code page. The code edit belongs to the wizard; the page owns only its information,
 * field and status labels.
 */
#pragma once

// PasswordRecovery_RecoveryCode: the mailed recovery or reset code.

#include <QWizardPage>

class PasswordRecoveryWizard;
class QLabel;

class PasswordRecovery_RecoveryCode : public QWizardPage
{
    Q_OBJECT

public:
    explicit PasswordRecovery_RecoveryCode(PasswordRecoveryWizard* wizard);

    void initializePage() override;
    bool validatePage() override;

private:
    PasswordRecoveryWizard* m_wizard;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_information = nullptr;
    QLabel* m_codeLabel = nullptr;
};
