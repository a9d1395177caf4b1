// Sharing a file from the main window against the real key server on
// loopback: the shares dialog lists the signed-in owner by address, a user
// added there gets a share that their own keys open, and cancelling, an
// address the key server does not know and taking oneself off (declined)
// leave the container byte for byte as it was.

#include "AvGuiServerTest.h"
#include "AvPrompts.h"

#include "app/AvGlobalSettings.h"
#include "browser/ArdentvaultPortable.h"
#include "browser/MyFileTreeWidget.h"
#include "dialogs/AvSharesDialog.h"

#include "files/FileTools.h"
#include "keyring/AvKeyring.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// The owner of the vaulted file and a second account that gets a share. Both are registered with
// the key server in SetUp.
constexpr const char* kAlice = "alice@example.org";
constexpr const char* kAlicePassword = "Alice-Pass1";
constexpr const char* kBob = "bob@example.org";
constexpr const char* kBobPassword = "Bob-Pass1";

QListWidget* entryList(QWidget* dialog)
{
    return dialog->findChild<QListWidget*>(QStringLiteral("addeduser_lstwidget"));
}

QStringList entries(QWidget* dialog)
{
    QStringList texts;
    QListWidget* list = entryList(dialog);
    for (int row = 0; row < list->count(); ++row)
        texts.append(list->item(row)->text());
    return texts;
}

// Clicks the Add button instead of calling the dialog's method, so the button's wiring is part of
// what is tested.
void add(QWidget* dialog, const QString& entry)
{
    dialog->findChild<QLineEdit*>(QStringLiteral("inserteduserid_lEdit"))->setText(entry);
    dialog->findChild<QPushButton*>(QStringLiteral("adduser_btn"))->click();
}

