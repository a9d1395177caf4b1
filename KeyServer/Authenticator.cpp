/*
 * Turns a request's "User" and "Password" into an account or a refusal, using three rate limiters
 * of failures: one keyed by account or name, one by that key plus the client's address block, and
 * one by exact address and block. authenticate looks the user up through findAccount, picks a
 * counter key, asks isThrottled, then checks the password and either records a failure or clears
 * the account's failures for that block. Every refusal after a successful lookup runs the hash
 * once, by a real match or by spendCheckTime. The limiters are the only state kept between calls.
 */
#include "Authenticator.h"

#include "ClientAddress.h"

#include <algorithm>

#include "RequestFields.h"

#include "util/AvStrings.h"

namespace keyserver {

namespace {
// Eighteen digits always fit a signed 64-bit integer, so std::stoll in findAccount cannot overflow
// on a string that passes this bound.
constexpr std::size_t kMaxLoginIdDigits = 18;
constexpr std::size_t kMaxPasswordChars = 256;
} // namespace

// The account and account-plus-block limiters share the per-account policy. The address limiter
// holds both "ip:" and "net:" keys.
Authenticator::Authenticator(
    AccountStore& store, const VerifierHash& hash, const Clock& clock, const ServerPolicy& policy)
    : m_store(store)
    , m_hash(hash)
    , m_perAccount(policy.failuresPerAccount, clock)
    , m_perAccountAndBlock(policy.failuresPerAccount, clock)
    , m_perAddress(policy.failuresPerAddress, clock)
{
}

AccountStore::Status Authenticator::findAccount(std::string_view name, Account& account)
{
    // Overlong or unclean names get NotFound, not an error, so authenticate treats them like any
    // unknown name, with throttling and hashing.
    if (name.size() > 254 || !RequestFields::isCleanText(name))
        return AccountStore::Status::NotFound;
    if (isNumericId(name)) {
        // Only the compacted digit string is held to kMaxLoginIdDigits.
        const std::string digits = compactNumericId(trimSpaces(name));
        if (digits.size() > kMaxLoginIdDigits)
            return AccountStore::Status::NotFound;
        return m_store.findByLoginId(std::stoll(digits), account);
    }
    // Anything that is not a numeric id is taken as an e-mail address once normalized.
    const std::string address = normalizeUserName(name);
    if (!RequestFields::isValidEmail(address))
        return AccountStore::Status::NotFound;
    return m_store.findByEmail(address, account);
}

std::string Authenticator::accountKey(const Account& account)
{
    // Keyed by login id, so signing in by number and by address fill the same counter.
    return "account:" + std::to_string(account.loginId);
}

std::string Authenticator::nameKey(std::string_view name)
{
    // The name is cut to 254 characters first, the bound findAccount enforces, so even an overlong
    // name yields a bounded key.
    return "name:" + compactNumericId(normalizeUserName(name.substr(0, 254)));
}

namespace {

std::string pairKey(const std::string& key, const std::string& block)
{
    // For example "account:42" from a /64 block becomes "account:42|" followed by that block.
    return key + "|" + block;
}

} // namespace

bool Authenticator::isThrottled(const std::string& key, const std::string& clientAddress)
{
    const std::string block = ClientAddress::blockOf(clientAddress);
    if (m_perAddress.isBlocked("ip:" + clientAddress) || m_perAddress.isBlocked("net:" + block))
        return true;
    const std::string pair = pairKey(key, block);
    if (m_perAccountAndBlock.isBlocked(pair))
        return true;
    // The account-wide limit refuses only a block that already has failures on this account, so an
    // owner in a clean block still gets in.
    return m_perAccount.isBlocked(key) && m_perAccountAndBlock.hasEvents(pair);
}

int Authenticator::retryMinutes(const std::string& key, const std::string& clientAddress)
{
    const std::string block = ClientAddress::blockOf(clientAddress);
    const std::string pair = pairKey(key, block);
    // The longest wait among the limits isThrottled consults. The account-wide wait counts only
    // when it would apply, that is, when this block has failures on the account.
    std::chrono::seconds wait = std::max({ m_perAddress.retryAfter("ip:" + clientAddress),
        m_perAddress.retryAfter("net:" + block), m_perAccountAndBlock.retryAfter(pair) });
    if (m_perAccountAndBlock.hasEvents(pair))
        wait = std::max(wait, m_perAccount.retryAfter(key));
    // Rounded up: a wait of 61 seconds gives 2 minutes, so a client that waits that long is not
    // refused again by the same limit.
    return static_cast<int>(std::chrono::ceil<std::chrono::minutes>(wait).count());
}

CommandResult Authenticator::Outcome::refusal() const
{
    // Only a throttled refusal carries retry minutes.
    if (failure != Failure::TooManyAttempts)
        return CommandResult::fail(failure);
    return CommandResult::tooManyAttempts(retryMinutes);
}

void Authenticator::recordFailure(const std::string& key, const std::string& clientAddress)
{
    const std::string block = ClientAddress::blockOf(clientAddress);
    m_perAddress.record("ip:" + clientAddress);
    // For IPv4 the block equals the address, so "net:" is not recorded and one failure is not
    // counted twice.
    if (block != clientAddress)
        m_perAddress.record("net:" + block);
    m_perAccount.record(key);
    m_perAccountAndBlock.record(pairKey(key, block));
}

void Authenticator::clearFailures(const std::string& key, const std::string& clientAddress)
{
    // The address counters are left alone, so a client that also failed on other accounts stays
    // limited.
    m_perAccount.clear(key);
    m_perAccountAndBlock.clear(pairKey(key, ClientAddress::blockOf(clientAddress)));
}

Authenticator::Outcome Authenticator::authenticate(const Json::Value& request, const std::string& clientAddress)
{
    const RequestFields fields(request);
    const std::string user = fields.looseText("User");
    std::string password = fields.looseText("Password");
    // An overlong password is emptied rather than rejected. It then fails like a wrong one, after
    // the same hashing work.
    if (password.size() > kMaxPasswordChars)
        password.clear();

    Outcome outcome;
    const AccountStore::Status found = findAccount(user, outcome.account);
    // A store error costs no hashing and counts no failure.
    if (found == AccountStore::Status::Failed)
        return { Failure::ServerError, {} };
    const bool exists = found == AccountStore::Status::Ok;
    // An unknown name is counted under its own key, so guesses against it are throttled too.
    const std::string key = exists ? accountKey(outcome.account) : nameKey(user);

    if (isThrottled(key, clientAddress)) {
        m_hash.spendCheckTime(password);
        // No failure is recorded while throttled, so retries during the wait do not add to the
        // counts.
        return { Failure::TooManyAttempts, {}, retryMinutes(key, clientAddress) };
    }
    if (exists && !outcome.account.verified) {
        // Before verification there is no password to check: the protocol's
        // own answer, after the same work as a check.
        m_hash.spendCheckTime(password);
        return { Failure::NotVerified, {} };
    }
    bool matches = false;
    // An empty password is never compared with a verifier. It only spends the time and is counted
    // as a failure.
    if (exists && !password.empty())
        matches = m_hash.matches(outcome.account.verifier, password);
    else
        m_hash.spendCheckTime(password);
    if (!matches) {
        recordFailure(key, clientAddress);
        return { Failure::Denied, {} };
    }
    clearFailures(key, clientAddress);
    return outcome;
}

} // namespace keyserver
