// The private key store: the key-ring file's tables, sealing and opening of
// private keys, the "Userkeys" list, key pairs generated for the server, and
// file keys.

#include "KeyringTestFixture.h"
#include "storage/AvKeyRingFileReader.h"

#include "crypto/AvEncrypt.h"
#include "util/AvBase64.h"
#include "util/AvStrings.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Account name shared by most tests; the key-ring file path is derived from it through
// keyRingPath.
const std::string kAccount = "123456";

} // namespace

using KeyringStoreTest = KeyringTest;

// Saving the same two key pairs twice must leave exactly one PKeys row per key id. Rows come back
// ordered by KeyID, so the smaller id is first whichever pair was created first.
TEST_F(KeyringStoreTest, SavingTwiceKeepsOneRowPerKey)
{
    useCredentials(kAccount, "secret one");
    const std::uint64_t first = ring().CreateKeyPair();
    const std::uint64_t second = ring().CreateKeyPair();
    // Only the first key is active here; this test checks row count and ids, and the active flag
    // is covered by the next test.
    ring().setActiveCryptKeyID(first);

    ASSERT_TRUE(ring().SaveKey());
    ASSERT_TRUE(ring().SaveKey()); // every insert fails with 19 and becomes an update

    const auto rows = readKeyRows(kAccount);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].keyId, std::min(first, second));
    EXPECT_EQ(rows[1].keyId, std::max(first, second));
}

// Each save rewrites the ActiveKey column of every row. Switching first, then second, then first
// again must leave exactly one row marked 1 after each save: the one whose id is active at that
// save.
TEST_F(KeyringStoreTest, ActiveFlagFollowsTheActiveKey)
{
    useCredentials(kAccount, "secret one");
    const std::uint64_t first = ring().CreateKeyPair();
    const std::uint64_t second = ring().CreateKeyPair();

    struct Step
    {
        std::uint64_t active;
    };
    for (const Step step : { Step{ first }, Step{ second }, Step{ first } }) {
        ring().setActiveCryptKeyID(step.active);
        ASSERT_TRUE(ring().SaveKey());
        for (const auto& row : readKeyRows(kAccount))
            EXPECT_EQ(row.active, row.keyId == step.active ? 1 : 0) << "row " << row.keyId;
    }

    // After Reset the ring holds nothing. Loading the file under the same credentials must bring
    // back both keys and restore the last saved active id, which is first after the third step.
    ring().Reset();
    useCredentials(kAccount, "secret one");
    EXPECT_EQ(ring().LoadKeys(), 2);
    EXPECT_EQ(ring().activeCryptKeyID(), first);
}

// A stored row is Base64 text; once decoded it is the sealed private key. Its tag is bound to the
// key id, so it opens only under the id it was saved with.
TEST_F(KeyringStoreTest, RowsHoldBase64OfTheSealedKeyBoundToItsId)
{
    useCredentials(kAccount, "secret one");
    const std::uint64_t keyId = ring().CreateKeyPair();
    ASSERT_TRUE(ring().SaveKey());

    const auto rows = readKeyRows(kAccount);
    ASSERT_EQ(rows.size(), 1u);
    const std::string sealed = base64Decode(rows[0].key);
    // Guards the unsigned subtraction below, which would wrap for 10 bytes or fewer. A 34-byte
    // value passes the next check, since (34 - 10) % 16 = 8.
    ASSERT_GT(sealed.size(), 10u);
    EXPECT_EQ(sealed[0], 1); // format version, in clear
    EXPECT_EQ((sealed.size() - 10) % 16, 8u); // 8 + n + d is a multiple of 16
    EXPECT_TRUE(opensWith(keyId, sealed, *ring().credentials()));
    // Changing the id by one must make the tag check fail, even with the same credentials.
    EXPECT_FALSE(opensWith(keyId + 1, sealed, *ring().credentials()));
}

