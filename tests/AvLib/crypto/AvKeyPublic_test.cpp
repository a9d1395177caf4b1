/*
 * Tests AvKeyPublic, which holds a 64-bit key id, an RSA public key and a user name. Copies and
 * assignments carry their own user name, and a key written with toRaw reads back with fromRaw. A
 * table of edits to a freshly generated sound key, each marked usable or not, checks that isUsable
 * accepts only the unedited key.
 */
#include "crypto/AvKeyPublic.h"

#include "crypto/AvEncrypt.h"

#include <gtest/gtest.h>

#include <vector>

TEST(AvKeyPublic, CopyIsIndependentOfItsSource)
{
    CryptoPP::RSA::PrivateKey privateKey;
    CryptoPP::RSA::PublicKey publicKey;
    GenerateKeyPair(privateKey, publicKey);
    AvKeyPublic source(0x1234567890ABCDEFull, publicKey, "bob@example.org");

    AvKeyPublic copy(source);
    EXPECT_EQ(copy.keyId, source.keyId);
    EXPECT_EQ(copy.publicKey.GetModulus(), source.publicKey.GetModulus());
    EXPECT_EQ(copy.publicKey.GetPublicExponent(), source.publicKey.GetPublicExponent());
    EXPECT_EQ(copy.userName, "bob@example.org");

    copy.userName = "carol@example.org";
    EXPECT_EQ(source.userName, "bob@example.org");

    AvKeyPublic assigned;
    assigned = source;
    EXPECT_EQ(assigned.publicKey.GetModulus(), source.publicKey.GetModulus());
    EXPECT_EQ(assigned.userName, source.userName);

    // 132 bytes of room; length goes in as the capacity and is then handed to fromRaw as the
    // written size.
    std::vector<uint8_t> raw(132);
    uint32_t length = 132;
    ASSERT_TRUE(copy.toRaw(raw.data(), length));
    AvKeyPublic restored;
    ASSERT_TRUE(restored.fromRaw(raw.data(), length));
    EXPECT_EQ(restored.publicKey.GetModulus(), source.publicKey.GetModulus());
}

namespace {

// what labels a failing row in the test output; make edits the id, modulus and exponent in place.
struct UsableCase
{
    const char* what;
    bool usable;
    // Turns a sound key (id, n, e) into the case's key.
    void (*make)(uint64_t& id, CryptoPP::Integer& n, CryptoPP::Integer& e);
};

// The range from 2^(bits-1) to 2^bits - 1 gives a prime of exactly bits bits, so two 256-bit
// primes multiply to a 511- or 512-bit modulus.
CryptoPP::Integer randomPrime(unsigned bits)
{
    CryptoPP::Integer prime;
    const CryptoPP::Integer low = CryptoPP::Integer::Power2(bits - 1);
    prime.Randomize(sharedRandom(), low, low * 2 - 1, CryptoPP::Integer::PRIME);
    return prime;
}

// The first row leaves the sound key as it is. In the divisible-by-3 row an odd modulus that 3
// does not divide has n % 6 equal to 1 or 5: 1 plus 2 and 5 minus 2 both land on 3 mod 6, an odd
// multiple of 3.
const UsableCase kUsableCases[] = {
    { "a key as the program makes them", true, [](uint64_t&, CryptoPP::Integer&, CryptoPP::Integer&) {} },
    { "key id 0 (no key)", false, [](uint64_t& id, CryptoPP::Integer&, CryptoPP::Integer&) { id = 0; } },
    { "key id all ones (a deleted share)", false,
        [](uint64_t& id, CryptoPP::Integer&, CryptoPP::Integer&) { id = ~uint64_t(0); } },
    { "a 512-bit modulus", false,
        [](uint64_t&, CryptoPP::Integer& n, CryptoPP::Integer&) { n = randomPrime(256) * randomPrime(256); } },
    { "a 1024-bit modulus divisible by 3", false,
        [](uint64_t&, CryptoPP::Integer& n, CryptoPP::Integer&) {
            // The odd neighbour of n that 3 divides.
            n = n % 6 == 1 ? n + 2 : n - 2;
        } },
    { "modulus 3233 with e = 3", false,
        [](uint64_t&, CryptoPP::Integer& n, CryptoPP::Integer& e) {
            n = 3233;
            e = 3;
        } },
    { "public exponent 3", false, [](uint64_t&, CryptoPP::Integer&, CryptoPP::Integer& e) { e = 3; } },
    { "public exponent 65537", false, [](uint64_t&, CryptoPP::Integer&, CryptoPP::Integer& e) { e = 65537; } },
    { "a prime modulus", false, [](uint64_t&, CryptoPP::Integer& n, CryptoPP::Integer&) { n = randomPrime(1024); } },
    { "a square modulus", false,
        [](uint64_t&, CryptoPP::Integer& n, CryptoPP::Integer&) {
            // The square of a 512-bit prime is a modulus of about 1024 bits with a repeated
            // factor.
            const CryptoPP::Integer p = randomPrime(512);
            n = p * p;
        } },
};

} // namespace

// Only keys that fit the format and can be RSA keys at all are usable for
// sharing; the table names each way a key server could hand out a weak one.
TEST(AvKeyPublic, OnlyKeysThatFitTheFormatAndValidateAreUsable)
{
    CryptoPP::RSA::PrivateKey privateKey;
    CryptoPP::RSA::PublicKey sound;
    GenerateKeyPair(privateKey, sound);
    for (const UsableCase& row : kUsableCases) {
        // This id is neither 0 nor all ones, so only the row's edits decide the outcome.
        uint64_t id = 0x0123456789ABCDEFull;
        CryptoPP::Integer n = sound.GetModulus();
        CryptoPP::Integer e = sound.GetPublicExponent();
        row.make(id, n, e);
        CryptoPP::RSA::PublicKey key;
        // Initialize takes the edited values as they are; rejecting them is left to isUsable.
        key.Initialize(n, e);
        EXPECT_EQ(AvKeyPublic(id, key, "bob@example.org").isUsable(), row.usable) << row.what;
    }
}
