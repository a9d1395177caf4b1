#pragma once

// PasswordRecovery_NotFound: no recovery half on this computer: the user may force a new password (new keys) or cancel.

#include <QWizardPage>

class PasswordRecoveryWizard;
class QLabel;
class QRadioButton;

class PasswordRecovery_NotFound : public QWizardPage
{
    Q_OBJECT

public:
    explicit PasswordRecovery_NotFound(PasswordRecoveryWizard* wizard);

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

private:
    PasswordRecoveryWizard* m_wizard;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_explanation = nullptr;
    QRadioButton* m_forceNewPassword = nullptr;
    QRadioButton* m_cancel = nullptr;
};
