/*
 * Carries out the two lost-password commands that are sent without signing in, over the account
 * store, the authenticator's failure counters and the one-time codes. Each request first resolves
 * its target through findTarget, which refuses throttled callers and counts an unknown user as a
 * failure. A request without a code then has one mailed, and one with a code has it checked, a
 * wrong or missing code also counting as a failure. A recovery uses up its code here, while the
 * complete reset leaves that to the store when it saves the new credentials.
 */
#include "RecoveryCommands.h"

#include "RequestFields.h"

namespace keyserver {

RecoveryCommands::RecoveryCommands(AccountStore& store, Authenticator& authenticator, OneTimeCodes& codes,
    CodeMailer& codeMailer, const VerifierHash& hash)
    : m_store(store)
    , m_authenticator(authenticator)
    , m_codes(codes)
    , m_codeMailer(codeMailer)
    , m_hash(hash)
{
}

RecoveryCommands::Target RecoveryCommands::findTarget(const CommandRequest& request)
{
    const std::string user = RequestFields(request.body).looseText("User");
    Target target;
    const AccountStore::Status found = m_authenticator.findAccount(user, target.account);
    if (found == AccountStore::Status::Failed) {
        target.failure = Failure::ServerError;
        return target;
    }
    // A known account is counted under its account key and an unknown name under a key built from
    // the text given, so guesses at names that match no account are limited as well.
    target.key =
        found == AccountStore::Status::Ok ? Authenticator::accountKey(target.account) : Authenticator::nameKey(user);
    // Throttling is tested before existence, so a throttled caller gets the same answer whether or
    // not the name is known.
    if (m_authenticator.isThrottled(target.key, request.clientAddress)) {
        target.failure = Failure::TooManyAttempts;
        target.retryMinutes = m_authenticator.retryMinutes(target.key, request.clientAddress);
    } else if (found != AccountStore::Status::Ok) {
        m_authenticator.recordFailure(target.key, request.clientAddress);
        target.failure = Failure::Denied;
    }
    return target;
}

CommandResult RecoveryCommands::Target::refusal() const
{
    // Only TooManyAttempts carries a retry time; Denied and ServerError are answered as plain
    // failures.
    return failure == Failure::TooManyAttempts ? CommandResult::tooManyAttempts(retryMinutes)
                                               : CommandResult::fail(failure);
}

Failure RecoveryCommands::checkCode(
    const Target& target, CodePurpose purpose, const std::string& code, const std::string& clientAddress)
{
    switch (m_codes.check(target.account.loginId, purpose, code)) {
    case OneTimeCodes::Check::Match:
        return Failure::None;
    case OneTimeCodes::Check::Failed:
        return Failure::ServerError;
    case OneTimeCodes::Check::Expired:
        return Failure::CodeExpired;
    // Mismatch and Missing land here and both count as failures, while an expired code answers
    // CodeExpired without counting, since only the owner could have had it.
    default:
        m_authenticator.recordFailure(target.key, clientAddress);
        return Failure::Denied;
    }
}

CommandResult RecoveryCommands::passwordRecovery(const CommandRequest& request)
{
    RequestFields fields(request.body);
    const std::string code = fields.code("RecoveryCode");
    if (!fields.isValid())
        return CommandResult::fail(Failure::InvalidRequest);
    const Target target = findTarget(request);
    if (target.failure != Failure::None)
        return target.refusal();
    const Account& account = target.account;
    // These tests come after findTarget, so an account keeping no half answers Unavailable instead
    // of having a code mailed.
    if (!account.verified || !account.passwordRecovery || account.partialPassword.empty())
        return CommandResult::fail(Failure::Unavailable);

    // A code made only of spaces arrives here empty, so it is treated as a request for a new code.
    if (code.empty())
        return CommandResult::of(m_codeMailer.sendCode(account, CodePurpose::Recovery, request.clientAddress));

    const Failure checked = checkCode(target, CodePurpose::Recovery, code, request.clientAddress);
    if (checked != Failure::None)
        return CommandResult::fail(checked);
    // Checking and consuming are separate steps, so two requests with the same code can both
    // match; only the one whose consume succeeds gets the half.
    if (!m_codes.consume(account.loginId, CodePurpose::Recovery))
        return CommandResult::fail(Failure::Denied); // used by a concurrent request
    m_authenticator.clearFailures(target.key, request.clientAddress);
    Json::Value members(Json::objectValue);
    members["PartialPassword"] = account.partialPassword;
    return CommandResult::ok(members);
}

CommandResult RecoveryCommands::passwordReset(const CommandRequest& request)
{
    RequestFields fields(request.body);
    // The presence of NewPassword alone selects the complete form, which reads and validates every
    // field itself.
    if (fields.has("NewPassword"))
        return completeReset(request);
    const std::string code = fields.code("ResetCode");
    if (!fields.isValid())
        return CommandResult::fail(Failure::InvalidRequest);
    const Target target = findTarget(request);
    if (target.failure != Failure::None)
        return target.refusal();

    if (code.empty())
        return CommandResult::of(m_codeMailer.sendCode(target.account, CodePurpose::Reset, request.clientAddress));
    // Only checked here: the complete form that follows uses the code up.
    return CommandResult::of(checkCode(target, CodePurpose::Reset, code, request.clientAddress));
}

CommandResult RecoveryCommands::completeReset(const CommandRequest& request)
{
    RequestFields fields(request.body);
    const std::string code = fields.code("ResetCode");
    const UploadedCredentials uploaded = fields.uploadedCredentials();
    if (!fields.isValid() || uploaded.activeKey == 0 || code.empty())
        return CommandResult::fail(Failure::InvalidRequest);
    const Target target = findTarget(request);
    if (target.failure != Failure::None)
        return target.refusal();
    const Failure checked = checkCode(target, CodePurpose::Reset, code, request.clientAddress);
    if (checked != Failure::None)
        return CommandResult::fail(checked);

    // A reset starts over with the new key pair; the old keys cannot be
    // opened without the old password anyway.
    CredentialUpdate update;
    // toUpdate is given an empty Account, so the active key is chosen and public keys kept with no
    // stored keys to draw on.
    if (const Failure failure = uploaded.toUpdate(Account{}, m_hash, update); failure != Failure::None)
        return CommandResult::fail(failure);
    // The mailed code proves the address as well as a verification code would.
    update.markVerified = true;

    const CodePurpose purpose = CodePurpose::Reset;
    // Passing the Reset purpose lets the store use up the code together with saving the
    // credentials; Conflict then means the code was already gone, as when a concurrent request
    // used it, and is answered like a wrong code.
    switch (m_store.storeCredentials(target.account.loginId, update, &purpose)) {
    case AccountStore::Status::Ok:
        m_authenticator.clearFailures(target.key, request.clientAddress);
        return CommandResult::ok();
    case AccountStore::Status::KeyIdTaken:
        return CommandResult::fail(Failure::KeyIdTaken);
    case AccountStore::Status::Conflict:
        return CommandResult::fail(Failure::Denied);
    default:
        return CommandResult::fail(Failure::ServerError);
    }
}

} // namespace keyserver
