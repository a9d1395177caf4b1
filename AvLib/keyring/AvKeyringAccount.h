#pragma once

// AvKeyringAccount: the account operations that move a key ring between its
// states (locked and empty, locked with credentials, unlocked): signing in,
// creating a local account, changing the password. They are built on the key
// ring's own operations and its connector to the key server, and run without
// holding the key ring's lock, since they derive keys from passwords and wait
// for the key server. AvKeyring's Unlock, UnlockWithPassword,
// CreateLocalAccount and ChangePassword hand over to this class.

#include "crypto/AvCredentials.h"
#include "crypto/SecureString.h"

#include <string>

class AvKeyring;

class AvKeyringAccount
{
public:
    explicit AvKeyringAccount(AvKeyring& ring)
        : m_ring(ring)
    {
    }

    // Signs in with `credentials`; "OK" unlocks the ring.
    std::string Unlock(const AvCredentials& credentials);
    // Unlock with credentials built from `name` and `password`.
    std::string UnlockWithPassword(const std::string& name, const SecureString& password, int autoLogin);
    // Creates a local account (six-digit id) with its first key pair and
    // signs it in. Returns the id, empty on failure.
    std::string CreateLocalAccount(const SecureString& password);
    // Changes the password of the signed-in account and re-seals its keys.
    std::string ChangePassword(const SecureString& oldPassword, const SecureString& newPassword, bool passwordRecovery);
    std::string ChangePassword(
        const AvCredentials& oldCredentials, const SecureString& newPassword, bool passwordRecovery);

private:
    std::string unlockAfresh(const AvCredentials& credentials);
    std::string serverUnreachableResult(bool reportFailure) const;
    std::string changePasswordLocally(
        const AvCredentials& oldCredentials, const SecureString& newPassword, bool passwordRecovery);

    AvKeyring& m_ring;
};
