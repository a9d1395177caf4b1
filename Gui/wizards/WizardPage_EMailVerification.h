#pragma once

// WizardPage_EMailVerification: the page that completes a registration with the code the key server mailed, then signs
// the new account in.

#include "wizards/QWizardPageExt.h"

class WizardPage_EMailVerification : public QWizardPageExt
{
    Q_OBJECT

public:
    explicit WizardPage_EMailVerification(QWidget* parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;
    int getPageId() const override { return 3; }
};
