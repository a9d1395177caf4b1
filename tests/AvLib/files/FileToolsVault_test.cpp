// Vaulting and unvaulting single files: sizes on disk, round trips, the
// result codes of the edge cases, cancelling, and what is left on disk when
// an operation fails part-way over an existing target.

#include "FileToolsFixture.h"

#include "container/CCryptFileCodes.h"
#include "files/FileTools.h"
#include "files/FileToolsCodes.h"
#include "keyring/AvKeyring.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Takes removeSource ahead of the progress and cancel pointers, so a test can ask for shredding
// without passing two nulls. Progress and cancel default to null, which the round-trip tests show
// still gives a full run.
std::uint32_t vault(const std::string& plain, const std::string& container, bool removeSource = false,
    FileTools::Progress* progress = nullptr, const FileTools::CancelFlag* cancel = nullptr)
{
    // FileTools::EncryptFile takes removeSource last, after progress and cancel, so the wrapper
    // only reorders the arguments.
    return FileTools::EncryptFile(plain, container, progress, cancel, removeSource);
}

// Mirrors vault for unvaulting, with the same order of arguments and the same defaults.
std::uint32_t unvault(const std::string& container, const std::string& target, bool removeSource = false,
    FileTools::Progress* progress = nullptr, const FileTools::CancelFlag* cancel = nullptr)
{
    return FileTools::DecryptFile(container, target, progress, cancel, removeSource);
}

} // namespace

// One size to round-trip; name becomes the suffix of the instantiated test's name.
struct RoundTripCase
{
    const char* name;
    std::size_t size;
};

// Gives each RoundTripCase the fixture's work folder and helpers.
class FileToolsRoundTrip : public FileToolsTest, public ::testing::WithParamInterface<RoundTripCase>
{
};

TEST_P(FileToolsRoundTrip, GivesTheFormatsSizeAndTheSameBytesBack)
{
    // Random content of the case's size, so a wrong byte anywhere in the container would show in
    // the check of the unvaulted file.
    const std::string bytes = randomBytes(GetParam().size);
    ASSERT_TRUE(writeWholeFile(workPath("plain"), bytes));

    // Starts below any real percentage, so reading 100 afterwards proves the call wrote the
    // progress itself.
    FileTools::Progress progress{ -1 };
    EXPECT_EQ(vault(workPath("plain"), workPath("plain.avlt"), false, &progress), FileToolsCode::DoneKept);
    EXPECT_EQ(progress.load(), 100);
    // containerSize is the fixture's expected size for a plain file of this length, so this pins
    // the on-disk format for each boundary case.
    EXPECT_EQ(fs::file_size(workPath("plain.avlt")), containerSize(bytes.size()));

    // Resets progress so the unvault's own report is checked, not the 100 the vault left behind.
    progress = -1;
    EXPECT_EQ(unvault(workPath("plain.avlt"), workPath("back"), false, &progress), FileToolsCode::DoneKept);
    EXPECT_EQ(progress.load(), 100);
    EXPECT_TRUE(fileHolds(workPath("back"), bytes));
    // Without removeSource neither the plain file nor the container may go.
    EXPECT_TRUE(fs::exists(workPath("plain")));
    EXPECT_TRUE(fs::exists(workPath("plain.avlt")));
    // No staging file may survive a completed operation in the work folder.
    EXPECT_TRUE(stagingLeftovers().empty());
}

// Chunk (512 KiB) and segment (4096 bytes) boundaries and their neighbours.
INSTANTIATE_TEST_SUITE_P(Sizes, FileToolsRoundTrip,
    ::testing::Values(RoundTripCase{ "Empty", 0 }, RoundTripCase{ "OneByte", 1 }, RoundTripCase{ "OneSegment", 4096 },
        RoundTripCase{ "SegmentPlusOne", 4097 }, RoundTripCase{ "OneChunk", 512 * 1024 },
        RoundTripCase{ "ChunkPlusOne", 512 * 1024 + 1 }, RoundTripCase{ "ThreeChunksAndABit", 3 * 512 * 1024 + 777 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileToolsTest, VaultingAnEmptyFileGivesTheBare340ByteContainer)
{
    ASSERT_TRUE(writeWholeFile(workPath("empty"), ""));
    // The expected code is compared as a raw number, not by a named constant.
    EXPECT_EQ(vault(workPath("empty"), workPath("empty.avlt")), 0x20050BBBu);
    EXPECT_EQ(fs::file_size(workPath("empty.avlt")), 340u);
}

TEST_F(FileToolsTest, VaultingWhileNobodyIsSignedInLeavesNoContainer)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "secret"));
    // Reset empties the key ring, so no account is signed in for the vault that follows.
    AvKeyring::instance().Reset();
    EXPECT_EQ(vault(workPath("plain"), workPath("plain.avlt")), 0xA0010006u);
    EXPECT_FALSE(fs::exists(workPath("plain.avlt")));
    EXPECT_TRUE(stagingLeftovers().empty());
    // The source is checked byte for byte, because a failed vault must not shred it.
    EXPECT_TRUE(fileHolds(workPath("plain"), "secret"));
}

