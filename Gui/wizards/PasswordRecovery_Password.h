#pragma once

// PasswordRecovery_Password: the new password; recovers the account with the rebuilt credentials, or resets it with new
// keys.

#include <QWizardPage>

class PasswordRecoveryWizard;
class QLabel;

class PasswordRecovery_Password : public QWizardPage
{
    Q_OBJECT

public:
    explicit PasswordRecovery_Password(PasswordRecoveryWizard* wizard);

    bool validatePage() override;

private:
    PasswordRecoveryWizard* m_wizard;
    QLabel* m_statusLabel = nullptr;
};
