#pragma once

// WizardPage_CreateID: the setup wizard's local account page: a password (typed twice) makes a six-digit local account
// and signs it in.

#include "wizards/QWizardPageExt.h"

class WizardPage_CreateID : public QWizardPageExt
{
    Q_OBJECT

public:
    explicit WizardPage_CreateID(QWidget* parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;
    int getPageId() const override { return 1; }

private slots:
    void onValidateLoginPassword();
    void onValidateLoginPasswordRepeat();
};
