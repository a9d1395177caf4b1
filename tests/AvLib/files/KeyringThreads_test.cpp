// The key ring shared by threads, as the desktop application shares it: four
// workers vault, unvault and read containers that share one file key while
// another thread imports public keys and signs out and in. Run under
// ThreadSanitizer (scripts/tsan-test) this must give no report; in any build
// every operation that reports success must have produced exactly the plain
// text, and once the churn is over every operation must succeed again.

#include "AvTempHome.h"

#include "container/CCryptFile.h"
#include "crypto/SecureString.h"
#include "files/FileTools.h"
#include "keyring/AvKeyring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "threads Pass 1";
constexpr int kWorkers = 4;
constexpr int kChurnRounds = 6;
constexpr int kOtherUsers = 3;

std::string randomText(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

class KeyringThreads : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        dataFolder();
        AvKeyring::instance().Reset();
        m_user = AvKeyring::instance().CreateLocalAccount(SecureString(kPassword));
        ASSERT_EQ(m_user.size(), 6u);
        m_work = home() + "/work/";
        fs::create_directories(m_work);
        // Several segments and a partial one, so reads take both paths.
        m_plain = randomText(3 * 4096 + 1234, 7);
        ASSERT_TRUE(writeWholeFile(m_work + "shared", m_plain));
        m_shared = m_work + "shared.avlt";
        ASSERT_EQ(FileTools::EncryptFile(m_work + "shared", m_shared, nullptr, nullptr, false), 0x20050BBBu);
        for (int i = 0; i < kOtherUsers; ++i)
            m_others.push_back(otherUsersKey(i));
    }

    void TearDown() override
    {
        AvKeyring::instance().Reset();
        AvTempHome::TearDown();
    }

    struct OtherKey
    {
        std::uint64_t keyId = 0;
        std::string name;
        std::string raw;
    };

    static OtherKey otherUsersKey(int index)
    {
        OtherKey key;
        key.name = "user" + std::to_string(index) + "@example.org";
        std::string sealed(1000, '\0');
        key.raw.assign(500, '\0');
        std::uint32_t sealedLength = 1000;
        std::uint32_t rawLength = 500;
        key.keyId = AvKeyring::GeneratePrivateKey(key.name, SecureString("other"),
            reinterpret_cast<std::uint8_t*>(sealed.data()), sealedLength,
            reinterpret_cast<std::uint8_t*>(key.raw.data()), rawLength);
        key.raw.resize(rawLength);
        return key;
    }

    // Reads the shared container through its own CCryptFile. False when the
    // container could not be opened or read (signed out meanwhile).
    bool readShared(std::string& failure) const
    {
        std::uint32_t code = 0;
        CCryptFile container(m_shared, CCryptFile::ReadOnly, 0, code);
        if (code != 0)
            return false;
        std::string contents(m_plain.size() + 100, '\0');
        std::size_t total = 0;
        // Pieces of 1000 bytes, so that reads cross segment boundaries.
        for (;;) {
            std::size_t count = 0;
            code = container.Read(contents.data() + total, std::min<std::size_t>(1000, contents.size() - total), count);
            total += count;
            if (code != 0 || count == 0 || total == contents.size())
                break;
        }
        if (code != 0x20010065u)
            return false;
        contents.resize(total);
        if (contents != m_plain)
            failure = "a read that succeeded delivered other bytes";
        return true;
    }

    // Unvaults the shared container, and vaults and unvaults a file of this
    // worker's own; every success must give back the plain text.
    void vaultAndUnvault(int worker, int round, std::string& failure) const
    {
        const std::string prefix = m_work + "w" + std::to_string(worker) + "_" + std::to_string(round);
        if (FileTools::DecryptFile(m_shared, prefix + ".out", nullptr, nullptr, false) == 0x20050BBBu
            && readWholeFile(prefix + ".out") != m_plain)
            failure = "an unvault that succeeded wrote other bytes";

        const std::string own = randomText(2 * 4096 + 99, unsigned(worker * 100 + round));
        writeWholeFile(prefix, own);
        if (FileTools::EncryptFile(prefix, prefix + ".avlt", nullptr, nullptr, false) != 0x20050BBBu)
            return;
        if (FileTools::DecryptFile(prefix + ".avlt", prefix + ".back", nullptr, nullptr, false) == 0x20050BBBu
            && readWholeFile(prefix + ".back") != own)
            failure = "a vaulted file came back with other bytes";
    }

    std::string m_user;
    std::string m_work;
    std::string m_plain;
    std::string m_shared;
    std::vector<OtherKey> m_others;
};

TEST_F(KeyringThreads, ContainersSharingAFileKeyBesideKeyImportsAndSignInsAndOuts)
{
    std::atomic<bool> churning = true;
    std::vector<std::string> failures(kWorkers);
    std::vector<int> roundsDone(kWorkers, 0);

    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&, worker] {
            // At least two rounds, and on until the churn is over.
            for (int round = 0; (round < 2 || churning) && failures[worker].empty(); ++round) {
                readShared(failures[worker]);
                vaultAndUnvault(worker, round, failures[worker]);
                roundsDone[worker] = round + 1;
            }
        });
    }

    std::thread churn([&] {
        AvKeyring& ring = AvKeyring::instance();
        for (int round = 0; round < kChurnRounds; ++round) {
            for (const OtherKey& key : m_others)
                ring.ImportPublicKey(key.keyId, key.name, key.raw);
            ring.Reset();
            ring.UnlockWithPassword(m_user, SecureString(kPassword));
        }
        churning = false;
    });

    churn.join();
    for (std::thread& worker : workers)
        worker.join();
    for (int worker = 0; worker < kWorkers; ++worker) {
        EXPECT_EQ(failures[worker], "") << "worker " << worker;
        EXPECT_GE(roundsDone[worker], 2) << "worker " << worker;
    }

    // Signed in again and alone: everything works as before.
    ASSERT_EQ(AvKeyring::instance().UnlockWithPassword(m_user, SecureString(kPassword)), "OK");
    std::string failure;
    EXPECT_TRUE(readShared(failure));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(FileTools::DecryptFile(m_shared, m_work + "final", nullptr, nullptr, false), 0x20050BBBu);
    EXPECT_EQ(readWholeFile(m_work + "final"), m_plain);
}

} // namespace
