/*
 * Tests the prompt helpers and the change-password dialog. Each test registers an AvNextDialog
 * whose handler is handed the dialog window that opens during the call under test. The handler
 * records what it needs, such as icon, default button or field texts, and closes the window by
 * clicking a standard button, accepting or rejecting it. After the call, the test checks the
 * return value, the title and text AvNextDialog captured, and the shared state in
 * AvGlobalSettings, AvGlobalLibSettings and QSettings. The fixture turns offline mode off after
 * every test, because some tests switch it on.
 */
#include "dialogs/AvUserPrompts.h"

#include "app/AvGlobalSettings.h"

#include "AvGuiTest.h"

#include "settings/AvGlobalLibSettings.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace {

class AvUserPromptsTest : public AvGuiTest
{
protected:
    void TearDown() override
    {
        // This runs before the base TearDown, so offline mode set by AskOnlineModeWhileOffline
        // does not carry into later tests.
        AvGlobalSettings::instance().setOfflineMode(false);
        AvGuiTest::TearDown();
    }
};

TEST_F(AvUserPromptsTest, GenericBoxesCarryIconTitleAndText)
{
    // showInformation, showWarning and showCritical share one signature, so a table of function
    // pointer and expected icon drives all three.
    const struct
    {
        void (*show)(const QString&, const QString&);
        QMessageBox::Icon icon;
    } cases[] = {
        { &showInformation, QMessageBox::Information },
        { &showWarning, QMessageBox::Warning },
        { &showCritical, QMessageBox::Critical },
    };
    for (const auto& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        AvNextDialog answer([&](QWidget* box) {
            // The icon is read inside the handler, while the box is still open.
            icon = static_cast<QMessageBox*>(box)->icon();
            clickStandardButton(box, QMessageBox::Ok);
        });
        c.show(QStringLiteral("the text"), QStringLiteral("the title"));
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(answer.title(), QStringLiteral("the title"));
        EXPECT_EQ(answer.text(), QStringLiteral("the text"));
    }
}

TEST_F(AvUserPromptsTest, AskYesNoDefaultButton)
{
    // With false as the second argument, Yes must be the default button. With true, the default is
    // not checked; only that pressing No gives false.
    for (const bool boxChooses : { false, true }) {
        QAbstractButton* defaultButton = nullptr;
        QAbstractButton* yes = nullptr;
        AvNextDialog answer([&](QWidget* window) {
            auto* box = static_cast<QMessageBox*>(window);
            defaultButton = box->defaultButton();
            yes = box->button(QMessageBox::Yes);
            clickStandardButton(box, QMessageBox::No);
        });
        EXPECT_FALSE(askYesNo(QStringLiteral("?"), boxChooses, QStringLiteral("t")));
        if (!boxChooses) {
            EXPECT_EQ(defaultButton, yes);
        }
    }
    // The last call presses Yes and expects true.
    AvNextDialog yes([](QWidget* box) { clickStandardButton(box, QMessageBox::Yes); });
    EXPECT_TRUE(askYesNo(QStringLiteral("?"), false, QStringLiteral("t")));
}

// While online, askOnlineMode must return true without opening a box, so the handler stays
// unanswered. It must also leave no General/Offlinemode key in QSettings.
TEST_F(AvUserPromptsTest, AskOnlineModeWhileOnlineAsksNothing)
{
    AvNextDialog unexpected([](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
    EXPECT_TRUE(askOnlineMode());
    EXPECT_FALSE(unexpected.answered());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("General/Offlinemode")));
}

