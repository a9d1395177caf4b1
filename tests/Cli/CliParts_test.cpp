// The pieces of avlt that need no account: the command line parser, path
// resolution against the start folder, the folder walk with its target names,
// the failure line, the progress bar line and the password file.

#include "AvTempHome.h"

#include "CancelSignal.h"

#include "CliArgumentParser.h"
#include "CliCommandTable.h"
#include "CliHelp.h"
#include "CliReporter.h"
#include "FileWalker.h"
#include "PasswordSource.h"
#include "PathResolver.h"
#include "ProgressBar.h"
#include "TargetDiagnosis.h"
#include "TerminalText.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Splits a command line on whitespace with stream extraction, so an argument that holds a space
// cannot be written this way; tests that need one pass a vector literal instead. An empty line
// gives an empty vector, which the "no command" case relies on.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

} // namespace

// Global options are accepted both before the command and mixed in after it. Both "--option value"
// and "--option=value" are read. Plain words land in paths in their order, even when options sit
// between them.
TEST(CliArgumentParser, ReadsGlobalOptionsBeforeAndAfterTheCommand)
{
    std::string error;
    auto options = CliArgumentParser::parse(
        words("--user 123456 vault --to out --remove-source --password-file=pw a b --overwrite --offline"), error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->command, "vault");
    EXPECT_EQ(options->user, "123456");
    EXPECT_EQ(options->passwordFile, "pw");
    EXPECT_EQ(options->toFolder, "out");
    EXPECT_TRUE(options->removeSource);
    EXPECT_TRUE(options->overwrite);
    EXPECT_TRUE(options->offline);
    EXPECT_EQ(options->paths, (std::vector<std::string>{ "a", "b" }));
}

TEST(CliArgumentParser, ReadsEachCommandsOwnArguments)
{
    std::string error;
    auto shares = CliArgumentParser::parse({ "shares", "f.avlt", "--set", "123456, Alice@Example.ORG,, ,bob" }, error);
    ASSERT_TRUE(shares) << error;
    ASSERT_TRUE(shares->setUsers);
    EXPECT_EQ(*shares->setUsers, (std::vector<std::string>{ "123456", "alice@example.org", "bob" }));

    auto shred = CliArgumentParser::parse(words("shred --passes 7 x"), error);
    ASSERT_TRUE(shred) << error;
    EXPECT_EQ(shred->passes, 7);

    auto account = CliArgumentParser::parse(words("account create-local"), error);
    ASSERT_TRUE(account) << error;
    EXPECT_EQ(account->subcommand, "create-local");

    // "--" lets a file be named like an option.
    auto dashed = CliArgumentParser::parse({ "shred", "--", "--passes" }, error);
    ASSERT_TRUE(dashed) << error;
    EXPECT_EQ(dashed->paths, std::vector<std::string>{ "--passes" });
}

TEST(CliArgumentParser, ReadsTheAccountSubcommandsAndTheirOptions)
{
    std::string error;
    // --first takes the spaced form and --last the "=" form, so both spellings are covered for
    // account options.
    auto reg = CliArgumentParser::parse(
        words("account register --email ann@example.org --first Ann --last=Lee --no-recovery"), error);
    ASSERT_TRUE(reg) << error;
    EXPECT_EQ(reg->subcommand, "register");
    EXPECT_EQ(reg->email, "ann@example.org");
    EXPECT_EQ(reg->firstName, "Ann");
    EXPECT_EQ(reg->lastName, "Lee");
    EXPECT_TRUE(reg->noRecovery);

    auto verify = CliArgumentParser::parse(
        words("--user x account verify --email a@b.c --code 123456 --new-password-file new.txt"), error);
    ASSERT_TRUE(verify) << error;
    EXPECT_EQ(verify->code, "123456");
    EXPECT_EQ(verify->newPasswordFile, "new.txt");
    // noRecovery stays false when the flag is absent.
    EXPECT_FALSE(verify->noRecovery);

    // Each line only has to parse; its fields are not checked here.
    for (const char* line : { "account signin", "account whoami", "--offline account signin",
             "account change-password --no-recovery", "account recover --email a@b.c",
             "account recover --email a@b.c --code 1", "account reset --email a@b.c --no-recovery" }) {
        auto options = CliArgumentParser::parse(words(line), error);
        EXPECT_TRUE(options) << line << ": " << error;
    }
}

