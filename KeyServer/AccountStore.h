#pragma once

// Storage of the key server's accounts, their key lists and their pending
// codes. The command handlers see only this interface; SqliteAccountStore is
// the one-file implementation, and a shared database can stand behind the
// same interface where several server processes serve one user base. Every
// operation reports through Status and never throws.

#include "VerifierHash.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keyserver {

// One entry of an account's key list, as clients upload it: the sealed
// private key and (for the active key at least) the raw public key, both as
// Base64 text. The server cannot open either; it stores and hands them out.
struct StoredKey
{
    std::uint64_t keyId = 0;
    std::string privateKey;
    std::string publicKey;
};

struct Account
{
    std::int64_t loginId = 0;
    std::string email; // normalized: trimmed, lower case
    std::string firstName;
    std::string lastName;
    std::string language;
    bool verified = false; // address proven with a mailed code
    Verifier verifier;
    bool passwordRecovery = false;
    std::string partialPassword; // Base64 text, only while recovery is on
    std::uint64_t activeKey = 0;
    std::vector<StoredKey> keys; // in upload order
    std::int64_t createdAt = 0; // seconds since the epoch
};

enum class CodePurpose { Verification, Recovery, Reset };

// A pending code: only a salted hash is kept. A verification code also
// keeps the names given with the registration that asked for it, so that
// the names of the code finally used are the ones the account gets.
struct StoredCode
{
    std::string salt;
    std::string hash;
    std::int64_t expiresAt = 0; // seconds since the epoch
    int wrongAttempts = 0;
    bool hasProfile = false;
    std::string firstName;
    std::string lastName;
    std::string language;
};

// What ValidateUser3, ChangePassword2 and PasswordReset2 write in one go.
struct CredentialUpdate
{
    Verifier verifier;
    bool passwordRecovery = false;
    std::string partialPassword;
    std::uint64_t activeKey = 0;
    std::vector<StoredKey> keys;
    bool markVerified = false;
    // Names to set in the same transaction (those of the code that was used).
    bool setProfile = false;
    std::string firstName;
    std::string lastName;
    std::string language;
    // When not empty, the write goes through only while the stored verifier
    // hash is still this one (else Conflict): a change authenticated by a
    // password that another request has meanwhile replaced must not land.
    std::string expectedVerifierHash;
};

class AccountStore
{
public:
    enum class Status {
        Ok,
        NotFound, // no such account or code
        Conflict, // address or login id taken; code already used
        KeyIdTaken, // an uploaded key id belongs to another account
        Failed // the storage itself failed
    };

    virtual ~AccountStore() = default;

    virtual Status findByEmail(const std::string& email, Account& account) = 0;
    virtual Status findByLoginId(std::int64_t loginId, Account& account) = 0;
    // How many accounts there are (verified or not).
    virtual Status countAccounts(std::int64_t& count) = 0;
    // Ok when the storage can be read and written now (a cheap probe, for
    // health checks); Failed otherwise.
    virtual Status checkHealth() = 0;
    // Inserts a new account (without keys); Conflict when the address or the login id is taken.
    virtual Status insertAccount(const Account& account) = 0;
    // With a non-empty `expectedVerifierHash`, only while that is still the
    // stored verifier hash (else Conflict), checked in the same statement.
    virtual Status updateProfile(std::int64_t loginId, const std::string& firstName, const std::string& lastName,
        const std::string& language, const std::string& expectedVerifierHash) = 0;
    // Replaces verifier, recovery data and key list. With consumeCode, the
    // pending code of that purpose is deleted in the same transaction, and the
    // update happens only if that code was still there (else Conflict): a code
    // can complete at most one update. Key ids are unique across accounts:
    // a list naming another account's key id changes nothing (KeyIdTaken).
    virtual Status storeCredentials(
        std::int64_t loginId, const CredentialUpdate& update, const CodePurpose* consumeCode) = 0;
    // Replaces the key list and the active key, leaving the verifier alone;
    // only while `expectedVerifierHash` is still the stored one (else Conflict).
    virtual Status storeKeys(std::int64_t loginId, std::uint64_t activeKey, const std::vector<StoredKey>& keys,
        const std::string& expectedVerifierHash) = 0;

    // Stores a pending code. A verification code is added to those pending
    // (a repeated registration must not void the code the owner was mailed;
    // the newest few are kept), a code of another purpose replaces its
    // predecessor.
    virtual Status saveCode(std::int64_t loginId, CodePurpose purpose, const StoredCode& code) = 0;
    // The newest pending code of the purpose.
    virtual Status findCode(std::int64_t loginId, CodePurpose purpose, StoredCode& code) = 0;
    // Every pending code of the purpose, newest first; NotFound when none.
    virtual Status findCodes(std::int64_t loginId, CodePurpose purpose, std::vector<StoredCode>& codes) = 0;
    // Counts a wrong entry against the purpose's codes; at `limit` wrong
    // entries a code is deleted.
    virtual Status countWrongCode(std::int64_t loginId, CodePurpose purpose, int limit) = 0;
    // Deletes codes that had expired by `expiredBefore`, and accounts never
    // verified that were made before `unverifiedBefore` and have no code left
    // that could still verify them at `now` (seconds since the epoch). Counts
    // what went.
    virtual Status removeExpired(std::int64_t now, std::int64_t expiredBefore, std::int64_t unverifiedBefore,
        std::int64_t& removedCodes, std::int64_t& removedAccounts) = 0;
    // Deletes the purpose's codes; NotFound when there was none (used meanwhile).
    virtual Status deleteCode(std::int64_t loginId, CodePurpose purpose) = 0;
};

} // namespace keyserver
