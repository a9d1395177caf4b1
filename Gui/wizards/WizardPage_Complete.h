/*
 * Declares the final setup page, registered under id 5, the value of CompletionPage. Its slot
 * opens the support website from the page's link button.
 */
#pragma once

// WizardPage_Complete: the setup wizard's final page.

#include "wizards/QWizardPageExt.h"

class WizardPage_Complete : public QWizardPageExt
{
    Q_OBJECT

public:
    explicit WizardPage_Complete(QWidget* parent = nullptr);

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;
    int getPageId() const override { return 5; }

private slots:
    void showHomepage();
};
