#pragma once

// Decides who a request speaks for. Finds accounts by login id or e-mail
// address, checks the "User"/"Password" pair that signed-in clients send, and
// keeps the failure counters (wrong passwords and wrong codes). A wrong
// password, an unknown account, an account not yet verified and a blocked
// account or address all cost the same hashing work, so timing does not tell
// them apart.
//
// Failures are limited per client address and per address block (an IPv6
// /64 counts as one), and per account together with the address block it
// came from, so a stranger's guesses block the stranger, not the owner.
// When an account gets many failures from everywhere (guessing spread over
// many addresses), it still admits a block that has no failure on it: the
// owner signs in, and every guessing address gets one try per window.

#include "AccountStore.h"
#include "CommandResult.h"
#include "RateLimiter.h"
#include "ServerPolicy.h"

#include <json/value.h>

#include <string>
#include <string_view>

namespace keyserver {

class Authenticator
{
public:
    struct Outcome
    {
        Failure failure = Failure::None;
        Account account;
        int retryMinutes = 0; // with TooManyAttempts: when to try again

        // The answer for a refused request (with "RetryAfterMinutes" when throttled).
        CommandResult refusal() const;
    };

    Authenticator(AccountStore& store, const VerifierHash& hash, const Clock& clock, const ServerPolicy& policy);

    // Checks the request's "User" (login id or address) and "Password".
    Outcome authenticate(const Json::Value& request, const std::string& clientAddress);

    // Looks up a login id (digits, spaces allowed) or an e-mail address.
    AccountStore::Status findAccount(std::string_view name, Account& account);

    // The failure counter key of an account, or of a name that named none.
    static std::string accountKey(const Account& account);
    static std::string nameKey(std::string_view name);

    bool isThrottled(const std::string& key, const std::string& clientAddress);
    // Whole minutes until isThrottled() would let the client try again.
    int retryMinutes(const std::string& key, const std::string& clientAddress);
    void recordFailure(const std::string& key, const std::string& clientAddress);
    // After a success from that client: its failures on the account are forgiven.
    void clearFailures(const std::string& key, const std::string& clientAddress);

private:
    AccountStore& m_store;
    const VerifierHash& m_hash;
    RateLimiter m_perAccount; // from anywhere
    RateLimiter m_perAccountAndBlock;
    RateLimiter m_perAddress; // exact addresses and blocks alike
};

} // namespace keyserver
