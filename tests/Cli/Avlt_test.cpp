// The avlt program end to end, run as a child process with HOME in a
// temporary folder: account creation, round trips through vault and unvault,
// what info and shares show, the failure line and exit statuses, refusing to
// overwrite, choosing the account and finding the password.

#include "AvTempHome.h"
#include "AvltRunner.h"

#include "keyring/AccountLock.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Deterministic bytes: the generator is seeded from the size, so a given size gives the same bytes
// on every run. Each byte is the low 8 bits of one 64-bit draw.
std::string randomBytes(std::size_t size)
{
    std::mt19937_64 generator(size * 7 + 1);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

std::uint64_t containerSize(std::uint64_t plainSize)
{
    // The expected container size is 340 bytes beyond the data, with the data padded up to a
    // multiple of 16. For 1 byte that is 340 + 1 + 15 = 356; for 0 bytes the outer % 16 turns 16
    // into 0, giving 340.
    return 340 + plainSize + (16 - plainSize % 16) % 16;
}

int lineCount(const std::string& text)
{
    // Counts line feeds, so a message without a final line feed counts as zero lines.
    return int(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

class AvltTest : public AvTempHome
{
protected:
    // Each test starts with the temporary home, a work folder that is the program's start folder,
    // the password in AVLT_PASSWORD, and one local account whose number is kept in user.
    void SetUp() override
    {
        AvTempHome::SetUp();
        work = home() + "/work";
        fs::create_directories(work);
        avlt = std::make_unique<AvltRunner>(home(), work);
        avlt->setEnv("AVLT_PASSWORD", kPassword);
        user = createAccount();
    }

    std::string createAccount()
    {
        // The program must print a six-digit account number not starting with 0, then a line feed.
        // The first six characters are returned.
        const AvltResult created = avlt->run({ "account", "create-local" });
        EXPECT_EQ(created.status, 0) << created.err;
        EXPECT_TRUE(std::regex_match(created.out, std::regex("[1-9][0-9]{5}\n"))) << created.out;
        return created.out.substr(0, 6);
    }

    std::string path(const std::string& name) const { return work + "/" + name; }

    // Exactly one line on standard error, naming the operation and the file.
    static ::testing::AssertionResult isFailureLine(
        const AvltResult& result, const std::string& operation, const std::string& file)
    {
        // A failure line needs a nonzero status, exactly one line on standard error and the prefix
        // below. file is the full path from path(), so relative arguments must be reported
        // resolved against the start folder.
        if (result.status == 0)
            return ::testing::AssertionFailure() << "exit status 0";
        if (lineCount(result.err) != 1)
            return ::testing::AssertionFailure() << "not one line: " << result.err;
        const std::string start = "avlt: " + operation + " failed for " + file + ": ";
        if (result.err.rfind(start, 0) != 0)
            return ::testing::AssertionFailure() << "line does not start with \"" << start << "\": " << result.err;
        return ::testing::AssertionSuccess();
    }

    // Set as AVLT_PASSWORD by SetUp and written to the password file in one test.
    static constexpr const char* kPassword = "a long enough password";
    std::string work;
    std::string user;
    std::unique_ptr<AvltRunner> avlt;
};

TEST_F(AvltTest, CreatingALocalAccountMakesItsKeyRingFile)
{
    // The key ring is named after the account number, in the Keys folder.
    EXPECT_TRUE(fs::exists(home() + "/Documents/Ardentvault/Keys/" + user + ".avltkey"));
}

// Relative paths must be taken from the start folder although the library
// moves the working directory into the data folder.
TEST_F(AvltTest, RoundTripGivesTheSameBytesAndTheFormatsSizes)
{
    // The sizes are 0, 1 and 5 MiB. The last is a multiple of 16, so its container is exactly 340
    // bytes larger.
    const std::vector<std::pair<std::string, std::string>> files = { { "empty", "" }, { "one", "x" },
        { "five-mib", randomBytes(5 * 1024 * 1024) } };
    for (const auto& [name, bytes] : files)
        ASSERT_TRUE(writeWholeFile(path(name), bytes));

    AvltResult vaulted = avlt->run({ "vault", "empty", "one", "five-mib" });
    ASSERT_EQ(vaulted.status, 0) << vaulted.err;
    EXPECT_EQ(vaulted.err, "");
    EXPECT_EQ(fs::file_size(path("empty.avlt")), 340u);
    EXPECT_EQ(fs::file_size(path("one.avlt")), 356u);
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(fs::file_size(path(name + ".avlt")), containerSize(bytes.size())) << name;

    // --to puts the unvaulted files in back, resolved against the start folder.
    AvltResult unvaulted = avlt->run({ "unvault", "--to", "back", "empty.avlt", "one.avlt", "five-mib.avlt" });
    ASSERT_EQ(unvaulted.status, 0) << unvaulted.err;
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(readWholeFile(path("back/" + name)) == bytes) << name << " came back different";
}

TEST_F(AvltTest, FoldersAreWalkedAndRemoveSourceLeavesOnlyTheOtherForm)
{
    fs::create_directories(path("docs/sub"));
    ASSERT_TRUE(writeWholeFile(path("docs/a.txt"), "alpha"));
    ASSERT_TRUE(writeWholeFile(path("docs/sub/b.txt"), "beta"));

    // The folder is walked recursively, so the nested file is vaulted too, and --remove-source
    // deletes each plain file.
    AvltResult vaulted = avlt->run({ "vault", "--remove-source", "docs" });
    ASSERT_EQ(vaulted.status, 0) << vaulted.err;
    EXPECT_FALSE(fs::exists(path("docs/a.txt")));
    EXPECT_TRUE(fs::exists(path("docs/sub/b.txt.avlt")));

    // Vaulting again finds only containers, which are skipped.
    AvltResult again = avlt->run({ "vault", "docs" });
    // Skipped containers are not failures, so the status stays 0.
    EXPECT_EQ(again.status, 0) << again.err;

    // Unvaulting with --remove-source restores the plain files and deletes their containers.
    AvltResult unvaulted = avlt->run({ "unvault", "--remove-source", "docs" });
    ASSERT_EQ(unvaulted.status, 0) << unvaulted.err;
    EXPECT_EQ(readWholeFile(path("docs/a.txt")), "alpha");
    EXPECT_EQ(readWholeFile(path("docs/sub/b.txt")), "beta");
    EXPECT_FALSE(fs::exists(path("docs/sub/b.txt.avlt")));
}

TEST_F(AvltTest, AnExistingTargetIsRefusedUnlessOverwriteIsGiven)
{
    ASSERT_TRUE(writeWholeFile(path("f"), "first"));
    ASSERT_EQ(avlt->run({ "vault", "f" }).status, 0);
    // The first container is kept so the refused run can be shown to leave it byte for byte.
    const std::string firstContainer = readWholeFile(path("f.avlt"));
    ASSERT_TRUE(writeWholeFile(path("f"), "second"));

    AvltResult refused = avlt->run({ "vault", "f" });
    EXPECT_TRUE(isFailureLine(refused, "vault", path("f")));
    EXPECT_NE(refused.err.find("--overwrite"), std::string::npos);
    EXPECT_EQ(readWholeFile(path("f.avlt")), firstContainer);

    AvltResult replaced = avlt->run({ "vault", "--overwrite", "f" });
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // The replacement differs from the first container, since its plain text differs.
    EXPECT_NE(readWholeFile(path("f.avlt")), firstContainer);

    // Unvaulting onto the existing plain file f is refused the same way, which keeps its newer
    // content.
    AvltResult unvaultRefused = avlt->run({ "unvault", "f.avlt" });
    EXPECT_TRUE(isFailureLine(unvaultRefused, "unvault", path("f.avlt")));
    EXPECT_EQ(readWholeFile(path("f")), "second");
}

TEST_F(AvltTest, ALibraryFailureIsOneLineWithTheHexCode)
{
    ASSERT_TRUE(writeWholeFile(path("bogus.avlt"), "hello, not a container"));
    // Plain text under a container name gives status 1, the library's code in hex at the end of
    // the one line, and no output file.
    AvltResult result = avlt->run({ "unvault", "bogus.avlt" });
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(isFailureLine(result, "unvault", path("bogus.avlt")));
    EXPECT_TRUE(std::regex_search(result.err, std::regex(R"(\(0xA0010008\)\n$)"))) << result.err;
    EXPECT_FALSE(fs::exists(path("bogus")));
}

TEST_F(AvltTest, OneFailingFileDoesNotStopTheOthers)
{
    ASSERT_TRUE(writeWholeFile(path("good"), "good"));
    // The missing file fails first, yet good is still vaulted.
    AvltResult result = avlt->run({ "vault", "missing", "good" });
    EXPECT_TRUE(isFailureLine(result, "vault", path("missing")));
    EXPECT_TRUE(fs::exists(path("good.avlt")));
}

TEST_F(AvltTest, InfoAndSharesNeedNoPassword)
{
    ASSERT_TRUE(writeWholeFile(path("one"), "x"));
    ASSERT_EQ(avlt->run({ "vault", "one" }).status, 0);
    // Removing the password shows that info and shares need only the container itself.
    avlt->unsetEnv("AVLT_PASSWORD");

    AvltResult info = avlt->run({ "info", "one.avlt" });
    ASSERT_EQ(info.status, 0) << info.err;
    // For one byte of data, a pad count of 15 makes up the 16-byte multiple that containerSize
    // assumes.
    for (const char* part : { "format version: 2\n", "data size:      1 bytes\n", "segment size:   4096 bytes\n",
             "pad count:      15\n", "file key id:    " })
        EXPECT_NE(info.out.find(part), std::string::npos) << part << " missing in\n" << info.out;
    // The owner's slot is listed first, with its account number and key id.
    EXPECT_TRUE(std::regex_search(info.out, std::regex("1\\. " + user + "  key id [0-9]+  \\[owner slot\\]")))
        << info.out;

    AvltResult shares = avlt->run({ "shares", "one.avlt" });
    ASSERT_EQ(shares.status, 0) << shares.err;
    // shares prints one account per line, and a new container lists only its owner.
    EXPECT_EQ(shares.out, user + "\n");

    // The plain file is not a container, so info gives the failure line.
    AvltResult broken = avlt->run({ "info", "one" });
    EXPECT_TRUE(isFailureLine(broken, "info", path("one")));
}

TEST_F(AvltTest, SettingSharesToAnUnknownUserFailsAndChangesNothing)
{
    ASSERT_TRUE(writeWholeFile(path("one"), "x"));
    ASSERT_EQ(avlt->run({ "vault", "one" }).status, 0);
    const std::string before = readWholeFile(path("one.avlt"));

    AvltResult result = avlt->run({ "shares", "one.avlt", "--set", user + ",stranger@example.org" });
    EXPECT_TRUE(isFailureLine(result, "shares --set", path("one.avlt")));
    // The runner's key server refuses connections: the line names the user
    // and the server, and why it could not be used.
    EXPECT_NE(result.err.find("(0xA0050BC7)"), std::string::npos) << result.err;
    EXPECT_NE(
        result.err.find("the key server could not be reached to look up stranger@example.org ("), std::string::npos)
        << result.err;
    // The failed --set left the container unchanged.
    EXPECT_EQ(readWholeFile(path("one.avlt")), before);

    // With --offline no server is asked, so the message instead says that no cached public key is
    // on this computer.
    AvltResult offline = avlt->run({ "--offline", "shares", "one.avlt", "--set", user + ",stranger@example.org" });
    EXPECT_NE(offline.err.find("offline, and this computer has no cached public key for stranger@example.org"),
        std::string::npos)
        << offline.err;

    // Setting the list to the owner alone succeeds, since no key has to be looked up.
    AvltResult same = avlt->run({ "shares", "one.avlt", "--set", user });
    EXPECT_EQ(same.status, 0) << same.err;
}

TEST_F(AvltTest, AnotherAccountsKeyIsNotFoundWithoutAKeyServerSoItCannotUnvault)
{
    ASSERT_TRUE(writeWholeFile(path("doc"), "for both of us"));
    // A second account now exists, so AVLT_USER must pick the first one for vaulting.
    const std::string other = createAccount();
    avlt->setEnv("AVLT_USER", user);
    ASSERT_EQ(avlt->run({ "vault", "doc" }).status, 0);

    // The other account's key is in this computer's key-ring files, not in the
    // signed-in ring: without a key server it cannot be found.
    AvltResult result = avlt->run({ "shares", "doc.avlt", "--set", user + "," + other });
    // Adding the other account fails, since its key cannot be looked up.
    EXPECT_NE(result.status, 0);
    // --user selects the other account, which holds no slot, so unvault fails with a library code.
    AvltResult asOther = avlt->run({ "--user", other, "unvault", "--to", "other", "doc.avlt" });
    EXPECT_TRUE(isFailureLine(asOther, "unvault", path("doc.avlt")));
    EXPECT_NE(asOther.err.find("(0xA0010005)"), std::string::npos) << asOther.err;
}

TEST_F(AvltTest, TheAccountComesFromUserOptionEnvironmentOrTheOnlyKeyRing)
{
    ASSERT_TRUE(writeWholeFile(path("f"), "data"));
    const std::string other = createAccount();

    // With two accounts and no choice made, vaulting exits with 1 and one line that names the
    // other account among several.
    AvltResult ambiguous = avlt->run({ "vault", "f" });
    EXPECT_EQ(ambiguous.status, 1);
    EXPECT_EQ(lineCount(ambiguous.err), 1);
    EXPECT_NE(ambiguous.err.find("several accounts"), std::string::npos) << ambiguous.err;
    EXPECT_NE(ambiguous.err.find(other), std::string::npos) << ambiguous.err;

    // AVLT_USER picks the account, and shares then shows it as the owner.
    avlt->setEnv("AVLT_USER", other);
    ASSERT_EQ(avlt->run({ "vault", "f" }).status, 0);
    AvltResult shares = avlt->run({ "shares", "f.avlt" });
    EXPECT_EQ(shares.out, other + "\n");

    // --user wins over the environment.
    AvltResult chosen = avlt->run({ "--user", user, "vault", "--overwrite", "f" });
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    // The overwritten container now belongs to the account given by --user.
    EXPECT_EQ(avlt->run({ "shares", "f.avlt" }).out, user + "\n");
}

TEST_F(AvltTest, ThePasswordComesFromAFileRelativeToTheStartFolder)
{
    ASSERT_TRUE(writeWholeFile(path("f"), "data"));
    ASSERT_TRUE(writeWholeFile(path("pw.txt"), std::string(kPassword) + "\n"));
    // The environment holds a wrong password while the file holds the right one. pw.txt is found
    // in the start folder even though the library changes the working directory.
    avlt->setEnv("AVLT_PASSWORD", "wrong");

    AvltResult result = avlt->run({ "--password-file", "pw.txt", "vault", "f" });
    EXPECT_EQ(result.status, 0) << result.err;

    // Without the file, the wrong environment password is used, and unvault is denied in one line.
    AvltResult wrong = avlt->run({ "unvault", "--to", "out", "f.avlt" });
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(lineCount(wrong.err), 1);
    EXPECT_NE(wrong.err.find("Denied"), std::string::npos) << wrong.err;

    avlt->unsetEnv("AVLT_PASSWORD");
    // With no password source at all, the message names --password-file.
    AvltResult none = avlt->run({ "unvault", "--to", "out", "f.avlt" });
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("--password-file"), std::string::npos) << none.err;
}

TEST_F(AvltTest, WithoutAnyAccountVaultingSaysHowToMakeOne)
{
    // Removing Documents removes every key ring, so vaulting fails with one line pointing to
    // account create-local and writes no container.
    fs::remove_all(home() + "/Documents");
    ASSERT_TRUE(writeWholeFile(path("f"), "data"));
    AvltResult result = avlt->run({ "vault", "f" });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(lineCount(result.err), 1);
    EXPECT_NE(result.err.find("account create-local"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path("f.avlt")));
}

TEST_F(AvltTest, ShredRemovesFilesAndRefusesLinks)
{
    ASSERT_TRUE(writeWholeFile(path("secret"), randomBytes(10000)));
    ASSERT_TRUE(writeWholeFile(path("kept"), "kept"));
    // The link points to kept, which must survive the refused shred.
    fs::create_symlink(path("kept"), path("link"));

    AvltResult shred = avlt->run({ "shred", "--passes", "3", "secret" });
    EXPECT_EQ(shred.status, 0) << shred.err;
    EXPECT_FALSE(fs::exists(path("secret")));

    // A symbolic link is refused with the failure line, and its target is left intact.
    AvltResult link = avlt->run({ "shred", "link" });
    EXPECT_TRUE(isFailureLine(link, "shred", path("link")));
    EXPECT_EQ(readWholeFile(path("kept")), "kept");
}

TEST_F(AvltTest, UsageErrorsExitWithTwoAndHelpWithZero)
{
    // Each list, the empty one included, is a usage error: status 2 and a hint naming avlt --help
    // on standard error.
    for (const std::vector<std::string>& args :
        { std::vector<std::string>{ "frobnicate" }, { "vault" }, { "info", "--to", "x", "f" },
            { "vault", "--keep-shares", "f" }, { "unvault", "--overwrite", "--keep-shares", "f.avlt" }, {} }) {
        AvltResult result = avlt->run(args);
        // args[0] is read only when the list is not empty.
        EXPECT_EQ(result.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(result.err.find("avlt --help"), std::string::npos) << result.err;
    }
    AvltResult help = avlt->run({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: avlt"), std::string::npos);
    // Help for a single command lists that command's own options and exits with 0.
    AvltResult vaultHelp = avlt->run({ "vault", "--help" });
    EXPECT_EQ(vaultHelp.status, 0);
    EXPECT_NE(vaultHelp.out.find("--remove-source"), std::string::npos);
    EXPECT_NE(vaultHelp.out.find("--keep-shares"), std::string::npos);
}

// Account operations run one at a time: while another one holds the account
// lock, a password change fails clearly and changes nothing.
TEST_F(AvltTest, APasswordChangeWaitsForNoOtherAccountOperationButFailsClearly)
{
    avlt->setEnv("AVLT_NEW_PASSWORD", "the next long password");
    const std::string keyRing = home() + "/Documents/Ardentvault/Keys/" + user + ".avltkey";
    // The key-ring bytes are saved first, to prove the refused change wrote nothing.
    const std::string before = readWholeFile(keyRing);
    {
        // The test takes the account lock itself without waiting, and holds it only inside this
        // block.
        const AccountLock other(home() + "/Documents/Ardentvault/", AccountLock::Wait::No);
        ASSERT_TRUE(other.held());
        // The command fails with status 1 while the lock is held instead of waiting for it.
        const AvltResult refused = avlt->run({ "account", "change-password" });
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(
            refused.err.find("changing an account on this computer right now; nothing was changed"), std::string::npos)
            << refused.err;
        EXPECT_EQ(readWholeFile(keyRing), before);
    }
    // Once the block is left the lock is released, and the same change succeeds.
    const AvltResult changed = avlt->run({ "account", "change-password" });
    EXPECT_EQ(changed.status, 0) << changed.err;
}
