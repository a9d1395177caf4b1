// Opening vaulted files for editing: each copy is written back into its own
// container, as a new container with a fresh file key that keeps the file's
// shares; nothing is written for unchanged content, a rename-style save is
// followed, and a container changed by someone else is never overwritten.

#include "AvGuiTest.h"
#include "DesktopOpenCatcher.h"

#include "app/AvGlobalSettings.h"
#include "app/AvTray.h"
#include "browser/AvEditingCache.h"
#include "browser/AvEditingCopyRecord.h"
#include "prefs/PreferencesDialog.h"

#include "container/CCryptFile.h"
#include "files/FileTools.h"
#include "keyring/AvKeyring.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class EditingCacheTest : public AvGuiTest
{
protected:
    void SetUp() override
    {
        AvGuiTest::SetUp();
        AvKeyring& keyring = AvKeyring::instance();
        m_localId = keyring.CreateLocalAccount(SecureString("correct horse"));
        ASSERT_FALSE(m_localId.empty());
        m_folder = home() + "/cloud";
        fs::create_directories(m_folder);
        m_container = m_folder + "/report.pdf.avlt";
        ASSERT_TRUE(writeWholeFile(m_folder + "/report.pdf", "first"));
        ASSERT_EQ(FileTools::EncryptFile(m_folder + "/report.pdf", m_container, nullptr, nullptr, true), 0x20050BBAu);
        // A second person on the file, whose key the ring holds.
        m_bobKey = keyring.CreateKeyPair();
        std::uint32_t code = 0;
        CCryptFile container(m_container, CCryptFile::Update, 0, code);
        ASSERT_EQ(code, 0u);
        ASSERT_EQ(container.AddShare(m_bobKey, "bob@example.org"), 0u);
        ASSERT_EQ(container.Close(false), 0u);
    }

    static std::set<std::uint64_t> shareKeys(const std::string& path)
    {
        std::uint32_t code = 0;
        CCryptFile container(path, CCryptFile::ReadOnly, 0, code);
        ShareNameList shares;
        container.GetShares(shares);
        std::set<std::uint64_t> keys;
        for (const auto& share : shares)
            keys.insert(share.second);
        return keys;
    }
    static std::uint64_t fileKeyId(const std::string& path)
    {
        std::uint32_t code = 0;
        CCryptFile container(path, CCryptFile::ReadOnly, 0, code);
        return container.fileKeyIdentifier();
    }
    std::string unvaulted(const std::string& container) const
    {
        const std::string scratch = home() + "/scratch";
        if (FileTools::DecryptFile(container, scratch, nullptr, nullptr, false) != 0x20050BBBu)
            return "<cannot unvault>";
        std::string content = readWholeFile(scratch);
        fs::remove(scratch);
        return content;
    }
    // Waits for the watcher to report a write-back (bounded, so a missing
    // signal fails the test instead of hanging it).
    static bool waitForWriteBack(QSignalSpy& spy, int count)
    {
        QDeadlineTimer deadline(20000);
        while (spy.count() < count && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        return spy.count() >= count;
    }

    // What a killed run leaves: the copy of `container`, edited to
    // `content` and never written back, beside its record.
    QString leaveEditedCopy(const std::string& container, const std::string& content)
    {
        AvEditingCache killed;
        EXPECT_EQ(killed.open(QString::fromStdString(container)), 0x20050BBBu);
        const QString copy = killed.copyPathFor(QString::fromStdString(container));
        EXPECT_TRUE(writeWholeFile(copy.toStdString(), content));
        return copy;
    }
    // Answers the leftover question with the button named `button`, noting
    // whether "Write Back" was offered.
    static std::unique_ptr<AvNextDialog> answerLeftovers(const QString& button, bool* writeBackOffered = nullptr)
    {
        return std::make_unique<AvNextDialog>([=](QWidget* box) {
            if (writeBackOffered)
                *writeBackOffered = box->findChild<QPushButton*>(QStringLiteral("writeBackButton")) != nullptr;
            clickButton(box, button);
        });
    }

    std::string m_localId;
    std::string m_folder;
    std::string m_container;
    std::uint64_t m_bobKey = 0;
    DesktopOpenCatcher m_desktop;
};

TEST_F(EditingCacheTest, AChangedCopyReplacesItsContainerWithANewFileKeyAndTheSameShares)
{
    AvEditingCache cache;
    ASSERT_EQ(cache.open(QString::fromStdString(m_container)), 0x20050BBBu);
    const QString copy = cache.copyPathFor(QString::fromStdString(m_container));
    EXPECT_EQ(m_desktop.opened, QStringList{ copy });
    EXPECT_TRUE(copy.endsWith(QStringLiteral("/report.pdf")));
    EXPECT_EQ(readWholeFile(copy.toStdString()), "first");
    struct stat info = {};
    ASSERT_EQ(::stat(copy.toUtf8().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::set<std::uint64_t> sharesBefore = shareKeys(m_container);
    const std::uint64_t keyBefore = fileKeyId(m_container);
    ASSERT_EQ(sharesBefore.size(), 2u);

    // The same content saved again writes nothing.
    const std::string bytesBefore = readWholeFile(m_container);
    ASSERT_TRUE(writeWholeFile(copy.toStdString(), "first"));
    cache.actionCachedFileChanged(copy);
    EXPECT_EQ(readWholeFile(m_container), bytesBefore);

    for (const std::string content : { "second version", "" }) {
        ASSERT_TRUE(writeWholeFile(copy.toStdString(), content));
        cache.actionCachedFileChanged(copy);
        EXPECT_EQ(unvaulted(m_container), content);
        EXPECT_EQ(shareKeys(m_container), sharesBefore);
        EXPECT_NE(fileKeyId(m_container), keyBefore);
        EXPECT_TRUE(cache.pendingCopies().isEmpty());
    }
}

TEST_F(EditingCacheTest, RenameStyleSavesAreFollowedByTheWatcher)
{
    AvEditingCache cache;
    QSignalSpy written(&cache, &AvEditingCache::containerWritten);
    ASSERT_EQ(cache.open(QString::fromStdString(m_container)), 0x20050BBBu);
    const std::string copy = cache.copyPathFor(QString::fromStdString(m_container)).toStdString();
    int saves = 0;
    for (const std::string content : { "saved by rename 1", "saved by rename 2" }) {
        const std::string temporary = copy + ".tmp";
        ASSERT_TRUE(writeWholeFile(temporary, content));
        fs::rename(temporary, copy);
        ASSERT_TRUE(waitForWriteBack(written, ++saves)) << content;
        EXPECT_EQ(unvaulted(m_container), content);
    }
}

TEST_F(EditingCacheTest, AContainerChangedBySomeoneElseKeepsBothVersions)
{
    AvEditingCache cache;
    ASSERT_EQ(cache.open(QString::fromStdString(m_container)), 0x20050BBBu);
    const QString copy = cache.copyPathFor(QString::fromStdString(m_container));

    // A sync client brings another version of the container meanwhile.
    ASSERT_TRUE(writeWholeFile(m_folder + "/theirs", "their version"));
    ASSERT_EQ(FileTools::EncryptFile(m_folder + "/theirs", m_container, nullptr, nullptr, true), 0x20050BBAu);
    {
        std::uint32_t code = 0;
        CCryptFile container(m_container, CCryptFile::Update, 0, code);
        ASSERT_EQ(container.AddShare(m_bobKey, "bob@example.org"), 0u);
    }

    ASSERT_TRUE(writeWholeFile(copy.toStdString(), "my version"));
    AvNextDialog warning([](QWidget* box) { clickStandardButton(box, QMessageBox::Ok); });
    cache.actionCachedFileChanged(copy);
    EXPECT_TRUE(warning.answered());
    EXPECT_EQ(unvaulted(m_container), "their version");
    const std::string conflict = m_folder + "/report (Conflict 1).pdf.avlt";
    EXPECT_EQ(unvaulted(conflict), "my version");
    // The conflict copy is shared as the container is now.
    EXPECT_EQ(shareKeys(conflict), shareKeys(m_container));
    EXPECT_EQ(shareKeys(conflict).count(m_bobKey), 1u);
}

TEST_F(EditingCacheTest, SameNamesFromTwoFoldersGetCopiesOfTheirOwn)
{
    fs::create_directories(m_folder + "/other");
    const std::string second = m_folder + "/other/report.pdf.avlt";
    ASSERT_TRUE(writeWholeFile(m_folder + "/other/report.pdf", "other folder"));
    ASSERT_EQ(FileTools::EncryptFile(m_folder + "/other/report.pdf", second, nullptr, nullptr, true), 0x20050BBAu);
    AvEditingCache cache;
    ASSERT_EQ(cache.open(QString::fromStdString(m_container)), 0x20050BBBu);
    ASSERT_EQ(cache.open(QString::fromStdString(second)), 0x20050BBBu);
    const QString firstCopy = cache.copyPathFor(QString::fromStdString(m_container));
    const QString secondCopy = cache.copyPathFor(QString::fromStdString(second));
    EXPECT_NE(firstCopy, secondCopy);

    // A change to the first copy goes to the first container, whatever was
    // opened since.
    ASSERT_TRUE(writeWholeFile(firstCopy.toStdString(), "edited first"));
    cache.actionCachedFileChanged(firstCopy);
    EXPECT_EQ(unvaulted(m_container), "edited first");
    EXPECT_EQ(unvaulted(second), "other folder");
}

TEST_F(EditingCacheTest, ReopeningACopyWithUnsavedChangesAsksFirst)
{
    AvEditingCache cache;
    ASSERT_EQ(cache.open(QString::fromStdString(m_container)), 0x20050BBBu);
    const QString copy = cache.copyPathFor(QString::fromStdString(m_container));
    // A change the watcher has not reported yet.
    ASSERT_TRUE(writeWholeFile(copy.toStdString(), "not yet saved back"));
    EXPECT_EQ(cache.pendingCopies(), QStringList{ copy });
    AvNextDialog keep([](QWidget* box) { clickStandardButton(box, QMessageBox::No); });
    cache.open(QString::fromStdString(m_container));
    EXPECT_TRUE(keep.answered());
    EXPECT_EQ(readWholeFile(copy.toStdString()), "not yet saved back");

    // Quitting writes the pending change back first; nothing is asked.
    EXPECT_TRUE(cache.prepareForQuit());
    EXPECT_EQ(unvaulted(m_container), "not yet saved back");
}

// A killed run's copy carries a record of its container, readable by the
// user only; at the next start "Write Back" puts the edit into that
// container (with its shares) and watches the copy from then on, since its
// editor may have outlived the killed run.
TEST_F(EditingCacheTest, AKilledRunsEditIsWrittenBackAtTheNextStartAndItsCopyWatched)
{
    const QString copy = leaveEditedCopy(m_container, "edited in the killed run");
    struct stat info = {};
    ASSERT_EQ(::stat(AvEditingCopyRecord::pathFor(QFileInfo(copy).path()).toUtf8().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A new record the killed run was still writing is no leftover of its
    // own; the complete one it was to replace still counts.
    const std::string staging = AvEditingCopyRecord::pathFor(QFileInfo(copy).path()).toStdString() + ".new";
    ASSERT_TRUE(writeWholeFile(staging, "{\"contain"));

    AvEditingCache cache;
    bool writeBackOffered = false;
    auto question = answerLeftovers(QStringLiteral("writeBackButton"), &writeBackOffered);
    cache.offerLeftovers();
    ASSERT_TRUE(question->answered());
    EXPECT_TRUE(writeBackOffered);
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(question->text().contains(QStringLiteral("still holds 1 file(s)"))) << question->text().toStdString();
    EXPECT_TRUE(question->text().contains(
        QStringLiteral("report.pdf: changes not saved into %1").arg(QString::fromStdString(m_container))))
        << question->text().toStdString();
    EXPECT_EQ(unvaulted(m_container), "edited in the killed run");
    EXPECT_EQ(shareKeys(m_container).count(m_bobKey), 1u);
    EXPECT_TRUE(QFileInfo::exists(copy));

    ASSERT_TRUE(writeWholeFile(copy.toStdString(), "saved again after the start"));
    cache.actionCachedFileChanged(copy);
    EXPECT_EQ(unvaulted(m_container), "saved again after the start");
    EXPECT_TRUE(cache.pendingCopies().isEmpty());
}

// The container changed since the killed run opened it (a sync client):
// writing back keeps both versions, the edit as a conflict copy.
TEST_F(EditingCacheTest, AKilledRunsEditOfAContainerChangedSinceGoesBesideIt)
{
    leaveEditedCopy(m_container, "my version");
    ASSERT_TRUE(writeWholeFile(m_folder + "/theirs", "their version"));
    ASSERT_EQ(FileTools::EncryptFile(m_folder + "/theirs", m_container, nullptr, nullptr, true), 0x20050BBAu);

    AvEditingCache cache;
    std::unique_ptr<AvNextDialog> warning;
    AvNextDialog question([&](QWidget* box) {
        clickButton(box, QStringLiteral("writeBackButton"));
        warning = std::make_unique<AvNextDialog>([](QWidget* next) { clickStandardButton(next, QMessageBox::Ok); });
    });
    cache.offerLeftovers();
    ASSERT_TRUE(question.answered());
    ASSERT_TRUE(warning && warning->answered());
    EXPECT_EQ(warning->title(), QStringLiteral("Conflicting Changes"));
    EXPECT_EQ(unvaulted(m_container), "their version");
    EXPECT_EQ(unvaulted(m_folder + "/report (Conflict 1).pdf.avlt"), "my version");
}

// Copies that cannot be written back (no record, a damaged one, or a
// container that is gone) are offered for deletion or keeping only. Kept
// copies stay when the cache is emptied, and are offered again.
TEST_F(EditingCacheTest, LeftoversWithoutAKnownContainerAreOnlyDeletedOrKept)
{
    const std::string gone = m_folder + "/gone.txt.avlt";
    ASSERT_TRUE(writeWholeFile(m_folder + "/gone.txt", "gone"));
    ASSERT_EQ(FileTools::EncryptFile(m_folder + "/gone.txt", gone, nullptr, nullptr, true), 0x20050BBAu);
    const QString goneCopy = leaveEditedCopy(gone, "edit of a file deleted since");
    fs::remove(gone);
    const std::string cacheFolder = AvGlobalSettings::instance().getTempDir().toStdString();
    const std::string stray = cacheFolder + "/0123456789abcdef/notes.txt";
    fs::create_directories(fs::path(stray).parent_path());
    ASSERT_TRUE(writeWholeFile(stray, "no record"));
    ASSERT_TRUE(writeWholeFile(cacheFolder + "/0123456789abcdef.record", "{damaged"));

    for (const QString& button : { QStringLiteral("keepButton"), QStringLiteral("deleteButton") }) {
        SCOPED_TRACE(button.toStdString());
        AvEditingCache cache;
        bool writeBackOffered = true;
        auto question = answerLeftovers(button, &writeBackOffered);
        cache.offerLeftovers();
        ASSERT_TRUE(question->answered());
        EXPECT_FALSE(writeBackOffered);
        EXPECT_TRUE(question->text().contains(QStringLiteral("still holds 2 file(s)")))
            << question->text().toStdString();
        EXPECT_TRUE(question->text().contains(QStringLiteral("notes.txt: its vaulted file is not known")));
        EXPECT_TRUE(question->text().contains(
            QStringLiteral("gone.txt: its vaulted file %1 is gone").arg(QString::fromStdString(gone))));

        const bool kept = button == QStringLiteral("keepButton");
        if (kept) {
            // This run's own copy goes when the cache is emptied; the kept
            // ones and the record of the kept copy stay.
            ASSERT_EQ(cache.open(QString::fromStdString(m_container)), 0x20050BBBu);
            const QString ownCopy = cache.copyPathFor(QString::fromStdString(m_container));
            cache.emptyCacheFolder();
            EXPECT_FALSE(QFileInfo::exists(ownCopy));
        }
        EXPECT_EQ(fs::exists(stray), kept);
        EXPECT_EQ(QFileInfo::exists(goneCopy), kept);
        EXPECT_EQ(QFileInfo::exists(AvEditingCopyRecord::pathFor(QFileInfo(goneCopy).path())), kept);
    }
}

// With copies of both kinds, "Write Back" writes back what it can and asks
// about the rest again, without "Write Back".
TEST_F(EditingCacheTest, WhatCannotBeWrittenBackIsAskedAboutAgain)
{
    const QString copy = leaveEditedCopy(m_container, "edited in the killed run");
    const std::string stray = AvGlobalSettings::instance().getTempDir().toStdString() + "/stray.txt";
    ASSERT_TRUE(writeWholeFile(stray, "no record"));

    AvEditingCache cache;
    bool offeredAgain = true;
    std::unique_ptr<AvNextDialog> second;
    AvNextDialog first([&](QWidget* box) {
        clickButton(box, QStringLiteral("writeBackButton"));
        second = answerLeftovers(QStringLiteral("deleteButton"), &offeredAgain);
    });
    cache.offerLeftovers();
    ASSERT_TRUE(first.answered());
    ASSERT_TRUE(second && second->answered());
    EXPECT_FALSE(offeredAgain);
    EXPECT_TRUE(second->text().contains(QStringLiteral("still holds 1 file(s)"))) << second->text().toStdString();
    EXPECT_TRUE(second->text().contains(QStringLiteral("stray.txt: its vaulted file is not known")));
    EXPECT_EQ(unvaulted(m_container), "edited in the killed run");
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_TRUE(QFileInfo::exists(copy));
}

// A kill while "Exit" shows that an edit could not be written back: nothing
// more is asked (nobody is there to answer "Quit anyway?"), and the edit that
// could not be saved stays in the cache for the next start.
TEST_F(EditingCacheTest, AKillWhileExitReportsAFailedWriteBackAsksNothingMoreAndKeepsTheEdit)
{
    AvTray tray;
    AvEditingCache cache;
    ASSERT_EQ(cache.open(QString::fromStdString(m_container)), 0x20050BBBu);
    const QString copy = cache.copyPathFor(QString::fromStdString(m_container));
    ASSERT_TRUE(writeWholeFile(copy.toStdString(), "an edit with nowhere to go"));
    // The container is gone, and with it the people to share the edit with.
    fs::remove(m_container);

    // Whatever comes up after the kill is counted and closed unanswered.
    QStringList shownAfterKill;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (window && window->isVisible()) {
            shownAfterKill.append(window->windowTitle());
            static_cast<QDialog*>(window)->reject();
        }
    });
    AvNextDialog failure([&](QWidget* box) {
        // What the signal handling does when SIGTERM arrives.
        tray.quitQuietly();
        clickStandardButton(box, QMessageBox::Ok);
        closer.start();
    });
    tray.quitSlot();
    closer.stop();
    ASSERT_TRUE(failure.answered());
    EXPECT_EQ(failure.title(), QStringLiteral("Saving Changes Failed"));
    EXPECT_TRUE(shownAfterKill.isEmpty()) << shownAfterKill.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(readWholeFile(copy.toStdString()), "an edit with nowhere to go");
}

// Clearing the cache from the preferences, or moving it to another folder,
// while a copy holds an edit not yet in its vaulted file: the edit goes into
// the vaulted file first, and no plaintext copy stays behind in the old folder.
TEST_F(EditingCacheTest, ClearingOrMovingTheCacheWritesPendingEditsBackFirst)
{
    const QString container = QString::fromStdString(m_container);
    // Moving first: clearing signs out, and the ring signed in again has
    // no key for the second person on the file.
    for (const bool clear : { false, true }) {
        SCOPED_TRACE(clear ? "clear" : "move");
        AvGlobalSettings& settings = AvGlobalSettings::instance();
        const QString oldFolder = settings.getTempDir();
        AvEditingCache cache;
        ASSERT_EQ(cache.open(container), 0x20050BBBu);
        const QString copy = cache.copyPathFor(container);
        const std::string edit = clear ? "edited before clearing" : "edited before moving";
        // A change the watcher has not reported yet.
        ASSERT_TRUE(writeWholeFile(copy.toStdString(), edit));
        ASSERT_EQ(cache.pendingCopies(), QStringList{ copy });

        PreferencesDialog dialog;
        if (clear) {
            AvNextDialog yes([](QWidget* box) { clickStandardButton(box, QMessageBox::Yes); });
            dialog.clearCacheClicked();
            EXPECT_TRUE(yes.answered());
            EXPECT_FALSE(QFileInfo::exists(copy));
            // Clearing signs out; the edit is read back with the password.
            ASSERT_EQ(AvKeyring::instance().UnlockWithPassword(m_localId, SecureString("correct horse")), "OK");
        } else {
            const QString newFolder = QString::fromStdString(home()) + QStringLiteral("/moved cache");
            ASSERT_TRUE(QDir().mkpath(newFolder));
            EXPECT_TRUE(dialog.moveCacheTo(newFolder));
            EXPECT_EQ(settings.getTempDir(), newFolder);
            // The copy may still be open in its editor: it stays, watched,
            // until the copies are given up on quitting.
            EXPECT_TRUE(QFileInfo::exists(copy));
            EXPECT_TRUE(cache.pendingCopies().isEmpty());
            EXPECT_TRUE(cache.prepareForQuit());
            cache.emptyRetiredFolders();
            EXPECT_FALSE(QFileInfo::exists(copy));
            for (const auto& entry : fs::recursive_directory_iterator(oldFolder.toStdString()))
                EXPECT_TRUE(entry.is_directory()) << entry.path();

            // A folder that holds no open copy is emptied at once.
            ASSERT_TRUE(writeWholeFile(newFolder.toStdString() + "/left over", "plain"));
            const QString third = QString::fromStdString(home()) + QStringLiteral("/third cache");
            ASSERT_TRUE(QDir().mkpath(third));
            EXPECT_TRUE(dialog.moveCacheTo(third));
            EXPECT_FALSE(fs::exists(newFolder.toStdString() + "/left over"));
        }
        EXPECT_EQ(unvaulted(m_container), edit);
    }
}

} // namespace