TEST_F(AvUserPromptsTest, AskOnlineModeWhileOffline)
{
    const struct
    {
        int button;
        bool expected;
    } cases[] = { { QMessageBox::Yes, true }, { QMessageBox::No, false } };
    for (const auto& c : cases) {
        // Offline mode is switched on again for each case, because the Yes case turns it off. Yes
        // returns true and clears offline mode in both AvGlobalSettings and AvGlobalLibSettings.
        // No returns false and leaves both on.
        AvGlobalSettings::instance().setOfflineMode(true);
        AvNextDialog answer([&](QWidget* box) { clickStandardButton(box, c.button); });
        EXPECT_EQ(askOnlineMode(), c.expected);
        EXPECT_EQ(answer.title(), QStringLiteral("Online Mode Required"));
        EXPECT_EQ(answer.text(),
            QStringLiteral("This action requires a connection to the Ardentvault server.<P>"
                           "Do you want to activate Online Mode now?"));
        EXPECT_EQ(AvGlobalSettings::instance().getOfflineMode(), !c.expected);
        EXPECT_EQ(AvGlobalLibSettings::instance().offlineMode, !c.expected);
    }
}

TEST_F(AvUserPromptsTest, NoAccessNamesTheSignedInUser)
{
    // Signed out, showNoAccess asks the user to sign in. After signInAs it names the account in
    // quotes instead.
    AvNextDialog signedOut([](QWidget* box) { clickStandardButton(box, QMessageBox::Ok); });
    showNoAccess();
    EXPECT_EQ(signedOut.title(), QStringLiteral("No Access"));
    EXPECT_EQ(signedOut.text(), QStringLiteral("No access to the file. Please sign in to proceed."));

    signInAs("123456");
    AvNextDialog signedIn([](QWidget* box) { clickStandardButton(box, QMessageBox::Ok); });
    showNoAccess();
    EXPECT_EQ(signedIn.text(),
        QStringLiteral("You are logged in as '123456'. This account does not have access to the file."));

    // Names travel to the library as UTF-8 and must come back as such.
    signInAs("j\xc3\xbcrgen@beispiel.de");
    AvNextDialog nonAscii([](QWidget* box) { clickStandardButton(box, QMessageBox::Ok); });
    showNoAccess();
    EXPECT_EQ(nonAscii.text(),
        QStringLiteral("You are logged in as 'jürgen@beispiel.de'. This account does not have access to the file."));
}

TEST_F(AvUserPromptsTest, FixedPrompts)
{
    AvNextDialog unlock([](QWidget* box) { clickStandardButton(box, QMessageBox::Ok); });
    showUnlockRequired();
    EXPECT_EQ(unlock.title(), QStringLiteral("Unlock Required"));
    EXPECT_EQ(unlock.text(), QStringLiteral("Please sign in your account to proceed."));

    AvNextDialog invalid([](QWidget* box) { clickStandardButton(box, QMessageBox::Ok); });
    showInvalidFile(QFile(QStringLiteral("/data/broken.avlt")));
    EXPECT_EQ(invalid.title(), QStringLiteral("Invalid File"));
    EXPECT_EQ(invalid.text(), QStringLiteral("The file /data/broken.avlt cannot be read."));

    QList<QAbstractButton*> buttons;
    AvNextDialog failed([&](QWidget* box) {
        buttons = static_cast<QMessageBox*>(box)->buttons();
        clickStandardButton(box, QMessageBox::Cancel);
    });
    // The box has exactly one button, which the handler presses through the Cancel role, and
    // showConnectionFailed returns 0.
    EXPECT_EQ(showConnectionFailed(), 0);
    EXPECT_EQ(failed.title(), QStringLiteral("Connection Failed"));
    EXPECT_EQ(buttons.size(), 1);
}

TEST_F(AvUserPromptsTest, ChangePasswordWhileSignedOutOnlyAsksToSignIn)
{
    // Signed out, only the Unlock Required box appears. AuthenticationDialogOpen is still unset
    // afterwards.
    AvNextDialog unlock([](QWidget* box) { clickStandardButton(box, QMessageBox::Ok); });
    changePasswordDialog();
    EXPECT_EQ(unlock.title(), QStringLiteral("Unlock Required"));
    EXPECT_FALSE(AvGlobalSettings::instance().getRunFlag(QStringLiteral("AuthenticationDialogOpen"), false));
}

