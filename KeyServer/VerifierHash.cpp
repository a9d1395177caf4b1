/*
 * Derives and checks password verifiers with OpenSSL's PBKDF2, with every derivation going through
 * derive() so that m_roundsSpent counts it. make() salts and hashes a new secret, matches()
 * rehashes with the stored salt and rounds, and spendCheckTime() does the same amount of work when
 * there is no verifier.
 */
#include "VerifierHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace keyserver {

namespace {
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
} // namespace

// A count of zero or below becomes 1, so make() never yields a verifier that isSet() rejects.
VerifierHash::VerifierHash(int iterations)
    : m_iterations(iterations > 0 ? iterations : 1)
{
}

std::string VerifierHash::pbkdf2Sha256(
    std::string_view secret, std::string_view salt, int iterations, std::size_t length)
{
    std::string out(length, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations, EVP_sha256(),
        static_cast<int>(out.size()), reinterpret_cast<unsigned char*>(out.data()));
    if (ok != 1)
        return {};
    return out;
}

std::string VerifierHash::derive(
    std::string_view secret, std::string_view salt, int iterations, std::size_t length) const
{
    // Counted before the work and even when it fails; the counter is atomic, so calls that run at
    // the same time do not lose counts.
    m_roundsSpent += static_cast<std::uint64_t>(iterations);
    return pbkdf2Sha256(secret, salt, iterations, length);
}

std::optional<Verifier> VerifierHash::make(std::string_view secret) const
{
    Verifier verifier;
    verifier.salt.assign(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(verifier.salt.data()), static_cast<int>(kSaltBytes)) != 1)
        return std::nullopt;
    verifier.iterations = m_iterations;
    verifier.hash = derive(secret, verifier.salt, m_iterations, kHashBytes);
    if (verifier.hash.empty())
        return std::nullopt;
    return verifier;
}

bool VerifierHash::matches(const Verifier& verifier, std::string_view secret) const
{
    if (!verifier.isSet()) {
        spendCheckTime(secret);
        return false;
    }
    // Uses the stored round count and hash length, not this object's, so verifiers made with an
    // older count still match.
    const std::string candidate = derive(secret, verifier.salt, verifier.iterations, verifier.hash.size());
    // A size mismatch here can only mean derive failed and returned an empty string.
    if (candidate.size() != verifier.hash.size())
        return false;
    return CRYPTO_memcmp(candidate.data(), verifier.hash.data(), candidate.size()) == 0;
}

void VerifierHash::spendCheckTime(std::string_view secret) const
{
    // The static salt is built once; the derived value is discarded, only the rounds matter.
    static const std::string fixedSalt(kSaltBytes, '\x5a');
    (void)derive(secret, fixedSalt, m_iterations, kHashBytes);
}

} // namespace keyserver
