/*
 * Issues and checks one-time codes that are stored only as a salted SHA-256 hash. issue() makes a
 * code and a random 16-byte salt, stores the hash, the expiry and an optional profile, and returns
 * the plain code, or an empty string on any failure. check() loads every stored code for the login
 * and purpose and sorts the entry into Match, Expired, Missing, Mismatch or Failed. consume()
 * removes the codes once they have been used.
 */
#include "OneTimeCodes.h"

#include <vector>

#include "CodeGenerator.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace keyserver {

namespace {

std::int64_t secondsSinceEpoch(Clock::TimePoint time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

} // namespace

OneTimeCodes::OneTimeCodes(AccountStore& store, const Clock& clock, const ServerPolicy& policy)
    : m_store(store)
    , m_clock(clock)
    , m_policy(policy)
{
}

std::chrono::seconds OneTimeCodes::lifetime(CodePurpose purpose) const
{
    return purpose == CodePurpose::Verification ? m_policy.verificationCodeLifetime : m_policy.recoveryCodeLifetime;
}

// Hashes the salt followed by the code. It returns an empty string on failure, which can never
// match, because issue() never stores an empty hash.
std::string OneTimeCodes::digest(std::string_view salt, std::string_view code)
{
    std::string input;
    input.reserve(salt.size() + code.size());
    input.append(salt).append(code);
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), hash, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(hash), length);
}

std::string OneTimeCodes::issue(std::int64_t loginId, CodePurpose purpose, const Account* profile)
{
    std::string code = CodeGenerator::generate(m_policy.codeDigits);
    StoredCode stored;
    // The salt is 16 random binary bytes and may hold NULs, so it is kept as a sized string.
    stored.salt.assign(16, '\0');
    if (code.empty() || RAND_bytes(reinterpret_cast<unsigned char*>(stored.salt.data()), 16) != 1)
        return {};
    stored.hash = digest(stored.salt, code);
    // The expiry is stored in whole seconds: with now at 1000 s and a lifetime of 600 s it is
    // 1600, and the code stays live while now < 1600.
    stored.expiresAt = secondsSinceEpoch(m_clock.now() + lifetime(purpose));
    if (profile) {
        stored.hasProfile = true;
        stored.firstName = profile->firstName;
        stored.lastName = profile->lastName;
        stored.language = profile->language;
    }
    if (stored.hash.empty() || m_store.saveCode(loginId, purpose, stored) != AccountStore::Status::Ok)
        return {};
    return code;
}

bool OneTimeCodes::matches(const StoredCode& stored, std::string_view code)
{
    // CRYPTO_memcmp compares in time that does not depend on where the bytes differ; an empty
    // entry never matches.
    const std::string candidate = digest(stored.salt, code);
    return !code.empty() && candidate.size() == stored.hash.size()
        && CRYPTO_memcmp(candidate.data(), stored.hash.data(), candidate.size()) == 0;
}

OneTimeCodes::Check OneTimeCodes::check(
    std::int64_t loginId, CodePurpose purpose, std::string_view code, StoredCode* matched)
{
    std::vector<StoredCode> pending;
    switch (m_store.findCodes(loginId, purpose, pending)) {
    case AccountStore::Status::Ok:
        break;
    case AccountStore::Status::NotFound:
        return Check::Missing;
    default:
        return Check::Failed;
    }
    // Expired and used-up codes are left to the housekeeping; they never
    // match. An expired one that the entry would have matched is told apart
    // (telling it reveals nothing to someone who never saw the code), and is
    // no wrong entry.
    const std::int64_t now = secondsSinceEpoch(m_clock.now());
    bool anyLive = false;
    bool expiredMatch = false;
    // Codes that have reached the wrong-attempt limit are skipped completely, so they count
    // neither as live nor as an expired match. If every code is skipped, the result is Missing.
    for (const StoredCode& stored : pending) {
        if (stored.wrongAttempts >= m_policy.maxWrongCodeAttempts)
            continue;
        const bool live = now < stored.expiresAt;
        anyLive = anyLive || live;
        if (!matches(stored, code))
            continue;
        if (!live) {
            expiredMatch = true;
            continue;
        }
        if (matched)
            *matched = stored;
        return Check::Match;
    }
    // An expired match is reported even when other live codes exist. When no code is live, the
    // store is not asked to count a wrong entry.
    if (expiredMatch)
        return Check::Expired;
    if (!anyLive)
        return Check::Missing;
    if (m_store.countWrongCode(loginId, purpose, m_policy.maxWrongCodeAttempts) == AccountStore::Status::Failed)
        return Check::Failed;
    return Check::Mismatch;
}

bool OneTimeCodes::consume(std::int64_t loginId, CodePurpose purpose)
{
    // True only when the store reports Ok.
    return m_store.deleteCode(loginId, purpose) == AccountStore::Status::Ok;
}

} // namespace keyserver
