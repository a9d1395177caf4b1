#include "wizards/QWizardPageExt.h"

#include "wizards/SetupWizard2.h"

QWizardPageExt::QWizardPageExt(QWidget* parent)
    : QWizardPage(parent)
{
}

void QWizardPageExt::initializePage()
{
    if (auto* setupWizard = qobject_cast<SetupWizard2*>(wizard()))
        ui = setupWizard->form();
}

bool QWizardPageExt::firstInitialization()
{
    const bool first = !m_initialized;
    m_initialized = true;
    return first;
}
