// The setup wizard against the real key server: a local account on first
// run, a server account confirmed with the mailed code, and the upgrade of a
// local account whose files stay readable.

#include "wizards/SetupWizard2.h"

#include "app/AvAccountProcedures.h"
#include "app/AvGlobalSettings.h"
#include "signin/SignIn.h"

#include "AvGuiServerTest.h"

#include "ui_SetupWizard2.h"

#include "crypto/SecureString.h"
#include "keyring/AvKeyring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr const char* kAlice = "alice@example.org";

// Same cast-and-report helper as in the recovery tests, for SetupWizard2.
SetupWizard2* setupWizard(QWidget* window)
{
    auto* wizard = qobject_cast<SetupWizard2*>(window);
    EXPECT_NE(wizard, nullptr) << "expected the setup wizard, got " << window->windowTitle().toStdString();
    return wizard;
}

// Reads the Next button's enabled state without clicking, for checks where the wizard blocks input
// instead of showing a status.
bool nextEnabled(QWizard* wizard)
{
    return wizard->button(QWizard::NextButton)->isEnabled();
}

void next(QWizard* wizard)
{
    wizard->button(QWizard::NextButton)->click();
}

// With repeat false the repeat field is left untouched; the upgrade test uses this because that
// field is hidden there.
void fillAccountDetails(Ui::SetupWizard2* ui, const QString& email, const QString& password, bool repeat)
{
    ui->lineEdit_CA_EMail->setText(email);
    ui->lineEdit_CA_Firstname->setText(QStringLiteral("Alice"));
    ui->lineEdit_CA_Lastname->setText(QStringLiteral("Example"));
    ui->lineEdit_CA_Password->setText(password);
    if (repeat)
        ui->lineEdit_CA_PasswordRepeat->setText(password);
}

using SetupWizard2Test = AvGuiServerTest;

} // namespace

// No user has signed in, so SignIn() opens the wizard itself, and the callback answers it.
TEST_F(SetupWizard2Test, FirstRunMakesALocalAccountAndSignsItInAndEnterFinishes)
{
    bool mismatchBlocksNext = false;
    int pageAfterPasswords = -1;
    bool finishedByEnter = false;
    int homepageVisits = 0;
    AvNextDialog answer([&](QWidget* window) {
        SetupWizard2* wizard = setupWizard(window);
        Ui::SetupWizard2* ui = wizard->form().get();
        // Choosing single mode must route Next to LocalAccountPage.
        ui->radioButton_SingleMode->setChecked(true);
        next(wizard);
        EXPECT_EQ(wizard->currentId(), SetupWizard2::LocalAccountPage);
        ui->lineEdit_SM_Password->setText(QStringLiteral("Local-Pass1"));
        ui->lineEdit_SM_PasswordRepeat->setText(QStringLiteral("Local-Pass2"));
        // A mismatched repeat must disable Next; it is not checked by clicking.
        mismatchBlocksNext = !nextEnabled(wizard);
        ui->lineEdit_SM_PasswordRepeat->setText(QStringLiteral("Local-Pass1"));
        next(wizard);
        pageAfterPasswords = wizard->currentId();
        // Enter on the last page finishes the wizard; it does not visit the web site.
        QObject::connect(ui->commandLinkButton_VisitHomepage, &QAbstractButton::clicked, [&] { ++homepageVisits; });
        // Return is sent to the focused widget, or to the wizard when nothing has focus. The
        // wizard's visibility afterwards records whether Enter finished it. The fallback Finish
        // click only keeps SignIn() from waiting on an open wizard when Enter did not work.
        QWidget* focused = wizard->focusWidget() ? wizard->focusWidget() : wizard;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(focused, &enter);
        finishedByEnter = !wizard->isVisible();
        if (!finishedByEnter)
            wizard->button(QWizard::FinishButton)->click();
    });
    // Nobody has signed in on this computer: the sign-in starts the wizard.
    EXPECT_TRUE(SignIn());
    EXPECT_TRUE(mismatchBlocksNext);
    EXPECT_EQ(pageAfterPasswords, SetupWizard2::CompletionPage);
    EXPECT_TRUE(finishedByEnter);
    EXPECT_EQ(homepageVisits, 0);
    AvKeyring& ring = AvKeyring::instance();
    ASSERT_TRUE(ring.unlocked());
    // Single mode must leave a local account, not a server one.
    EXPECT_EQ(ring.AccountKind(), AvKeyring::LocalAccount);
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    // The remembered user must be exactly the key ring's user name as a QString.
    EXPECT_TRUE(settings.getFlag(QStringLiteral("WasUnlocked"), false));
    EXPECT_EQ(settings.getUnlockedUser(), QString::fromStdString(ring.userName()));
    // The static wizardRunning flag must be cleared once the wizard closes.
    EXPECT_FALSE(SetupWizard2::wizardRunning);
}

