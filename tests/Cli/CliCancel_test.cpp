// Signals that arrive while avlt is in the middle of a file, run in-process
// so that the library's stage hook can raise them at a known moment: a
// hang-up during an unvault on a file system without unnamed temporary files
// leaves no staging file with plain text and exits 128+1, and Ctrl-C during a
// share change before its commit leaves the container unchanged (after it,
// avlt says the cancel came too late).

#include "AvTempHome.h"

#include "CliApp.h"

#include "crypto/SecureString.h"
#include "files/FileTools.h"
#include "files/FileToolsCodes.h"
#include "util/StagedFile.h"
#include "keyring/AvKeyring.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "cancel test password";

class CliCancelTest : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        dataFolder();
        work = home() + "/work";
        fs::create_directories(work);
        ::setenv("AVLT_PASSWORD", kPassword, 1);
        AvKeyring::instance().Reset();
    }
    void TearDown() override
    {
        FileTools::setStageHook({});
        StagedFile::setUnnamedFilesAllowed(true);
        AvKeyring::instance().Reset();
        ::unsetenv("AVLT_PASSWORD");
        ::unsetenv("AVLT_USER");
        AvTempHome::TearDown();
    }

    int avlt(std::vector<std::string> words)
    {
        words.insert(words.begin(), "--offline");
        out.str({});
        err.str({});
        return CliApp(out, err, false, PathResolver(work)).run(words);
    }

    // Raises `signalNumber` once, at `stage` of the next file operation.
    static void raiseAt(FileTools::Stage stage, int signalNumber)
    {
        FileTools::setStageHook([=, done = false](FileTools::Stage reached, const std::string&) mutable {
            if (reached == stage && !done) {
                done = true;
                ::raise(signalNumber);
            }
        });
    }

    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(work))
            if (entry.path().filename().string().find(".avtmp-") != std::string::npos)
                names.push_back(entry.path().string());
        return names;
    }

    std::string work;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CliCancelTest, AHangUpDuringAnUnvaultLeavesNoPlainTextBehind)
{
    ASSERT_EQ(avlt({ "account", "create-local" }), 0) << err.str();
    std::string bytes(3 * 512 * 1024, '\0');
    std::mt19937 generator(3);
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    ASSERT_TRUE(writeWholeFile(work + "/plain", bytes));
    ASSERT_EQ(avlt({ "vault", "--remove-source", "plain" }), 0) << err.str();

    StagedFile::setUnnamedFilesAllowed(false);
    raiseAt(FileTools::Stage::ChunkDone, SIGHUP);
    EXPECT_EQ(avlt({ "unvault", "--to", "out", "plain.avlt" }), 128 + SIGHUP) << err.str();
    EXPECT_FALSE(fs::exists(work + "/out/plain"));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fs::exists(work + "/plain.avlt"));
}

TEST_F(CliCancelTest, CtrlCBeforeTheCommitOfAShareChangeLeavesTheContainer)
{
    // A container shared with a second account, made through the library.
    AvKeyring& keyring = AvKeyring::instance();
    const std::string other = keyring.CreateLocalAccount(SecureString("other password"));
    const std::uint64_t otherKeyId = keyring.activeCryptKeyID();
    const std::string otherKey = keyring.ExportPublicKey(otherKeyId);
    const std::string me = keyring.CreateLocalAccount(SecureString(kPassword));
    ASSERT_TRUE(keyring.ImportPublicKey(otherKeyId, other, otherKey));
    ASSERT_TRUE(writeWholeFile(work + "/plain", "shared text"));
    ASSERT_EQ(
        FileTools::EncryptFile(work + "/plain", work + "/c.avlt", nullptr, nullptr, false), FileToolsCode::DoneKept);
    ASSERT_EQ(FileTools::SetFileShares(work + "/c.avlt", { me, other }), 0u);
    keyring.Reset();
    const std::string before = readWholeFile(work + "/c.avlt");

    ::setenv("AVLT_USER", me.c_str(), 1);
    raiseAt(FileTools::Stage::BeforeCommit, SIGINT);
    EXPECT_EQ(avlt({ "shares", "c.avlt", "--set", me }), 128 + SIGINT);
    EXPECT_NE(err.str().find("were not changed"), std::string::npos) << err.str();
    EXPECT_EQ(readWholeFile(work + "/c.avlt"), before);
    EXPECT_TRUE(leftovers().empty());

    // After the commit the change stands, and avlt says the cancel came too late.
    raiseAt(FileTools::Stage::Committed, SIGINT);
    EXPECT_EQ(avlt({ "shares", "c.avlt", "--set", me }), 0) << err.str();
    EXPECT_NE(err.str().find("the cancel came too late"), std::string::npos) << err.str();
    EXPECT_NE(readWholeFile(work + "/c.avlt"), before);
}

} // namespace