// A help flag is enough on its own: "vault --help" parses even though vault otherwise needs at
// least one path.
TEST(CliArgumentParser, HelpNeedsNothingElse)
{
    std::string error;
    for (const char* line : { "--help", "-h", "vault --help", "shares -h" }) {
        auto options = CliArgumentParser::parse(words(line), error);
        ASSERT_TRUE(options) << line << ": " << error;
        EXPECT_TRUE(options->help) << line;
    }
}

// Pairs a refused command line with a phrase its error must contain. Only that substring is
// checked, so the rest of the message can change.
struct BadLine
{
    const char* line;
    const char* errorPart;
};

class CliArgumentParserRefuses : public ::testing::TestWithParam<BadLine>
{
};

// parse returns something false and leaves its reason in error. The reason is matched by
// substring.
TEST_P(CliArgumentParserRefuses, WithAReason)
{
    std::string error;
    EXPECT_FALSE(CliArgumentParser::parse(words(GetParam().line), error));
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << "error was: " << error;
}

// The cases include "--to=" with an empty value, which counts as missing. A negative --passes is
// refused, and an option with no command before it gives "needs a command".
INSTANTIATE_TEST_SUITE_P(Lines, CliArgumentParserRefuses,
    ::testing::Values(BadLine{ "", "no command" }, BadLine{ "frobnicate x", "unknown command" },
        BadLine{ "vault", "at least one path" }, BadLine{ "vault --bogus x", "unknown option" },
        BadLine{ "info --to out f.avlt", "has no option --to" }, BadLine{ "shred --passes many x", "--passes" },
        BadLine{ "shred --passes -1 x", "--passes" }, BadLine{ "vault --to", "needs a value" },
        BadLine{ "vault --to= x", "needs a value" }, BadLine{ "vault --overwrite=yes x", "takes no value" },
        BadLine{ "shares a.avlt b.avlt", "exactly one file" }, BadLine{ "shares a.avlt --set ,", "--set" },
        BadLine{ "account", "create-local" }, BadLine{ "account delete", "unknown account" },
        BadLine{ "account register --first A --last B", "needs --email" },
        BadLine{ "account register --email a@b.c --last B", "--first NAME and --last NAME" },
        BadLine{ "account verify --email a@b.c", "needs --code" }, BadLine{ "account recover", "needs --email" },
        BadLine{ "account reset --code 1", "needs --email" },
        BadLine{ "account signin --email a@b.c", "account signin has no option --email" },
        BadLine{ "account recover --email a@b.c --no-recovery", "account recover has no option --no-recovery" },
        BadLine{ "account create-local --code 1", "has no option --code" },
        BadLine{ "account whoami extra", "takes no further arguments" },
        BadLine{ "vault --email a@b.c x", "has no option --email" }, BadLine{ "--to out", "needs a command" }));

