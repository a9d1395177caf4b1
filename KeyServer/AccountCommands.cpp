/*
 * Handles the commands of a signed-in account. Each handler authenticates the request body with
 * the client's address and returns the authenticator's refusal on failure. It then reads its
 * fields through RequestFields and answers InvalidRequest when they do not check out. Writing
 * handlers call pauseBeforeWrite and then the store, passing the verifier hash the caller
 * authenticated against, so a password change in the meantime makes the store answer Conflict,
 * which fromStatus turns into Denied. Reading handlers build a JSON object of reply members.
 */
#include "AccountCommands.h"

#include "KeyList.h"
#include "RequestFields.h"

#include "util/AvStrings.h"

namespace keyserver {

namespace {

// Byte limits given to optionalText, for the Language tag and the InvokedUser name.
constexpr std::size_t kMaxLanguageBytes = 35;
constexpr std::size_t kMaxUserNameBytes = 254;

// Maps a store status to the command's answer. Failed, and any status not listed, becomes
// ServerError.
CommandResult fromStatus(AccountStore::Status status)
{
    switch (status) {
    case AccountStore::Status::Ok:
        return CommandResult::ok();
    case AccountStore::Status::KeyIdTaken:
        return CommandResult::fail(Failure::KeyIdTaken);
    case AccountStore::Status::Conflict:
    case AccountStore::Status::NotFound:
        // The password this request signed in with was replaced (or the
        // account removed) while it ran: as if it had come a moment later.
        return CommandResult::fail(Failure::Denied);
    default:
        return CommandResult::fail(Failure::ServerError);
    }
}

} // namespace

AccountCommands::AccountCommands(AccountStore& store, Authenticator& authenticator, const VerifierHash& hash)
    : m_store(store)
    , m_authenticator(authenticator)
    , m_hash(hash)
{
}

void AccountCommands::setPauseBeforeWrite(std::function<void()> pause)
{
    // An empty function switches the hook off, since pauseBeforeWrite calls it only when set.
    m_pauseBeforeWrite = std::move(pause);
}

void AccountCommands::pauseBeforeWrite() const
{
    if (m_pauseBeforeWrite)
        m_pauseBeforeWrite();
}

CommandResult AccountCommands::authenticate(const CommandRequest& request)
{
    // "EncryptedFilesCount", "ManualLogin", "HasDB" and "HasOutlook" are
    // client statistics; the server keeps none of them.
    const Authenticator::Outcome caller = m_authenticator.authenticate(request.body, request.clientAddress);
    // refusal() carries whatever failure the authenticator decided, so every command answers a
    // failed sign-in the same way.
    if (caller.failure != Failure::None)
        return caller.refusal();
    const Account& account = caller.account;
    Json::Value members(Json::objectValue);
    members["Firstname"] = account.firstName;
    members["Lastname"] = account.lastName;
    // The recovery flag is sent as 1 or 0, not as a JSON boolean.
    members["PasswordRecovery"] = account.passwordRecovery ? 1 : 0;
    members["ActiveKey"] = keyIdToText(account.activeKey);
    members["Keylist"] = KeyList::toKeylist(account.keys);
    return CommandResult::ok(members);
}

CommandResult AccountCommands::getUserkeys(const CommandRequest& request)
{
    const Authenticator::Outcome caller = m_authenticator.authenticate(request.body, request.clientAddress);
    if (caller.failure != Failure::None)
        return caller.refusal();
    Json::Value members(Json::objectValue);
    // Unlike the Keylist of Authenticate3, the Userkeys list is built with the active key id as
    // well.
    members["Userkeys"] = KeyList::toUserkeys(caller.account.keys, caller.account.activeKey);
    members["ActiveKey"] = keyIdToText(caller.account.activeKey);
    return CommandResult::ok(members);
}

CommandResult AccountCommands::changePassword(const CommandRequest& request)
{
    const Authenticator::Outcome caller = m_authenticator.authenticate(request.body, request.clientAddress);
    if (caller.failure != Failure::None)
        return caller.refusal();
    RequestFields fields(request.body);
    // Every field is read first and validity is checked once afterwards, so one isValid test
    // covers all the reads before it.
    const UploadedCredentials uploaded = fields.uploadedCredentials();
    if (!fields.isValid())
        return CommandResult::fail(Failure::InvalidRequest);

    // The uploaded list, sealed under the new password, replaces the stored one.
    CredentialUpdate update;
    // toUpdate checks the upload against the caller's account and fills update; its failure is
    // returned unchanged.
    if (const Failure failure = uploaded.toUpdate(caller.account, m_hash, update); failure != Failure::None)
        return CommandResult::fail(failure);
    // Pinning the old verifier hash lets the replacement land only if no other request changed the
    // password since authentication. consumeCode is null because no pending code takes part.
    update.expectedVerifierHash = caller.account.verifier.hash;
    pauseBeforeWrite();
    return fromStatus(m_store.storeCredentials(caller.account.loginId, update, nullptr));
}

CommandResult AccountCommands::setUserkeys(const CommandRequest& request)
{
    const Authenticator::Outcome caller = m_authenticator.authenticate(request.body, request.clientAddress);
    if (caller.failure != Failure::None)
        return caller.refusal();
    RequestFields fields(request.body);
    std::vector<StoredKey> keys = fields.keyList("Userkeys");
    const std::uint64_t requested = fields.keyId("ActiveKey");
    if (!fields.isValid())
        return CommandResult::fail(Failure::InvalidRequest);
    // A result of 0 means no active key could be chosen from the upload and the requested id,
    // which is answered as an invalid request.
    const std::uint64_t active = KeyList::chooseActiveKey(keys, requested, caller.account);
    if (active == 0)
        return CommandResult::fail(Failure::InvalidRequest);
    // The uploaded list is adjusted against the account's stored keys before it replaces them.
    KeyList::keepKnownPublicKeys(keys, caller.account.keys);
    pauseBeforeWrite();
    // The stored verifier hash goes along, so a concurrent password change turns this write into
    // Conflict, answered as Denied.
    return fromStatus(m_store.storeKeys(caller.account.loginId, active, keys, caller.account.verifier.hash));
}

CommandResult AccountCommands::updateAccount(const CommandRequest& request)
{
    const Authenticator::Outcome caller = m_authenticator.authenticate(request.body, request.clientAddress);
    if (caller.failure != Failure::None)
        return caller.refusal();
    RequestFields fields(request.body);
    const std::string firstName = fields.personName("Firstname");
    const std::string lastName = fields.personName("Lastname");
    // Language keeps its stored value unless the request names it, while Firstname and Lastname
    // are always taken from the request.
    std::string language = caller.account.language;
    if (fields.has("Language"))
        language = fields.optionalText("Language", kMaxLanguageBytes);
    if (!fields.isValid())
        return CommandResult::fail(Failure::InvalidRequest);
    pauseBeforeWrite();
    return fromStatus(
        m_store.updateProfile(caller.account.loginId, firstName, lastName, language, caller.account.verifier.hash));
}

CommandResult AccountCommands::upgradeAccount(const CommandRequest& request)
{
    const Authenticator::Outcome caller = m_authenticator.authenticate(request.body, request.clientAddress);
    if (caller.failure != Failure::None)
        return caller.refusal();
    RequestFields fields(request.body);
    // Three fields are read before the single validity check; a malformed address fails there,
    // before the comparison with the stored one.
    const std::string address = fields.emailAddress("EMailAddress");
    const std::string firstName = fields.personName("Firstname");
    const std::string lastName = fields.personName("Lastname");
    if (!fields.isValid())
        return CommandResult::fail(Failure::InvalidRequest);
    // Every account here already has a verified address; an upgrade can
    // confirm it and the names, never move the account to another address.
    if (address != caller.account.email)
        return CommandResult::fail(Failure::Denied);
    pauseBeforeWrite();
    // Only the names change; the stored language is written back unchanged.
    return fromStatus(m_store.updateProfile(
        caller.account.loginId, firstName, lastName, caller.account.language, caller.account.verifier.hash));
}

CommandResult AccountCommands::getUserPublicKey(const CommandRequest& request)
{
    const Authenticator::Outcome caller = m_authenticator.authenticate(request.body, request.clientAddress);
    if (caller.failure != Failure::None)
        return caller.refusal();
    RequestFields fields(request.body);
    // The field is limited to 254 bytes. Invalid input is answered NoSuchUser, not InvalidRequest,
    // like an unknown user.
    const std::string invoked = fields.optionalText("InvokedUser", kMaxUserNameBytes);
    if (!fields.isValid())
        return CommandResult::fail(Failure::NoSuchUser);

    Account account;
    // Only Failed becomes ServerError; NotFound and any other non-Ok status read as NoSuchUser.
    switch (m_authenticator.findAccount(invoked, account)) {
    case AccountStore::Status::Ok:
        break;
    case AccountStore::Status::Failed:
        return CommandResult::fail(Failure::ServerError);
    default:
        return CommandResult::fail(Failure::NoSuchUser);
    }
    // find yields null when the active key id is not among the account's keys.
    const StoredKey* active = KeyList::find(account.keys, account.activeKey);
    // An account that never completed its registration has no key to share to.
    if (!account.verified || !active || active->publicKey.empty())
        return CommandResult::fail(Failure::NoSuchUser);
    Json::Value members(Json::objectValue);
    members["PublicKey"] = active->publicKey;
    members["ActiveKey"] = keyIdToText(account.activeKey);
    return CommandResult::ok(members);
}

} // namespace keyserver
