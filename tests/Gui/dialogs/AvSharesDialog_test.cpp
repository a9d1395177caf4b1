// The shares dialog: what it lists for a file, which entries it adds and
// removes, and that a share list it cannot read is not offered for editing.

#include "AvGuiTest.h"

#include "app/ArdentvaultApplication.h"
#include "app/AvGlobalSettings.h"
#include "dialogs/AvSharesDialog.h"

#include "container/CCryptFile.h"
#include "crypto/AvCredentials.h"
#include "files/FileTools.h"
#include "keyring/AvKeyring.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTranslator>

#include <vector>

namespace {

// Gives the tests two helpers that find the dialog's widgets by object name, addeduser_lstwidget
// and inserteduserid_lEdit. The tests then depend on those names staying as the form sets them.
struct SharesDialogTest : AvGuiTest
{
    // Returns the row texts in display order. Tests compare them with getChosenSharesByUserID
    // separately, so the widget and the returned list cannot drift apart unnoticed.
    static QStringList shown(AvSharesDialog& dialog)
    {
        QStringList texts;
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("addeduser_lstwidget"));
        for (int row = 0; row < list->count(); ++row)
            texts.append(list->item(row)->text());
        return texts;
    }
    // Only fills the input line. Adding is left to the caller, which may use addContactToShares,
    // the Add button or a Return key press.
    static void type(AvSharesDialog& dialog, const QString& text)
    {
        dialog.findChild<QLineEdit*>(QStringLiteral("inserteduserid_lEdit"))->setText(text);
    }
};

// The cases run in order against one dialog, so each duplicate is judged against everything before
// it. The mixed-case address repeats the first entry. The blank-separated digits are added as
// 987654321, so the bare digits after them add nothing. The padded 123456 matches the signed-in id
// already listed. Plain words and empty text are dropped.
TEST_F(SharesDialogTest, AddsIdsAndAddressesOnceWhateverTheirSpellingAndIgnoresOtherText)
{
    signInAs("123456");
    AvSharesDialog dialog(nullptr);
    // Before anything is typed, the signed-in user's id is the only entry.
    ASSERT_EQ(dialog.getChosenSharesByUserID(), QStringList{ QStringLiteral("123456") });

    struct Case
    {
        const char* input;
        const char* added; // nullptr: nothing is added
    };
    const std::vector<Case> cases = {
        { "alice@example.org", "alice@example.org" },
        { "ALICE@Example.org", nullptr },
        { "987 654 321", "987654321" },
        { "987654321", nullptr },
        { " 123456 ", nullptr },
        { "hello", nullptr },
        { "", nullptr },
        { "Bob@example.org", "Bob@example.org" },
    };
    // Starts from the signed-in entry and grows only for cases whose added is non-null. After
    // every input, both the returned list and the shown rows must equal it.
    QStringList expected = dialog.getChosenSharesByUserID();
    for (const Case& c : cases) {
        type(dialog, QString::fromUtf8(c.input));
        dialog.addContactToShares();
        if (c.added)
            expected.append(QString::fromUtf8(c.added));
        EXPECT_EQ(dialog.getChosenSharesByUserID(), expected) << "after " << c.input;
        EXPECT_EQ(shown(dialog), expected) << "after " << c.input;
    }
    // Added entries join the contacts at once, whatever becomes of the dialog.
    const QStringList contacts = AvGlobalSettings::instance().getContacts();
    // Only the three entries that were added are looked up in the contacts; the rejected inputs
    // are not checked there.
    for (const char* added : { "alice@example.org", "987654321", "Bob@example.org" })
        EXPECT_TRUE(contacts.contains(QString::fromUtf8(added))) << added;
}

// A Return key sent straight to the focused input line must add the entry and leave the dialog
// open. It stays visible and result() keeps its initial 0.
TEST_F(SharesDialogTest, EnterInTheInputLineAddsWithoutClosing)
{
    signInAs("123456");
    AvSharesDialog dialog(nullptr);
    // The dialog is shown and pending events are processed, so the input line really holds focus
    // when the key arrives.
    dialog.show();
    auto* input = dialog.findChild<QLineEdit*>(QStringLiteral("inserteduserid_lEdit"));
    input->setFocus();
    QApplication::processEvents();
    type(dialog, QStringLiteral("carol@example.org"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(input, &press);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.getChosenSharesByUserID(),
        (QStringList{ QStringLiteral("123456"), QStringLiteral("carol@example.org") }));
}

TEST_F(SharesDialogTest, RemovesTheSelectedEntryFromListAndResultAndNeverTheLast)
{
    signInAs("123456");
    AvSharesDialog dialog(nullptr);
    for (const char* entry : { "a@example.org", "b@example.org" }) {
        type(dialog, QString::fromUtf8(entry));
        dialog.addContactToShares();
    }
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("addeduser_lstwidget"));
    auto* remove = dialog.findChild<QPushButton*>(QStringLiteral("removeuser_btn"));
    EXPECT_FALSE(remove->isEnabled());

    // The current item and the selection differ: the selected one goes, in
    // the widget and in what the dialog hands back.
    list->setCurrentRow(2);
    list->clearSelection();
    list->item(1)->setSelected(true);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    const QStringList afterFirst{ QStringLiteral("123456"), QStringLiteral("b@example.org") };
    EXPECT_EQ(dialog.getChosenSharesByUserID(), afterFirst);
    EXPECT_EQ(shown(dialog), afterFirst);

    for (int round = 0; round < 3; ++round) {
        list->setCurrentRow(0);
        list->item(0)->setSelected(true);
        remove->click();
    }
    EXPECT_EQ(dialog.getChosenSharesByUserID(), QStringList{ QStringLiteral("b@example.org") });
    EXPECT_EQ(shown(dialog), dialog.getChosenSharesByUserID());
}

