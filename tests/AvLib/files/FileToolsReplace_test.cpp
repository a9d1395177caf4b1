// Replacing a container's content while keeping its users: a fresh file key
// for every content (no keystream shared between two contents), the users and
// the file name carried over with the keys their slots already name, a
// refusal that names the users whose key cannot be had, the container lock,
// and rewrites that meet a container changed meanwhile. Also the share edit's
// rule that users already on the list keep their slots.

#include "FileToolsFixture.h"

#include "container/CCryptFile.h"
#include "container/CCryptFileCodes.h"
#include "files/ContainerLock.h"
#include "files/FileTools.h"
#include "files/FileToolsCodes.h"
#include "keyring/AvKeyring.h"
#include "settings/AvGlobalLibSettings.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct ContainerFacts
{
    std::uint64_t fileKeyId = 0;
    std::uint64_t dataStart = 0;
    std::uint32_t segmentSize = 0;
    std::vector<std::uint64_t> shareKeyIds; // live shares, in file order
    std::string originalName;
};

ContainerFacts factsOf(const std::string& path)
{
    ContainerFacts facts;
    std::uint32_t code = 0;
    CCryptFile container(path, CCryptFile::ReadOnly, 0, code);
    EXPECT_EQ(code, 0u) << path;
    facts.fileKeyId = container.fileKeyIdentifier();
    facts.dataStart = container.dataStartOffset();
    facts.segmentSize = container.segmentSize();
    facts.originalName = container.originalName();
    for (const auto& entry : container.shareList()) {
        if (!entry.tags.isDeleted())
            facts.shareKeyIds.push_back(entry.key->keyId);
    }
    return facts;
}

// A key server that hands out the key it was given for every user: a server
// that swaps in a key of its own choosing.
class SwappingConnector : public AvKeyringConnector
{
public:
    SwappingConnector(AvKeyring& keyring, std::uint64_t keyId, std::string rawKey)
        : m_keyring(keyring)
        , m_keyId(keyId)
        , m_rawKey(std::move(rawKey))
    {
    }
    void setReportConnectionFailure(bool on) override { m_report = on; }
    bool reportConnectionFailure() const override { return m_report; }
    std::string Authenticate() override { return "Error"; }
    std::string GetUserkeys() override { return "Error"; }
    std::string ChangePassword(const SecureString&, bool) override { return "Error"; }
    std::string GetUserPublicKey(const std::string& name) override
    {
        ++asked;
        return m_keyring.ImportPublicKey(m_keyId, name, m_rawKey) ? "OK" : "Error";
    }
    int asked = 0;

private:
    AvKeyring& m_keyring;
    std::uint64_t m_keyId;
    std::string m_rawKey;
    bool m_report = true;
};

} // namespace

class FileToolsReplaceTest : public FileToolsTest
{
protected:
    void SetUp() override
    {
        FileToolsTest::SetUp();
        m_other = createAccount("other password");
        m_otherKey = ownPublicKey();
        m_third = createAccount("third password");
        m_thirdKey = ownPublicKey();
        signIn(m_user, kPassword);
        knowOthers();
        ASSERT_TRUE(writeWholeFile(workPath("plain"), randomBytes(10000)));
        ASSERT_EQ(FileTools::EncryptFile(workPath("plain"), workPath("c.avlt"), nullptr, nullptr, false),
            FileToolsCode::DoneKept);
    }
    void TearDown() override
    {
        FileTools::setStageHook({});
        AvGlobalLibSettings::instance().offlineMode = false;
        FileToolsTest::TearDown();
    }

    void knowOthers()
    {
        AvKeyring& keyring = AvKeyring::instance();
        ASSERT_TRUE(keyring.ImportPublicKey(m_otherKey.first, m_other, m_otherKey.second));
        ASSERT_TRUE(keyring.ImportPublicKey(m_thirdKey.first, m_third, m_thirdKey.second));
    }

    // Signs in afresh: the key ring then knows no other user's key.
    void forgetOthers()
    {
        AvKeyring::instance().Reset();
        signIn(m_user, kPassword);
    }

    std::uint32_t replace(const std::string& content, std::vector<std::string>* unreachable = nullptr)
    {
        EXPECT_TRUE(writeWholeFile(workPath("new"), content));
        return FileTools::ReplaceContent(workPath("new"), workPath("c.avlt"), nullptr, nullptr, false, unreachable);
    }

