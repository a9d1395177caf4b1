#pragma once

// WizardPage_Welcome: the setup wizard's first page, the choice between a new server account, a local account and
// signing in to an existing account.

#include "wizards/QWizardPageExt.h"

class WizardPage_Welcome : public QWizardPageExt
{
    Q_OBJECT

public:
    explicit WizardPage_Welcome(QWidget* parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;
    int getPageId() const override { return 0; }
};