TEST_F(FileToolsTest, VaultingAMissingFileIsNoAccess)
{
    EXPECT_EQ(vault(workPath("missing"), workPath("missing.avlt")), FileToolsCode::NoAccess);
    EXPECT_FALSE(fs::exists(workPath("missing.avlt")));
}

TEST_F(FileToolsTest, VaultingIntoAMissingFolderFailsWithoutLeftovers)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "data"));
    // The failure comes from the container layer (CryptFileCode), and no folder may be created
    // along the way.
    EXPECT_EQ(vault(workPath("plain"), workPath("nowhere/plain.avlt")), CryptFileCode::OpenFailed);
    EXPECT_FALSE(fs::exists(workPath("nowhere")));
}

TEST_F(FileToolsTest, RemovingTheSourceShredsThePlainFileAfterVaulting)
{
    const std::string bytes = randomBytes(70000);
    ASSERT_TRUE(writeWholeFile(workPath("plain"), bytes));
    // With removeSource the plain file is gone once vaulting finishes.
    EXPECT_EQ(vault(workPath("plain"), workPath("plain.avlt"), true), 0x20050BBAu);
    EXPECT_FALSE(fs::exists(workPath("plain")));

    // An empty target combined with removeSource restores the file beside the container and then
    // removes the container. The restored name is the container's path without ".avlt", as
    // UnvaultedName shows below.
    EXPECT_EQ(unvault(workPath("plain.avlt"), "", true), 0x20050BBAu);
    EXPECT_FALSE(fs::exists(workPath("plain.avlt")));
    EXPECT_TRUE(fileHolds(workPath("plain"), bytes));
}

TEST_F(FileToolsTest, AnEmptyTargetPathUnvaultsBesideTheContainer)
{
    ASSERT_TRUE(writeWholeFile(workPath("report.txt"), "quarterly"));
    ASSERT_EQ(vault(workPath("report.txt"), workPath("report.txt.avlt")), FileToolsCode::DoneKept);
    // Removing the original makes the check below prove the unvault wrote the file, rather than
    // finding the old one still there.
    fs::remove(workPath("report.txt"));

    EXPECT_EQ(unvault(workPath("report.txt.avlt"), ""), FileToolsCode::DoneKept);
    EXPECT_TRUE(fileHolds(workPath("report.txt"), "quarterly"));
}

// Typically a container a sync client is still downloading: the part that
// could be read is no file of its own, and a later unvault of the complete
// copy must not find it in the way.
TEST_F(FileToolsTest, ATruncatedContainerReportsTheEarlyEndAndLeavesNoPlainFile)
{
    const std::string bytes = randomBytes(20000);
    ASSERT_TRUE(writeWholeFile(workPath("plain"), bytes));
    ASSERT_EQ(vault(workPath("plain"), workPath("plain.avlt")), FileToolsCode::DoneKept);
    // Keeps the full container so that it can be put back after the truncated attempt.
    const std::string complete = readWholeFile(workPath("plain.avlt"));
    // An empty file's container is 340 bytes, so this keeps 9000 bytes past that bare size, far
    // short of what 20000 plain bytes need.
    fs::resize_file(workPath("plain.avlt"), 340 + 9000);
    const std::string truncated = readWholeFile(workPath("plain.avlt"));

    // removeSource is true here on purpose: the checks below show that a failed unvault keeps its
    // source container unchanged.
    EXPECT_EQ(unvault(workPath("plain.avlt"), workPath("back"), true), FileToolsCode::UnexpectedEnd);
    EXPECT_TRUE(fileHolds(workPath("plain.avlt"), truncated));
    EXPECT_FALSE(fs::exists(workPath("back")));
    EXPECT_TRUE(stagingLeftovers().empty());

    // Restores the complete copy. The unvault below must then succeed even when told to keep an
    // existing target, because the failed attempt left nothing at "back".
    ASSERT_TRUE(writeWholeFile(workPath("plain.avlt"), complete));
    EXPECT_EQ(FileTools::DecryptFile(
                  workPath("plain.avlt"), workPath("back"), nullptr, nullptr, false, FileTools::Existing::Keep),
        FileToolsCode::DoneKept);
    EXPECT_TRUE(fileHolds(workPath("back"), bytes));
}