// The table drives parsing, dispatch and help: every command can be run,
// every option it accepts is documented on its page and parses, and the
// overview lists every command.
TEST(CliCommandTable, EveryCommandRunsAndEveryOptionIsDocumentedAndParses)
{
    // Asking for the empty name gives the overview. A command page equal to it is treated as a
    // missing page.
    const std::string overview = CliHelp::text("");
    for (const auto& command : CliCommandTable::commands()) {
        const std::string name(command.name);
        const std::string page = CliHelp::text(name);
        EXPECT_NE(page, overview) << name << " has no help page";
        // The first line of a page is its usage line. It must contain the command name with a
        // space on each side.
        const std::string usage = page.substr(0, page.find('\n'));
        EXPECT_NE(usage.find(" " + name + " "), std::string::npos) << name << ": " << usage;
        // Subcommands are the units that run and own options when a command has them; otherwise
        // the command itself is. Run and options are checked at that level.
        std::vector<const CliCommandTable::Command*> leaves;
        for (const auto& sub : command.subcommands)
            leaves.push_back(&sub);
        if (leaves.empty())
            leaves.push_back(&command);
        for (const auto* leaf : leaves) {
            // For example "account create-local" for a subcommand, or just "vault" for a plain
            // command.
            const std::string line = leaf == &command ? name : name + " " + std::string(leaf->name);
            EXPECT_NE(overview.find("\n  " + line), std::string::npos) << line << " missing from the overview";
            EXPECT_TRUE(leaf->run) << line << " cannot be run";
            for (const auto option : leaf->options) {
                const auto* known = CliCommandTable::findOption(option);
                ASSERT_TRUE(known) << line << " lists an unknown option " << option;
                EXPECT_NE(page.find(std::string(option)), std::string::npos)
                    << option << " not on the page of " << name;
                // Builds the shortest line that names the option, giving "1" as the value when the
                // option takes one. Other errors, such as a missing path, are expected here and
                // ignored; only a "has no option" refusal fails.
                std::vector<std::string> words = { name };
                if (leaf != &command)
                    words.emplace_back(leaf->name);
                words.emplace_back(option);
                if (known->value != CliCommandTable::ValueKind::None)
                    words.emplace_back("1");
                std::string error;
                CliArgumentParser::parse(words, error);
                EXPECT_EQ(error.find("has no option"), std::string::npos) << line << ": " << error;
            }
        }
    }
    // Global options belong to no single command page, so they must appear in the overview.
    for (const auto& option : CliCommandTable::options()) {
        if (option.global) {
            EXPECT_NE(overview.find(std::string(option.name)), std::string::npos) << option.name;
        }
    }
}

class PathResolverTest : public AvTempHome
{
};

TEST_F(PathResolverTest, JoinsRelativePathsToTheStartFolder)
{
    // The start folder is given explicitly. An absolute path passes through unchanged and an empty
    // one stays empty. A trailing slash is dropped, so "folder/" compares equal to ".../folder" as
    // fs::path values.
    const PathResolver resolver("/start/here");
    EXPECT_EQ(resolver.resolve("/abs/file"), "/abs/file");
    EXPECT_EQ(resolver.resolve(""), "");
    EXPECT_EQ(fs::path(resolver.resolve("file.txt")), fs::path("/start/here/file.txt"));
    EXPECT_EQ(fs::path(resolver.resolve("folder/")), fs::path("/start/here/folder"));
}

TEST_F(PathResolverTest, KeepsTheStartFolderAfterTheWorkingDirectoryChanges)
{
    // The default constructor captures the working directory at that moment. Later changes of the
    // directory do not move it.
    const std::string start = home() + "/start";
    fs::create_directories(start);
    fs::current_path(start);
    const PathResolver resolver;
    fs::current_path(home());
    // The expectation is built from canonical(start), so the resolver yields the real path of the
    // captured folder.
    EXPECT_EQ(resolver.resolve("file.txt"), fs::canonical(start).string() + "/file.txt");
}

// "link/.." is the link target's parent for the kernel, not the link's folder.
TEST_F(PathResolverTest, ResolvesDotDotThroughSymbolicLinksAsTheKernelDoes)
{
    // Builds b/link pointing at a/deep/target. "link/../x" must then end up in a/deep, not in b.
    fs::create_directories(home() + "/a/deep/target");
    fs::create_directories(home() + "/b");
    fs::create_directory_symlink(home() + "/a/deep/target", home() + "/b/link");
    const PathResolver resolver(home() + "/b");
    EXPECT_EQ(resolver.resolve("link/../x"), fs::canonical(home() + "/a/deep").string() + "/x");
}

// The beginning of every container: the info packet's tag, length and banner.
const std::string kContainerStart = std::string("\x20\x25") + "File encrypted with ardentvault.org";

