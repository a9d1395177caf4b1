/*
 * Turns a user name and a password, or a previously derived key, into the account's key material,
 * and resolves the numeric user id that salts it. Each constructor first fixes the normalized
 * name, the id and the derived key, then calls setFlag() and DeriveSubkeys(), which derive the
 * server password and the AES key. User id answers come from one process-wide resolver: two
 * installable lookups and a cache of one name and id pair, all guarded by one mutex.
 */
#include "crypto/AvCredentials.h"

#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"
#include "util/AvBase64.h"
#include "util/AvStrings.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

constexpr std::string_view kUserIdSaltPrefix = "QWMT283#";
constexpr std::string_view kServerPasswordSalt = "ZUh4K&9w";
constexpr std::string_view kAesMaterialSalt = "pRn#%XQB";
constexpr unsigned kPasswordIterations = 1000;

const uint8_t* bytes(std::string_view text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

// Adapter that casts the lengths to 32 bits and passes the salt text as bytes to Pbkdf2Sha512.
bool pbkdf2(uint8_t* out, size_t outLength, const uint8_t* secret, size_t secretLength, std::string_view salt,
    unsigned iterations)
{
    return Pbkdf2Sha512(secret, static_cast<uint32_t>(secretLength), bytes(salt), static_cast<uint32_t>(salt.size()),
        iterations, out, static_cast<uint32_t>(outLength));
}

std::string base64OfBytes(const CryptoPP::byte* data, size_t size)
{
    return base64Encode(std::string_view(reinterpret_cast<const char*>(data), size));
}

// The one remembered user id answer, and the key server lookup.
struct UserIdResolver
{
    std::mutex mutex;
    std::string cachedName;
    std::string cachedId;
    AvCredentials::UserIdLookup storedLookup;
    AvCredentials::UserIdLookup serverLookup;
};

UserIdResolver& resolver()
{
    static UserIdResolver instance;
    return instance;
}

} // namespace

AvCredentials::AvCredentials() = default;

AvCredentials::AvCredentials(const std::string& userName, const SecureString& password, int autoLogin)
    : userName_(normalizeUserName(userName))
{
    userId_ = ResolveUserId(userName_);
    // The id must be resolved before derivation because it forms the salt after the fixed prefix;
    // a different id gives a different derived key from the same password.
    const std::string salt = std::string(kUserIdSaltPrefix) + normalizeUserName(userId_);
    derivedKey_.New(kDerivedKeySize);
    if (!pbkdf2(derivedKey_.data(), derivedKey_.size(), bytes(password), password.size(), salt, kPasswordIterations))
        derivedKey_.New(0);
    setFlag(autoLogin);
    DeriveSubkeys();
}

AvCredentials::AvCredentials(
    const std::string& userName, const std::string& firstHalfBase64, const std::string& secondHalfBase64, int autoLogin)
    : userName_(normalizeUserName(userName))
{
    userId_ = ResolveUserId(userName_);
    std::string first = base64Decode(firstHalfBase64);
    std::string second = base64Decode(secondHalfBase64);
    // Anything but two 32-byte halves cannot be the derived key; leave it absent
    // so sealing and opening fail instead of working with a wrong key.
    if (first.size() == kHalfSize && second.size() == kHalfSize) {
        derivedKey_.New(kDerivedKeySize);
        std::memcpy(derivedKey_.data(), first.data(), kHalfSize);
        std::memcpy(derivedKey_.data() + kHalfSize, second.data(), kHalfSize);
    }
    // The decoded halves are wiped whether or not they were accepted.
    AvSecurity::secureWipe(first.data(), first.size());
    AvSecurity::secureWipe(second.data(), second.size());
    setFlag(autoLogin);
    DeriveSubkeys();
}

// Takes the other credentials' derived key and names without a new lookup; the subkeys are derived
// again instead of copied.
AvCredentials::AvCredentials(const AvCredentials& other, int autoLogin)
    : derivedKey_(other.derivedKey_)
    , userName_(other.userName_)
    , userId_(other.userId_)
{
    setFlag(autoLogin);
    DeriveSubkeys();
}

