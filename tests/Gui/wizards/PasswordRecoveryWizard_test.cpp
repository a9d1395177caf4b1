// The password recovery wizard against the real key server: recovery with
// the half kept on this computer (files stay readable), and reset with new
// keys where no half is kept.

#include "wizards/PasswordRecoveryWizard.h"

#include "app/AvGlobalSettings.h"

#include "AvGuiServerTest.h"

#include "keyring/AvKeyring.h"
#include "settings/AvGlobalLibSettings.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kAlice = "alice@example.org";

// Casts the window handed to an AvNextDialog callback. When a different window opened, it records
// a non-fatal failure naming that window's title and returns null.
PasswordRecoveryWizard* recoveryWizard(QWidget* window)
{
    auto* wizard = qobject_cast<PasswordRecoveryWizard*>(window);
    EXPECT_NE(wizard, nullptr) << "expected the recovery wizard, got " << window->windowTitle().toStdString();
    return wizard;
}

void next(QWizard* wizard)
{
    wizard->button(QWizard::NextButton)->click();
}

// Looks up the QLabel named "statusLabel" among the current page's descendants. It returns an
// empty string when the page has none, so checks on the text fail on content instead of
// dereferencing null.
QString status(QWizard* wizard)
{
    auto* label = wizard->currentPage()->findChild<QLabel*>(QStringLiteral("statusLabel"));
    return label ? label->text() : QString();
}

using PasswordRecoveryWizardTest = AvGuiServerTest;

} // namespace

// Alice vaults a file under her old password and then signs out, so the wizard runs with the key
// ring locked. An ASSERT inside the callback only leaves the lambda, so the results are copied
// into locals and checked after runRecovery returns.
TEST_F(PasswordRecoveryWizardTest, RecoveryWithTheMailedCodeKeepsTheFiles)
{
    registerAccount(kAlice, "Old-Pass1");
    ASSERT_TRUE(signInWith(kAlice, "Old-Pass1"));
    const std::string container = vaultText("old.txt", "readable after recovery");
    signOut();

    QString mismatch;
    int pageAfterReturn = -1;
    AvNextDialog answer([&](QWidget* window) {
        PasswordRecoveryWizard* wizard = recoveryWizard(window);
        // Blanks and mixed case around the address must still reach CodePage. The code is then
        // fetched from the server under the lower-case kAlice, which shows the request was made
        // under the normalised address.
        wizard->emailEdit->setText(QStringLiteral("  Alice@Example.org "));
        next(wizard);
        ASSERT_EQ(wizard->currentId(), PasswordRecoveryWizard::CodePage) << status(wizard).toStdString();
        const QString code = QString::fromStdString(m_server->nextCodeFor(kAlice));
        ASSERT_FALSE(code.isEmpty());
        // Blanks around the pasted code must be ignored by the check that leads to PasswordPage.
        wizard->codeEdit->setText(QStringLiteral(" ") + code + QStringLiteral(" "));
        next(wizard);
        ASSERT_EQ(wizard->currentId(), PasswordRecoveryWizard::PasswordPage) << status(wizard).toStdString();

        // Back and on again: the server released its half once; it is kept.
        wizard->back();
        // Going forward again must land on PasswordPage without a new code; pageAfterReturn
        // records where it went.
        next(wizard);
        pageAfterReturn = wizard->currentId();

        wizard->newPasswordEdit->setText(QStringLiteral("New-Pass1"));
        // Next is clicked with a mismatched repeat and the status text is kept. Because the
        // corrected repeat then reaches FinalPage, the wizard stayed on PasswordPage after the
        // mismatch.
        wizard->repeatPasswordEdit->setText(QStringLiteral("New-Pass2"));
        next(wizard);
        mismatch = status(wizard);
        wizard->repeatPasswordEdit->setText(QStringLiteral("New-Pass1"));
        next(wizard);
        ASSERT_EQ(wizard->currentId(), PasswordRecoveryWizard::FinalPage) << status(wizard).toStdString();
        // By FinalPage the wizard must no longer hold the half it got from the server.
        EXPECT_TRUE(wizard->serverHalf.empty());
        wizard->button(QWizard::FinishButton)->click();
    });
    // Blocks until the wizard closes, so the callback has run by the time the checks below
    // execute.
    PasswordRecoveryWizard::runRecovery();
    EXPECT_EQ(pageAfterReturn, PasswordRecoveryWizard::PasswordPage);
    EXPECT_TRUE(mismatch.contains(QStringLiteral("Passwords don't match"))) << mismatch.toStdString();
    AvKeyring& ring = AvKeyring::instance();
    ASSERT_TRUE(ring.unlocked());
    EXPECT_EQ(ring.userName(), kAlice);
    // The container was vaulted before the recovery; reading it back shows the recovered keys are
    // the old ones.
    EXPECT_EQ(unvaultText(container), "readable after recovery");
    signOut();
    EXPECT_TRUE(signInWith(kAlice, "New-Pass1"));
    // The run flag is read with a false default, so this passes only if the flag is absent or
    // cleared once the wizard ends.
    EXPECT_FALSE(AvGlobalSettings::instance().getRunFlag(QStringLiteral("PasswordRecoveryWizardOpen"), false));
}

