// What others can put in the file tools' way: symbolic links at targets and
// sources, sources that are no regular files, targets that appear while an
// operation runs, sources that change while they are read, files with other
// hard links, and containers whose pad count cannot be. In every case no file
// but the one named is written or removed, and nothing half-made is left.

#include "FileToolsFixture.h"

#include "container/CCryptFileCodes.h"
#include "files/FileTools.h"
#include "files/FileToolsCodes.h"
#include "util/StagedFile.h"
#include "keyring/AvKeyring.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Stage = FileTools::Stage;

std::uint32_t vault(const std::string& plain, const std::string& container, bool removeSource = false,
    FileTools::Existing existing = FileTools::Existing::Replace)
{
    return FileTools::EncryptFile(plain, container, nullptr, nullptr, removeSource, existing);
}

std::uint32_t unvault(const std::string& container, const std::string& target, bool removeSource = false,
    FileTools::Existing existing = FileTools::Existing::Replace)
{
    return FileTools::DecryptFile(container, target, nullptr, nullptr, removeSource, existing);
}

void append(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

} // namespace

class FileToolsHostileTest : public FileToolsTest
{
protected:
    void TearDown() override
    {
        FileTools::setStageHook({});
        StagedFile::setUnnamedFilesAllowed(true);
        FileToolsTest::TearDown();
    }

    // Runs `action` once, at `stage` of the next operation.
    static void atStage(Stage stage, std::function<void()> action)
    {
        FileTools::setStageHook([stage, action, done = false](Stage reached, const std::string&) mutable {
            if (reached == stage && !done) {
                done = true;
                action();
            }
        });
    }
};

TEST_F(FileToolsHostileTest, ALinkAtTheTargetIsReplacedNeverWrittenThrough)
{
    ASSERT_TRUE(writeWholeFile(workPath("elsewhere"), "somebody else's file"));
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "plain text"));
    fs::create_symlink(workPath("elsewhere"), workPath("plain.avlt"));
    fs::create_symlink(workPath("elsewhere"), workPath("back"));

    EXPECT_EQ(vault(workPath("plain"), workPath("plain.avlt")), FileToolsCode::DoneKept);
    EXPECT_FALSE(fs::is_symlink(workPath("plain.avlt")));
    EXPECT_EQ(unvault(workPath("plain.avlt"), workPath("back")), FileToolsCode::DoneKept);
    EXPECT_FALSE(fs::is_symlink(workPath("back")));
    EXPECT_TRUE(fileHolds(workPath("back"), "plain text"));
    EXPECT_TRUE(fileHolds(workPath("elsewhere"), "somebody else's file"));
}

// A link named as the source is removed itself; the file it points to keeps
// its bytes, whether the removal comes from vaulting, unvaulting or shredding.
TEST_F(FileToolsHostileTest, RemovingALinkUnlinksOnlyTheLink)
{
    const std::string bytes = randomBytes(9000);
    ASSERT_TRUE(writeWholeFile(workPath("real"), bytes));
    fs::create_symlink(workPath("real"), workPath("link"));
    EXPECT_EQ(vault(workPath("link"), workPath("link.avlt"), true), FileToolsCode::DoneRemoved);
    EXPECT_FALSE(fs::exists(fs::symlink_status(workPath("link"))));
    EXPECT_TRUE(fileHolds(workPath("real"), bytes));

    fs::create_directories(workPath("store"));
    fs::rename(workPath("link.avlt"), workPath("store/real.avlt"));
    const std::string container = readWholeFile(workPath("store/real.avlt"));
    fs::create_symlink(workPath("store/real.avlt"), workPath("c.avlt"));
    EXPECT_EQ(unvault(workPath("c.avlt"), workPath("out"), true), FileToolsCode::DoneRemoved);
    EXPECT_FALSE(fs::exists(fs::symlink_status(workPath("c.avlt"))));
    EXPECT_TRUE(fileHolds(workPath("store/real.avlt"), container));
    EXPECT_TRUE(fileHolds(workPath("out"), bytes));

    fs::create_symlink(workPath("real"), workPath("shred-link"));
    EXPECT_EQ(FileTools::ShredFile(workPath("shred-link"), 3), FileToolsCode::DoneRemoved);
    EXPECT_FALSE(fs::exists(fs::symlink_status(workPath("shred-link"))));
    EXPECT_TRUE(fileHolds(workPath("real"), bytes));
}