    // Whether `user` unvaults c.avlt to `content`; signs the owner in again.
    bool opensTo(const std::string& user, const char* password, const std::string& content)
    {
        signIn(user, password);
        fs::remove(workPath("back"));
        const std::uint32_t code =
            FileTools::DecryptFile(workPath("c.avlt"), workPath("back"), nullptr, nullptr, false);
        const bool opened = code == FileToolsCode::DoneKept && readWholeFile(workPath("back")) == content;
        signIn(m_user, kPassword);
        knowOthers();
        return opened;
    }

    std::string m_other;
    std::string m_third;
    std::pair<std::uint64_t, std::string> m_otherKey;
    std::pair<std::uint64_t, std::string> m_thirdKey;
};

// Two contents written through the operation never share a keystream: in
// every segment the XOR of the ciphertexts differs from the XOR of the plain
// texts, and the header names a new file key.
TEST_F(FileToolsReplaceTest, TwoContentsShareNoKeystream)
{
    for (const std::size_t size : { 0u, 1u, 4096u, 4097u, 70000u }) {
        SCOPED_TRACE(size);
        const std::string first = randomBytes(size);
        const std::string second = randomBytes(size + 1).substr(0, size);
        ASSERT_EQ(replace(first), FileToolsCode::DoneKept);
        const ContainerFacts firstFacts = factsOf(workPath("c.avlt"));
        const std::string firstBytes = readWholeFile(workPath("c.avlt"));
        ASSERT_EQ(replace(second), FileToolsCode::DoneKept);
        const ContainerFacts secondFacts = factsOf(workPath("c.avlt"));
        const std::string secondBytes = readWholeFile(workPath("c.avlt"));

        EXPECT_NE(firstFacts.fileKeyId, secondFacts.fileKeyId);
        ASSERT_EQ(firstFacts.dataStart, secondFacts.dataStart);
        const std::size_t start = std::size_t(firstFacts.dataStart);
        const std::size_t padded = (size + 15) / 16 * 16;
        const std::size_t segment = firstFacts.segmentSize;
        for (std::size_t begin = 0; begin < padded; begin += segment) {
            const std::size_t length = std::min(segment, padded - begin);
            bool differs = false;
            for (std::size_t i = begin; i < begin + length; ++i) {
                const auto plainAt = [&](const std::string& text) { return i < size ? std::uint8_t(text[i]) : 0; };
                const std::uint8_t cipherXor =
                    std::uint8_t(firstBytes[start + i]) ^ std::uint8_t(secondBytes[start + i]);
                differs |= cipherXor != (plainAt(first) ^ plainAt(second));
            }
            EXPECT_TRUE(differs) << "segment at " << begin;
        }
        EXPECT_TRUE(opensTo(m_user, kPassword, second));
    }
}

// Every live user comes along with the key their slot names, the owner first;
// a user taken off before the replacement cannot open the new content.
TEST_F(FileToolsReplaceTest, TheUsersComeAlongAndSomeoneTakenOffStaysOut)
{
    ASSERT_EQ(FileTools::SetFileShares(workPath("c.avlt"), { m_user, m_other, m_third }), 0u);
    const std::string first = randomBytes(5000);
    ASSERT_EQ(replace(first), FileToolsCode::DoneKept);
    const ContainerFacts facts = factsOf(workPath("c.avlt"));
    EXPECT_EQ(facts.shareKeyIds,
        (std::vector<std::uint64_t>{ AvKeyring::instance().activeCryptKeyID(), m_otherKey.first, m_thirdKey.first }));
    EXPECT_TRUE(opensTo(m_other, "other password", first));
    EXPECT_TRUE(opensTo(m_third, "third password", first));

    ASSERT_EQ(FileTools::SetFileShares(workPath("c.avlt"), { m_user, m_other }), 0u);
    const std::string second = randomBytes(6000);
    ASSERT_EQ(replace(second), FileToolsCode::DoneKept);
    // The free slot is not carried: owner and one trailing share.
    EXPECT_EQ(fs::file_size(workPath("c.avlt")), containerSize(6000) + 270);
    EXPECT_TRUE(opensTo(m_other, "other password", second));
    EXPECT_FALSE(opensTo(m_third, "third password", second));
    EXPECT_TRUE(stagingLeftovers().empty());
}

