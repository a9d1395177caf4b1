// Batch jobs end to end: real files, a real local account, the real worker
// thread; the prompts are answered by the test as they come up.

#include "AvGuiTest.h"
#include "AvPrompts.h"

#include "app/AvGlobalSettings.h"
#include "batch/FileCryptor.h"
#include "batch/FileCryptorThread.h"
#include "dialogs/AvOverwriteDialog.h"

#include "files/FileTools.h"
#include "keyring/AvKeyring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Prompts = AvPrompts;

// Short forms for the AvPrompts answer builders; pressBox clicks a message box's standard button
// by its value.
Prompts::Answer pressBox(int button)
{
    return AvPrompts::pressBox(button);
}

// pressButton clicks a button by its text; remember is passed through, and the overwrite test uses
// it so that one answer covers every file.
Prompts::Answer pressButton(const QString& text, bool remember = false)
{
    return AvPrompts::pressButton(text, remember);
}

class FileCryptorTest : public AvGuiTest
{
protected:
    // Each test starts with a new local account, so vault and unvault jobs run signed in, and with
    // an empty work folder under home.
    void SetUp() override
    {
        AvGuiTest::SetUp();
        // An empty result means the account could not be created.
        ASSERT_FALSE(AvKeyring::instance().CreateLocalAccount(SecureString("correct horse")).empty());
        m_work = home() + "/work";
        fs::create_directories(m_work);
    }
    // Both the sign-in procedure and the hook are static, so they are cleared here before they can
    // reach a later test.
    void TearDown() override
    {
        FileCryptor::setSignInProcedure({});
        FileCryptorThread::setBeforeFileOperationHook({});
        AvGuiTest::TearDown();
    }

    std::string work(const std::string& name) const { return m_work + "/" + name; }

    // Parent folders are created first, so nested names such as "a/x.txt" work.
    void makeFile(const std::string& name, const std::string& content) const
    {
        fs::create_directories(fs::path(work(name)).parent_path());
        ASSERT_TRUE(writeWholeFile(work(name), content));
    }

    // run returns only after the whole job has finished, so results can be checked right after; a
    // missing target means each container is written beside its source.
    static void runJob(const std::vector<std::string>& paths, std::optional<std::string> target, bool remove,
        int mode = FileCryptor::Vault)
    {
        FileCryptor job;
        job.run(paths, target, remove, mode);
    }

    // The plain content of a container, unvaulted into a scratch file.
    std::string unvaulted(const std::string& container) const
    {
        // One scratch path serves every call; it is removed once read.
        const std::string scratch = home() + "/scratch";
        // Anything but the success code returned in these tests gives a marker that can never
        // equal real content, so the failing EXPECT names the container.
        if (FileTools::DecryptFile(container, scratch, nullptr, nullptr, false) != 0x20050BBBu)
            return "<cannot unvault " + container + ">";
        std::string content = readWholeFile(scratch);
        fs::remove(scratch);
        return content;
    }

