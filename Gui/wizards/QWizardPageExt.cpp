/*
 * Implements the shared page base. Pages of a SetupWizard2 pick up its form on each
 * initializePage, and the static helpers build and fill the status label that the recovery pages
 * use. firstInitialization flips a per-page flag so that one-time setup runs only on the first
 * call.
 */
#include "wizards/QWizardPageExt.h"

#include "wizards/SetupWizard2.h"

#include "app/AvResultMessages.h"
#include "dialogs/AvUserPrompts.h"

#include "keyring/AvKeyring.h"
#include "server/AVServerConnector.h"

#include <QBoxLayout>
#include <QLabel>

QWizardPageExt::QWizardPageExt(QWidget* parent)
    : QWizardPage(parent)
{
}

void QWizardPageExt::initializePage()
{
    // In any other wizard ui stays null, because qobject_cast yields null for a wizard that is not
    // a SetupWizard2.
    if (auto* setupWizard = qobject_cast<SetupWizard2*>(wizard()))
        ui = setupWizard->form();
}

QLabel* QWizardPageExt::addStatusLabel(QBoxLayout* layout)
{
    auto* status = new QLabel;
    status->setObjectName(QStringLiteral("statusLabel"));
    status->setWordWrap(true);
    layout->addWidget(status);
    layout->addStretch();
    return status;
}

bool QWizardPageExt::showResult(
    QLabel* status, const std::string& result, const QString& deniedText, const QString& failureText)
{
    if (result == "OK") {
        status->clear();
        return true;
    }
    // An expired code, a throttled request or keys this computer could not
    // keep are none of the page's own failures: say what happened instead.
    QString special = AvResultMessages::forCodeResult(result, AVServerConnector::lastRetryAfterMinutes());
    // The keyring case overrides any code message, so it wins even when forCodeResult also
    // returned text.
    if (result == AvKeyring::KeyRingNotWrittenResult)
        special = AvResultMessages::keyRingNotWritten();
    if (!special.isEmpty())
        status->setText(redMessage(special));
    else if (result == "Denied" && !deniedText.isEmpty())
        status->setText(redMessage(deniedText));
    else
        status->setText(failureText);
    return false;
}

bool QWizardPageExt::firstInitialization()
{
    const bool first = !m_initialized;
    m_initialized = true;
    return first;
}
