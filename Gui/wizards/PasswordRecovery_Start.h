#pragma once

// PasswordRecovery_Start: the recovery wizard's first page: the account's address; decides between recovery (a recovery
// half is kept here) and reset, and asks the key server to mail a code.

#include <QWizardPage>

class PasswordRecoveryWizard;
class QLabel;

class PasswordRecovery_Start : public QWizardPage
{
    Q_OBJECT

public:
    explicit PasswordRecovery_Start(PasswordRecoveryWizard* wizard);

    bool validatePage() override;
    int nextId() const override;

private:
    PasswordRecoveryWizard* m_wizard;
    QLabel* m_statusLabel = nullptr;
};