TEST_F(SetupWizard2Test, ServerAccountIsConfirmedWithTheMailedCodeAndSignedIn)
{
    QMessageBox::StandardButton questionDefault = QMessageBox::NoButton;
    QMessageBox::StandardButton questionEscape = QMessageBox::NoButton;
    int pageAfterDeclining = -1;
    int pageAfterCode = -1;
    std::unique_ptr<AvNextDialog> question;
    AvNextDialog answer([&](QWidget* window) {
        SetupWizard2* wizard = setupWizard(window);
        Ui::SetupWizard2* ui = wizard->form().get();
        // Setting up a new account is the preselected choice on the first page.
        EXPECT_TRUE(ui->radioButton_SetupNewAccount->isChecked());
        next(wizard);
        ASSERT_EQ(wizard->currentId(), SetupWizard2::AccountDetailsPage);
        fillAccountDetails(ui, QString::fromLatin1(kAlice), QStringLiteral("Alice-Pass1"), true);
        next(wizard);
        ASSERT_EQ(wizard->currentId(), SetupWizard2::VerificationPage);

        // The password typed into the code field: Enter must not send it.
        question = std::make_unique<AvNextDialog>([&](QWidget* box) {
            auto* messageBox = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(messageBox, nullptr);
            // Both the default and the escape button are recorded; each must be No, so Enter or
            // Escape never sends the typed text.
            questionDefault = messageBox->standardButton(messageBox->defaultButton());
            questionEscape = messageBox->standardButton(messageBox->escapeButton());
            clickStandardButton(box, QMessageBox::No);
        });
        ui->lineEdit_VerificationCode->setText(QStringLiteral("Alice-Pass1"));
        next(wizard);
        pageAfterDeclining = wizard->currentId();

        // Typed with blanks, as people copy it from a mail.
        const QString code = QString::fromStdString(m_server->nextCodeFor(kAlice));
        ASSERT_FALSE(code.isEmpty());
        // A code such as "ABCDEF" is entered as " ABC DEF". The wizard must drop every blank
        // before checking it.
        ui->lineEdit_VerificationCode->setText(QStringLiteral(" ") + code.left(3) + QStringLiteral(" ") + code.mid(3));
        next(wizard);
        pageAfterCode = wizard->currentId();
        wizard->button(QWizard::FinishButton)->click();
    });
    AvAccountProcedures::runSetupWizard();
    // Fails if the question box never appeared, since the catcher would then be unanswered.
    ASSERT_TRUE(question && question->answered());
    EXPECT_EQ(questionDefault, QMessageBox::No);
    EXPECT_EQ(questionEscape, QMessageBox::No);
    EXPECT_EQ(pageAfterDeclining, SetupWizard2::VerificationPage);
    EXPECT_EQ(pageAfterCode, SetupWizard2::CompletionPage);
    AvKeyring& ring = AvKeyring::instance();
    ASSERT_TRUE(ring.unlocked());
    EXPECT_EQ(ring.userName(), kAlice);
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    // Known now, so the next start does not bring the wizard back.
    EXPECT_TRUE(settings.getFlag(QStringLiteral("WasUnlocked"), false));
    EXPECT_TRUE(settings.getKnownUsers().contains(QString::fromLatin1(kAlice)));
    // After a successful server setup the cancel mode must be CancelPlain.
    EXPECT_EQ(SetupWizard2::getCancelMode(), SetupWizard2::CancelPlain);
}