TEST_F(PasswordRecoveryWizardTest, ResetWithoutARecoveryHalfMakesNewKeys)
{
    registerAccount(kAlice, "Old-Pass1");
    ASSERT_TRUE(signInWith(kAlice, "Old-Pass1"));
    const std::uint64_t oldKey = AvKeyring::instance().activeCryptKeyID();
    signOut();
    // Another computer: no key-ring file, so nothing to recover from.
    fs::remove(AvGlobalLibSettings::instance().keyRingFilePath(kAlice));

    QString unknownUser;
    AvNextDialog answer([&](QWidget* window) {
        PasswordRecoveryWizard* wizard = recoveryWizard(window);
        // An unknown address leads to NotFoundPage. Choosing forceNewPassword and pressing Next
        // leaves a status naming the address, and back() then returns to the e-mail page.
        wizard->emailEdit->setText(QStringLiteral("nobody@example.org"));
        next(wizard);
        ASSERT_EQ(wizard->currentId(), PasswordRecoveryWizard::NotFoundPage);
        wizard->currentPage()->findChild<QRadioButton*>(QStringLiteral("forceNewPassword"))->setChecked(true);
        next(wizard);
        unknownUser = status(wizard);
        wizard->back();
        wizard->emailEdit->setText(QString::fromLatin1(kAlice));
        next(wizard);
        // Alice also lands on NotFoundPage because her key-ring file is gone. Next now reaches
        // CodePage without touching the radio buttons, so the forceNewPassword choice made earlier
        // still holds.
        ASSERT_EQ(wizard->currentId(), PasswordRecoveryWizard::NotFoundPage);
        next(wizard);
        ASSERT_EQ(wizard->currentId(), PasswordRecoveryWizard::CodePage) << status(wizard).toStdString();
        wizard->codeEdit->setText(QString::fromStdString(m_server->nextCodeFor(kAlice)));
        next(wizard);
        ASSERT_EQ(wizard->currentId(), PasswordRecoveryWizard::PasswordPage) << status(wizard).toStdString();
        // With both password fields empty the Next button must be disabled.
        EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled()) << "no empty new password";
        wizard->newPasswordEdit->setText(QStringLiteral("Reset-Pass1"));
        wizard->repeatPasswordEdit->setText(QStringLiteral("Reset-Pass1"));
        next(wizard);
        ASSERT_EQ(wizard->currentId(), PasswordRecoveryWizard::FinalPage) << status(wizard).toStdString();
        wizard->button(QWizard::FinishButton)->click();
    });
    PasswordRecoveryWizard::runRecovery();
    EXPECT_TRUE(unknownUser.contains(QStringLiteral("Unknown user 'nobody@example.org'"))) << unknownUser.toStdString();
    AvKeyring& ring = AvKeyring::instance();
    ASSERT_TRUE(ring.unlocked()) << "signed in with the new password";
    EXPECT_EQ(ring.userName(), kAlice);
    // A different active crypt key ID shows the reset created new keys rather than restoring the
    // old ones.
    EXPECT_NE(ring.activeCryptKeyID(), oldKey);
}

// Unlike the reset test, Next is pressed without changing the NotFoundPage choice, and the default
// leads to CancelPage. answered() proves the callback ran, so the locked key ring below is not a
// vacuous result.
TEST_F(PasswordRecoveryWizardTest, TheCancelChoiceEndsOnTheCancelPage)
{
    AvNextDialog answer([&](QWidget* window) {
        PasswordRecoveryWizard* wizard = recoveryWizard(window);
        wizard->emailEdit->setText(QStringLiteral("nobody@example.org"));
        next(wizard);
        ASSERT_EQ(wizard->currentId(), PasswordRecoveryWizard::NotFoundPage);
        next(wizard);
        EXPECT_EQ(wizard->currentId(), PasswordRecoveryWizard::CancelPage);
        wizard->button(QWizard::FinishButton)->click();
    });
    PasswordRecoveryWizard::runRecovery();
    EXPECT_TRUE(answer.answered());
    EXPECT_FALSE(AvKeyring::instance().unlocked());
}