// A key sealed under the phrase used here is loaded while the account password differs, then
// resealed. LoadKeys must accept a row that opens with this phrase even when the current password
// does not open it.
TEST_F(KeyringStoreTest, FallbackSealedRowLoadsAndIsResealedWithTheAccountPassword)
{
    const AvCredentials fallback = makeCredentials(kAccount, "fallback_phrase");
    useCredentials(kAccount, "fallback_phrase");
    const std::uint64_t keyId = ring().CreateKeyPair();
    ring().setActiveCryptKeyID(keyId);
    ASSERT_TRUE(ring().SaveKey());
    // Confirms the stored row opens with the fallback credentials before the ring is reset.
    ASSERT_TRUE(opensWith(keyId, base64Decode(readKeyRows(kAccount)[0].key), fallback));

    ring().Reset();
    useCredentials(kAccount, "the real password");
    ASSERT_EQ(ring().LoadKeys(), 1);
    ASSERT_NE(ring().FindPrivateKey(keyId), nullptr);
    // Saving after the load reseals the row with the current account password. Afterwards it opens
    // with that password and no longer with the fallback.
    ASSERT_TRUE(ring().SaveKey());

    const std::string resealed = base64Decode(readKeyRows(kAccount)[0].key);
    EXPECT_TRUE(opensWith(keyId, resealed, makeCredentials(kAccount, "the real password")));
    EXPECT_FALSE(opensWith(keyId, resealed, fallback));
}

// The file name is built from the user name with '.' and '@' replaced by '_'. So "a.b@c" and
// "a_b_c" map to the same file, and a key saved under one name loads under the other.
TEST_F(KeyringStoreTest, NamesDifferingOnlyInDotsAndAtsShareOneFile)
{
    struct Case
    {
        std::string saveAs;
        std::string loadAs;
        std::string fileName;
    };
    const Case cases[] = {
        { "a.b@c", "a_b_c", "a_b_c.avltkey" },
        { "x_y_z", "x.y.z", "x_y_z.avltkey" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saveAs);
        ring().Reset();
        useCredentials(c.saveAs, "same password");
        const std::uint64_t keyId = ring().CreateKeyPair();
        ASSERT_TRUE(ring().SaveKey());
        EXPECT_TRUE(fs::exists(m_dataFolder + "Keys/" + c.fileName));
        EXPECT_EQ(keyRingPath(c.saveAs), keyRingPath(c.loadAs));

        ring().Reset();
        useCredentials(c.loadAs, "same password");
        EXPECT_EQ(ring().LoadKeys(), 1);
        EXPECT_NE(ring().FindPrivateKey(keyId), nullptr);
    }
    // Reset deletes no files, so after both cases the Keys folder holds exactly two files, one per
    // case.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dataFolder + "Keys"), fs::directory_iterator()), 2);
}

// A file saved under one password and loaded under another yields no keys at all: no private
// halves, no public halves and no active id. Each refused row is logged.
TEST_F(KeyringStoreTest, WrongPasswordImportsNothing)
{
    useCredentials(kAccount, "right password");
    ring().setActiveCryptKeyID(ring().CreateKeyPair());
    ring().CreateKeyPair();
    ASSERT_TRUE(ring().SaveKey());

    ring().Reset();
    useCredentials(kAccount, "wrong password");
    EXPECT_EQ(ring().LoadKeys(), 0);
    EXPECT_TRUE(ring().privateKeys().empty());
    EXPECT_TRUE(ring().publicKeys().empty());
    EXPECT_EQ(ring().activeCryptKeyID(), 0u);
    EXPECT_NE(logText().find("AvKeyring - - LoadKeys Keyimport Denied on Keyid: "), std::string::npos);
}

// LoadKeys on an account without a key-ring file returns 0 and must not create the file as a side
// effect.
TEST_F(KeyringStoreTest, LoadingWithoutAFileReadsNothingAndCreatesNoFile)
{
    useCredentials(kAccount, "secret");
    EXPECT_EQ(ring().LoadKeys(), 0);
    EXPECT_FALSE(fs::exists(keyRingPath(kAccount)));
}

// SetUp's Reset leaves no credentials, so there is no user name to build a file name from.
// Opening, saving and switching password recovery must all refuse rather than create a file named
// only by its extension.
TEST_F(KeyringStoreTest, NoFileIsOpenedWithoutAUserName)
{
    EXPECT_FALSE(ring().openPrivateKeyDB(true));
    EXPECT_FALSE(ring().SaveKey());
    ring().UsePasswordRecovery(true);
    EXPECT_FALSE(fs::exists(m_dataFolder + "Keys/.avltkey"));
}