// Builds docs with plain files, container-named files and a symbolic link to a.txt. A file whose
// name counts as a container's gets the container start so that the content check accepts it; the
// rest hold "x".
class FileWalkerTest : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        root = home() + "/docs";
        // b.AVLT has an upper-case extension. It still counts as a container name, as its later
        // use as an unvault source shows.
        for (const char* file : { "a.txt", "b.AVLT", "sub/c.txt", "sub/c.txt.avlt", "sub/deeper/d.bin" }) {
            fs::create_directories(fs::path(root + "/" + file).parent_path());
            writeWholeFile(root + "/" + file, FileWalker::hasContainerName(file) ? kContainerStart : "x");
        }
        fs::create_symlink(root + "/a.txt", root + "/link-to-a");
    }
    std::string root;
};

TEST_F(FileWalkerTest, VaultingWalksFoldersAndSkipsContainers)
{
    // An empty target folder puts each target beside its source with ".avlt" appended. The
    // expected list shows several things: containers (b.AVLT, sub/c.txt.avlt) and the link are
    // left out, and jobs come in path order. sub/c.txt is listed even though its target name
    // already exists.
    const auto result = FileWalker::collect({ root }, FileWalker::Direction::Vault, "");
    std::vector<std::pair<std::string, std::string>> jobs;
    for (const auto& job : result.jobs)
        jobs.emplace_back(job.source.substr(root.size()), job.target.substr(root.size()));
    EXPECT_EQ(jobs,
        (std::vector<std::pair<std::string, std::string>>{
            { "/a.txt", "/a.txt.avlt" },
            { "/sub/c.txt", "/sub/c.txt.avlt" },
            { "/sub/deeper/d.bin", "/sub/deeper/d.bin.avlt" },
        }));
    EXPECT_TRUE(result.missing.empty());
}

TEST_F(FileWalkerTest, UnvaultingTakesOnlyContainersAndATargetFolderKeepsTheStructure)
{
    // With a target folder the walked folder's own name "docs" is kept under /out. The extension
    // is removed whatever its case, so b.AVLT becomes b.
    const auto result = FileWalker::collect({ root }, FileWalker::Direction::Unvault, "/out");
    ASSERT_EQ(result.jobs.size(), 2u);
    EXPECT_EQ(result.jobs[0].source, root + "/b.AVLT");
    EXPECT_EQ(result.jobs[0].target, "/out/docs/b");
    EXPECT_EQ(result.jobs[1].target, "/out/docs/sub/c.txt");
}

TEST_F(FileWalkerTest, AFolderKeepsItsOwnNameHoweverItIsWritten)
{
    // The working directory is changed so that the relative spellings resolve. Every spelling must
    // keep the name "sub", never "." or "..".
    fs::current_path(root + "/sub");
    for (const std::string& spelling : { root + "/sub", root + "/sub/", root + "/sub/.", std::string("."),
             std::string("./"), std::string("deeper/..") }) {
        SCOPED_TRACE(spelling);
        const auto result = FileWalker::collect({ spelling }, FileWalker::Direction::Vault, "/out");
        ASSERT_EQ(result.jobs.size(), 2u);
        EXPECT_EQ(result.jobs[0].target, "/out/sub/c.txt.avlt");
        EXPECT_EQ(result.jobs[1].target, "/out/sub/deeper/d.bin.avlt");
    }
    // From deeper, ".." must also be named sub.
    fs::current_path(root + "/sub/deeper");
    const auto parent = FileWalker::collect({ ".." }, FileWalker::Direction::Vault, "/out");
    ASSERT_EQ(parent.jobs.size(), 2u);
    EXPECT_EQ(parent.jobs[0].target, "/out/sub/c.txt.avlt");
}

TEST_F(FileWalkerTest, NamedFilesGoStraightIntoTheTargetFolderAndMisfitsAreReported)
{
    // Named files are placed directly in /out without their folders. A container named for
    // vaulting lands in skipped, and a path that does not exist lands in missing.
    const auto result = FileWalker::collect(
        { root + "/sub/c.txt", root + "/b.AVLT", root + "/missing" }, FileWalker::Direction::Vault, "/out");
    ASSERT_EQ(result.jobs.size(), 1u);
    EXPECT_EQ(result.jobs[0].target, "/out/c.txt.avlt");
    EXPECT_EQ(result.skipped, std::vector<std::string>{ root + "/b.AVLT" });
    EXPECT_EQ(result.missing, std::vector<std::string>{ root + "/missing" });
}

