#pragma once

// WizardPage_CreateAccount: the account details page, registering an e-mail address and names with the key server; in
// UpgradeMode it checks the signed-in local account's password first, which the new server account keeps.

#include "wizards/QWizardPageExt.h"

class WizardPage_CreateAccount : public QWizardPageExt
{
    Q_OBJECT

public:
    explicit WizardPage_CreateAccount(QWidget* parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;
    int getPageId() const override { return 2; }

    static void setArdentvaultId(const QString& loginId);
    static QString getArdentvaultId();

private slots:
    void onValidateEmail();
    void onValidateLoginPassword();
    void onValidateLoginPasswordRepeat();

private:
    // Set by the last successful registration: a mailed code must complete it.
    bool validationRequired = false;
};