// One row's Key is overwritten with a short Base64 value that cannot be opened. Loading must skip
// that row and still import the other.
TEST_F(KeyringStoreTest, DamagedRowIsSkippedAndTheOthersLoad)
{
    useCredentials(kAccount, "secret");
    const std::uint64_t good = ring().CreateKeyPair();
    const std::uint64_t damaged = ring().CreateKeyPair();
    ASSERT_TRUE(ring().SaveKey());
    {
        AvSqliteDb db = AvSqliteDb::open(keyRingPath(kAccount));
        // KeyID is bound as std::int64_t, matching how readKeyRows reads it back.
        AvSqliteStatement update = db.prepare("UPDATE PKeys SET Key='AQ==' WHERE KeyID=?1");
        update.bind(1, static_cast<std::int64_t>(damaged));
        ASSERT_EQ(update.run(), 0);
    }

    ring().Reset();
    useCredentials(kAccount, "secret");
    EXPECT_EQ(ring().LoadKeys(), 1);
    EXPECT_NE(ring().FindPrivateKey(good), nullptr);
    EXPECT_EQ(ring().FindPrivateKey(damaged), nullptr);
}

// When a key has no material to seal, SaveKey fails. The row already in the file for that id must
// stay as it was, neither emptied nor deleted.
TEST_F(KeyringStoreTest, KeyThatCannotBeSealedKeepsItsStoredRow)
{
    useCredentials(kAccount, "secret");
    const std::uint64_t keyId = ring().CreateKeyPair();
    ASSERT_TRUE(ring().SaveKey());
    const std::string storedKey = readKeyRows(kAccount)[0].key;

    breakPrivateKey(keyId); // no usable key material
    EXPECT_FALSE(ring().SaveKey());
    ASSERT_EQ(readKeyRows(kAccount).size(), 1u);
    EXPECT_EQ(readKeyRows(kAccount)[0].key, storedKey);
}

// Credentials are reinstalled and a new pair is created each round without Reset, so keys
// accumulate. The PwRec table must hold one row when the flag is set and none when it is cleared;
// setting it to true again adds one row, not a second.
TEST_F(KeyringStoreTest, PasswordRecoveryRowFollowsTheFlag)
{
    struct Case
    {
        bool recovery;
        std::size_t rows;
    };
    for (const Case c : { Case{ true, 1 }, Case{ false, 0 }, Case{ true, 1 } }) {
        SCOPED_TRACE(c.recovery);
        useCredentials(kAccount, "secret");
        ring().setPasswordRecoveryFlag(c.recovery);
        ring().CreateKeyPair();
        ASSERT_TRUE(ring().SaveKey());
        const auto rows = readPartialPasswords(kAccount);
        ASSERT_EQ(rows.size(), c.rows);
        if (c.recovery) {
            // The stored row is the credentials' partial-password text, and the file reader
            // returns the same value for the account.
            EXPECT_EQ(rows[0], ring().credentials()->partialPasswordText());
            EXPECT_EQ(AvKeyRingFileReader::StoredPartialPassword(kAccount), rows[0]);
        }
    }
}

TEST_F(KeyringStoreTest, UsePasswordRecoveryRewritesTheRowAtOnce)
{
    useCredentials(kAccount, "secret");
    // Without a key-ring file only the flag changes: a file holding just the
    // recovery row would pass for an account without keys or name.
    ring().UsePasswordRecovery(true);
    EXPECT_FALSE(fs::exists(keyRingPath(kAccount)));
    ring().CreateKeyPair();
    ring().setPasswordRecoveryFlag(false);
    ASSERT_TRUE(ring().SaveKey());
    ASSERT_TRUE(readPartialPasswords(kAccount).empty());

    // Once the file exists, UsePasswordRecovery writes the PwRec change without a SaveKey call.
    // Two calls in a row still leave a single row.
    ring().UsePasswordRecovery(true);
    ring().UsePasswordRecovery(true);
    EXPECT_EQ(readPartialPasswords(kAccount).size(), 1u);
    ring().UsePasswordRecovery(false);
    EXPECT_TRUE(readPartialPasswords(kAccount).empty());
    EXPECT_FALSE(ring().usePasswordRecovery());
}