// Vaulting a folder that holds the data folder (or the cache folder) would
// lock every key-ring file inside a container only it could open.
TEST_F(FileWalkerTest, TheProgramsOwnFoldersAreNeverWalkedAndSaidOnce)
{
    // The data folder lies inside the walked tree. The cache lies outside it and is reached
    // through a link and by naming it or a file within it.
    const std::string data = root + "/sub/Ardentvault";
    const std::string cache = home() + "/elsewhere/cache";
    for (const std::string& file :
        { data + "/Keys/123456.avltkey", data + "/Publickeys.pref", cache + "/copy.txt", cache + "/copy.txt.avlt" }) {
        fs::create_directories(fs::path(file).parent_path());
        writeWholeFile(file, FileWalker::hasContainerName(file) ? kContainerStart : "x");
    }
    fs::create_directory_symlink(cache, root + "/cache-link"); // links are never followed anyway
    const std::vector<std::string> protectedFolders{ data, cache };
    // The check runs in both directions. Five inputs reach the two protected folders, one of them
    // from inside (data/Keys), yet each folder is reported exactly once, data before cache.
    for (const auto direction : { FileWalker::Direction::Vault, FileWalker::Direction::Unvault }) {
        const auto result = FileWalker::collect(
            { root, root + "/sub", data + "/Keys", cache + "/copy.txt", cache }, direction, "", protectedFolders);
        for (const auto& job : result.jobs) {
            EXPECT_EQ(job.source.find(data), std::string::npos) << job.source;
            EXPECT_EQ(job.source.find(cache), std::string::npos) << job.source;
        }
        EXPECT_FALSE(result.jobs.empty());
        EXPECT_EQ(result.protectedSkipped, (std::vector<std::string>{ data, cache }));
    }
}

// A plain file named like a container must not pass as "already vaulted";
// unvaulting a folder passes over it.
TEST_F(FileWalkerTest, FilesNamedLikeContainersThatAreNoneAreToldApart)
{
    // plain.avlt has a container's name but not its start. arriving.avlt holds only the first 10
    // bytes of the start, and the expectations below count it as a container (skipped), not as
    // misnamed.
    writeWholeFile(root + "/plain.avlt", "plain text, not a container");
    writeWholeFile(root + "/arriving.avlt", kContainerStart.substr(0, 10));
    const auto vaulted = FileWalker::collect(
        { root + "/plain.avlt", root + "/arriving.avlt", root + "/b.AVLT" }, FileWalker::Direction::Vault, "");
    EXPECT_TRUE(vaulted.jobs.empty());
    EXPECT_EQ(vaulted.misnamed, std::vector<std::string>{ root + "/plain.avlt" });
    EXPECT_EQ(vaulted.skipped, (std::vector<std::string>{ root + "/arriving.avlt", root + "/b.AVLT" }));

    // A folder walk for vaulting also reports the misnamed file.
    const auto walkedForVault = FileWalker::collect({ root }, FileWalker::Direction::Vault, "");
    EXPECT_EQ(walkedForVault.misnamed, std::vector<std::string>{ root + "/plain.avlt" });
    // A folder walk for unvaulting neither reports the misnamed file nor takes it as a job. It
    // takes the three files that begin like containers.
    const auto walkedForUnvault = FileWalker::collect({ root }, FileWalker::Direction::Unvault, "");
    EXPECT_TRUE(walkedForUnvault.misnamed.empty());
    for (const auto& job : walkedForUnvault.jobs)
        EXPECT_NE(job.source, root + "/plain.avlt");
    EXPECT_EQ(walkedForUnvault.jobs.size(), 3u); // b.AVLT, arriving.avlt, sub/c.txt.avlt
}