TEST_F(FileToolsTest, ATruncatedContainerNeverReplacesAnExistingPlainFile)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), randomBytes(20000)));
    ASSERT_EQ(vault(workPath("plain"), workPath("plain.avlt")), FileToolsCode::DoneKept);
    fs::resize_file(workPath("plain.avlt"), 340 + 9000);
    ASSERT_TRUE(writeWholeFile(workPath("back"), "the old file"));

    // The truncated container has to fail without touching the file already at the target.
    EXPECT_EQ(unvault(workPath("plain.avlt"), workPath("back")), FileToolsCode::UnexpectedEnd);
    EXPECT_TRUE(fileHolds(workPath("back"), "the old file"));
    EXPECT_TRUE(stagingLeftovers().empty());
}

TEST_F(FileToolsTest, AContainerOfAnotherAccountIsNotUnvaulted)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "mine"));
    ASSERT_EQ(vault(workPath("plain"), workPath("plain.avlt")), FileToolsCode::DoneKept);
    // Creates a second account, so the container's file key belongs to an account that is no
    // longer the one signed in.
    createAccount("another password");

    EXPECT_EQ(unvault(workPath("plain.avlt"), workPath("back")), CryptFileCode::NoFileKeyAccess);
    EXPECT_FALSE(fs::exists(workPath("back")));
    // The 0 start and the check below show that CanDecryptFile writes its code on failure.
    std::uint32_t code = 0;
    EXPECT_FALSE(FileTools::CanDecryptFile(workPath("plain.avlt"), code));
    EXPECT_EQ(code, CryptFileCode::NoFileKeyAccess);
}

TEST_F(FileToolsTest, CanDecryptFileAndUnvaultedNameAnswerForTheSignedInAccount)
{
    ASSERT_TRUE(writeWholeFile(workPath("notes.md"), "# notes"));
    ASSERT_EQ(vault(workPath("notes.md"), workPath("notes.md.avlt")), FileToolsCode::DoneKept);

    // All bits set, so reading 0 afterwards proves CanDecryptFile cleared the code on success.
    std::uint32_t code = 0xFFFFFFFF;
    EXPECT_TRUE(FileTools::CanDecryptFile(workPath("notes.md.avlt"), code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(FileTools::CanDecryptFile(workPath("missing.avlt"), code));
    // UnvaultedName strips ".avlt" only for a container that exists; for a missing file it gives
    // an empty string.
    EXPECT_EQ(FileTools::UnvaultedName(workPath("notes.md.avlt")), workPath("notes.md"));
    EXPECT_EQ(FileTools::UnvaultedName(workPath("missing.avlt")), "");
}

// Cancelling stops after the first 512 KiB chunk; what was written so far
// must go, and a file that was there before must stay as it was.
TEST_F(FileToolsTest, CancellingAnUnvaultRemovesThePartialTarget)
{
    // 2 MiB is four 512 KiB chunks. Stopping after the first chunk gives 512 of 2048 KiB, which is
    // the 25 percent checked below.
    ASSERT_TRUE(writeWholeFile(workPath("plain"), randomBytes(2 * 1024 * 1024)));
    ASSERT_EQ(vault(workPath("plain"), workPath("plain.avlt")), FileToolsCode::DoneKept);

    // The flag is already set before the call, yet one chunk is still processed.
    FileTools::CancelFlag cancel{ 1 };
    FileTools::Progress progress{ 0 };
    EXPECT_EQ(unvault(workPath("plain.avlt"), workPath("back"), false, &progress, &cancel), 0x20050BBAu);
    EXPECT_EQ(progress.load(), 25);
    EXPECT_FALSE(fs::exists(workPath("back")));

    ASSERT_TRUE(writeWholeFile(workPath("back"), "the old file"));
    // The second run adds removeSource and an existing target; being cancelled, it must keep both
    // unchanged.
    EXPECT_EQ(unvault(workPath("plain.avlt"), workPath("back"), true, nullptr, &cancel), 0x20050BBAu);
    EXPECT_TRUE(fileHolds(workPath("back"), "the old file"));
    EXPECT_TRUE(fs::exists(workPath("plain.avlt"))) << "a cancelled unvault must not remove its source";
    EXPECT_TRUE(stagingLeftovers().empty());
}

TEST_F(FileToolsTest, CancellingAVaultKeepsTheOldContainerAndTheSource)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), randomBytes(2 * 1024 * 1024)));
    ASSERT_EQ(vault(workPath("plain"), workPath("plain.avlt")), FileToolsCode::DoneKept);
    const std::string oldContainer = readWholeFile(workPath("plain.avlt"));

    FileTools::CancelFlag cancel{ 1 };
    const std::uint32_t code = vault(workPath("plain"), workPath("plain.avlt"), true, nullptr, &cancel);
    // The cancelled vault is not reported as a failure, but its code must differ from the one the
    // shredding vault test expects on completion.
    EXPECT_FALSE(FileToolsCode::isFailure(code));
    EXPECT_NE(code, 0x20050BBAu);
    EXPECT_TRUE(fileHolds(workPath("plain.avlt"), oldContainer));
    EXPECT_TRUE(fs::exists(workPath("plain")));
    EXPECT_TRUE(stagingLeftovers().empty());
}