// The Info table stores Base64 values, which readInfoRows decodes, and rows are ordered by Key.
// Firstname and Lastname rows appear only once the names are non-empty.
TEST_F(KeyringStoreTest, InfoRowsHoldIdNameAndNonEmptyNames)
{
    const std::string name = "carol@example.org";
    useCredentials(name, "secret");
    ring().CreateKeyPair();
    ASSERT_TRUE(ring().SaveKey());
    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(readInfoRows(name), (Rows{ { "UserID", ring().userId() }, { "Username", name } }));

    ring().setNames("Carol", "Example");
    ASSERT_TRUE(ring().SaveKey());
    EXPECT_EQ(readInfoRows(name),
        (Rows{ { "Firstname", "Carol" }, { "Lastname", "Example" }, { "UserID", ring().userId() },
            { "Username", name } }));
}

// Importing a sealed key whose id the ring already holds reports success without changing
// anything: the active id stays 0 and the log records the duplicate.
TEST_F(KeyringStoreTest, ImportKeyOfAKnownIdChangesNothing)
{
    useCredentials(kAccount, "secret");
    const std::uint64_t keyId = ring().CreateKeyPair();
    const std::string sealed = ring().ExportPrivateKey(keyId);
    ASSERT_FALSE(sealed.empty());

    EXPECT_TRUE(ring().ImportKey(keyId, sealed, true));
    EXPECT_EQ(ring().activeCryptKeyID(), 0u);
    EXPECT_NE(logText().find("AvKeyring - - Private key already imported"), std::string::npos);
}

// ForgetKeys drops both halves. Importing the sealed private key then makes it active and rebuilds
// its public half, owned by the account name and equal byte for byte to the earlier export.
TEST_F(KeyringStoreTest, ImportKeyAddsBothHalvesUnderTheAccountName)
{
    const std::string name = "dave@example.org";
    useCredentials(name, "secret");
    const std::uint64_t keyId = ring().CreateKeyPair();
    const std::string sealed = ring().ExportPrivateKey(keyId);
    const std::string publicRaw = ring().ExportPublicKey(keyId);
    ring().ForgetKeys();

    ASSERT_TRUE(ring().ImportKey(keyId, sealed, true));
    EXPECT_EQ(ring().activeCryptKeyID(), keyId);
    ASSERT_NE(ring().FindPublicKey(keyId), nullptr);
    EXPECT_EQ(ring().FindPublicKey(keyId)->userName, name);
    EXPECT_EQ(ring().ExportPublicKey(keyId), publicRaw);
}

// The ring is reset first, so the key id is unknown and the already-imported shortcut, which
// returns true, cannot apply. Every case must then fail and leave the ring without private keys or
// an active id.
TEST_F(KeyringStoreTest, ImportKeyRefusesWhatDoesNotOpen)
{
    useCredentials(kAccount, "secret");
    const std::uint64_t keyId = ring().CreateKeyPair();
    const std::string sealed = ring().ExportPrivateKey(keyId);
    ring().Reset();
    useCredentials(kAccount, "secret");

    struct Case
    {
        const char* what;
        std::uint64_t keyId;
        std::string bytes;
    };
    // "another id" flips the lowest bit of the id, so the id-bound tag fails; "truncated" drops
    // the last 16 bytes.
    const Case cases[] = {
        { "empty", keyId, std::string() },
        { "shorter than the header", keyId, sealed.substr(0, 5) },
        { "another id", keyId ^ 1, sealed },
        { "truncated", keyId, sealed.substr(0, sealed.size() - 16) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ring().ImportKey(c.keyId, c.bytes, true));
        EXPECT_TRUE(ring().privateKeys().empty());
        EXPECT_EQ(ring().activeCryptKeyID(), 0u);
    }
}

// ExportKeys yields a JSON array of sealed keys. Importing it into a reset ring with the same
// credentials restores both keys and sets the given active id.
TEST_F(KeyringStoreTest, ExportedKeyListImportsIntoAFreshRing)
{
    useCredentials(kAccount, "secret");
    const std::uint64_t first = ring().CreateKeyPair();
    const std::uint64_t second = ring().CreateKeyPair();
    ring().setActiveCryptKeyID(second);
    const auto list = ring().ExportKeys();
    ASSERT_TRUE(list.has_value());
    ASSERT_TRUE(list->isArray());
    ASSERT_EQ(list->size(), 2u);

    // Ascending ids; only the active key's entry carries its public key.
    std::uint64_t previous = 0;
    for (const Json::Value& item : *list) {
        std::uint64_t keyId = 0;
        ASSERT_TRUE(textToKeyId(item["KeyID"].asString(), keyId));
        EXPECT_GT(keyId, previous);
        previous = keyId;
        EXPECT_EQ(item.isMember("PublicKey"), keyId == second);
        if (keyId == second) {
            EXPECT_EQ(base64Decode(item["PublicKey"].asString()), ring().ExportPublicKey(second));
        }
    }
    const std::string firstPublic = ring().ExportPublicKey(first);

    // After the reset, ImportPrivateKey adds both keys anew. The first key's public half must come
    // back identical even though its list entry carried no PublicKey.
    ring().Reset();
    useCredentials(kAccount, "secret");
    EXPECT_TRUE(ring().ImportPrivateKey(*list, second));
    EXPECT_EQ(ring().activeCryptKeyID(), second);
    EXPECT_EQ(ring().privateKeys().size(), 2u);
    EXPECT_EQ(ring().ExportPublicKey(first), firstPublic);
}

