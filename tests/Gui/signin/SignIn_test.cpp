// The sign-in procedure against the real key server: the dialog answered as
// a user would, through the test hooks.

#include "signin/SignIn.h"

#include "app/ArdentvaultApplication.h"
#include "app/AvGlobalSettings.h"
#include "app/AvTray.h"
#include "browser/ArdentvaultPortable.h"
#include "prefs/PreferencesDialog.h"
#include "signin/AvUnlockDlg.h"
#include "wizards/SetupWizard2.h"

#include "AvGuiServerTest.h"

#include "ui_PreferencesDialog.h"
#include "ui_SetupWizard2.h"
#include "ui_UnlockDialog.h"

#include "crypto/SecureString.h"
#include "keyring/AvKeyring.h"
#include "server/AvServerAccount.h"
#include "settings/AvGlobalLibSettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr const char* kAlice = "alice@example.org";

// qobject_cast returns null for any other window. The expectation then records that window's
// title, and null is handed back so signInWithDialog can stop.
AvUnlockDlg* unlockDialog(QWidget* window)
{
    auto* dialog = qobject_cast<AvUnlockDlg*>(window);
    EXPECT_NE(dialog, nullptr) << "expected the sign-in dialog, got " << window->windowTitle().toStdString();
    return dialog;
}

QWidget* userField(AvUnlockDlg* dialog)
{
    // The user field is looked up as a plain QWidget because it may be a QLineEdit or a QComboBox;
    // signInWithDialog fills either kind.
    return dialog->findChild<QWidget*>(QStringLiteral("userField"));
}

// Types the account and password and presses OK.
void signInWithDialog(QWidget* window, const QString& user, const QString& password)
{
    AvUnlockDlg* dialog = unlockDialog(window);
    if (!dialog)
        return;
    QWidget* field = userField(dialog);
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setText(user);
    else if (auto* combo = qobject_cast<QComboBox*>(field))
        combo->setCurrentText(user);
    dialog->form()->passwordedit->setText(password);
    QPushButton* ok = dialog->form()->buttonbox->button(QDialogButtonBox::Ok);
    // OK must be enabled once user and password are filled in.
    EXPECT_TRUE(ok->isEnabled());
    ok->click();
}

class SignInTest : public AvGuiServerTest
{
protected:
    void SetUp() override
    {
        AvGuiServerTest::SetUp();
        // Somebody has signed in on this computer before: no setup wizard.
        AvGlobalSettings::instance().setFlag(QStringLiteral("WasUnlocked"), true);
    }

    // The keyring is reset right after creation, so the test starts signed out and SignIn must
    // unlock the account itself. The returned id is the login to type.
    std::string createLocalAccount(const char* password)
    {
        const std::string id = AvKeyring::instance().CreateLocalAccount(SecureString(password));
        AvKeyring::instance().Reset();
        return id;
    }
};

} // namespace

TEST_F(SignInTest, WrongThenRightPasswordSignsInAndRemembersTheAccount)
{
    const std::string id = createLocalAccount("Right-Pass1");
    ASSERT_FALSE(id.empty());
    const QString login = QString::fromStdString(id);

    QString errorAfterWrongPassword;
    bool okDisabledWhileEmpty = false;
    std::unique_ptr<AvNextDialog> second;
    // The first handler reads OK's state before anything is typed. It then registers the second
    // handler before pressing OK with the wrong password, so the dialog shown after the failure
    // gets the right one.
    AvNextDialog first([&](QWidget* window) {
        AvUnlockDlg* dialog = unlockDialog(window);
        okDisabledWhileEmpty = !dialog->form()->buttonbox->button(QDialogButtonBox::Ok)->isEnabled();
        second = std::make_unique<AvNextDialog>([&](QWidget* again) {
            errorAfterWrongPassword = unlockDialog(again)->form()->error->text();
            signInWithDialog(again, login, QStringLiteral("Right-Pass1"));
        });
        // Typed with a blank between the digit groups, as the ID is shown.
        signInWithDialog(window, login.left(3) + QLatin1Char(' ') + login.mid(3), QStringLiteral("wrong"));
    });

    EXPECT_TRUE(SignIn());
    // The second handler must have run, which proves the failed attempt brought the dialog back.
    ASSERT_TRUE(second && second->answered());
    EXPECT_TRUE(okDisabledWhileEmpty);
    EXPECT_TRUE(errorAfterWrongPassword.contains(QStringLiteral("Invalid user or password")))
        << errorAfterWrongPassword.toStdString();
    // After success, the keyring's user name is the id. The settings remember the id without the
    // blank, both as the unlocked user and among the known users, and the open flag is cleared
    // again.
    EXPECT_EQ(AvKeyring::instance().userName(), id);
    EXPECT_EQ(AvGlobalSettings::instance().getUnlockedUser(), login);
    EXPECT_TRUE(AvGlobalSettings::instance().getKnownUsers().contains(login));
    EXPECT_FALSE(AvGlobalSettings::instance().getRunFlag(QStringLiteral("AuthenticationDialogOpen"), false));
}

