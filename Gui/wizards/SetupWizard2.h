#pragma once

// SetupWizard2: how an account comes into being on this computer. In
// SetupMode (runSetup) it offers a local account, a new server account
// registered with the key server (confirmed with a mailed code), or signing
// in to an existing server account. In UpgradeMode (runUpgrade) it turns the
// signed-in local account into a server account that keeps the local key
// pair, so files vaulted before stay readable. The pages share one form
// object and the class-wide wizardValues; wizardRunning keeps the sign-in
// procedure from opening while the wizard is up.

#include <QMap>
#include <QString>
#include <QVariant>
#include <QWizard>

#include <functional>
#include <memory>

namespace Ui {
class SetupWizard2;
}

class QShowEvent;

class SetupWizard2 : public QWizard
{
    Q_OBJECT

public:
    enum WizardMode { SetupMode = 0, UpgradeMode = 1 };
    enum CancelMode { CancelPlain = 0, CancelConfirm = 1 };
    enum PageId {
        WelcomePage = 0,
        LocalAccountPage = 1,
        AccountDetailsPage = 2,
        VerificationPage = 3,
        SignInPage = 4,
        CompletionPage = 5
    };

    explicit SetupWizard2(QWidget* parent = nullptr);
    ~SetupWizard2() override;

    std::shared_ptr<Ui::SetupWizard2> form() const { return m_form; }

    // Signs the current account out and runs the wizard from the welcome page.
    void runSetup();
    // Upgrades the signed-in local account (signing in first when needed);
    // true when the wizard ended accepted.
    bool runUpgrade();
    // Finishes a registration whose address was never verified: the address
    // is registered again (the key server mails a new code) and confirmed.
    // True when the account is signed in afterwards.
    bool runPendingRegistration(const QString& email);

    void done(int result) override;
    bool validateCurrentPage() override;
    int nextId() const override;

    static void setWizardMode(int mode);
    static int getWizardMode();
    static void setCancelMode(int mode);
    static int getCancelMode();

    static QMap<QString, QVariant> wizardValues;
    static bool wizardRunning;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs the wizard modally from `startPage` with the tray's entries
    // disabled; `prepare` runs once the start page is initialized.
    int runFrom(int startPage, const std::function<void()>& prepare = {});

    std::shared_ptr<Ui::SetupWizard2> m_form;
};
