/*
 * Runs the account steps that happen outside a signed-in key ring: registering, validating a new
 * account with its first key pair, resetting a password, and recovering one from two halves. Each
 * step normalizes the address and checks what it can locally, so an empty password, a bad login id
 * or a missing recovery half returns before anything is sent. It then sends through a short-lived
 * connector that reports connection failures and returns that connector's result text. Validation
 * and reset need a key pair: an upgraded local account sends the ring's active key, and otherwise
 * UploadKey generates a new one.
 */
#include "server/AvServerAccount.h"

#include "crypto/AvCredentials.h"
#include "keyring/AvKeyring.h"
#include "log/AvLog.h"
#include "server/AVServerConnector.h"
#include "storage/AvKeyRingFileReader.h"
#include "util/AvBase64.h"
#include "util/AvStrings.h"

#include <array>
#include <cstdint>

namespace {

// Capacity of each output buffer given to GeneratePrivateKey; the two lengths start at this value
// and are read back afterwards as the byte counts to encode.
constexpr std::uint32_t kKeyBufferSize = 1000;

// The first key pair of an account as it travels: sealed private key and raw
// public key, both Base64. The buffers are wiped when it goes.
struct UploadKey
{
    std::uint64_t keyId = 0;
    std::string privateKeyBase64;
    std::string publicKeyBase64;

    // True only for a nonzero key id; on failure both Base64 texts stay empty and nothing else is
    // kept.
    bool generate(const std::string& name, const SecureString& password)
    {
        std::array<std::uint8_t, kKeyBufferSize> sealed{};
        std::array<std::uint8_t, kKeyBufferSize> publicKey{};
        std::uint32_t sealedLength = kKeyBufferSize;
        std::uint32_t publicLength = kKeyBufferSize;
        keyId =
            AvKeyring::GeneratePrivateKey(name, password, sealed.data(), sealedLength, publicKey.data(), publicLength);
        if (keyId != 0) {
            privateKeyBase64 =
                base64Encode(std::string_view(reinterpret_cast<const char*>(sealed.data()), sealedLength));
            publicKeyBase64 =
                base64Encode(std::string_view(reinterpret_cast<const char*>(publicKey.data()), publicLength));
        }
        // The sealed buffer is wiped on success and on failure alike.
        AvSecurity::secureWipe(sealed.data(), sealed.size());
        return keyId != 0;
    }
};

} // namespace

std::string AvServerAccount::RegisterAccount(const std::string& email, const std::string& firstName,
    const std::string& lastName, std::string& loginId, bool& validationRequired)
{
    AVServerConnector connector(true);
    return connector.RegisterUser(
        normalizeUserName(email), capitalizeName(firstName), capitalizeName(lastName), loginId, validationRequired);
}

std::string AvServerAccount::ValidateAccount(const std::string& email, const std::string& loginId, std::string& code,
    const SecureString& password, bool passwordRecovery)
{
    // The trimmed code is written back to the caller even when a later check returns early.
    code = trimSpaces(code);
    if (password.empty())
        return AvKeyring::EmptyPasswordResult;
    const std::string user = normalizeUserName(email);
    const std::string id = trimSpaces(loginId);
    // An id of only spaces trims to "" and stops here, before any key is made or sent.
    if (!isNumericId(id)) {
        AV_LOG(AvLog::Error) << "AvServerconnector - ValidateAccount without login id for " << user;
        return "Error";
    }
    // The keys are sealed for the login id, the verifier is made for the
    // address; both must come from the same id or the account never opens.
    const AvCredentials addressCredentials(user, password, 0);
    if (addressCredentials.userId() != id) {
        AV_LOG(AvLog::Error) << "AvServerconnector - ValidateAccount login id mismatch for " << user;
        return "Error";
    }

    AvKeyring& ring = AvKeyring::instance();
    UploadKey key;
    // The local key is exported sealed with credentials built from the login id, just as
    // generate() below seals a new key for the id.
    if (ring.AccountKind() == AvKeyring::LocalAccount) {
        // Upgrade: the local account's active key pair moves to the new account.
        const AvCredentials idCredentials(id, password, 0);
        key.keyId = ring.activeCryptKeyID();
        key.privateKeyBase64 = base64Encode(ring.ExportPrivateKey(key.keyId, &idCredentials));
        key.publicKeyBase64 = base64Encode(ring.ExportPublicKey(key.keyId));
        // A zero active key or an empty export ends the upgrade before the server is contacted.
        if (key.keyId == 0 || key.privateKeyBase64.empty() || key.publicKeyBase64.empty())
            return "Error";
    } else if (!key.generate(id, password)) {
        return "Error";
    }

    AVServerConnector connector(true);
    return connector.ValidateUser(
        user, password, code, passwordRecovery, key.keyId, key.privateKeyBase64, key.publicKeyBase64);
}