TEST_F(SignInTest, ASecondSignInWhileOneIsOpenReturnsAtOnce)
{
    int nestedResult = -1;
    // A second SignIn from inside the open dialog must return false at once. Only then is the
    // outer dialog rejected, and the outer call also returns false.
    AvNextDialog cancel([&](QWidget* window) {
        nestedResult = SignIn() ? 1 : 0;
        unlockDialog(window)->reject();
    });
    EXPECT_FALSE(SignIn());
    EXPECT_EQ(nestedResult, 0);
    EXPECT_FALSE(AvGlobalSettings::instance().getRunFlag(QStringLiteral("AuthenticationDialogOpen"), false));
}

TEST_F(SignInTest, OfflineModeComesBackAfterTheAttempt)
{
    // Offline mode is on before the attempt. It must be off while the dialog is open and on again
    // after the cancelled attempt.
    AvGlobalSettings::instance().setOfflineMode(true);
    bool onlineWhileOpen = false;
    AvNextDialog cancel([&](QWidget* window) {
        onlineWhileOpen = !AvGlobalSettings::instance().getOfflineMode();
        unlockDialog(window)->reject();
    });
    EXPECT_FALSE(SignIn());
    EXPECT_TRUE(onlineWhileOpen);
    EXPECT_TRUE(AvGlobalSettings::instance().getOfflineMode());
}

TEST_F(SignInTest, AFileSharedWithAServerAccountOffersItsAddress)
{
    // The server account vaults the file, then the test signs out and adds the address to the
    // known users. Given the container path, SignIn must offer only that address in the combo box
    // and preselect it.
    registerAccount(kAlice, "Alice-Pass1");
    ASSERT_TRUE(signInWith(kAlice, "Alice-Pass1"));
    const std::string container = vaultText("plan.txt", "the plan");
    signOut();
    AvGlobalSettings::instance().addKnownUser(QString::fromLatin1(kAlice));

    QStringList offered;
    AvNextDialog answer([&](QWidget* window) {
        auto* combo = qobject_cast<QComboBox*>(userField(unlockDialog(window)));
        ASSERT_NE(combo, nullptr);
        for (int i = 0; i < combo->count(); ++i)
            offered << combo->itemText(i);
        EXPECT_EQ(combo->currentText(), QString::fromLatin1(kAlice));
        signInWithDialog(window, combo->currentText(), QStringLiteral("Alice-Pass1"));
    });
    EXPECT_TRUE(SignIn(QString::fromStdString(container)));
    EXPECT_EQ(offered, QStringList{ QString::fromLatin1(kAlice) });
    EXPECT_EQ(AvKeyring::instance().userName(), kAlice);
    EXPECT_EQ(unvaultText(container), "the plan");
}

// After enough wrong passwords the key server throttles the account: the
// dialog says when to try again, in the user's language, and does not call
// the (right) password wrong.
TEST_F(SignInTest, AThrottledSignInSaysWhenToTryAgain)
{
    registerAccount(kAlice, "Right-Pass1");
    constexpr int kFailuresBeforeThrottling = 10; // the server's limit per account and address
    // Every failure must be reported as such; ASSERT_FALSE stops the test if any of these attempts
    // succeeds.
    for (int attempt = 0; attempt < kFailuresBeforeThrottling; ++attempt)
        ASSERT_FALSE(signInWith(kAlice, "wrong"));

    const struct
    {
        const char* locale;
        const char* expected;
    } cases[] = {
        { "en_US", "Too many attempts, try again in 15 minutes." },
        { "de_DE", "Zu viele Versuche, versuchen Sie es in 15 Minuten erneut." },
    };
    for (const auto& row : cases) {
        // The translators are scoped to the loop body, so each locale installs its own pair.
        QTranslator program;
        QTranslator toolkit;
        ArdentvaultApplication::installTranslations(program, toolkit, QLatin1String(row.locale));
        QString errorShown;
        std::unique_ptr<AvNextDialog> cancelAgain;
        // With the right password, the server still refuses. The second handler reads the error on
        // the reopened dialog and cancels it, so SignIn returns false and the keyring stays
        // locked.
        AvNextDialog signInDialog([&](QWidget* window) {
            cancelAgain = std::make_unique<AvNextDialog>([&](QWidget* again) {
                errorShown = unlockDialog(again)->form()->error->text();
                unlockDialog(again)->reject();
            });
            signInWithDialog(window, QString::fromLatin1(kAlice), QStringLiteral("Right-Pass1"));
        });
        EXPECT_FALSE(SignIn()) << row.locale;
        ASSERT_TRUE(cancelAgain && cancelAgain->answered()) << row.locale;
        EXPECT_TRUE(errorShown.contains(QString::fromUtf8(row.expected))) << errorShown.toStdString();
        EXPECT_FALSE(errorShown.contains(QStringLiteral("Invalid user or password"))) << errorShown.toStdString();
        EXPECT_FALSE(AvKeyring::instance().unlocked());
    }
}

