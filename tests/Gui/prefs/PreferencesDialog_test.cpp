// The preferences dialog: the account tab follows the sign-in state, names
// go to the key server once, and the cache folder is the program's own.

#include "prefs/PreferencesDialog.h"

#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"

#include "AvGuiServerTest.h"

#include "ui_PreferencesDialog.h"

#include "keyring/AvKeyring.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kAlice = "alice@example.org";

using PreferencesDialogTest = AvGuiServerTest;

} // namespace

TEST_F(PreferencesDialogTest, AccountPageFollowsTheSignInState)
{
    // Signed out, the account stack shows page 1. The tab widget holds two tabs.
    PreferencesDialog dialog;
    Ui::PreferencesDialog* ui = dialog.form();
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->account_Page1);
    EXPECT_EQ(ui->tabWidget->count(), 2) << "the default actions tab is never shown";

    signInAs("123456");
    // signInAs alone does not move the page. notifyChanged is what the dialog reacts to, so it
    // follows every change of sign-in state here.
    AvAccountState::notifyChanged();
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->account_Page2);
    // The local account from signInAs gets page 2 with the upgrade button shown and the first-name
    // field hidden.
    EXPECT_FALSE(ui->page2_upgrade_btn->isHidden()) << "a local account may be upgraded";
    EXPECT_TRUE(ui->page2_Firstname_ledit->isHidden());

    signOut();
    AvAccountState::notifyChanged();
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->account_Page1);
}

TEST_F(PreferencesDialogTest, ChangedNamesAreSentOnceTrimmed)
{
    registerAccount(kAlice, "Alice-Pass1");
    ASSERT_TRUE(signInWith(kAlice, "Alice-Pass1"));
    PreferencesDialog dialog;
    // During exec the handler is handed the preferences dialog itself. Apply sends the first name
    // trimmed to Anna, which the keyring then reports. The dialog's open flag is cleared
    // afterwards, and the server counts exactly one UpdateAccount request.
    AvNextDialog answer([&](QWidget* window) {
        ASSERT_EQ(window, &dialog);
        Ui::PreferencesDialog* ui = dialog.form();
        ASSERT_EQ(ui->stackedWidget->currentWidget(), ui->account_Page2);
        EXPECT_TRUE(ui->page2_upgrade_btn->isHidden());
        ui->page2_Firstname_ledit->setText(QStringLiteral("  Anna "));
        ui->buttonBox->button(QDialogButtonBox::Apply)->click();
        // OK after Apply: the names now equal the key ring's, nothing to send.
        ui->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    dialog.exec();
    EXPECT_EQ(AvKeyring::instance().firstName(), "Anna");
    EXPECT_FALSE(AvGlobalSettings::instance().getRunFlag(QStringLiteral("PreferenceDialogOpen"), false));
    EXPECT_EQ(stopServerAndCount("UpdateAccount"), 1);
}

TEST_F(PreferencesDialogTest, TheCacheIsAFolderOfItsOwnInsideTheChosenOne)
{
    const QString chosen = QString::fromStdString(home()) + QStringLiteral("/Documents");
    QString reason;
    // ownedCacheFolder creates a folder directly inside the chosen one. Masked with perms::all,
    // its permissions must be owner_all only.
    const QString owned = PreferencesDialog::ownedCacheFolder(chosen, reason);
    ASSERT_FALSE(owned.isEmpty()) << reason.toStdString();
    EXPECT_EQ(QFileInfo(owned).dir().absolutePath(), QDir(chosen).absolutePath());
    EXPECT_EQ(fs::status(owned.toStdString()).permissions() & fs::perms::all, fs::perms::owner_all);

    // Something else already lives there: refused, nothing touched.
    ASSERT_TRUE(writeWholeFile(owned.toStdString() + "/notes.txt", "mine"));
    // On a second call the folder already holds notes.txt. The function returns empty, says in
    // reason that the folder is not empty, and leaves the file as it was.
    EXPECT_TRUE(PreferencesDialog::ownedCacheFolder(chosen, reason).isEmpty());
    EXPECT_TRUE(reason.contains(QStringLiteral("is not empty"))) << reason.toStdString();
    EXPECT_EQ(readWholeFile(owned.toStdString() + "/notes.txt"), "mine");
}

TEST_F(PreferencesDialogTest, ClearCacheEmptiesTheChosenFolderAndSignsOut)
{
    const QString chosen = QString::fromStdString(home()) + QStringLiteral("/elsewhere");
    QDir().mkpath(chosen);
    QString reason;
    const QString cache = PreferencesDialog::ownedCacheFolder(chosen, reason);
    ASSERT_FALSE(cache.isEmpty());
    AvGlobalSettings::instance().setTempDir(cache);
    ASSERT_TRUE(writeWholeFile(cache.toStdString() + "/copy.txt", "plain copy"));
    signInAs("123456");

    PreferencesDialog dialog;
    // No keeps the plain copy and the sign-in. Yes deletes the copy and locks the keyring. After
    // that, the dialog shows the signed-out page 1.
    for (const bool yes : { false, true }) {
        AvNextDialog answer([&](QWidget* box) { clickStandardButton(box, yes ? QMessageBox::Yes : QMessageBox::No); });
        dialog.clearCacheClicked();
        EXPECT_EQ(fs::exists(cache.toStdString() + "/copy.txt"), !yes);
        EXPECT_EQ(AvKeyring::instance().unlocked(), !yes);
    }
    EXPECT_EQ(dialog.form()->stackedWidget->currentWidget(), dialog.form()->account_Page1);
}