// The result is true only when the given active id gets set, which needs a nonzero id present in
// the list. Keys from a valid list still import when the result is false, and a false result
// leaves the previously active key in place.
TEST_F(KeyringStoreTest, ImportPrivateKeyReportsWhetherTheActiveKeyWasSet)
{
    useCredentials(kAccount, "secret");
    const std::uint64_t keyId = ring().CreateKeyPair();
    const std::uint64_t previousActive = ring().CreateKeyPair();
    const std::string sealedPrevious = ring().ExportPrivateKey(previousActive);
    // ImportPrivateKey reads Base64 text, so the sealed bytes are encoded here; ImportKey takes
    // them raw.
    const std::string sealed = base64Encode(ring().ExportPrivateKey(keyId));

    // Builds a one-element array in the shape ExportKeys produces, with the id as text.
    auto listOf = [](const std::string& keyIdText, const std::string& privateKey) {
        Json::Value item(Json::objectValue);
        item["KeyID"] = keyIdText;
        item["PrivateKey"] = privateKey;
        Json::Value list(Json::arrayValue);
        list.append(item);
        return list;
    };

    Json::Value arrayOfNumber(Json::arrayValue);
    arrayOfNumber.append(7);

    struct Case
    {
        const char* what;
        Json::Value list;
        std::uint64_t active;
        bool result;
        bool imported;
    };
    const Case cases[] = {
        { "good list", listOf(keyIdToText(keyId), sealed), keyId, true, true },
        { "active id 0", listOf(keyIdToText(keyId), sealed), 0, false, true },
        { "active id not in the list", listOf(keyIdToText(keyId), sealed), keyId + 1, false, true },
        { "id not a number", listOf("12ab", sealed), keyId, false, false },
        { "id of another key", listOf(keyIdToText(keyId + 1), sealed), keyId, false, false },
        { "not an array", Json::Value("text"), keyId, false, false },
        { "element not an object", arrayOfNumber, keyId, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ring().Reset();
        useCredentials(kAccount, "secret");
        // Each case starts from a ring whose only key is previousActive, made active by this
        // import, so the check below can tell whether the active id changed.
        ring().ImportKey(previousActive, sealedPrevious, true);
        ASSERT_EQ(ring().activeCryptKeyID(), previousActive);

        EXPECT_EQ(ring().ImportPrivateKey(c.list, c.active), c.result);
        EXPECT_EQ(ring().FindPrivateKey(keyId) != nullptr, c.imported);
        EXPECT_EQ(ring().activeCryptKeyID(), c.result ? c.active : previousActive);
    }
    // This log line comes from the case whose active id is missing from the list.
    EXPECT_NE(
        logText().find("AvKeyring - - Keyring.ImportPrivateKey.ActiveKeyInvalid with Keyid: " + keyIdToText(keyId + 1)),
        std::string::npos);
}

// When other credentials are passed, the exported keys are sealed under them instead of the ring's
// own.
TEST_F(KeyringStoreTest, ExportKeysSealsWithTheGivenCredentials)
{
    useCredentials(kAccount, "old password");
    const std::uint64_t keyId = ring().CreateKeyPair();
    const AvCredentials other = makeCredentials(kAccount, "new password");

    const auto list = ring().ExportKeys(&other);
    ASSERT_TRUE(list.has_value());
    const std::string sealed = base64Decode((*list)[0]["PrivateKey"].asString());
    EXPECT_TRUE(opensWith(keyId, sealed, other));
    EXPECT_FALSE(opensWith(keyId, sealed, *ring().credentials()));
}

// Three situations are checked. A key without material makes the whole export fail, and keys
// without credentials fail too. Credentials without keys give an empty array rather than no value.
TEST_F(KeyringStoreTest, ExportKeysGivesNothingRatherThanAPartialList)
{
    useCredentials(kAccount, "secret");
    ring().CreateKeyPair();
    const std::uint64_t broken = ring().CreateKeyPair();
    breakPrivateKey(broken);
    EXPECT_FALSE(ring().ExportKeys().has_value());

    ring().Reset();
    ring().CreateKeyPair();
    EXPECT_FALSE(ring().ExportKeys().has_value()) << "no credentials to seal with";

    ring().Reset();
    useCredentials(kAccount, "secret");
    const auto empty = ring().ExportKeys();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isArray());
    EXPECT_EQ(empty->size(), 0u);
}