    // Sorted relative paths of regular files, so comparisons do not depend on directory order;
    // symlinks are left out.
    std::vector<std::string> filesBelow(const std::string& folder) const
    {
        std::vector<std::string> names;
        // The iterator does not follow directory symlinks by default, so a link loop is listed
        // without endless descent.
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && !entry.is_symlink())
                names.push_back(entry.path().lexically_relative(folder).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_work;
};

TEST_F(FileCryptorTest, SameNamesFromDifferentFoldersNeverReplaceEachOther)
{
    makeFile("a/x.txt", "from a");
    makeFile("b/x.txt", "from b");
    const std::string target = work("target");
    fs::create_directories(target);

    // Folders chosen: their subfolders are kept below the target.
    {
        // The Prompts object lives only inside this block, so its answers belong to this job
        // alone.
        Prompts prompts({ pressBox(QMessageBox::Yes) }); // the folder question
        runJob({ work("a"), work("b") }, target, false);
    }
    // With folders chosen and a target given, each folder's name is kept under the target, so
    // a/x.txt and b/x.txt do not meet.
    EXPECT_EQ(unvaulted(target + "/a/x.txt.avlt"), "from a");
    EXPECT_EQ(unvaulted(target + "/b/x.txt.avlt"), "from b");

    // Files chosen, sources removed: the second is kept beside the first.
    fs::remove_all(target);
    fs::create_directories(target);
    // No Prompts here: the second x.txt gets " (Copy 1)" before its first extension instead of a
    // question, and both sources are removed.
    runJob({ work("a/x.txt"), work("b/x.txt") }, target, true);
    EXPECT_EQ(filesBelow(target), (std::vector<std::string>{ "x (Copy 1).txt.avlt", "x.txt.avlt" }));
    // Which source ends up under which name is not fixed, so the contents are compared as a set.
    std::set<std::string> contents{ unvaulted(target + "/x.txt.avlt"), unvaulted(target + "/x (Copy 1).txt.avlt") };
    EXPECT_EQ(contents, (std::set<std::string>{ "from a", "from b" }));
    EXPECT_FALSE(fs::exists(work("a/x.txt")));
    EXPECT_FALSE(fs::exists(work("b/x.txt")));
}

TEST_F(FileCryptorTest, BlockListStopsFoldersMetOnTheWayAndTheAllowListLiftsIt)
{
    makeFile("docs/keep/a.txt", "a");
    makeFile("docs/private/b.txt", "b");
    const std::string blocked = work("docs/private");
    // blacklist.txt holds one path per line; the leading empty line checks that blank lines are
    // tolerated.
    ASSERT_TRUE(writeWholeFile(dataFolder() + "blacklist.txt", "\n" + blocked + "\n"));
    {
        Prompts prompts({ pressBox(QMessageBox::Yes) });
        // Walking docs vaults keep/a.txt but stops at the blocked private folder.
        runJob({ work("docs") }, std::nullopt, false);
    }
    EXPECT_TRUE(fs::exists(work("docs/keep/a.txt.avlt")));
    EXPECT_FALSE(fs::exists(work("docs/private/b.txt.avlt")));

    // The home folder itself is on the block list: nothing is asked or done.
    runJob({ home() }, std::nullopt, true);
    EXPECT_TRUE(fs::exists(work("docs/private/b.txt")));

    // An allow-list entry for the same path lets a job that names it directly go ahead.
    ASSERT_TRUE(writeWholeFile(dataFolder() + "whitelist.txt", blocked + "\n"));
    runJob({ blocked }, std::nullopt, false);
    EXPECT_TRUE(fs::exists(work("docs/private/b.txt.avlt")));
}

TEST_F(FileCryptorTest, VaultingAParentOfTheDataFolderLeavesTheDataFolderAlone)
{
    makeFile("notes.txt", "notes");
    const std::string documents = home() + "/Documents";
    ASSERT_TRUE(writeWholeFile(documents + "/letter.txt", "letter"));
    std::map<std::string, std::string> before;
    // Snapshot of the data folder's files; the log is left out because the job itself writes to
    // it.
    for (const auto& entry : fs::recursive_directory_iterator(dataFolder())) {
        if (entry.is_regular_file() && entry.path().filename() != "Ardentvault.log")
            before[entry.path().string()] = readWholeFile(entry.path().string());
    }
    ASSERT_FALSE(before.empty());
    {
        Prompts prompts({ pressBox(QMessageBox::Ok) }); // "own folders were left out"
        // Removal is on, so any data-folder file that got vaulted would be deleted and fail the
        // comparison below.
        runJob({ documents }, std::nullopt, true);
        EXPECT_EQ(prompts.titles.size(), 1);
    }
    EXPECT_EQ(unvaulted(documents + "/letter.txt.avlt"), "letter");
    for (const auto& [path, bytes] : before)
        EXPECT_EQ(readWholeFile(path), bytes) << path;
}

TEST_F(FileCryptorTest, ALinkLoopEndsAndLinksAreNeitherWalkedNorVaulted)
{
    makeFile("loop/a.txt", "a");
    makeFile("elsewhere.txt", "outside");
    // again links back to loop, and link.txt points at a file outside it.
    fs::create_directory_symlink(work("loop"), work("loop/again"));
    fs::create_symlink(work("elsewhere.txt"), work("loop/link.txt"));
    runJob({ work("loop") }, std::nullopt, true);
    // Only a.txt is vaulted and removed; the file behind link.txt keeps its content.
    EXPECT_EQ(filesBelow(work("loop")), (std::vector<std::string>{ "a.txt.avlt" }));
    EXPECT_EQ(readWholeFile(work("elsewhere.txt")), "outside");
}

TEST_F(FileCryptorTest, CancelMidFileKeepsTheSourceAndStopsTheJob)
{
    // The first file is 3 MB.
    makeFile("one.bin", std::string(3 * 1024 * 1024, 'x'));
    makeFile("two.bin", std::string(10, 'y'));
    FileCryptor job;
    int operations = 0;
    // The hook runs on the worker thread before each file; BlockingQueuedConnection holds the
    // worker until the Cancel click has been handled on the interface thread, so the cancellation
    // is in place before work on the file begins.
    FileCryptorThread::setBeforeFileOperationHook([&](const std::string&) {
        ++operations;
        // What pressing Cancel does, on the interface thread, while the
        // worker is about to work on the file.
        QMetaObject::invokeMethod(
            &job, [&] { job.progressDialog()->findChild<QPushButton*>()->click(); }, Qt::BlockingQueuedConnection);
    });
    job.run({ work("one.bin"), work("two.bin") }, std::nullopt, true, FileCryptor::Vault);
    // Exactly one file was reached; both sources survive despite removal being on, and no partial
    // container is left.
    EXPECT_EQ(operations, 1);
    EXPECT_EQ(filesBelow(m_work), (std::vector<std::string>{ "one.bin", "two.bin" }));
    EXPECT_FALSE(FileCryptor::isRunning());
}

TEST_F(FileCryptorTest, TheProgressDialogIsModalAndStaysUpForASingleFile)
{
    makeFile("only.txt", "only");
    FileCryptor job;
    bool modal = false;
    bool visible = false;
    bool running = false;
    // The state is read on the interface thread while the only file is being worked on, so a
    // one-file job must already show a modal dialog and count as running.
    FileCryptorThread::setBeforeFileOperationHook([&](const std::string&) {
        QMetaObject::invokeMethod(
            &job,
            [&] {
                modal = job.progressDialog()->windowModality() == Qt::ApplicationModal;
                visible = job.progressDialog()->isVisible();
                running = FileCryptor::isRunning();
            },
            Qt::BlockingQueuedConnection);
    });
    job.run({ work("only.txt") }, std::nullopt, false, FileCryptor::Vault);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(running);
}

TEST_F(FileCryptorTest, OverwriteAllAsksOnceAndKeepBothCountsUp)
{
    for (const char* name : { "p.txt", "q.txt", "r.txt" }) {
        makeFile(name, std::string("new ") + name);
        // Each source already has a container holding "old", so every target exists.
        ASSERT_TRUE(writeWholeFile(work(name) + ".avlt", "old"));
    }
    {
        // One answer with remember set covers all three files, so the question appears only once.
        Prompts prompts({ pressButton(QStringLiteral("&Overwrite"), true) });
        runJob({ work("p.txt"), work("q.txt"), work("r.txt") }, std::nullopt, false);
        EXPECT_EQ(prompts.titles.size(), 1);
    }
    for (const char* name : { "p.txt", "q.txt", "r.txt" })
        EXPECT_EQ(unvaulted(work(name) + ".avlt"), std::string("new ") + name);

    makeFile("report.pdf", "report");
    ASSERT_TRUE(writeWholeFile(work("report.pdf.avlt"), "old"));
    // Each Make Copy takes the next free number, Copy 1 and then Copy 2, while the original
    // container keeps "old".
    for (const char* expected : { "report (Copy 1).pdf.avlt", "report (Copy 2).pdf.avlt" }) {
        Prompts prompts({ pressButton(QStringLiteral("&Make Copy")) });
        runJob({ work("report.pdf") }, std::nullopt, false);
        EXPECT_EQ(unvaulted(work(expected)), "report") << expected;
    }
    EXPECT_EQ(readWholeFile(work("report.pdf.avlt")), "old");

    // Closing the question cancels the job.
    {
        // Rejecting the question cancels the job: the source stays despite removal being on, and
        // no Copy 3 appears.
        Prompts prompts({ [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); } });
        runJob({ work("report.pdf") }, std::nullopt, true);
    }
    EXPECT_TRUE(fs::exists(work("report.pdf")));
    EXPECT_FALSE(fs::exists(work("report (Copy 3).pdf.avlt")));
}