std::string AvServerAccount::ResetPassword(
    std::string& userName, std::string& code, const SecureString& newPassword, bool passwordRecovery)
{
    // The normalized name is written back to the caller.
    userName = normalizeUserName(userName);
    AVServerConnector connector(true);
    // Without a code only the request form is sent, so the server mails a code; no password is
    // checked and no key is made. A code of only spaces is not empty here, so it goes on to the
    // complete form with "" after trimming.
    if (code.empty())
        return connector.PasswordReset(userName, std::string());

    code = trimSpaces(code);
    if (newPassword.empty())
        return AvKeyring::EmptyPasswordResult;
    AV_LOG(AvLog::Info) << "Initialize Password Reset of UserId: " << userName;
    UploadKey key;
    // Unlike validation, the new key is sealed for the address itself rather than a login id.
    if (!key.generate(userName, newPassword))
        return "Error";
    AV_LOG(AvLog::Warning) << "New Private Key with KeyId: " << key.keyId << "generated";
    return connector.PasswordReset(
        userName, newPassword, code, passwordRecovery, key.keyId, key.privateKeyBase64, key.publicKeyBase64);
}

bool AvServerAccount::HasRecoveryKey(const std::string& userName)
{
    // Answers from the local key-ring file alone; true when it has a PwRec row, without contacting
    // the server.
    return !AvKeyRingFileReader::StoredPartialPassword(normalizeUserName(userName)).empty();
}

std::string AvServerAccount::RequestRecoveryCode(const std::string& userName)
{
    AVServerConnector connector(true);
    return connector.PasswordRecovery(normalizeUserName(userName), std::string());
}

std::string AvServerAccount::RecoverPassword(
    const std::string& userName, const std::string& code, const SecureString& newPassword)
{
    const std::string user = normalizeUserName(userName);
    if (newPassword.empty())
        return AvKeyring::EmptyPasswordResult;
    // Without the half stored on this computer the server's half is useless, so "Unavailable" is
    // returned before anything is sent.
    const std::string localHalf = AvKeyRingFileReader::StoredPartialPassword(user);
    if (localHalf.empty())
        return "Unavailable";

    AVServerConnector connector(true);
    const std::string answer = connector.PasswordRecovery(user, trimSpaces(code));
    // Only an answer starting with "OK:" carries the server's half; "Denied", "Error" and the like
    // pass through unchanged.
    if (answer.compare(0, 3, "OK:") != 0)
        return answer;
    if (answer.size() == 3)
        return "Error"; // "OK" without the server's half

    // The credentials are rebuilt from the local half and the server's half; if they do not form
    // valid credentials, or do not open the ring, the result is "Denied".
    const AvCredentials recovered(user, localHalf, answer.substr(3), 0);
    if (!recovered.isValid())
        return "Denied";
    AvKeyring& ring = AvKeyring::instance();
    ring.Unlock(recovered);
    if (!ring.unlocked())
        return "Denied";
    // The unlocked ring re-seals its keys with the new password, flagged as a recovery.
    return ring.ChangePassword(recovered, newPassword, true);
}
