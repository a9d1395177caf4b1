/*
 * Fixture helpers for the file tool tests. SetUp gives each test a temporary home, a reset keyring
 * singleton, a work folder and a new local account whose id must have six characters. TearDown
 * resets the keyring and drops its connector factory before the home is removed. The helpers sign
 * in, export the active public key, make repeatable pseudo-random bytes, find staging leftovers,
 * compare file contents, predict container sizes and run an operation under a file size limit.
 */
#include "FileToolsFixture.h"

#include "FileSizeLimitedRun.h"

#include "keyring/AvKeyring.h"

#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

void FileToolsTest::SetUp()
{
    AvTempHome::SetUp();
    dataFolder();
    AvKeyring::instance().Reset();
    m_work = home() + "/work";
    fs::create_directories(m_work);
    m_user = createAccount(kPassword);
    ASSERT_EQ(m_user.size(), 6u);
}

void FileToolsTest::TearDown()
{
    AvKeyring::instance().Reset();
    AvKeyring::instance().setConnectorFactory({});
    AvTempHome::TearDown();
}

std::string FileToolsTest::createAccount(const char* password)
{
    return AvKeyring::instance().CreateLocalAccount(SecureString(password));
}

void FileToolsTest::signIn(const std::string& user, const char* password)
{
    ASSERT_EQ(AvKeyring::instance().UnlockWithPassword(user, SecureString(password)), "OK");
}

std::pair<std::uint64_t, std::string> FileToolsTest::ownPublicKey()
{
    AvKeyring& keyring = AvKeyring::instance();
    return { keyring.activeCryptKeyID(), keyring.ExportPublicKey(keyring.activeCryptKeyID()) };
}

std::string FileToolsTest::randomBytes(std::size_t size)
{
    // Seeding with the size makes equal sizes give equal bytes. Each draw keeps only its low 8
    // bits.
    std::mt19937_64 generator(size);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

std::vector<std::string> FileToolsTest::stagingLeftovers() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(m_work)) {
        const std::string name = entry.path().filename().string();
        // Staging files carry ".avtmp-" in their names.
        if (name.find(".avtmp-") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

::testing::AssertionResult FileToolsTest::fileHolds(const std::string& path, const std::string& bytes)
{
    if (!fs::exists(path))
        return ::testing::AssertionFailure() << path << " does not exist";
    const std::string actual = readWholeFile(path);
    if (actual == bytes)
        return ::testing::AssertionSuccess();
    // If one content is a prefix of the other, the reported offset is the shorter length.
    std::size_t offset = 0;
    while (offset < actual.size() && offset < bytes.size() && actual[offset] == bytes[offset])
        ++offset;
    return ::testing::AssertionFailure() << path << " holds " << actual.size() << " bytes, expected " << bytes.size()
                                         << "; first difference at offset " << offset;
}

std::uint64_t FileToolsTest::containerSize(std::uint64_t plainSize)
{
    // The plain size is rounded up to a 16-byte block, and the outer % 16 adds nothing for exact
    // multiples. For example, 1000 bytes get 8 bytes of padding, giving 1348, while 16 bytes give
    // 356.
    return 340 + plainSize + (16 - plainSize % 16) % 16;
}

std::uint32_t FileToolsTest::runWithFileSizeLimit(
    std::uint64_t maxFileSize, const std::function<std::uint32_t()>& operation)
{
    std::uint32_t code = 0;
    // The leading :: calls the free function rather than this member. If no result is reported,
    // code stays 0.
    EXPECT_TRUE(::runWithFileSizeLimit(maxFileSize, operation, code)) << "the child did not report a result";
    return code;
}