TEST_F(FileCryptorTest, ASkippedFileDoesNotReportThePreviousFailure)
{
    // Taken from the end: b.avlt (not a container) fails first, then a.avlt,
    // whose target exists, is skipped.
    makeFile("a", "a");
    // The final argument differs between tests; each test checks the code returned for its own
    // choice.
    ASSERT_EQ(FileTools::EncryptFile(work("a"), work("a.avlt"), nullptr, nullptr, false), 0x20050BBBu);
    makeFile("b.avlt", std::string(400, 'z'));
    // One Ok for b.avlt's failure and one Skip for a.avlt's existing target; a third message would
    // mean the skip repeated b's failure.
    Prompts prompts({ pressBox(QMessageBox::Ok), pressButton(QStringLiteral("&Skip")) });
    runJob({ work("a.avlt"), work("b.avlt") }, std::nullopt, false, FileCryptor::Unvault);
    EXPECT_EQ(prompts.titles.size(), 2) << prompts.titles.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(readWholeFile(work("a")), "a");
}

TEST_F(FileCryptorTest, DecliningSignInEndsTheJobWithOneMessage)
{
    for (const char* name : { "1", "2", "3" }) {
        makeFile(name, name);
        // After these containers are made, the account is signed out, so unvaulting them needs a
        // sign-in.
        ASSERT_EQ(FileTools::EncryptFile(work(name), work(name) + ".avlt", nullptr, nullptr, true), 0x20050BBAu);
    }
    signOut();
    int signIns = 0;
    // The replacement sign-in counts its calls and always declines.
    FileCryptor::setSignInProcedure([&](const QString&) {
        ++signIns;
        return false;
    });
    Prompts prompts({ pressBox(QMessageBox::Ok) });
    runJob({ work("1.avlt"), work("2.avlt"), work("3.avlt") }, std::nullopt, false, FileCryptor::Unvault);
    // Sign-in is asked once for the whole job, a single message follows, and no container is
    // unvaulted.
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(prompts.titles.size(), 1);
    EXPECT_EQ(filesBelow(m_work), (std::vector<std::string>{ "1.avlt", "2.avlt", "3.avlt" }));
}