AvCredentials::AvCredentials(const std::string& userName, const CryptoPP::SecByteBlock& derivedKey, int autoLogin)
    : userName_(normalizeUserName(userName))
{
    userId_ = ResolveUserId(userName_);
    if (derivedKey.size() == kDerivedKeySize)
        derivedKey_ = derivedKey;
    setFlag(autoLogin);
    DeriveSubkeys();
}

void AvCredentials::setFlag(int autoLogin)
{
    autoLogin_ = autoLogin;
    // Only the first statistic comes from the flag here; the other three start at zero.
    loginStats_ = { autoLogin, 0, 0, 0 };
}

void AvCredentials::DeriveSubkeys()
{
    // The old subkeys are cleared first, so credentials without a valid key never keep a server
    // password or an AES key.
    DestroyAes(aesKey_);
    serverPassword_.New(0);
    if (!isValid())
        return;

    CryptoPP::SecByteBlock serverPassword(kServerPasswordSize);
    CryptoPP::SecByteBlock material(AvAesRecord::kRawSize); // wiped when it goes out of scope
    // One iteration each suffices on the already stretched derived key; the two different salts
    // give the server password and the AES material different outputs.
    if (!pbkdf2(serverPassword.data(), serverPassword.size(), derivedKey_.data(), derivedKey_.size(),
            kServerPasswordSalt, 1)
        || !pbkdf2(material.data(), material.size(), derivedKey_.data(), derivedKey_.size(), kAesMaterialSalt, 1)) {
        // Dropping the derived key on failure keeps isValid() false, matching the missing subkeys.
        derivedKey_.New(0);
        return;
    }
    serverPassword_ = serverPassword;
    RawToAes(aesKey_, material.data(), static_cast<uint32_t>(material.size()));
}

std::string AvCredentials::serverPasswordText() const
{
    if (serverPassword_.empty())
        return {};
    return base64OfBytes(serverPassword_.data(), serverPassword_.size());
}

std::string AvCredentials::partialPasswordText() const
{
    if (!isValid())
        return {};
    return base64OfBytes(derivedKey_.data(), kHalfSize);
}

std::string AvCredentials::secondHalfText() const
{
    if (!isValid())
        return {};
    return base64OfBytes(derivedKey_.data() + kHalfSize, kHalfSize);
}

std::string AvCredentials::ResolveUserId(const std::string& userName)
{
    // A local account is named by its id.
    if (isNumericId(userName))
        return userName;
    if (trimSpaces(userName).empty())
        return {};

    UserIdResolver& state = resolver();
    UserIdLookup storedLookup;
    UserIdLookup serverLookup;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (userName == state.cachedName && !state.cachedId.empty())
            return state.cachedId;
        // The lookups are copied out under the lock and called after it is released, so a slow
        // server lookup does not block the setters or other callers.
        storedLookup = state.storedLookup;
        serverLookup = state.serverLookup;
    }

    std::string userId = storedLookup ? storedLookup(userName) : std::string();
    if (userId.empty() && serverLookup)
        userId = serverLookup(userName);

    // Only non-empty answers are remembered, and they replace the single cached pair, so
    // alternating between two names asks the lookups each time.
    if (!userId.empty()) {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.cachedName = userName;
        state.cachedId = userId;
    }
    return userId;
}

void AvCredentials::setStoredUserIdLookup(UserIdLookup lookup)
{
    UserIdResolver& state = resolver();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.storedLookup = std::move(lookup);
}

void AvCredentials::setServerUserIdLookup(UserIdLookup lookup)
{
    UserIdResolver& state = resolver();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.serverLookup = std::move(lookup);
}

void AvCredentials::clearUserIdCache()
{
    UserIdResolver& state = resolver();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.cachedName.clear();
    state.cachedId.clear();
}