// Unknown ids export as empty strings, while a known public key exports at its full raw size.
TEST_F(KeyringStoreTest, ExportOfUnknownIdsIsEmpty)
{
    useCredentials(kAccount, "secret");
    const std::uint64_t keyId = ring().CreateKeyPair();
    EXPECT_TRUE(ring().ExportPrivateKey(keyId + 1).empty());
    EXPECT_TRUE(ring().ExportPublicKey(keyId + 1).empty());
    EXPECT_EQ(ring().ExportPublicKey(keyId).size(), kPublicRawSize);
}

// A new pair is added without becoming active, and its public half carries no owner name.
TEST_F(KeyringStoreTest, CreateKeyPairAddsBothHalvesWithoutOwnerAndLeavesTheActiveKey)
{
    const std::uint64_t keyId = ring().CreateKeyPair();
    EXPECT_NE(keyId, 0u);
    // The id stays below 2^63, so it remains positive when bound as std::int64_t, as the
    // damaged-row test does with KeyID.
    EXPECT_LT(keyId, std::uint64_t{ 1 } << 63);
    ASSERT_NE(ring().FindPrivateKey(keyId), nullptr);
    ASSERT_NE(ring().FindPublicKey(keyId), nullptr);
    EXPECT_TRUE(ring().FindPublicKey(keyId)->userName.empty());
    EXPECT_EQ(ring().activeCryptKeyID(), 0u);
}

// The static generator writes a sealed private key and a raw public key into caller buffers. It
// needs at least 1000 bytes for the first and 500 for the second; one byte too few in either
// returns 0 with both lengths set to 0.
TEST_F(KeyringStoreTest, GeneratePrivateKeyNeedsRoomyBuffers)
{
    struct Case
    {
        std::uint32_t sealedCapacity;
        std::uint32_t publicCapacity;
        bool succeeds;
    };
    const Case cases[] = { { 999, 500, false }, { 1000, 499, false }, { 1000, 500, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sealedCapacity);
        std::vector<std::uint8_t> sealed(c.sealedCapacity);
        std::vector<std::uint8_t> publicKey(c.publicCapacity);
        // The lengths go in as capacities and come back as the number of bytes written.
        std::uint32_t sealedLength = c.sealedCapacity;
        std::uint32_t publicLength = c.publicCapacity;
        const std::uint64_t keyId = AvKeyring::GeneratePrivateKey(
            kAccount, SecureString("secret"), sealed.data(), sealedLength, publicKey.data(), publicLength);
        if (!c.succeeds) {
            EXPECT_EQ(keyId, 0u);
            EXPECT_EQ(sealedLength, 0u);
            EXPECT_EQ(publicLength, 0u);
            continue;
        }
        ASSERT_NE(keyId, 0u);
        EXPECT_EQ(publicLength, kPublicRawSize);
        const std::string sealedText(reinterpret_cast<const char*>(sealed.data()), sealedLength);
        EXPECT_TRUE(opensWith(keyId, sealedText, makeCredentials(kAccount, "secret")));
        // The generator keeps nothing in the ring; the pair exists only in the buffers.
        EXPECT_TRUE(ring().privateKeys().empty()) << "the pair is not kept";

        // The sealed key imports under the same credentials and matches the public key.
        useCredentials(kAccount, "secret");
        ASSERT_TRUE(ring().ImportKey(keyId, sealedText, false));
        EXPECT_EQ(
            ring().ExportPublicKey(keyId), std::string(reinterpret_cast<const char*>(publicKey.data()), publicLength));
    }
    // The first case logs its sealed capacity; the message is matched exactly as the ring writes
    // it.
    EXPECT_NE(
        logText().find("AvKeyring - - Keyring.GeneratePrivateKey.Buffersize with max. Lenght: 999"), std::string::npos);
}