TEST_F(FileCryptorTest, LargeJobsAreAskedAboutOnce)
{
    struct Case
    {
        std::vector<std::string> files; // created
        std::vector<std::string> chosen;
        bool asked;
    };
    // A folder of one file, a folder of two, ten files chosen one by one and eleven chosen one by
    // one; only the second and fourth raise a question.
    std::vector<Case> cases = {
        { { "one/a" }, { "one" }, false },
        { { "two/a", "two/b" }, { "two" }, true },
        { {}, {}, false },
        { {}, {}, true },
    };
    // The last two cases are filled here: f0 to f9 make ten files, and the same plus f10 make
    // eleven.
    for (int i = 0; i < 10; ++i)
        cases[2].files.push_back("ten/f" + std::to_string(i));
    cases[3].files = cases[2].files;
    cases[3].files.push_back("ten/f10");
    for (const std::string& name : cases[2].files)
        cases[2].chosen.push_back(name);
    cases[3].chosen = cases[3].files;
    for (const Case& c : cases) {
        for (const std::string& name : c.files)
            makeFile(name, name);
        std::vector<std::string> chosen;
        for (const std::string& name : c.chosen)
            chosen.push_back(work(name));
        // Asked cases answer No, which declines; the others get no answers, so any question counts
        // as a failure.
        Prompts prompts(
            c.asked ? std::vector<Prompts::Answer>{ pressBox(QMessageBox::No) } : std::vector<Prompts::Answer>{});
        runJob(chosen, std::nullopt, false);
        EXPECT_EQ(prompts.titles.size(), c.asked ? 1 : 0) << c.chosen.size() << " chosen";
        // Declined jobs write nothing.
        if (c.asked) {
            // The declined job left the first file without a container.
            EXPECT_FALSE(fs::exists(work(c.files.front()) + ".avlt"));
        }
        // The work folder is reset so one case never sees another's files.
        fs::remove_all(m_work);
        fs::create_directories(m_work);
    }
}

