/*
 * Declares the success page, which overrides nextId to end the wizard and keeps the wizard pointer
 * and its message label.
 */
#pragma once

// PasswordRecovery_Final: the password was changed.

#include <QWizardPage>

class PasswordRecoveryWizard;
class QLabel;

class PasswordRecovery_Final : public QWizardPage
{
    Q_OBJECT

public:
    explicit PasswordRecovery_Final(PasswordRecoveryWizard* wizard);

    int nextId() const override;

private:
    PasswordRecoveryWizard* m_wizard;
    QLabel* m_statusLabel = nullptr;
};
