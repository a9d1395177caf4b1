#include "wizards/WizardPage_Complete.h"

#include "ui_SetupWizard2.h"

#include <QDesktopServices>
#include <QUrl>

WizardPage_Complete::WizardPage_Complete(QWidget* parent)
    : QWizardPageExt(parent)
{
}

void WizardPage_Complete::initializePage()
{
    QWizardPageExt::initializePage();
    if (firstInitialization()) {
        connect(
            ui->commandLinkButton_VisitHomepage, &QAbstractButton::clicked, this, &WizardPage_Complete::showHomepage);
        // The link button is the page's only focusable widget: as an
        // auto-default it would take Enter from "Finish" and open the web
        // site instead of closing the wizard. It stays reachable with Tab.
        ui->commandLinkButton_VisitHomepage->setAutoDefault(false);
        ui->commandLinkButton_VisitHomepage->setFocusPolicy(Qt::TabFocus);
    }
    setFinalPage(true);
}

void WizardPage_Complete::cleanupPage()
{
    QWizardPageExt::cleanupPage();
}

bool WizardPage_Complete::validatePage()
{
    return true;
}

bool WizardPage_Complete::isComplete() const
{
    return QWizardPageExt::isComplete();
}

int WizardPage_Complete::nextId() const
{
    return QWizardPageExt::nextId();
}

void WizardPage_Complete::showHomepage()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://www.ardentvault.org/support")));
}
