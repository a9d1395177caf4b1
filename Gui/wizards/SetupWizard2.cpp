/*
 * Runs the account setup wizard in setup or upgrade mode. The mode, the cancel behaviour and
 * values entered by the pages live in the static wizardValues map, which outlives any one wizard
 * object. Every run goes through runFrom, where a scoped WizardRun marks the wizard as running and
 * disables the tray actions until exec returns. The constructor replaces the pages created by the
 * form with the same pages registered under their own getPageId ids.
 */
#include "wizards/SetupWizard2.h"

#include "app/AvAccountState.h"
#include "app/AvTray.h"
#include "dialogs/AvBaseDialog.h"
#include "dialogs/AvUserPrompts.h"
#include "signin/SignIn.h"
#include "wizards/QWizardPageExt.h"

#include "ui_SetupWizard2.h"

#include "server/AVServerConnector.h"

#include <QShowEvent>

QMap<QString, QVariant> SetupWizard2::wizardValues;
bool SetupWizard2::wizardRunning = false;

namespace {

// Sets wizardRunning and holds the tray's entries disabled for one run.
class WizardRun
{
public:
    WizardRun()
    {
        SetupWizard2::wizardRunning = true;
        AvTray::setActionsEnabled(false, 0xffff);
    }
    // Restoring in the destructor re-enables the tray and clears the flag on every exit from
    // runFrom, including an exception out of exec.
    ~WizardRun()
    {
        SetupWizard2::wizardRunning = false;
        AvTray::setActionsEnabled(true, 0xffff);
    }
    WizardRun(const WizardRun&) = delete;
    WizardRun& operator=(const WizardRun&) = delete;
};

} // namespace

SetupWizard2::SetupWizard2(QWidget* parent)
    : QWizard(parent)
    , m_form(std::make_shared<Ui::SetupWizard2>())
{
    setWizardMode(SetupMode);
    setCancelMode(CancelPlain);
    m_form->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    const QList<QWizardPageExt*> pages = { m_form->wizardPage_Welcome, m_form->wizardPage_CreateID,
        m_form->wizardPage_CreateAccount, m_form->wizardPage_EMailVerification, m_form->wizardPage_UnlockAccount,
        m_form->wizardPage_Complete };
    // Ids 0 to 10 are cleared first so that setPage never meets an id the form already took;
    // setPage does not add a page under an id that is in use.
    for (int id = 0; id <= 10; ++id) {
        if (page(id))
            removePage(id);
    }
    for (QWizardPageExt* wizardPage : pages)
        setPage(wizardPage->getPageId(), wizardPage);
}

SetupWizard2::~SetupWizard2()
{
    // The four id and verifier entries are blanked so a later wizard does not start with them;
    // WizardMode and CancelMode keep their values.
    for (const char* key : { "CA_ArdentvaultID", "CA_Verifier", "SM_ArdentvaultID", "SM_Verifier" })
        wizardValues[QLatin1String(key)] = QString();
}

int SetupWizard2::runFrom(int startPage, const std::function<void()>& prepare)
{
    const WizardRun run;
    setStartId(startPage);
    // restart initializes the start page, which is why prepare runs after it and not before.
    restart();
    if (prepare)
        prepare();
    return exec();
}

void SetupWizard2::runSetup()
{
    setWizardMode(SetupMode);
    AvAccountState::signOut();
    runFrom(WelcomePage);
}

bool SetupWizard2::runUpgrade()
{
    if (!askOnlineMode())
        return false;
    // Wakes a sleeping connection before the registration needs it; the
    // answer itself tells nothing the registration would not.
    AVServerConnector().ConnectivityCheck();
    if (!AvAccountState::isSignedIn() && !SignIn())
        return false;
    if (!AvAccountState::isLocalAccount()) {
        showCritical(tr("Account upgrade is only available for local accounts."), tr("Ardentvault Error"));
        return false;
    }
    setWizardMode(UpgradeMode);
    return runFrom(AccountDetailsPage) == QDialog::Accepted;
}

bool SetupWizard2::runPendingRegistration(const QString& email)
{
    setWizardMode(SetupMode);
    // Filled in after the page registered its fields: a mandatory field counts
    // as filled only once it differs from its value at registration.
    runFrom(AccountDetailsPage, [this, &email] { m_form->lineEdit_CA_EMail->setText(email); });
    // Success is read from the account state rather than from exec's result, so a run that ends
    // after a sign-in still counts.
    return AvAccountState::isSignedIn();
}

void SetupWizard2::done(int result)
{
    // In confirm mode a rejection is ignored unless the user agrees; returning early keeps the
    // wizard open on the current page.
    if (result == QDialog::Rejected && getCancelMode() == CancelConfirm
        && !askYesNo(tr("Your account registration has not been finished and you are not able to share files yet. "
                        "To do so you need to enter a verification code sent to you by e-mail.\n"
                        "You can repeat this step in Ardentvault preferences dialog by clicking \"Convert ID\" in "
                        "tab \"Account details\".\n\n"
                        "Do you want cancel now and continue without sharing files?"),
            false, tr("Ardentvault")))
        return;
    QWizard::done(result);
}

bool SetupWizard2::validateCurrentPage()
{
    return QWizard::validateCurrentPage();
}

int SetupWizard2::nextId() const
{
    return QWizard::nextId();
}

void SetupWizard2::showEvent(QShowEvent* event)
{
    if (!parentWidget())
        centerWidgetOnScreen(this);
    QWizard::showEvent(event);
    // The size is frozen once the dialog has been shown and laid out, so pages of different
    // heights do not resize it.
    setFixedSize(width(), height());
}

void SetupWizard2::setWizardMode(int mode)
{
    wizardValues[QStringLiteral("WizardMode")] = mode;
}

int SetupWizard2::getWizardMode()
{
    return wizardValues.value(QStringLiteral("WizardMode"), 0).toInt();
}

void SetupWizard2::setCancelMode(int mode)
{
    wizardValues[QStringLiteral("CancelMode")] = mode;
}

int SetupWizard2::getCancelMode()
{
    return wizardValues.value(QStringLiteral("CancelMode"), 0).toInt();
}