// A FIFO would block the open, a device would deliver endless or no bytes.
TEST_F(FileToolsHostileTest, SourcesThatAreNoRegularFilesAreRefusedWithoutBlocking)
{
    ASSERT_EQ(::mkfifo(workPath("fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", workPath("zero"));
    for (const std::string& source : { workPath("fifo"), std::string("/dev/null"), workPath("zero") }) {
        EXPECT_EQ(vault(source, workPath("out.avlt")), FileToolsCode::NotRegularFile) << source;
        EXPECT_FALSE(fs::exists(workPath("out.avlt"))) << source;
    }
    EXPECT_EQ(unvault(workPath("fifo"), workPath("out")), FileToolsCode::NotRegularFile);
    EXPECT_EQ(FileTools::ShredFile(workPath("fifo"), 1), FileToolsCode::NotRegularFile);
    EXPECT_TRUE(fs::is_fifo(workPath("fifo")));
    EXPECT_TRUE(stagingLeftovers().empty());
}

struct AppearingTargetCase
{
    const char* name;
    bool unnamedStaging;
    bool unvaulting;
};

class FileToolsAppearingTarget : public FileToolsHostileTest, public ::testing::WithParamInterface<AppearingTargetCase>
{
};

// Without overwrite a target that appears just before the commit stays, and
// the source too; the check at the start alone would miss it.
TEST_P(FileToolsAppearingTarget, IsNeverReplacedWithoutOverwrite)
{
    StagedFile::setUnnamedFilesAllowed(GetParam().unnamedStaging);
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "plain text"));
    ASSERT_EQ(vault(workPath("plain"), workPath("c.avlt")), FileToolsCode::DoneKept);
    const std::string target = GetParam().unvaulting ? workPath("back") : workPath("plain.avlt");
    atStage(Stage::BeforeCommit, [&] { ASSERT_TRUE(writeWholeFile(target, "arrived meanwhile")); });

    const std::uint32_t code = GetParam().unvaulting
        ? unvault(workPath("c.avlt"), target, true, FileTools::Existing::Keep)
        : vault(workPath("plain"), target, true, FileTools::Existing::Keep);
    EXPECT_EQ(code, FileToolsCode::TargetExists);
    EXPECT_TRUE(fileHolds(target, "arrived meanwhile"));
    EXPECT_TRUE(fileHolds(workPath("plain"), "plain text"));
    EXPECT_TRUE(fs::exists(workPath("c.avlt")));
    EXPECT_TRUE(stagingLeftovers().empty());

    // Present from the start it is refused at once, a link included.
    fs::remove(target);
    fs::create_symlink(workPath("nowhere"), target);
    FileTools::setStageHook({});
    EXPECT_EQ(GetParam().unvaulting ? unvault(workPath("c.avlt"), target, false, FileTools::Existing::Keep)
                                    : vault(workPath("plain"), target, false, FileTools::Existing::Keep),
        FileToolsCode::TargetExists);
    EXPECT_FALSE(fs::exists(workPath("nowhere")));
}

INSTANTIATE_TEST_SUITE_P(Staging, FileToolsAppearingTarget,
    ::testing::Values(AppearingTargetCase{ "VaultUnnamed", true, false },
        AppearingTargetCase{ "VaultNamed", false, false }, AppearingTargetCase{ "UnvaultUnnamed", true, true },
        AppearingTargetCase{ "UnvaultNamed", false, true }),
    [](const auto& info) { return std::string(info.param.name); });

struct ChangedSourceCase
{
    const char* name;
    Stage stage;
    bool replace; // saved by rename rather than appended to
};

class FileToolsChangedSource : public FileToolsHostileTest, public ::testing::WithParamInterface<ChangedSourceCase>
{
};