TEST(TerminalText, ControlCharactersAndBrokenUtf8AreEscapedTheRestKept)
{
    struct Case
    {
        const char* raw;
        const char* shown;
    };
    for (const Case& c : {
             Case{ "plain name.txt", "plain name.txt" },
             Case{ "two\nlines", "two\\x0alines" },
             Case{ "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m" },
             Case{ "tab\tand\x7f", "tab\\x09and\\x7f" },
             Case{ "caf\xc3\xa9 \xe5\xa0\xb1 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe5\xa0\xb1 \xf0\x9f\x98\x80" },
             Case{ "csi\xc2\x9b"
                   "2J",
                 "csi\\u009b2J" },
             Case{ "lone\x9b byte", "lone\\x9b byte" },
             Case{ "cut\xe5\xa0", "cut\\xe5\\xa0" },
         }) {
        EXPECT_EQ(TerminalText::escape(c.raw), c.shown) << c.shown;
    }
    // The file name in a failure line goes through the same escaping, so the newline in
    // "a\nb.avlt" shows as \x0a.
    EXPECT_EQ(CliReporter::failureLine("info", "a\nb.avlt", 0xA0010008),
        "avlt: info failed for a\\x0ab.avlt: not a container, or an unknown packet (0xA0010008)");
}

// Every signal that ends a terminal session or a pipeline cancels the run
// like Ctrl-C (the operation then removes what it half wrote), and the exit
// status says which one came.
TEST(CancelSignal, HangUpBrokenPipeAndUserSignalCancelLikeCtrlC)
{
    // Each round installs a fresh guard and clears the flag before raising, so one signal's result
    // cannot carry into the next. The exit status is 128 plus the signal number, for example 128 +
    // 2 = 130 for SIGINT on Linux.
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1 }) {
        CancelSignal guard;
        CancelSignal::reset();
        ASSERT_EQ(::raise(signalNumber), 0);
        EXPECT_TRUE(CancelSignal::cancelled()) << signalNumber;
        EXPECT_EQ(CancelSignal::exitStatus(), 128 + signalNumber);
    }
    // Clears the flag once more so it does not leak into later tests in the same process.
    CancelSignal::reset();
}

TEST(CliReporter, AFailureLineNamesOperationFileReasonAndHexCode)
{
    EXPECT_EQ(CliReporter::failureLine("unvault", "/w/x.avlt", 0xA0010008),
        "avlt: unvault failed for /w/x.avlt: not a container, or an unknown packet (0xA0010008)");
    // hex writes "0x" and then eight upper-case hex digits.
    EXPECT_EQ(CliReporter::hex(0x20050BBB), "0x20050BBB");
    std::ostringstream err;
    CliReporter reporter(err);
    // A note does not count as a failure; each failure call adds one.
    reporter.note("skipping");
    EXPECT_EQ(reporter.failures(), 0);
    reporter.failure("vault", "/f", 0xA0050BB9);
    EXPECT_EQ(reporter.failures(), 1);
}

class TargetDiagnosisTest : public AvTempHome
{
};

// An empty explanation means no specific cause was found. A 255-character name is accepted and a
// 256-character one is too long, the usual per-name limit of 255 bytes. UINT64_MAX bytes can never
// fit, so it always reports missing space.
TEST_F(TargetDiagnosisTest, NamesTheReasonATargetCouldNotBeWritten)
{
    const std::string folder = home() + "/out";
    fs::create_directories(folder);
    struct Case
    {
        std::string target;
        std::uint64_t bytesNeeded;
        std::string expected;
    };
    const Case cases[] = {
        { folder + "/" + std::string(255, 'n'), 10, "" },
        { folder + "/" + std::string(256, 'n'), 10,
            "the name " + std::string(256, 'n') + " is longer than the file system allows" },
        { folder + "/report.pdf.avlt", UINT64_MAX, "not enough free space for " + folder + "/report.pdf.avlt" },
        { folder + "/report.pdf.avlt", 4096, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.substr(folder.size()));
        EXPECT_EQ(TargetDiagnosis::explain(c.target, c.bytesNeeded), c.expected);
    }
    // Root can write the folder whatever its mode, so the permission case is skipped when running
    // as root.
    if (::geteuid() != 0) { // root writes anywhere
        // Read and search only: the folder can be listed but not written. Full rights are restored
        // afterwards so the temporary home can be removed.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(
            TargetDiagnosis::explain(folder + "/report.pdf.avlt", 10), "the folder " + folder + " cannot be written");
        fs::permissions(folder, fs::perms::owner_all);
    }
}

