#include "keyring/AvKeyringAccount.h"

#include "crypto/AvEncrypt.h"
#include "keyring/AvKeyring.h"
#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"
#include "util/AvStrings.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kLocalIdMinimum = 100001;
constexpr int kLocalIdAttempts = 1000;

// The results of "Authenticate3" that end an unlock at once.
bool endsUnlock(const std::string& result)
{
    return result == "Denied" || result == "CheckEmailValCode" || result == "CompleteNewAccountData"
        || result == "UnknownHostException";
}

} // namespace

std::string AvKeyringAccount::serverUnreachableResult(bool reportFailure) const
{
    if (AvGlobalLibSettings::instance().offlineMode)
        return "Error";
    return reportFailure ? "UnknownHostException" : "Error";
}

std::string AvKeyringAccount::Unlock(const AvCredentials& given)
{
    if (const auto current = m_ring.credentials(); m_ring.unlocked() && current
        && given.userName() == current->userName() && given.serverPasswordText() == current->serverPasswordText())
        return "OK";
    m_ring.setRetryAfterMinutes(0);
    if (!m_ring.unlocked())
        return unlockAfresh(given);

    // The account signed in stays signed in until another one has fully
    // succeeded: a batch or a write-back running for it must not fail
    // because someone tried another account's password. The key records
    // themselves are put back, so keys in use stay the same objects.
    AvKeyring::SignedInState previous = m_ring.signedInState();
    const std::string result = unlockAfresh(given);
    if (result != "OK")
        m_ring.restoreSignedInState(std::move(previous));
    return result;
}

std::string AvKeyringAccount::UnlockWithPassword(const std::string& name, const SecureString& password, int autoLogin)
{
    const AvCredentials given(name, password, autoLogin);
    return Unlock(given);
}

std::string AvKeyringAccount::unlockAfresh(const AvCredentials& given)
{
    // Copied before Reset: `given` may be the ring's own credentials.
    const AvCredentials copy(given, 0);
    m_ring.Reset();
    m_ring.setCredentials(copy);
    const bool offline = AvGlobalLibSettings::instance().offlineMode;
    const bool localAccount = isNumericId(m_ring.userName());
    bool saveFailed = false;

    if (!offline && !localAccount) {
        const bool keysPresent = m_ring.LoadKeys() > 0;
        std::string result;
        // Held for the whole exchange, whatever another thread does to the ring.
        const auto connector = m_ring.connector();
        if (connector) {
            // With keys at hand an unreachable server is no reason to refuse.
            if (keysPresent)
                connector->setReportConnectionFailure(false);
            result = connector->Authenticate();
            m_ring.setRetryAfterMinutes(connector->retryAfterMinutes());
            connector->setReportConnectionFailure(true);
        } else {
            result = serverUnreachableResult(!keysPresent);
        }
        if (endsUnlock(result))
            return result;
        if (result == "RefreshKeys" && connector) {
            connector->GetUserkeys();
            saveFailed = !m_ring.SaveKey();
        }
    }

    const int count = m_ring.LoadKeys();
    if (count > 0) {
        m_ring.setUnlocked(true);
        return "OK";
    }
    // The server accepted the password and handed out the keys; only the
    // file could not take them.
    if (saveFailed && AvKeyring::lastKeyRingWriteError() != 0)
        return AvKeyring::KeyRingNotWrittenResult;
    if (offline && !localAccount)
        return "Offlinemode";
    return "Denied";
}

std::string AvKeyringAccount::CreateLocalAccount(const SecureString& password)
{
    if (password.empty())
        return {};
    m_ring.Reset();
    AvGlobalLibSettings& settings = AvGlobalLibSettings::instance();
    std::string accountId;
    for (int attempt = 0; attempt < kLocalIdAttempts && accountId.empty(); ++attempt) {
        const std::uint32_t number = static_cast<std::uint32_t>(NewKeyId() & 0xFFFFFFFFu);
        if (number < kLocalIdMinimum)
            continue;
        const std::string candidate = std::to_string(number).substr(0, 6);
        // A drawn id that already has a key-ring file belongs to another local
        // account; writing into it would overwrite that account's recovery row.
        std::error_code error;
        if (!fs::exists(settings.keyRingFilePath(candidate), error))
            accountId = candidate;
    }
    if (accountId.empty())
        return {};

    m_ring.setCredentials(AvCredentials(accountId, password, 0));
    m_ring.setActiveCryptKeyID(m_ring.CreateKeyPair());
    if (!m_ring.SaveKey()) {
        m_ring.Reset();
        return {};
    }
    return m_ring.UnlockWithPassword(accountId, password) == "OK" ? accountId : std::string();
}

std::string AvKeyringAccount::ChangePassword(
    const SecureString& oldPassword, const SecureString& newPassword, bool passwordRecovery)
{
    if (!m_ring.unlocked() || !m_ring.credentials())
        return "Denied";
    const AvCredentials oldCredentials(m_ring.userName(), oldPassword, 0);
    return ChangePassword(oldCredentials, newPassword, passwordRecovery);
}

std::string AvKeyringAccount::ChangePassword(
    const AvCredentials& givenOldCredentials, const SecureString& newPassword, bool passwordRecovery)
{
    const auto current = m_ring.credentials();
    if (!m_ring.unlocked() || !current || givenOldCredentials.serverPasswordText() != current->serverPasswordText())
        return "Denied";
    if (newPassword.empty())
        return AvKeyring::EmptyPasswordResult;
    // Kept by value: the caller may have passed the ring's own credentials,
    // which the change replaces.
    const AvCredentials oldCredentials(givenOldCredentials, 0);

    if (m_ring.AccountKind() != AvKeyring::LocalAccount) {
        if (AvGlobalLibSettings::instance().offlineMode)
            return "Offlinemode";
        const auto connector = m_ring.connector();
        if (!connector)
            return serverUnreachableResult(true);
        std::string result = connector->GetUserkeys();
        if (result != "OK")
            return result;
        result = connector->ChangePassword(newPassword, passwordRecovery);
        if (result != "OK")
            return result;
    }
    return changePasswordLocally(oldCredentials, newPassword, passwordRecovery);
}

std::string AvKeyringAccount::changePasswordLocally(
    const AvCredentials& oldCredentials, const SecureString& newPassword, bool passwordRecovery)
{
    m_ring.UsePasswordRecovery(passwordRecovery);
    const std::string name = m_ring.userName();
    m_ring.setCredentials(AvCredentials(name, newPassword, 0));
    m_ring.LoadKeys();
    if (m_ring.SaveKey())
        return "OK";

    // The keys were not all re-sealed. A local account has no other copy of
    // them, so put the file back under the old password, which still works.
    // A server account's new password is already in effect on the server,
    // which hands out the keys again at the next unlock.
    if (isNumericId(name)) {
        m_ring.setCredentials(AvCredentials(oldCredentials, 0));
        m_ring.SaveKey();
        return "Error";
    }
    // Saying "failed" here would be untrue: the server takes only the new
    // password from now on.
    AV_LOG(AvLog::Error) << "AvKeyring - - Password changed on the key server, key-ring file not re-sealed: " << name;
    return AvKeyring::ChangedOnServerOnlyResult;
}
