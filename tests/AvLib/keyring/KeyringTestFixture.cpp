/*
 * Sets up and tears down the key ring tests and gives them direct access to what the ring stored.
 * SetUp builds a temporary home, puts the process-wide ring into a blank state and sends the log
 * to the data folder at Info level; TearDown undoes these steps. The read helpers open the
 * key-ring file with AvSqliteDb and return rows of PKeys, PwRec and Info, so tests check the file
 * without going through the ring. opensWith and newRawPublicKey call the crypto layer directly,
 * and breakPrivateKey swaps a private key for an empty one.
 */
#include "KeyringTestFixture.h"

#include "crypto/AvEncrypt.h"
#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"
#include "storage/AvSqliteDb.h"
#include "util/AvBase64.h"

void KeyringTest::SetUp()
{
    // The temporary home must exist before dataFolder() is read and before the log path is set
    // inside it.
    AvTempHome::SetUp();
    m_dataFolder = dataFolder();
    AvGlobalLibSettings::instance().offlineMode = false;
    AvCredentials::clearUserIdCache();
    // The ring is one instance for the whole process. Clearing the connector factory and resetting
    // keep a previous test's keys, credentials and server access out of this one.
    ring().setConnectorFactory({});
    ring().Reset();

    // The level is saved so TearDown can restore it after the test has run at Info.
    m_savedLogLevel = AvLog::level();
    AvLog::setLogPath(m_dataFolder + "Ardentvault.log");
    AvLog::setEnabled(true);
    AvLog::setLevel(AvLog::Info);
}

void KeyringTest::TearDown()
{
    ring().setConnectorFactory({});
    ring().Reset();
    AvGlobalLibSettings::instance().offlineMode = false;
    AvCredentials::clearUserIdCache();
    AvLog::setEnabled(false);
    AvLog::setLogPath(std::string());
    AvLog::setLevel(m_savedLogLevel);
    AvTempHome::TearDown();
}

void KeyringTest::useCredentials(const std::string& name, const char* password)
{
    ring().setCredentials(AvCredentials(name, SecureString(password), 0));
}

AvCredentials KeyringTest::makeCredentials(const std::string& name, const char* password)
{
    return AvCredentials(name, SecureString(password), 0);
}

std::string KeyringTest::keyRingPath(const std::string& name)
{
    return AvGlobalLibSettings::instance().keyRingFilePath(name);
}

std::string KeyringTest::publicCachePath() const
{
    return m_dataFolder + "Publickeys.pref";
}

std::string KeyringTest::logText() const
{
    return readWholeFile(m_dataFolder + "Ardentvault.log");
}

std::vector<KeyringTest::KeyRow> KeyringTest::readKeyRows(const std::string& name)
{
    std::vector<KeyRow> rows;
    AvSqliteDb db = AvSqliteDb::open(keyRingPath(name));
    AvSqliteStatement select = db.prepare("SELECT KeyID, Key, ActiveKey FROM PKeys ORDER BY KeyID");
    // When prepare fails, for example because the table does not exist, `select &&` skips
    // stepping, so the helper returns an empty list.
    while (select && select.step() == AvSqlite::Row)
        rows.push_back(
            { static_cast<std::uint64_t>(select.columnInt64(0)), select.columnText(1), select.columnInt(2) });
    return rows;
}

std::vector<std::string> KeyringTest::readPartialPasswords(const std::string& name)
{
    std::vector<std::string> rows;
    AvSqliteDb db = AvSqliteDb::open(keyRingPath(name));
    AvSqliteStatement select = db.prepare("SELECT PartialPassword FROM PwRec");
    while (select && select.step() == AvSqlite::Row)
        rows.push_back(select.columnText(0));
    return rows;
}

std::vector<std::pair<std::string, std::string>> KeyringTest::readInfoRows(const std::string& name)
{
    std::vector<std::pair<std::string, std::string>> rows;
    AvSqliteDb db = AvSqliteDb::open(keyRingPath(name));
    AvSqliteStatement select = db.prepare("SELECT Key, Value FROM Info ORDER BY Key");
    while (select && select.step() == AvSqlite::Row)
        rows.emplace_back(select.columnText(0), base64Decode(select.columnText(1)));
    return rows;
}

bool KeyringTest::opensWith(std::uint64_t keyId, const std::string& sealedKey, const AvCredentials& credentials)
{
    // OpenBlock works in place and updates the length, so it gets a copy rather than the caller's
    // string.
    std::string buffer = sealedKey;
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
    AvAesRecord key = credentials.aesKey();
    // The 64-bit key id is passed as its low and high 32-bit halves; id 0x0000000200000005 gives 5
    // and 2.
    return OpenBlock(static_cast<std::uint32_t>(keyId), static_cast<std::uint32_t>(keyId >> 32),
        reinterpret_cast<std::uint8_t*>(buffer.data()), length, key);
}

std::string KeyringTest::newRawPublicKey()
{
    CryptoPP::RSA::PrivateKey privateKey;
    CryptoPP::RSA::PublicKey publicKey;
    GenerateKeyPair(privateKey, publicKey);
    std::uint8_t raw[kPublicRawSize];
    std::uint32_t length = sizeof raw;
    // An empty string tells the caller the conversion failed.
    if (!PublicToRaw(publicKey, raw, length))
        return {};
    return std::string(reinterpret_cast<const char*>(raw), length);
}

void KeyringTest::breakPrivateKey(std::uint64_t keyId)
{
    // ASSERT_NE in a void helper returns from the helper only; the calling test goes on but is
    // marked failed.
    const auto publicHalf = ring().FindPublicKey(keyId);
    ASSERT_NE(publicHalf, nullptr);
    AvKeyPrivate broken;
    broken.keyId = keyId;
    // The old private half is dropped first. A default-constructed one, carrying only the id, is
    // then added together with the public half that was kept.
    ring().ForgetPrivateKey(keyId);
    ring().AddKeyPair(broken, *publicHalf);
}