// A file key imports only from exactly 48 raw bytes. Lengths 47, 49 and 0 are refused and leave
// the ring with no file key.
TEST_F(KeyringStoreTest, FileKeysImportOnlyFromTheirRawForm)
{
    struct Case
    {
        std::size_t length;
        bool imported;
    };
    for (const Case c : { Case{ 47, false }, Case{ 48, true }, Case{ 49, false }, Case{ 0, false } }) {
        SCOPED_TRACE(c.length);
        ring().Reset();
        const std::string raw(c.length, '\x5a');
        EXPECT_EQ(ring().ImportFileKey(77, raw), c.imported);
        EXPECT_EQ(ring().FindFileKey(77) != nullptr, c.imported);
        EXPECT_EQ(ring().fileKeys().size(), c.imported ? 1u : 0u);
    }

    // A known id keeps its key, and another key under it is refused (the id
    // is plain text any container can copy); the same key again is accepted.
    ASSERT_TRUE(ring().ImportFileKey(78, std::string(48, '\x01')));
    EXPECT_FALSE(ring().ImportFileKey(78, std::string(48, '\x02')));
    EXPECT_TRUE(ring().ImportFileKey(78, std::string(48, '\x01')));
    std::uint8_t raw[48];
    std::uint32_t length = sizeof raw;
    ASSERT_TRUE(ring().FindFileKey(78)->toRaw(raw, length));
    // A first byte of 1 shows the held key is still the one imported first, not the refused one.
    EXPECT_EQ(raw[0], 1);

    // Every byte counts, the IV's included (bytes 38 to 41 once carried a
    // segment counter and were skipped): a key differing in any one of them
    // is another key.
    const std::string held(48, '\x01');
    for (std::size_t position = 0; position < held.size(); ++position) {
        SCOPED_TRACE(position);
        std::string other = held;
        other[position] = '\x02';
        EXPECT_FALSE(ring().ImportFileKey(78, other));
    }
    ASSERT_TRUE(ring().FindFileKey(78)->toRaw(raw, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), length), held) << "the held key stays";
}

// Each NewFileKey call adds a key with AES material under a fresh id. An id never handed out finds
// nothing.
TEST_F(KeyringStoreTest, NewFileKeysAreDistinctAndFindable)
{
    const std::uint64_t first = ring().NewFileKey();
    const std::uint64_t second = ring().NewFileKey();
    EXPECT_NE(first, second);
    ASSERT_NE(ring().FindFileKey(first), nullptr);
    ASSERT_NE(ring().FindFileKey(second), nullptr);
    EXPECT_TRUE(ring().FindFileKey(first)->aes.hasKey());
    EXPECT_EQ(ring().FindFileKey(first)->keyId, first);
    // Picks an id that is neither key's: with first 10 and second 11 it checks 12; otherwise it
    // checks first + 1.
    EXPECT_EQ(ring().FindFileKey(first + 1 == second ? first + 2 : first + 1), nullptr);
}

// Every field changed below must return to its initial value. Names and user data become empty,
// credentials and keys are gone, the active id is 0, unlocked is off and the recovery flag is back
// to true.
TEST_F(KeyringStoreTest, ResetForgetsEverything)
{
    useCredentials(kAccount, "secret");
    ring().setActiveCryptKeyID(ring().CreateKeyPair());
    ring().NewFileKey();
    ring().setNames("A", "B");
    ring().setUnlocked(true);
    ring().setPasswordRecoveryFlag(false);

    ring().Reset();
    EXPECT_TRUE(ring().firstName().empty());
    EXPECT_TRUE(ring().lastName().empty());
    EXPECT_TRUE(ring().usePasswordRecovery());
    EXPECT_FALSE(ring().unlocked());
    EXPECT_EQ(ring().credentials(), nullptr);
    EXPECT_TRUE(ring().privateKeys().empty());
    EXPECT_TRUE(ring().publicKeys().empty());
    EXPECT_TRUE(ring().fileKeys().empty());
    EXPECT_EQ(ring().activeCryptKeyID(), 0u);
    EXPECT_EQ(ring().userName(), "");
    EXPECT_EQ(ring().userId(), "");
}