// A source appended to, or saved anew by rename, while it is vaulted is
// neither vaulted nor shredded: what the user wrote meanwhile stays.
TEST_P(FileToolsChangedSource, IsKeptAndNothingIsVaulted)
{
    const std::string bytes = randomBytes(3 * 512 * 1024 + 100);
    ASSERT_TRUE(writeWholeFile(workPath("plain"), bytes));
    const std::string later = GetParam().replace ? std::string("saved anew") : bytes + "appended";
    atStage(GetParam().stage, [&] {
        if (GetParam().replace) {
            ASSERT_TRUE(writeWholeFile(workPath("new"), later));
            fs::rename(workPath("new"), workPath("plain"));
        } else {
            append(workPath("plain"), "appended");
        }
    });

    EXPECT_EQ(vault(workPath("plain"), workPath("plain.avlt"), true), FileToolsCode::SourceChanged);
    EXPECT_TRUE(fileHolds(workPath("plain"), later));
    EXPECT_FALSE(fs::exists(workPath("plain.avlt")));
    EXPECT_TRUE(stagingLeftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, FileToolsChangedSource,
    ::testing::Values(ChangedSourceCase{ "AppendedMidWay", Stage::ChunkDone, false },
        ChangedSourceCase{ "AppendedAfterTheLastRead", Stage::LastReadDone, false },
        ChangedSourceCase{ "ReplacedAfterTheLastRead", Stage::LastReadDone, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileToolsHostileTest, AContainerReplacedWhileUnvaultedIsNotRemoved)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "first version"));
    ASSERT_EQ(vault(workPath("plain"), workPath("c.avlt")), FileToolsCode::DoneKept);
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "second version"));
    ASSERT_EQ(vault(workPath("plain"), workPath("second.avlt")), FileToolsCode::DoneKept);
    const std::string second = readWholeFile(workPath("second.avlt"));
    // A sync client puts a newer container in place while the old one is read.
    atStage(Stage::LastReadDone, [&] { fs::rename(workPath("second.avlt"), workPath("c.avlt")); });

    EXPECT_EQ(unvault(workPath("c.avlt"), workPath("back"), true), FileToolsCode::SourceChanged);
    EXPECT_TRUE(fileHolds(workPath("c.avlt"), second));
    EXPECT_TRUE(fileHolds(workPath("back"), "first version"));
}

// Written in place while it was read, the container may have given a mix of
// two versions: no plain file is kept, and neither is the container removed.
TEST_F(FileToolsHostileTest, AContainerWrittenInPlaceWhileUnvaultedGivesNoPlainFile)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), randomBytes(3 * 512 * 1024)));
    ASSERT_EQ(vault(workPath("plain"), workPath("c.avlt")), FileToolsCode::DoneKept);
    atStage(Stage::ChunkDone, [&] { append(workPath("c.avlt"), "more"); });

    EXPECT_EQ(unvault(workPath("c.avlt"), workPath("back"), true), FileToolsCode::SourceChanged);
    EXPECT_FALSE(fs::exists(workPath("back")));
    EXPECT_TRUE(fs::exists(workPath("c.avlt")));
    EXPECT_TRUE(stagingLeftovers().empty());
}

// Overwriting one name of a file with several would turn the others into
// random bytes.
TEST_F(FileToolsHostileTest, AFileWithOtherHardLinksIsNeverOverwritten)
{
    const std::string bytes = randomBytes(5000);
    ASSERT_TRUE(writeWholeFile(workPath("plain"), bytes));
    fs::create_hard_link(workPath("plain"), workPath("other name"));

    EXPECT_EQ(vault(workPath("plain"), workPath("plain.avlt"), true), FileToolsCode::OtherHardLinks);
    EXPECT_TRUE(fs::exists(workPath("plain.avlt"))) << "the container itself is complete";
    EXPECT_EQ(FileTools::ShredFile(workPath("plain"), 2), FileToolsCode::OtherHardLinks);
    EXPECT_TRUE(fileHolds(workPath("plain"), bytes));
    EXPECT_TRUE(fileHolds(workPath("other name"), bytes));
}

// The data is padded to a 16-byte block; a larger pad count would silently cut
// that many bytes off the plain text.
TEST_F(FileToolsHostileTest, APadCountLargerThanABlockIsADamagedContainer)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), randomBytes(1000)));
    ASSERT_EQ(vault(workPath("plain"), workPath("c.avlt")), FileToolsCode::DoneKept);
    std::string container = readWholeFile(workPath("c.avlt"));
    constexpr std::size_t kPadCountOffset = 339; // the data header's last byte, after the owner share
    ASSERT_EQ(static_cast<unsigned char>(container[kPadCountOffset]), 8u) << "1000 bytes take 8 bytes of padding";
    for (const unsigned char padCount : { 16, 200 }) {
        container[kPadCountOffset] = static_cast<char>(padCount);
        ASSERT_TRUE(writeWholeFile(workPath("bad.avlt"), container));
        EXPECT_EQ(unvault(workPath("bad.avlt"), workPath("back")), CryptFileCode::CorruptSize) << int(padCount);
        EXPECT_FALSE(fs::exists(workPath("back"))) << int(padCount);
    }
    EXPECT_TRUE(stagingLeftovers().empty());
}

