// The main window's folder list: what it shows, where it goes, what can be
// selected, and what a drop or an open request does.

#include "AvGuiTest.h"
#include "DesktopOpenCatcher.h"

#include "app/AvGlobalSettings.h"
#include "browser/ArdentvaultPortable.h"
#include "browser/MyFileTreeWidget.h"

#include "files/FileTools.h"
#include "keyring/AvKeyring.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class MainWindowTest : public AvGuiTest
{
protected:
    // Each test gets a local account and a folder "cloud" holding one subfolder, sub.
    void SetUp() override
    {
        AvGuiTest::SetUp();
        ASSERT_FALSE(AvKeyring::instance().CreateLocalAccount(SecureString("correct horse")).empty());
        m_folder = home() + "/cloud";
        fs::create_directories(m_folder + "/sub");
    }

    std::string at(const std::string& name) const { return m_folder + "/" + name; }

    QTreeWidget* list(ArdentvaultPortable& window) const
    {
        return window.findChild<MyFileTreeWidget*>(QStringLiteral("file_tblwidget"));
    }
    // Scans top-level rows by first-column text and returns null when none matches.
    QTreeWidgetItem* row(ArdentvaultPortable& window, const QString& name) const
    {
        QTreeWidget* tree = list(window);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->text(0) == name)
                return tree->topLevelItem(i);
        }
        return nullptr;
    }
    void show(ArdentvaultPortable& window, const std::string& folder) const
    {
        // The trailing slash makes openFile go into the folder, and the assert confirms the window
        // is now showing it.
        window.openFile(QString::fromStdString(folder + "/"));
        ASSERT_EQ(window.currentFolder(), QString::fromStdString(folder));
    }

    std::string m_folder;
};

// Delivers a drop as the window receives it once the desktop's drag ends.
struct DropTarget : ArdentvaultPortable
{
    // The using-declaration below makes the protected dropEvent callable from the tests.
    DropTarget()
        : ArdentvaultPortable(nullptr)
    {
    }
    using ArdentvaultPortable::dropEvent;
};

// Icons are compared by rendering them to 16x16 images, because QIcon offers no equality.
QImage imageOf(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

TEST_F(MainWindowTest, ListsSizesRoundedUpAndVaultedFilesInAnyCaseWithTheirIcon)
{
    ASSERT_TRUE(writeWholeFile(at("a.txt"), std::string(1025, 'a')));
    ASSERT_TRUE(writeWholeFile(at("empty.txt"), ""));
    ASSERT_TRUE(writeWholeFile(at("exact.txt"), std::string(1024, 'e')));
    ASSERT_TRUE(writeWholeFile(at("x.AVLT"), "x"));
    ASSERT_TRUE(writeWholeFile(at("y.avlt"), "y"));
    ArdentvaultPortable window(nullptr);
    show(window, m_folder);

    struct Case
    {
        const char* name;
        const char* size;
        bool vaultedIcon;
    };
    // Sizes are rounded up to whole KB: 1025 bytes gives 2 KB, 1024 gives 1 KB, 0 gives 0 KB and
    // one byte gives 1 KB; the vaulted icon is matched in either letter case.
    const Case cases[] = {
        { "a.txt", "2 KB", false },
        { "empty.txt", "0 KB", false },
        { "exact.txt", "1 KB", false },
        { "x.AVLT", "1 KB", true },
        { "y.avlt", "1 KB", true },
    };
    const QImage vaulted = imageOf(QIcon(QStringLiteral(":/filetype")));
    for (const Case& c : cases) {
        QTreeWidgetItem* item = row(window, QString::fromUtf8(c.name));
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->text(1), QString::fromUtf8(c.size)) << c.name;
        EXPECT_EQ(imageOf(item->icon(0)) == vaulted, c.vaultedIcon) << c.name;
    }
    // Folders first, ".." at the top, no ".".
    EXPECT_EQ(list(window)->topLevelItem(0)->text(0), QStringLiteral(".."));
    EXPECT_EQ(list(window)->topLevelItem(1)->text(0), QStringLiteral("sub"));
    EXPECT_EQ(row(window, QStringLiteral(".")), nullptr);
}