TEST(CliReporter, AKnownCauseReplacesTheGeneralExplanation)
{
    // The fourth argument takes the place of the general explanation, and the code is still
    // appended in hex.
    EXPECT_EQ(CliReporter::failureLine("vault", "/w/x", 0xA001002A, "not enough free space for /w/x.avlt"),
        "avlt: vault failed for /w/x: not enough free space for /w/x.avlt (0xA001002A)");
}

TEST(ProgressBar, RendersPercentAndKeepsTheEndOfLongNames)
{
    // The bar has the given number of cells. Filled cells are percent times width over 100,
    // rounded down, so 45 fills 4 of 10. The percent is right-aligned in three places, and 130 is
    // clamped to 100.
    EXPECT_EQ(ProgressBar::render(0, "f", 10), "[..........]   0% f");
    EXPECT_EQ(ProgressBar::render(45, "f", 10), "[####......]  45% f");
    EXPECT_EQ(ProgressBar::render(130, "f", 10), "[##########] 100% f");
    // A name too long for the line keeps its end and loses its start, which is marked with "...".
    const std::string line = ProgressBar::render(50, std::string(60, 'a') + "-the-end.txt", 10);
    EXPECT_NE(line.find("...a"), std::string::npos);
    EXPECT_EQ(line.substr(line.size() - 12), "-the-end.txt");
}

class PasswordSourceTest : public AvTempHome
{
protected:
    // Unsets the password variable so that a value set by these tests does not reach later tests.
    void TearDown() override
    {
        ::unsetenv(PasswordSource::EnvironmentVariable);
        AvTempHome::TearDown();
    }
};

TEST_F(PasswordSourceTest, TakesTheFirstLineOfTheFileWithoutItsEnding)
{
    const std::string path = home() + "/pw";
    std::string error;
    // CRLF, LF and no line ending all yield the same password, and only the first line is read.
    for (const char* content : { "s3cret\r\nsecond line\n", "s3cret\n", "s3cret" }) {
        writeWholeFile(path, content);
        const auto password = PasswordSource::readFirstLine(path, error);
        ASSERT_TRUE(password) << error;
        EXPECT_EQ(std::string(password->c_str()), "s3cret");
    }
}

TEST_F(PasswordSourceTest, TheFileWinsOverTheEnvironmentAndAnEmptyPasswordIsRefused)
{
    const std::string path = home() + "/pw";
    writeWholeFile(path, "from-file\n");
    ::setenv(PasswordSource::EnvironmentVariable, "from-env", 1);
    std::string error;
    // A password file, when named, wins over the environment variable. An empty path falls back to
    // the variable, and an empty variable is refused with a reason mentioning "empty".
    auto password = PasswordSource(path).obtain("Password", false, error);
    ASSERT_TRUE(password) << error;
    EXPECT_EQ(std::string(password->c_str()), "from-file");

    password = PasswordSource("").obtain("Password", false, error);
    ASSERT_TRUE(password) << error;
    EXPECT_EQ(std::string(password->c_str()), "from-env");

    ::setenv(PasswordSource::EnvironmentVariable, "", 1);
    EXPECT_FALSE(PasswordSource("").obtain("Password", false, error));
    EXPECT_NE(error.find("empty"), std::string::npos);

    // The file's own name here is "missing", so the check passes when the error names the file.
    EXPECT_FALSE(PasswordSource(home() + "/missing").obtain("Password", false, error));
    EXPECT_NE(error.find("missing"), std::string::npos);
}