TEST_F(AvUserPromptsTest, ChangePasswordDoesNotOpenOverASignIn)
{
    signInAs("123456");
    // With AuthenticationDialogOpen already set, changePasswordDialog must return without opening
    // anything. The flag is cleared by hand because the fixture's TearDown does not touch it.
    AvGlobalSettings::instance().setRunFlag(QStringLiteral("AuthenticationDialogOpen"), true);
    AvNextDialog unexpected([](QWidget* window) { static_cast<QDialog*>(window)->reject(); });
    changePasswordDialog();
    EXPECT_FALSE(unexpected.answered());
    AvGlobalSettings::instance().setRunFlag(QStringLiteral("AuthenticationDialogOpen"), false);
}

TEST_F(AvUserPromptsTest, ChangePasswordOfALocalAccountStopsMismatchesAndReportsDenial)
{
    signInAs("123456");
    // First round: the repeated password differs, which must not reach the
    // key ring. Second round: matching, but the old password is wrong.
    QStringList messages;
    // These start at the opposite of the expected values, so an unanswered dialog fails the
    // checks.
    bool recoveryBoxShown = true;
    bool flagWhileOpen = false;
    bool okWithoutNewPassword = true;
    int round = 0;
    // A std::function lets the handler register itself again for the next opening. answerRound is
    // captured by reference, so the copy made for each new AvNextDialog is the complete lambda.
    std::function<void(QWidget*)> answerRound;
    std::unique_ptr<AvNextDialog> next;
    answerRound = [&](QWidget* window) {
        auto* dialog = static_cast<QDialog*>(window);
        recoveryBoxShown = window->findChild<QCheckBox*>(QStringLiteral("recoveryBox")) != nullptr;
        flagWhileOpen = AvGlobalSettings::instance().getRunFlag(QStringLiteral("AuthenticationDialogOpen"), false);
        // The label is read before typing. messages[0] is the first, empty label, messages[1]
        // holds round 1's mismatch and messages[2] round 2's denial.
        messages << window->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
        const auto type = [&](const char* name, const char* text) {
            window->findChild<QLineEdit*>(QLatin1String(name))->setText(QLatin1String(text));
        };
        ++round;
        if (round == 1) {
            type("oldPasswordEdit", "Secret-Pass1");
            type("repeatPasswordEdit", "New-Secret-23");
            // OK is read after the old and repeated passwords are typed but while the new one is
            // still empty.
            okWithoutNewPassword = window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
            type("newPasswordEdit", "New-Secret-22");
            type("repeatPasswordEdit", "New-Secret-23");
        } else if (round == 2) {
            type("oldPasswordEdit", "Wrong-Pass1");
            // The new password is not retyped. It matches New-Secret-22 only if the reopened
            // dialog kept that value from round 1, and the expected Access denied message depends
            // on that.
            type("repeatPasswordEdit", "New-Secret-22");
        }
        // For rounds 1 and 2, the next handler is registered before accept, so it is ready when
        // the dialog comes back. Round 3 rejects, which ends changePasswordDialog.
        if (round < 3) {
            next = std::make_unique<AvNextDialog>(answerRound);
            dialog->accept();
        } else {
            dialog->reject();
        }
    };
    next = std::make_unique<AvNextDialog>(answerRound);
    changePasswordDialog();

    ASSERT_EQ(round, 3);
    EXPECT_FALSE(recoveryBoxShown);
    EXPECT_TRUE(flagWhileOpen);
    EXPECT_FALSE(okWithoutNewPassword) << "OK stays disabled while the new password is empty";
    EXPECT_EQ(messages.at(0), QString());
    EXPECT_EQ(messages.at(1),
        QStringLiteral("<P><font color='red'>New password and repeated new password don't match</font>"));
    EXPECT_EQ(messages.at(2), QStringLiteral("<P><font color='red'>Access denied</font>"));
    EXPECT_FALSE(AvGlobalSettings::instance().getRunFlag(QStringLiteral("AuthenticationDialogOpen"), false));
}

} // namespace