// Requires exactly one matching row, then makes it current and clicks Remove. A failing ASSERT_EQ
// here only leaves this helper; the caller goes on.
void removeEntry(QWidget* dialog, const QString& entry)
{
    QListWidget* list = entryList(dialog);
    const QList<QListWidgetItem*> found = list->findItems(entry, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << entry.toStdString();
    list->setCurrentItem(found.front());
    dialog->findChild<QPushButton*>(QStringLiteral("removeuser_btn"))->click();
}

void close(QWidget* dialog, QDialogButtonBox::StandardButton button)
{
    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(button)->click();
}

class SharesWithServerTest : public AvGuiServerTest
{
protected:
    // Each test starts signed in as the owner, with report.pdf vaulted into home/cloud. The folder
    // is created first because the main window is opened on it.
    void SetUp() override
    {
        AvGuiServerTest::SetUp();
        registerAccount(kAlice, kAlicePassword);
        registerAccount(kBob, kBobPassword);
        ASSERT_TRUE(signInWith(kAlice, kAlicePassword));
        m_folder = home() + "/cloud";
        fs::create_directories(m_folder);
        m_container = m_folder + "/report.pdf.avlt";
        ASSERT_TRUE(writeWholeFile(m_folder + "/report.pdf", "quarterly figures"));
        ASSERT_EQ(FileTools::EncryptFile(m_folder + "/report.pdf", m_container, nullptr, nullptr, true), 0x20050BBAu);
    }

    // Runs the main window's share command on the container, with the
    // dialog handled by `edit` and later prompts by `then`.
    void manageShares(const AvPrompts::Answer& edit, std::vector<AvPrompts::Answer> then, QStringList* titles)
    {
        // A fresh main window is built for each call and opened on the folder. The folder check
        // makes sure the file list holds that folder's rows before report.pdf.avlt is searched
        // for.
        ArdentvaultPortable window(nullptr);
        window.openFile(QString::fromStdString(m_folder + "/"));
        ASSERT_EQ(window.currentFolder(), QString::fromStdString(m_folder));
        auto* list = window.findChild<MyFileTreeWidget*>(QStringLiteral("file_tblwidget"));
        const QList<QTreeWidgetItem*> rows = list->findItems(QStringLiteral("report.pdf.avlt"), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        // The row is made both current and selected before the command runs.
        list->setCurrentItem(rows.front());
        rows.front()->setSelected(true);
        // The dialog's handler is put at the front, so it answers the first prompt and the given
        // answers follow in order. prompts must outlive manageShares, and its titles are copied
        // only after the command returns.
        then.insert(then.begin(), edit);
        AvPrompts prompts(std::move(then));
        window.manageShares();
        *titles = prompts.titles;
    }

    std::string m_folder;
    std::string m_container;
};

// The second add repeats the address in other case and must not create a third share.
// GetFileShares then returns two entries with kBob second, and the owner still unvaults the text.
TEST_F(SharesWithServerTest, TheOwnerIsListedByAddressAndAnAddedUserOpensTheFileWithTheirOwnKeys)
{
    QStringList shownFirst;
    QStringList titles;
    manageShares(
        [&](QWidget* dialog) {
            shownFirst = entries(dialog);
            add(dialog, QString::fromLatin1(kBob));
            add(dialog, QStringLiteral("BOB@Example.org")); // the same address again
            close(dialog, QDialogButtonBox::Ok);
        },
        {}, &titles);
    EXPECT_EQ(titles, QStringList{ QStringLiteral("File Shares") });
    EXPECT_EQ(shownFirst, QStringList{ QString::fromLatin1(kAlice) });
    const std::vector<std::string> shares = FileTools::GetFileShares(m_container);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[1], kBob);
    EXPECT_EQ(unvaultText(m_container), "quarterly figures");

    // Bob signs in on this computer with the keys the key server holds for him.
    AvKeyring::instance().Reset();
    ASSERT_TRUE(signInWith(kBob, kBobPassword));
    EXPECT_EQ(unvaultText(m_container), "quarterly figures");
    EXPECT_GE(stopServerAndCount("GetUserPublicKey2"), 1);
}

// Each case runs the share command from scratch on the same container. titles must list every
// prompt in order: a failure box answered OK for the unknown address, and a question answered No
// when the owner removes their own entry.
TEST_F(SharesWithServerTest, CancellingAnUnknownAddressAndDecliningToLeaveChangeNothing)
{
    struct Case
    {
        const char* what;
        AvPrompts::Answer edit;
        std::vector<AvPrompts::Answer> then;
        QStringList titles;
    };
    const std::vector<Case> cases = {
        { "cancelled after adding",
            [](QWidget* dialog) {
                add(dialog, QStringLiteral("carol@example.org"));
                close(dialog, QDialogButtonBox::Cancel);
            },
            {}, { QStringLiteral("File Shares") } },
        { "an address the key server does not know",
            [](QWidget* dialog) {
                add(dialog, QStringLiteral("nobody@example.org"));
                close(dialog, QDialogButtonBox::Ok);
            },
            { AvPrompts::pressBox(QMessageBox::Ok) },
            { QStringLiteral("File Shares"), QStringLiteral("Writing Shares Failed") } },
        { "the owner taking themselves off, then declining",
            [](QWidget* dialog) {
                add(dialog, QString::fromLatin1(kBob));
                removeEntry(dialog, QString::fromLatin1(kAlice));
                close(dialog, QDialogButtonBox::Ok);
            },
            { AvPrompts::pressBox(QMessageBox::No) },
            { QStringLiteral("File Shares"), QStringLiteral("Manage Shares") } },
    };
    // All cases compare against these bytes, taken before the first case. A change left by one
    // case therefore also shows in the ones after it.
    const std::string before = readWholeFile(m_container);
    for (const Case& c : cases) {
        QStringList titles;
        manageShares(c.edit, c.then, &titles);
        EXPECT_EQ(titles, c.titles) << c.what;
        EXPECT_EQ(readWholeFile(m_container), before) << c.what;
    }
    // What was added joined the contacts at once, cancelled or not.
    EXPECT_TRUE(AvGlobalSettings::instance().getContacts().contains(QStringLiteral("carol@example.org")));
}

} // namespace