TEST_F(SharesDialogTest, ListsTheFileSharesWithTheOwnServerIdShownAsTheAddress)
{
    // A container owned by a local account, with its owner share renamed to
    // the numeric id a server account has, and a second share for bob.
    AvKeyring& keyring = AvKeyring::instance();
    // CreateLocalAccount returns the new account's id. Its active key is the one whose share is
    // renamed below.
    ASSERT_FALSE(keyring.CreateLocalAccount(SecureString("correct horse")).empty());
    const std::string plain = home() + "/report.pdf";
    const std::string vaulted = plain + ".avlt";
    ASSERT_TRUE(writeWholeFile(plain, "content"));
    ASSERT_EQ(FileTools::EncryptFile(plain, vaulted, nullptr, nullptr, false), 0x20050BBBu);
    {
        std::uint32_t code = 0;
        // The container is opened for update inside its own scope. It is closed and destroyed
        // before the dialog opens the same file.
        CCryptFile container(vaulted, CCryptFile::Update, 0, code);
        ASSERT_EQ(code, 0u);
        ASSERT_EQ(container.SetShareName(keyring.activeCryptKeyID(), "4711001"), 0u);
        const std::uint64_t bobKey = keyring.CreateKeyPair();
        ASSERT_EQ(container.AddShare(bobKey, "bob@example.org"), 0u);
        ASSERT_EQ(container.Close(false), 0u);
    }

    AvCredentials::setServerUserIdLookup([](const std::string&) { return std::string("4711001"); });
    keyring.setCredentials(AvCredentials("alice@example.org", SecureString("pw"), 0));
    keyring.setUnlocked(true);
    ASSERT_EQ(keyring.userId(), "4711001");
    QFile file(QString::fromStdString(vaulted));
    AvSharesDialog dialog(&file);
    // Lookup and cache are reset right after construction, so the listing must already be resolved
    // by the constructor. No later test sees this mapping.
    AvCredentials::setServerUserIdLookup({});
    AvCredentials::clearUserIdCache();
    EXPECT_TRUE(dialog.sharesReadable());
    EXPECT_EQ(dialog.getChosenSharesByUserID(),
        (QStringList{ QStringLiteral("alice@example.org"), QStringLiteral("bob@example.org") }));
}

// 400 bytes of 'x' give no share list the dialog can read. It must offer no entries and keep OK
// disabled, even after an entry is added. This means a list typed from nothing cannot replace the
// file's shares.
TEST_F(SharesDialogTest, AnUnreadableShareListCannotBeAccepted)
{
    signInAs("123456");
    const std::string broken = home() + "/broken.avlt";
    ASSERT_TRUE(writeWholeFile(broken, std::string(400, 'x')));
    QFile file(QString::fromStdString(broken));
    AvSharesDialog dialog(&file);
    EXPECT_FALSE(dialog.sharesReadable());
    EXPECT_TRUE(dialog.getChosenSharesByUserID().isEmpty());
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    EXPECT_FALSE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    type(dialog, QStringLiteral("mallory@example.org"));
    dialog.addContactToShares();
    EXPECT_FALSE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

} // namespace

namespace {

TEST_F(SharesDialogTest, SpeaksGerman)
{
    QTranslator program;
    QTranslator toolkit;
    // German is installed before the dialog is built, so the strings set in its constructor come
    // out translated.
    ArdentvaultApplication::installTranslations(program, toolkit, QStringLiteral("de_DE"));
    signInAs("123456");
    AvSharesDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Freigaben der Datei"));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("adduser_btn"))->text(), QStringLiteral("Hinzufügen"));
    // Both translators are removed before the test ends, so later tests see the untranslated texts
    // again.
    QCoreApplication::removeTranslator(&program);
    QCoreApplication::removeTranslator(&toolkit);
}

} // namespace