// The file name packet a container carries is kept; the new one is version 2.
TEST_F(FileToolsReplaceTest, TheFileNameComesAlong)
{
    {
        std::uint32_t code = 0;
        CCryptFile container(workPath("named.avlt"), CCryptFile::Create, 0, code);
        ASSERT_EQ(code, 0u);
        ASSERT_EQ(container.SetOriginalName("Report 2026.odt"), 0u);
        ASSERT_EQ(container.AddShare(AvKeyring::instance().activeCryptKeyID(), m_user), 0u);
    }
    ASSERT_TRUE(writeWholeFile(workPath("new"), "new text"));
    ASSERT_EQ(FileTools::ReplaceContent(workPath("new"), workPath("named.avlt"), nullptr, nullptr, false),
        FileToolsCode::DoneKept);
    EXPECT_EQ(factsOf(workPath("named.avlt")).originalName, "Report 2026.odt");
    std::uint32_t code = 0;
    CCryptFile container(workPath("named.avlt"), CCryptFile::ReadOnly, 0, code);
    EXPECT_EQ(container.formatVersion(), 2);
}

struct UnreachableCase
{
    const char* what;
    bool otherHasNewKeys; // the key ring knows another key for the user
};

class FileToolsReplaceUnreachable : public FileToolsReplaceTest, public ::testing::WithParamInterface<UnreachableCase>
{
};

