#pragma once

// Commands a signed-in account sends with its "User" and "Password":
// "Authenticate3" (the account's names, recovery flag and key ids),
// "GetUserkeys2", "ChangePassword2", "SetUserkeys", "UpdateAccount",
// "UpgradeAccount" and "GetUserPublicKey2" (another user's active public
// key, by address or login id). Each first authenticates the request; a
// write then lands only if the password it was authenticated with is still
// the account's password, so of two changes made with the same old
// password exactly one wins, and the other is answered "Denied".

#include "AccountStore.h"
#include "Authenticator.h"
#include "CommandRequest.h"
#include "CommandResult.h"
#include "VerifierHash.h"

#include <functional>

namespace keyserver {

class AccountCommands
{
public:
    AccountCommands(AccountStore& store, Authenticator& authenticator, const VerifierHash& hash);

    CommandResult authenticate(const CommandRequest& request);
    CommandResult getUserkeys(const CommandRequest& request);
    CommandResult changePassword(const CommandRequest& request);
    CommandResult setUserkeys(const CommandRequest& request);
    CommandResult updateAccount(const CommandRequest& request);
    CommandResult upgradeAccount(const CommandRequest& request);
    CommandResult getUserPublicKey(const CommandRequest& request);

    // Called between authentication and the write, on the request's thread:
    // lets a test hold one request there while another one runs.
    void setPauseBeforeWrite(std::function<void()> pause);

private:
    void pauseBeforeWrite() const;

    AccountStore& m_store;
    Authenticator& m_authenticator;
    const VerifierHash& m_hash;
    std::function<void()> m_pauseBeforeWrite;
};

} // namespace keyserver
