#pragma once

// WizardPage_UnlockAccount: the setup wizard's page for signing in to an existing server account.

#include "wizards/QWizardPageExt.h"

class WizardPage_UnlockAccount : public QWizardPageExt
{
    Q_OBJECT

public:
    explicit WizardPage_UnlockAccount(QWidget* parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;
    int getPageId() const override { return 4; }

private slots:
    void onValidateLoginID();
    void onValidateLoginPassword();
};