// Offline without the user's key, or with new keys for the user: nothing is
// replaced, the old container and the new content stay, and the user is named.
TEST_P(FileToolsReplaceUnreachable, NothingIsReplacedAndTheUserIsNamed)
{
    ASSERT_EQ(FileTools::SetFileShares(workPath("c.avlt"), { m_user, m_other }), 0u);
    forgetOthers();
    AvGlobalLibSettings::instance().offlineMode = true;
    if (GetParam().otherHasNewKeys) {
        ASSERT_TRUE(AvKeyring::instance().ImportPublicKey(m_thirdKey.first, m_other, m_thirdKey.second));
    }
    const std::string before = readWholeFile(workPath("c.avlt"));
    std::vector<std::string> unreachable;
    EXPECT_EQ(replace("new content", &unreachable), FileToolsCode::RecipientKeyUnavailable);
    EXPECT_EQ(unreachable, std::vector<std::string>{ m_other });
    EXPECT_TRUE(fileHolds(workPath("c.avlt"), before));
    EXPECT_TRUE(fileHolds(workPath("new"), "new content"));
    EXPECT_TRUE(stagingLeftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FileToolsReplaceUnreachable,
    ::testing::Values(UnreachableCase{ "offline, no cached key", false }, UnreachableCase{ "new keys since", true }));

TEST_F(FileToolsReplaceTest, OnlyAUserOfTheContainerMayReplaceItsContent)
{
    signIn(m_other, "other password");
    const std::string before = readWholeFile(workPath("c.avlt"));
    EXPECT_EQ(replace("not mine"), CryptFileCode::NoFileKeyAccess);
    EXPECT_TRUE(fileHolds(workPath("c.avlt"), before));
}

// Both rewrites hold the container lock at their commit.
TEST_F(FileToolsReplaceTest, RewritesCommitUnderTheContainerLock)
{
    int checked = 0;
    FileTools::setStageHook([&](FileTools::Stage stage, const std::string&) {
        if (stage == FileTools::Stage::BeforeCommit) {
            EXPECT_TRUE(ContainerLock::heldElsewhere(workPath("c.avlt")));
            ++checked;
        }
    });
    EXPECT_EQ(replace("locked"), FileToolsCode::DoneKept);
    EXPECT_EQ(FileTools::SetFileShares(workPath("c.avlt"), { m_user, m_other }), 0u);
    FileTools::setStageHook({});
    EXPECT_EQ(checked, 2);
    EXPECT_FALSE(ContainerLock::heldElsewhere(workPath("c.avlt")));
}

// A container rewritten by someone else after it was read (here: between the
// last read and the lock) is left as that one wrote it; the rewrite reports
// "changed meanwhile" and keeps its own version (the content's plain file).
TEST_F(FileToolsReplaceTest, AContainerChangedMeanwhileIsNeitherReplacedNorEdited)
{
    ASSERT_TRUE(writeWholeFile(workPath("plain2"), randomBytes(3000)));
    ASSERT_EQ(FileTools::EncryptFile(workPath("plain2"), workPath("meanwhile.avlt"), nullptr, nullptr, false),
        FileToolsCode::DoneKept);
    const std::string meanwhile = readWholeFile(workPath("meanwhile.avlt"));
    const auto changeItMeanwhile = [&](FileTools::Stage stage, const std::string&) {
        if (stage == FileTools::Stage::LastReadDone) {
            fs::copy_file(workPath("meanwhile.avlt"), workPath("m.tmp"), fs::copy_options::overwrite_existing);
            fs::rename(workPath("m.tmp"), workPath("c.avlt"));
        }
    };

    FileTools::setStageHook(changeItMeanwhile);
    EXPECT_EQ(replace("my new content"), FileToolsCode::ChangedMeanwhile);
    EXPECT_TRUE(fileHolds(workPath("c.avlt"), meanwhile));
    EXPECT_TRUE(fileHolds(workPath("new"), "my new content"));

    ASSERT_EQ(FileTools::EncryptFile(workPath("plain"), workPath("c.avlt"), nullptr, nullptr, false),
        FileToolsCode::DoneKept);
    EXPECT_EQ(FileTools::SetFileShares(workPath("c.avlt"), { m_user, m_other }), FileToolsCode::ChangedMeanwhile);
    FileTools::setStageHook({});
    EXPECT_TRUE(fileHolds(workPath("c.avlt"), meanwhile));
    EXPECT_TRUE(stagingLeftovers().empty());
}

// A key server that answers a key of its own for a user already on the list
// changes nothing for that user: only added users are looked up.
TEST_F(FileToolsReplaceTest, AShareEditKeepsTheSlotsOfUsersAlreadyOnTheList)
{
    ASSERT_EQ(FileTools::SetFileShares(workPath("c.avlt"), { m_user, m_other }), 0u);
    forgetOthers();
    SwappingConnector* server = nullptr;
    AvKeyring::instance().setConnectorFactory([&](AvKeyring& keyring) {
        auto connector = std::make_unique<SwappingConnector>(keyring, m_thirdKey.first, m_thirdKey.second);
        server = connector.get();
        return connector;
    });
    EXPECT_EQ(FileTools::SetFileShares(workPath("c.avlt"), { m_other, m_user, m_third }), 0u);
    EXPECT_EQ(server->asked, 1); // the added user only
    const ContainerFacts facts = factsOf(workPath("c.avlt"));
    EXPECT_EQ(facts.shareKeyIds,
        (std::vector<std::uint64_t>{ AvKeyring::instance().activeCryptKeyID(), m_otherKey.first, m_thirdKey.first }));
    AvKeyring::instance().setConnectorFactory({});
    EXPECT_TRUE(opensTo(m_other, "other password", readWholeFile(workPath("plain"))));
}

// The account's own share is known by its key id, whatever name it carries
// (a local id from before an upgrade), and is never looked up.
TEST_F(FileToolsReplaceTest, TheOwnShareIsKnownByItsKeyId)
{
    {
        std::uint32_t code = 0;
        CCryptFile container(workPath("old.avlt"), CCryptFile::Create, 0, code);
        ASSERT_EQ(code, 0u);
        ASSERT_EQ(container.AddShare(AvKeyring::instance().activeCryptKeyID(), "999999"), 0u);
    }
    AvKeyring::instance().setConnectorFactory(
        [&](AvKeyring& keyring) { return std::make_unique<SwappingConnector>(keyring, 0, std::string()); });
    EXPECT_EQ(FileTools::SetFileShares(workPath("old.avlt"), { "999999", m_other }), 0u);
    EXPECT_EQ(factsOf(workPath("old.avlt")).shareKeyIds,
        (std::vector<std::uint64_t>{ AvKeyring::instance().activeCryptKeyID(), m_otherKey.first }));
}

// An edited version kept beside a container changed meanwhile gets that
// container's users; a name that is taken is not replaced.
TEST_F(FileToolsReplaceTest, AVersionKeptBesideTakesTheUsersOfTheContainer)
{
    ASSERT_EQ(FileTools::SetFileShares(workPath("c.avlt"), { m_user, m_other }), 0u);
    ASSERT_TRUE(writeWholeFile(workPath("edited"), "my version"));
    EXPECT_EQ(FileTools::VaultWithSharesOf(
                  workPath("edited"), workPath("c.avlt"), workPath("c (conflict).avlt"), nullptr, nullptr),
        FileToolsCode::DoneKept);
    EXPECT_EQ(factsOf(workPath("c (conflict).avlt")).shareKeyIds,
        (std::vector<std::uint64_t>{ AvKeyring::instance().activeCryptKeyID(), m_otherKey.first }));
    EXPECT_NE(factsOf(workPath("c (conflict).avlt")).fileKeyId, factsOf(workPath("c.avlt")).fileKeyId);
    const std::string taken = readWholeFile(workPath("c (conflict).avlt"));
    EXPECT_EQ(FileTools::VaultWithSharesOf(
                  workPath("edited"), workPath("c.avlt"), workPath("c (conflict).avlt"), nullptr, nullptr),
        FileToolsCode::TargetExists);
    EXPECT_TRUE(fileHolds(workPath("c (conflict).avlt"), taken));
}
