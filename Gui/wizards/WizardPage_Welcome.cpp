/*
 * First page of the setup wizard. It accepts any state and only routes: the checked radio button
 * picks the next page.
 */
#include "wizards/WizardPage_Welcome.h"

#include "wizards/SetupWizard2.h"

#include "ui_SetupWizard2.h"

WizardPage_Welcome::WizardPage_Welcome(QWidget* parent)
    : QWizardPageExt(parent)
{
}

void WizardPage_Welcome::initializePage()
{
    QWizardPageExt::initializePage();
}

void WizardPage_Welcome::cleanupPage()
{
    QWizardPageExt::cleanupPage();
}

bool WizardPage_Welcome::validatePage()
{
    return true;
}

bool WizardPage_Welcome::isComplete() const
{
    return true;
}

int WizardPage_Welcome::nextId() const
{
    // The form is fetched on the page's first showing; before that the
    // default choice holds.
    if (!ui || ui->radioButton_SetupNewAccount->isChecked())
        return SetupWizard2::AccountDetailsPage;
    // Single mode leads to the local account page, and any other choice leads to the sign-in page.
    if (ui->radioButton_SingleMode->isChecked())
        return SetupWizard2::LocalAccountPage;
    return SetupWizard2::SignInPage;
}