// The key server refuses the password, but the keys on this computer open
// with it (changed elsewhere): the user may go on offline, or not.
TEST_F(SignInTest, APasswordTheServerRefusesMayStillOpenTheLocalKeysOffline)
{
    registerAccount(kAlice, "Old-Pass1");
    ASSERT_TRUE(signInWith(kAlice, "Old-Pass1"));
    const std::string container = vaultText("kept.txt", "kept locally");
    // The key file is saved while it still opens with Old-Pass1. The password is then changed on
    // the server, and the saved file is written back after signing out. From then on the local
    // keys accept Old-Pass1, but the server does not.
    const std::string keyFile = AvGlobalLibSettings::instance().keyRingFilePath(kAlice);
    ASSERT_TRUE(fs::exists(keyFile));
    const std::string saved = readWholeFile(keyFile);
    ASSERT_EQ(AvKeyring::instance().ChangePassword(SecureString("Old-Pass1"), SecureString("New-Pass1"), true), "OK");
    signOut();
    ASSERT_TRUE(writeWholeFile(keyFile, saved)); // this computer never saw the change

    for (const bool goOffline : { false, true }) {
        // Offline mode is reset each round because the Yes round leaves it on.
        AvGlobalSettings::instance().setOfflineMode(false);
        QString question;
        QString errorShown;
        std::unique_ptr<AvNextDialog> answerQuestion;
        std::unique_ptr<AvNextDialog> cancelAgain;
        // Handlers are chained: sign-in, then the question box, and after No also the reopened
        // sign-in dialog. The third handler is registered only in the No round because only then
        // does the dialog reopen.
        AvNextDialog signInDialog([&](QWidget* window) {
            answerQuestion = std::make_unique<AvNextDialog>([&](QWidget* box) {
                question = box->windowTitle();
                if (!goOffline)
                    cancelAgain = std::make_unique<AvNextDialog>([&](QWidget* again) {
                        errorShown = unlockDialog(again)->form()->error->text();
                        unlockDialog(again)->reject();
                    });
                clickStandardButton(box, goOffline ? QMessageBox::Yes : QMessageBox::No);
            });
            signInWithDialog(window, QString::fromLatin1(kAlice), QStringLiteral("Old-Pass1"));
        });
        // Yes means SignIn returns true, the keys unlock, offline mode stays on and the container
        // opens. No means false, still locked, and the reopened dialog calls the password wrong.
        EXPECT_EQ(SignIn(), goOffline);
        EXPECT_EQ(question, QStringLiteral("Key Server Refused the Password"));
        EXPECT_EQ(AvKeyring::instance().unlocked(), goOffline);
        EXPECT_EQ(AvGlobalSettings::instance().getOfflineMode(), goOffline);
        if (goOffline)
            EXPECT_EQ(unvaultText(container), "kept locally");
        else
            EXPECT_TRUE(errorShown.contains(QStringLiteral("Invalid user or password"))) << errorShown.toStdString();
    }
}

