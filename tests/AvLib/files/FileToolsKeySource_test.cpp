// The file tools with keys handed in: two accounts held in memory only, no key
// ring and no key-ring file anywhere (this executable does not link the key
// ring). Vaulting, unvaulting, sharing and replacing the content all take
// their keys from the source passed in, never from the process's default.

#include "AvTempHome.h"

#include "crypto/AvEncrypt.h"
#include "crypto/AvMemoryKeySource.h"
#include "files/FileTools.h"
#include "files/FileToolsCodes.h"

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// One account's keys in memory: a key pair, active, under the account's name.
struct MemoryAccount
{
    MemoryAccount(const char* name, std::uint64_t keyId)
    {
        CryptoPP::RSA::PrivateKey privateKey;
        CryptoPP::RSA::PublicKey publicKey;
        GenerateKeyPair(privateKey, publicKey);
        ownPrivate = AvKeyPrivate(keyId, privateKey);
        ownPublic = AvKeyPublic(keyId, publicKey);
        ownPublic.userName = name;
        keys.setUserName(name);
        keys.AddKeyPair(ownPrivate, ownPublic);
        keys.setActiveCryptKeyID(keyId);
    }

    AvMemoryKeySource keys;
    AvKeyPrivate ownPrivate;
    AvKeyPublic ownPublic;
};

class FileToolsKeySource : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        m_work = home() + "/work/";
        fs::create_directories(m_work);
        // Ann knows Bob's public key; nobody knows Carol.
        m_ann.keys.AddPublicKey(m_bob.ownPublic);
    }

    std::string path(const std::string& name) const { return m_work + name; }

    std::uint32_t unvault(const std::string& container, const std::string& target, AvKeySource& keys)
    {
        return FileTools::DecryptFile(
            path(container), path(target), nullptr, nullptr, false, FileTools::Existing::Replace, keys);
    }

    std::string m_work;
    MemoryAccount m_ann{ "Ann", 1001 };
    MemoryAccount m_bob{ "bob", 2002 };
};

} // namespace

TEST_F(FileToolsKeySource, VaultShareAndReplaceWithKeysHandedIn)
{
    const std::string plain = "kept in memory keys only";
    ASSERT_TRUE(writeWholeFile(path("a.txt"), plain));
    ASSERT_EQ(FileTools::EncryptFile(
                  path("a.txt"), path("a.avlt"), nullptr, nullptr, false, FileTools::Existing::Replace, m_ann.keys),
        FileToolsCode::DoneKept);
    EXPECT_EQ(FileTools::GetFileShares(path("a.avlt"), m_ann.keys), std::vector<std::string>{ "ann" });

    // The process's default source holds no account here: the container is closed to it.
    std::uint32_t code = 0;
    EXPECT_FALSE(FileTools::CanDecryptFile(path("a.avlt"), code));
    EXPECT_TRUE(FileToolsCode::isFailure(FileTools::DecryptFile(
        path("a.avlt"), path("default.txt"), nullptr, nullptr, false, FileTools::Existing::Replace)));
    EXPECT_FALSE(fs::exists(path("default.txt")));
    EXPECT_FALSE(FileTools::CanDecryptFile(path("a.avlt"), code, m_bob.keys)) << "not shared with Bob yet";

    ASSERT_EQ(unvault("a.avlt", "ann.txt", m_ann.keys), FileToolsCode::DoneKept);
    EXPECT_EQ(readWholeFile(path("ann.txt")), plain);

    // Sharing takes Bob's key from Ann's source; Bob then opens it with his.
    ASSERT_FALSE(FileToolsCode::isFailure(
        FileTools::SetFileShares(path("a.avlt"), { "ann", "bob" }, nullptr, nullptr, m_ann.keys)));
    EXPECT_EQ(FileTools::GetFileShares(path("a.avlt"), m_ann.keys), (std::vector<std::string>{ "ann", "bob" }));
    ASSERT_EQ(unvault("a.avlt", "bob.txt", m_bob.keys), FileToolsCode::DoneKept);
    EXPECT_EQ(readWholeFile(path("bob.txt")), plain);

    // A user the source does not know stops the change, which names them.
    std::string failedUser;
    EXPECT_EQ(FileTools::SetFileShares(path("a.avlt"), { "ann", "carol" }, nullptr, &failedUser, m_ann.keys),
        FileToolsCode::UnknownUser);
    EXPECT_EQ(failedUser, "carol");
    EXPECT_EQ(FileTools::GetFileShares(path("a.avlt"), m_ann.keys), (std::vector<std::string>{ "ann", "bob" }));

    // New content keeps both users, each wrapped for the key their slot names.
    ASSERT_TRUE(writeWholeFile(path("b.txt"), "second version"));
    ASSERT_EQ(FileTools::ReplaceContent(path("b.txt"), path("a.avlt"), nullptr, nullptr, false, nullptr, m_ann.keys),
        FileToolsCode::DoneKept);
    ASSERT_EQ(unvault("a.avlt", "bob2.txt", m_bob.keys), FileToolsCode::DoneKept);
    EXPECT_EQ(readWholeFile(path("bob2.txt")), "second version");
}