TEST_F(FileToolsTest, VaultingOverAContainerReplacesItAndKeepsItsPermissions)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "first"));
    ASSERT_EQ(vault(workPath("plain"), workPath("plain.avlt")), FileToolsCode::DoneKept);
    // Mode 0640 is set on the old container, so the next vault can be seen to keep it when it
    // replaces the file.
    fs::permissions(workPath("plain.avlt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "second version"));

    EXPECT_EQ(vault(workPath("plain"), workPath("plain.avlt")), FileToolsCode::DoneKept);
    EXPECT_EQ(fs::status(workPath("plain.avlt")).permissions(),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(unvault(workPath("plain.avlt"), workPath("back")), FileToolsCode::DoneKept);
    EXPECT_TRUE(fileHolds(workPath("back"), "second version"));
}

// A write that fails in the middle (here: the file-size limit, as a full disk
// would) must leave the file that was at the target byte for byte as it was.
TEST_F(FileToolsTest, AWriteFailureWhileVaultingLeavesTheOldContainerIntact)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), randomBytes(100000)));
    ASSERT_EQ(vault(workPath("plain"), workPath("plain.avlt")), FileToolsCode::DoneKept);
    const std::string oldContainer = readWholeFile(workPath("plain.avlt"));
    // 3 MiB of new content, so the new container must grow past the 1 MiB size limit set below.
    ASSERT_TRUE(writeWholeFile(workPath("plain"), randomBytes(3 * 1024 * 1024)));

    const std::uint32_t code =
        runWithFileSizeLimit(1024 * 1024, [&] { return vault(workPath("plain"), workPath("plain.avlt"), true); });
    // The code is streamed in hex so that a failing check shows which code came back.
    EXPECT_TRUE(FileToolsCode::isFailure(code)) << std::hex << code;
    EXPECT_TRUE(fileHolds(workPath("plain.avlt"), oldContainer));
    EXPECT_TRUE(fs::exists(workPath("plain"))) << "a failed vault must not remove its source";
    EXPECT_TRUE(stagingLeftovers().empty());
}

TEST_F(FileToolsTest, AWriteFailureWhileUnvaultingLeavesTheOldFileAndTheContainer)
{
    // The unvaulted output of 3 MiB crosses the 1 MiB limit, so the write fails mid-file.
    ASSERT_TRUE(writeWholeFile(workPath("plain"), randomBytes(3 * 1024 * 1024)));
    ASSERT_EQ(vault(workPath("plain"), workPath("plain.avlt")), FileToolsCode::DoneKept);
    ASSERT_TRUE(writeWholeFile(workPath("back"), "the old file"));

    const std::uint32_t code =
        runWithFileSizeLimit(1024 * 1024, [&] { return unvault(workPath("plain.avlt"), workPath("back"), true); });
    // Unlike the vault case, the exact code here is WriteFailed.
    EXPECT_EQ(code, FileToolsCode::WriteFailed);
    EXPECT_TRUE(fileHolds(workPath("back"), "the old file"));
    EXPECT_TRUE(fs::exists(workPath("plain.avlt")));
    EXPECT_TRUE(stagingLeftovers().empty());
}

// A link at the target is replaced by the new container; the file it pointed
// to is never written through it.
TEST_F(FileToolsTest, VaultingOverASymbolicLinkReplacesTheLinkNotItsTarget)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "v1"));
    fs::create_directories(workPath("store"));
    ASSERT_EQ(vault(workPath("plain"), workPath("store/real.avlt")), FileToolsCode::DoneKept);
    const std::string stored = readWholeFile(workPath("store/real.avlt"));
    // link.avlt points at store/real.avlt, whose bytes were saved above for comparison.
    fs::create_symlink(workPath("store/real.avlt"), workPath("link.avlt"));
    ASSERT_TRUE(writeWholeFile(workPath("plain"), "v2"));

    EXPECT_EQ(vault(workPath("plain"), workPath("link.avlt")), FileToolsCode::DoneKept);
    // The vault replaced the link itself with a regular file instead of writing through it.
    EXPECT_FALSE(fs::is_symlink(workPath("link.avlt")));
    EXPECT_TRUE(fileHolds(workPath("store/real.avlt"), stored));
    // The new container now at link.avlt holds "v2", while the file the link pointed to still
    // holds the "v1" container.
    EXPECT_EQ(unvault(workPath("link.avlt"), workPath("back")), FileToolsCode::DoneKept);
    EXPECT_TRUE(fileHolds(workPath("back"), "v2"));
}