TEST_F(SetupWizard2Test, UpgradeKeepsTheLocalKeysSoOldFilesOpen)
{
    AvKeyring& ring = AvKeyring::instance();
    // CreateLocalAccount returns the local user ID, which must be non-empty. The container below
    // is vaulted with the local keys.
    const std::string localId = ring.CreateLocalAccount(SecureString("Local-Pass1"));
    ASSERT_FALSE(localId.empty());
    const std::string container = vaultText("old.txt", "vaulted before the upgrade");
    // A stale remembered user must not be what gets upgraded.
    AvGlobalSettings::instance().setUnlockedUser(QStringLiteral("999999"));

    bool signedInAfterWrongPassword = false;
    QString wrongPasswordMessage;
    std::unique_ptr<AvNextDialog> error;
    AvNextDialog answer([&](QWidget* window) {
        SetupWizard2* wizard = setupWizard(window);
        Ui::SetupWizard2* ui = wizard->form().get();
        // runUpgrade opens directly on AccountDetailsPage with the repeat field hidden, since the
        // password asked for is the existing local one.
        ASSERT_EQ(wizard->currentId(), SetupWizard2::AccountDetailsPage);
        EXPECT_FALSE(ui->lineEdit_CA_PasswordRepeat->isVisible());
        fillAccountDetails(ui, QString::fromLatin1(kAlice), QStringLiteral("not my password"), false);
        // Answers the error box raised by Next with the wrong password, keeping its text.
        error = std::make_unique<AvNextDialog>([&](QWidget* box) {
            wrongPasswordMessage = qobject_cast<QMessageBox*>(box)->text();
            clickStandardButton(box, QMessageBox::Ok);
        });
        next(wizard);
        // Recorded right after the failed attempt: the local account must still be signed in, not
        // locked by the error.
        signedInAfterWrongPassword = ring.unlocked() && ring.userName() == localId;
        ASSERT_EQ(wizard->currentId(), SetupWizard2::AccountDetailsPage);

        ui->lineEdit_CA_Password->setText(QStringLiteral("Local-Pass1"));
        next(wizard);
        ASSERT_EQ(wizard->currentId(), SetupWizard2::VerificationPage);
        ui->lineEdit_VerificationCode->setText(QString::fromStdString(m_server->nextCodeFor(kAlice)));
        next(wizard);
        ASSERT_EQ(wizard->currentId(), SetupWizard2::CompletionPage);
        wizard->button(QWizard::FinishButton)->click();
    });
    // runUpgrade drives a wizard on the stack and returns whether the upgrade succeeded.
    SetupWizard2 wizard;
    EXPECT_TRUE(wizard.runUpgrade());
    EXPECT_TRUE(signedInAfterWrongPassword);
    EXPECT_TRUE(wrongPasswordMessage.contains(QStringLiteral("password of your existing local account")))
        << wrongPasswordMessage.toStdString();
    ASSERT_TRUE(ring.unlocked());
    EXPECT_EQ(ring.userName(), kAlice);
    // The file vaulted under the local account opens under the server account, so the local keys
    // were kept.
    EXPECT_EQ(unvaultText(container), "vaulted before the upgrade");
}

// Signed in to a server account, runUpgrade shows only a message box and returns false. The
// callback therefore receives that box, not the wizard.
TEST_F(SetupWizard2Test, UpgradeOfAServerAccountIsRefused)
{
    registerAccount(kAlice, "Alice-Pass1");
    ASSERT_TRUE(signInWith(kAlice, "Alice-Pass1"));
    QString message;
    AvNextDialog answer([&](QWidget* box) {
        message = qobject_cast<QMessageBox*>(box)->text();
        clickStandardButton(box, QMessageBox::Ok);
    });
    SetupWizard2 wizard;
    EXPECT_FALSE(wizard.runUpgrade());
    EXPECT_EQ(message, QStringLiteral("Account upgrade is only available for local accounts."));
}