// Damaged containers in an unvault job: each failure has its own message,
// the container stays as it was and no partial plain file is left.
TEST_F(FileCryptorTest, DamagedContainersAreReportedEachWithItsOwnMessageAndKeptAsTheyAre)
{
    struct Case
    {
        const char* damage;
        std::function<void(std::string&)> apply; // on the container's bytes
        QString title;
        const char* logLine; // nullptr: not checked
    };
    const std::string container = work("doc.txt.avlt");
    const QString path = QString::fromStdString(container);
    // Each case damages a fresh container in its own way and expects its own message title.
    const std::vector<Case> cases = {
        // A sync client still downloading the file: it ends after its header.
        { "ends after its header", [](std::string& b) { b.resize(59); }, QStringLiteral("Incomplete File"),
            "Unexpected End of AVLT File. Error code: 2684420103" },
        { "data cut short", [](std::string& b) { b.resize(340 + 9000); }, QStringLiteral("Problem while reading file"),
            nullptr },
        { "not a container", [](std::string& b) { b.assign(400, 'z'); }, QStringLiteral("Invalid File"), nullptr },
        { "written by a newer version", [](std::string& b) { b[40] = 3; },
            QStringLiteral("Incompatible File Version for: %1").arg(path), nullptr },
    };
    // 20000 bytes cycling through 23 letters, long enough that the cuts fall inside the data.
    std::string content(20000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 23);
    for (const Case& c : cases) {
        makeFile("doc.txt", content);
        // The content is vaulted again for every case, so each damage starts from an intact
        // container.
        ASSERT_EQ(FileTools::EncryptFile(work("doc.txt"), container, nullptr, nullptr, true), 0x20050BBAu);
        std::string bytes = readWholeFile(container);
        c.apply(bytes);
        ASSERT_TRUE(writeWholeFile(container, bytes));
        {
            Prompts prompts({ pressBox(QMessageBox::Ok) });
            runJob({ container }, std::nullopt, true, FileCryptor::Unvault);
            // Exactly one message per damaged container, with this case's title.
            EXPECT_EQ(prompts.titles, QStringList{ c.title }) << c.damage;
            if (c.title == QStringLiteral("Incomplete File")) {
                EXPECT_TRUE(prompts.texts.value(0).contains(path)) << prompts.texts.value(0).toStdString();
            }
        }
        // The container's bytes are unchanged even with removal on, and no plain doc.txt is left
        // behind.
        EXPECT_EQ(readWholeFile(container), bytes) << c.damage;
        EXPECT_FALSE(fs::exists(work("doc.txt"))) << c.damage;
        // The log is checked only where a case gives a line.
        if (c.logLine) {
            EXPECT_NE(readWholeFile(dataFolder() + "Ardentvault.log").find(c.logLine), std::string::npos) << c.damage;
        }
        fs::remove(container);
    }
}

