/*
 * Builds, once per process, the environment every harness shares: a private temporary HOME, the
 * log enabled but sent to /dev/null, and a key ring signed in as the fixed test account. instance
 * creates it on first use, and the constructor ends by calling resetKeyring, so harnesses start
 * from that state. resetKeyring and addOtherAccount derive their keys once in statics and reload
 * them into the ring on each call.
 */
#include "FuzzEnvironment.h"

#include "crypto/AvCredentials.h"
#include "crypto/AvEncrypt.h"
#include "crypto/AvKeyPrivate.h"
#include "crypto/SecureString.h"
#include "keyring/AvKeyring.h"
#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"
#include "util/AvBase64.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// PKCS #8 form of the test account's RSA-1024 key. Seed containers are shared
// with it; a new key would leave every seed without an openable share.
constexpr const char* kTestKeyBase64 =
    "MIIKbAGICBXVLtqxyouE7b8KQZVBUEIJHt3dqlAhFiIXJuSVILfhg2vcFgbuEb3QspVN9V/nCfB/"
    "nuZ4DnX4s0jqUj3CLQiQM9GrsinYVydCScFADIPOkqOtvN8mIXwm+eBD3LyG6rmFoohh9ZrsS07Z4ui9av7LP7ZHjroy6l6Q7cZ7HrqQByDq+"
    "VQOvxB47rS7GvPioKNseEW8Xew+zujT2FD5AgERAoGADbOs6TAgo1zlmFMLe5Nnylki/D/"
    "6ScrTrJYoqe+qfBp7Hp8SG2Rz5FgFIG1PofS1cSpE3HOhssYB+D6HK09JOCdxUNhgie+6IuP0s5P922a5pSux7ghrFgcCpWWULu3TK/"
    "6S0mvDPMAT8RFWfOcGfcgnY/"
    "Vez31oGMAX6eTpFUECQQD1S4mLEohu+"
    "RXoYbhTYaaN6ABerxZVXvhLbZOrsncRqdw7oBt1idNRi2wsYQgyiaA7MzCMXmc79Rfswaa8sCV9AkEA8xjRnCbXB6Az4KmpsqWwXS8Ghb/RYxNLcE/"
    "PJmQxnm7ybKcMTXh3++CiJc9hMSL5XM/"
    "PlM4XLH8vkHa5463CLQJASCVGklC+tzoznrNUVMJeKby00I3ZZGc5+BErbrwE5xPXXNS8yDeYgWU97u9cw5Hj1S0sZYUta/zKzSnlvwahnQJBAI7/"
    "ilvanJsS8Vb6Y9J/lOuFEuVDqFhls+e2edpZDiD1+AOtjsQovwyiQUNq7eCrKUWnaww8/"
    "pKlKwmvQCuTYykCQEKw4TQYbA+qowadL09Wnn600p7AqyIVq+gRxkCf9qYik8Cih1QCaz3YAKYUZkQjUp05n5MV6DAJUsVlgDD3kHg=";

} // namespace

FuzzEnvironment& FuzzEnvironment::instance()
{
    // A function-local static: built on first call and destroyed at normal exit, which removes the
    // folder.
    static FuzzEnvironment environment;
    return environment;
}

FuzzEnvironment::FuzzEnvironment()
{
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the buffer must be
    // writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "avfuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    m_folder = pattern + "/";
    std::filesystem::create_directories(m_folder + "Documents/Ardentvault");
    ::setenv("HOME", pattern.c_str(), 1);

    // HOME is set before any settings or key-ring code runs, so the paths they derive fall inside
    // the temporary folder.
    AvGlobalLibSettings::instance().offlineMode = false;
    AvLog::setLogPath("/dev/null");
    AvLog::setEnabled(true);
    // Last, so the key ring is filled only after HOME and the log are in place.
    resetKeyring();
}

FuzzEnvironment::~FuzzEnvironment()
{
    std::error_code ignored;
    // The error_code overload keeps removal failures from throwing during process exit.
    std::filesystem::remove_all(m_folder, ignored);
}

AvKeyring& FuzzEnvironment::ring()
{
    return AvKeyring::instance();
}

void FuzzEnvironment::addOtherAccount()
{
    // Generated once per process on first call; later calls put the same public key back after a
    // reset has cleared it.
    static const AvKeyPublic other = [] {
        CryptoPP::RSA::PrivateKey privateKey;
        CryptoPP::RSA::PublicKey publicKey;
        GenerateKeyPair(privateKey, publicKey);
        return AvKeyPublic(kOtherKeyId, publicKey, kOtherUser);
    }();
    ring().AddPublicKey(other);
}

void FuzzEnvironment::resetKeyring() const
{
    // Deriving credentials costs a PBKDF2 run: do it once and copy.
    static const AvCredentials credentials(kTestUser, SecureString(kTestPassword), 0);
    // Not const: fromRaw fills it while testKey is built, so it must be declared first.
    static AvKeyPublic publicHalf;
    static const AvKeyPrivate testKey = [] {
        const std::string raw = base64Decode(kTestKeyBase64);
        AvKeyPrivate key;
        key.keyId = kTestKeyId;
        FUZZ_CHECK(key.fromRaw(
            reinterpret_cast<const std::uint8_t*>(raw.data()), static_cast<std::uint32_t>(raw.size()), publicHalf));
        publicHalf.userName = kTestUser;
        return key;
    }();

    AvKeyring& keyring = ring();
    // Reset first, so no file keys, other users' keys or names from an earlier input survive.
    keyring.Reset();
    // Passes a copy, so the statically derived credentials are never handed over themselves.
    keyring.setCredentials(AvCredentials(credentials));
    keyring.AddKeyPair(testKey, publicHalf);
    keyring.setActiveCryptKeyID(kTestKeyId);
    keyring.setUnlocked(true);
}