// A sign-in opened from the preferences must not free the entries the open
// preferences hold disabled.
TEST_F(SignInTest, EntriesStayDisabledUntilTheLastAccountWindowCloses)
{
    // The tray and the main window both exist, so the tray's entries and the window's sign-in
    // action can be checked together.
    AvTray tray;
    ArdentvaultPortable mainWindow(&tray);
    const auto entry = [&](const char* name) { return tray.menu()->findChild<QAction*>(QLatin1String(name)); };
    bool disabledDuringSignIn = false;
    bool disabledAfterSignIn = false;
    bool windowActionDisabled = false;
    std::unique_ptr<AvNextDialog> cancelSignIn;
    // The preferences handler clicks Unlock. The nested handler finds the tray entry disabled
    // during sign-in and cancels it. After the cancel, while preferences is still open, both tray
    // entries and the window's action must still be off.
    AvNextDialog preferences([&](QWidget* window) {
        auto* dialog = qobject_cast<PreferencesDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        cancelSignIn = std::make_unique<AvNextDialog>([&](QWidget* signIn) {
            disabledDuringSignIn = !entry("createAccountAction")->isEnabled();
            unlockDialog(signIn)->reject();
        });
        dialog->form()->page1_Unlock_btn->click();
        disabledAfterSignIn = !entry("createAccountAction")->isEnabled() && !entry("signInAction")->isEnabled();
        windowActionDisabled = !mainWindow.signInAction()->isEnabled();
        dialog->reject();
    });
    tray.showPreferencesDialogSlot();
    ASSERT_TRUE(cancelSignIn && cancelSignIn->answered());
    EXPECT_TRUE(disabledDuringSignIn);
    EXPECT_TRUE(disabledAfterSignIn);
    // Once the preferences dialog is rejected and showPreferencesDialogSlot returns, both entries
    // and the window's action are enabled again.
    EXPECT_TRUE(entry("createAccountAction")->isEnabled());
    EXPECT_TRUE(entry("signInAction")->isEnabled());
    EXPECT_TRUE(windowActionDisabled) << "the main window's sign-in follows the tray's entries";
    EXPECT_TRUE(mainWindow.signInAction()->isEnabled());
}

// An address registered but never verified: the sign-in offers to finish the
// registration, which mails a new code.
TEST_F(SignInTest, AnUnverifiedAccountCanFinishItsRegistration)
{
    std::string loginId;
    bool validationRequired = false;
    // The account is registered straight through AvServerAccount, and the server reports that it
    // needs validation. nextCodeFor is read once here, and again in the wizard, where the second
    // value is typed.
    ASSERT_EQ(AvServerAccount::RegisterAccount(kAlice, "Ann", "Example", loginId, validationRequired), "OK");
    ASSERT_TRUE(validationRequired);
    ASSERT_FALSE(m_server->nextCodeFor(kAlice).empty()); // the first code, never used

    QString question;
    std::unique_ptr<AvNextDialog> answerQuestion;
    std::unique_ptr<AvNextDialog> wizardAnswer;
    // Three handlers chained: the sign-in dialog, the question box answered Yes, and SetupWizard2.
    AvNextDialog signInDialog([&](QWidget* window) {
        answerQuestion = std::make_unique<AvNextDialog>([&](QWidget* box) {
            question = qobject_cast<QMessageBox*>(box)->text();
            wizardAnswer = std::make_unique<AvNextDialog>([&](QWidget* wizardWindow) {
                auto* wizard = qobject_cast<SetupWizard2*>(wizardWindow);
                ASSERT_NE(wizard, nullptr);
                Ui::SetupWizard2* ui = wizard->form().get();
                // The wizard must come with the address already filled in. Names and a matching
                // password enable Next.
                EXPECT_EQ(ui->lineEdit_CA_EMail->text(), QString::fromLatin1(kAlice));
                ui->lineEdit_CA_Firstname->setText(QStringLiteral("Ann"));
                ui->lineEdit_CA_Lastname->setText(QStringLiteral("Example"));
                ui->lineEdit_CA_Password->setText(QStringLiteral("Alice-Pass1"));
                ui->lineEdit_CA_PasswordRepeat->setText(QStringLiteral("Alice-Pass1"));
                EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
                wizard->button(QWizard::NextButton)->click();
                // Next must first reach VerificationPage. Then, with the code typed, it reaches
                // CompletionPage, and Finish closes the wizard.
                ASSERT_EQ(wizard->currentId(), SetupWizard2::VerificationPage);
                ui->lineEdit_VerificationCode->setText(QString::fromStdString(m_server->nextCodeFor(kAlice)));
                wizard->button(QWizard::NextButton)->click();
                ASSERT_EQ(wizard->currentId(), SetupWizard2::CompletionPage);
                wizard->button(QWizard::FinishButton)->click();
            });
            clickStandardButton(box, QMessageBox::Yes);
        });
        signInWithDialog(window, QString::fromLatin1(kAlice), QStringLiteral("Alice-Pass1"));
    });
    // After the wizard, the original SignIn call returns true with the keyring unlocked as kAlice.
    EXPECT_TRUE(SignIn());
    EXPECT_TRUE(question.contains(QStringLiteral("never verified"))) << question.toStdString();
    ASSERT_TRUE(wizardAnswer && wizardAnswer->answered());
    EXPECT_TRUE(AvKeyring::instance().unlocked());
    EXPECT_EQ(AvKeyring::instance().userName(), kAlice);
}