// A file that cannot be opened is offered for a retry under its own name; the
// retried file is written without a question, and later existing targets of
// the same job are asked about again.
TEST_F(FileCryptorTest, RetryNamesTheFileThatFailedAndLaterTargetsAreAskedAboutAgain)
{
    makeFile("a.txt", "new a");
    makeFile("b.txt", "b");
    // a.txt already has a container, so it raises the File Exists question.
    ASSERT_TRUE(writeWholeFile(work("a.txt.avlt"), "old a"));
    // Taken from the end: b.txt first, which is gone when its first attempt
    // starts (moved away by another program).
    bool movedAway = false;
    // b.txt is moved away only before its first attempt, so the retry finds it back in place.
    FileCryptorThread::setBeforeFileOperationHook([&](const std::string& source) {
        if (source == work("b.txt") && !movedAway) {
            movedAway = true;
            fs::rename(work("b.txt"), work("b.away"));
        }
    });
    QStringList retryLabels;
    // The first answer reads every label of the access-denied dialog, puts the file back and
    // presses Retry; the second overwrites a.txt's container.
    Prompts prompts({
        [&](QWidget* dialog) {
            for (QLabel* label : dialog->findChildren<QLabel*>())
                retryLabels.append(label->text());
            fs::rename(work("b.away"), work("b.txt")); // it is back
            clickButton(dialog, QStringLiteral("&Retry"));
        },
        pressButton(QStringLiteral("&Overwrite")),
    });
    runJob({ work("a.txt"), work("b.txt") }, std::nullopt, false);

    // b's retry comes first and a's question follows it, so a retry does not switch off questions
    // for later targets.
    EXPECT_EQ(prompts.titles, (QStringList{ QStringLiteral("File Access Denied"), QStringLiteral("File Exists") }));
    EXPECT_TRUE(
        retryLabels.contains(QStringLiteral("No access on file %1.").arg(QString::fromStdString(work("b.txt")))))
        << retryLabels.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(unvaulted(work("b.txt.avlt")), "b");
    EXPECT_EQ(unvaulted(work("a.txt.avlt")), "new a");
}

// The batch job walks folders by the library's rule: the data folder and the
// cache folder are left out even where the cache lies outside the data folder
// and the job names it directly.
TEST_F(FileCryptorTest, TheCacheFolderIsNeverVaultedWhereverItLies)
{
    const std::string cache = work("cache");
    makeFile("cache/copy/report.txt", "an opened copy");
    makeFile("notes.txt", "notes");
    makeFile("more.txt", "more");
    // The cache now lies inside the work folder, away from the data folder.
    AvGlobalSettings::instance().setTempDir(QString::fromStdString(cache));
    {
        Prompts prompts({ pressBox(QMessageBox::Ok), pressBox(QMessageBox::Yes) }); // left out; the folder question
        runJob({ m_work }, std::nullopt, true);
        EXPECT_EQ(prompts.titles.size(), 2) << prompts.titles.join(QStringLiteral(" | ")).toStdString();
    }
    // The cache file stays plain and in place, while the other two files are vaulted and removed.
    EXPECT_EQ(
        filesBelow(m_work), (std::vector<std::string>{ "cache/copy/report.txt", "more.txt.avlt", "notes.txt.avlt" }));
    {
        Prompts prompts({ pressBox(QMessageBox::Ok) }); // left out
        // Naming a file inside the cache directly still leaves it out, with a single message.
        runJob({ cache + "/copy/report.txt" }, std::nullopt, true);
        EXPECT_EQ(prompts.titles.size(), 1);
    }
    EXPECT_EQ(filesBelow(cache), (std::vector<std::string>{ "copy/report.txt" }));
    EXPECT_EQ(readWholeFile(cache + "/copy/report.txt"), "an opened copy");
}

} // namespace