TEST_F(MainWindowTest, TheParentEntryIsEnteredButNeverSelected)
{
    // selectAll skips the ".." row; vaulting ignores it even when it is marked selected; a double
    // click on it moves up and records that folder among the encrypted folder paths.
    ArdentvaultPortable window(nullptr);
    show(window, at("sub"));
    QTreeWidgetItem* parent = row(window, QStringLiteral(".."));
    ASSERT_NE(parent, nullptr);
    list(window)->selectAll();
    EXPECT_FALSE(parent->isSelected());
    // Even when the row is marked selected, vaulting the selection leaves the
    // parent folder alone.
    ASSERT_TRUE(writeWholeFile(at("parent.txt"), "p"));
    list(window)->clearSelection();
    parent->setSelected(true);
    window.actionVault();
    EXPECT_TRUE(fs::exists(at("parent.txt")));
    EXPECT_FALSE(fs::exists(at("parent.txt.avlt")));

    emit list(window)->itemDoubleClicked(parent, 0);
    EXPECT_EQ(window.currentFolder(), QString::fromStdString(m_folder));
    EXPECT_TRUE(AvGlobalSettings::instance().getEncryptedFolderPaths().contains(QString::fromStdString(m_folder)));
}

TEST_F(MainWindowTest, TypedFoldersJoinTheHistoryOnlyWhenTheyExistAndOnEnter)
{
    ArdentvaultPortable window(nullptr);
    show(window, m_folder);
    auto* folders = window.findChild<QComboBox*>(QStringLiteral("directorypath_cbbox"));
    const int before = folders->count();
    const QString target = QString::fromStdString(at("sub"));
    // Typing every prefix of the path adds nothing to the history.
    for (int length = 1; length <= target.size(); ++length)
        folders->setEditText(target.left(length));
    EXPECT_EQ(folders->count(), before);

    // Enter on a folder that does not exist changes neither the history nor the shown folder.
    folders->setEditText(QString::fromStdString(at("missing")));
    emit folders->lineEdit()->returnPressed();
    EXPECT_EQ(folders->count(), before);
    EXPECT_EQ(window.currentFolder(), QString::fromStdString(m_folder));

    folders->setEditText(target);
    emit folders->lineEdit()->returnPressed();
    EXPECT_EQ(window.currentFolder(), target);
    EXPECT_EQ(folders->count(), before + 1);
}

TEST_F(MainWindowTest, OpenFileOpensTheExactNameNotOneContainingIt)
{
    ASSERT_TRUE(writeWholeFile(at("old report.txt"), "old"));
    ASSERT_TRUE(writeWholeFile(at("report.txt"), "new"));
    DesktopOpenCatcher desktop;
    ArdentvaultPortable window(nullptr);
    // With "old report.txt" beside it, only the exact name may be handed to the desktop.
    window.openFile(QString::fromStdString(at("report.txt")));
    EXPECT_EQ(desktop.opened, QStringList{ QString::fromStdString(at("report.txt")) });
}

TEST_F(MainWindowTest, AVaultedFileInCapitalsIsOpenedThroughTheCacheNotHandedBack)
{
    ASSERT_TRUE(writeWholeFile(at("plain.txt"), "secret"));
    // The container's capitalised extension must still be recognised as vaulted.
    ASSERT_EQ(FileTools::EncryptFile(at("plain.txt"), at("NOTE.TXT.AVLT"), nullptr, nullptr, true), 0x20050BBAu);
    DesktopOpenCatcher desktop;
    ArdentvaultPortable window(nullptr);
    window.openFile(QString::fromStdString(at("NOTE.TXT.AVLT")));
    ASSERT_EQ(desktop.opened.size(), 1);
    // The desktop gets a plain copy in the cache, named without the extension, never the container
    // itself.
    EXPECT_TRUE(desktop.opened.first().endsWith(QStringLiteral("/NOTE.TXT"))) << desktop.opened.first().toStdString();
    EXPECT_TRUE(desktop.opened.first().startsWith(AvGlobalSettings::instance().getTempDir()));
    EXPECT_EQ(readWholeFile(desktop.opened.first().toStdString()), "secret");
}

TEST_F(MainWindowTest, ADropFollowsTheProposedActionAndVaultsIntoTheShownFolder)
{
    const std::string outside = home() + "/outside";
    fs::create_directories(outside);
    DropTarget window;
    show(window, m_folder);
    struct Case
    {
        const char* name;
        Qt::DropAction action;
        bool originalKept;
    };
    // A copy keeps the dropped source and a move removes it; both end up as containers in the
    // shown folder and in its list.
    for (const Case& c : { Case{ "copied.txt", Qt::CopyAction, true }, Case{ "moved.txt", Qt::MoveAction, false } }) {
        const std::string source = outside + "/" + c.name;
        ASSERT_TRUE(writeWholeFile(source, c.name));
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(source)) });
        // Both actions are offered; setDropAction picks the one the window must follow.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(c.action);
        window.dropEvent(&drop);
        EXPECT_TRUE(fs::exists(at(std::string(c.name) + ".avlt"))) << c.name;
        EXPECT_EQ(fs::exists(source), c.originalKept) << c.name;
        EXPECT_NE(row(window, QString::fromUtf8(c.name) + QStringLiteral(".avlt")), nullptr) << c.name;
    }
}

} // namespace