// A hostile container B carries the file key id of container A (the id is
// plain text in A's header) and a share of its own key for the victim. In one
// run, whichever is opened first, A is never decrypted with B's key (nor
// removed), and B never gets A's key wrapped for anyone.
class FileToolsBorrowedKeyId : public FileToolsHostileTest
{
protected:
    void SetUp() override
    {
        FileToolsHostileTest::SetUp();
        m_other = createAccount("other password");
        m_otherKey = ownPublicKey();
        signIn(m_user, kPassword);
        ASSERT_TRUE(AvKeyring::instance().ImportPublicKey(m_otherKey.first, m_other, m_otherKey.second));
        m_aPlain = randomBytes(5000);
        ASSERT_TRUE(writeWholeFile(workPath("a"), m_aPlain));
        ASSERT_TRUE(writeWholeFile(workPath("b"), "the attacker's text"));
        ASSERT_EQ(FileTools::EncryptFile(workPath("a"), workPath("a.avlt"), nullptr, nullptr, false),
            FileToolsCode::DoneKept);
        ASSERT_EQ(FileTools::EncryptFile(workPath("b"), workPath("0-b.avlt"), nullptr, nullptr, false),
            FileToolsCode::DoneKept);
        // B takes A's file key id (header bytes 42 to 49).
        std::string b = readWholeFile(workPath("0-b.avlt"));
        b.replace(42, 8, readWholeFile(workPath("a.avlt")).substr(42, 8));
        ASSERT_TRUE(writeWholeFile(workPath("0-b.avlt"), b));
        fs::remove(workPath("a"));
        fs::remove(workPath("b"));
        forgetFileKeys();
    }
    void forgetFileKeys()
    {
        AvKeyring::instance().Reset();
        signIn(m_user, kPassword);
        ASSERT_TRUE(AvKeyring::instance().ImportPublicKey(m_otherKey.first, m_other, m_otherKey.second));
    }

    std::string m_other;
    std::pair<std::uint64_t, std::string> m_otherKey;
    std::string m_aPlain;
};

TEST_F(FileToolsBorrowedKeyId, OpenedFirstTheImpostorNeverKeysTheOriginal)
{
    const std::string a = readWholeFile(workPath("a.avlt"));
    EXPECT_EQ(FileTools::DecryptFile(workPath("0-b.avlt"), workPath("b"), nullptr, nullptr, true),
        FileToolsCode::DoneRemoved);
    const std::uint32_t code = FileTools::DecryptFile(workPath("a.avlt"), workPath("a"), nullptr, nullptr, true);
    if (code == FileToolsCode::DoneRemoved) {
        EXPECT_TRUE(fileHolds(workPath("a"), m_aPlain)); // its own content, or nothing
    } else {
        EXPECT_TRUE(FileToolsCode::isFailure(code)) << std::hex << code;
        EXPECT_TRUE(fileHolds(workPath("a.avlt"), a));
        EXPECT_FALSE(fs::exists(workPath("a")));
    }
}

TEST_F(FileToolsBorrowedKeyId, OpenedSecondTheImpostorNeverGetsTheOriginalsKeyShared)
{
    ASSERT_EQ(
        FileTools::DecryptFile(workPath("a.avlt"), workPath("a"), nullptr, nullptr, false), FileToolsCode::DoneKept);
    const std::string b = readWholeFile(workPath("0-b.avlt"));
    EXPECT_TRUE(FileToolsCode::isFailure(FileTools::SetFileShares(workPath("0-b.avlt"), { m_user, m_other })));
    EXPECT_TRUE(fileHolds(workPath("0-b.avlt"), b));
    std::vector<std::string> unreachable;
    ASSERT_TRUE(writeWholeFile(workPath("new"), "x"));
    EXPECT_TRUE(FileToolsCode::isFailure(
        FileTools::ReplaceContent(workPath("new"), workPath("0-b.avlt"), nullptr, nullptr, false, &unreachable)));
}
