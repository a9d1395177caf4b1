#pragma once

// AvKeyring: the key ring of the signed-in account, one per process
// (AvKeyring::instance(), created before the entry point runs). It holds the
// account's credentials, its private keys, public keys (its own halves and
// other users' keys met so far), the file keys of the containers in use and
// the id of the active private key, the one new files are shared to. Private
// keys persist sealed with the credentials in the account's key-ring file
// (AvKeyRingFile); public keys fetched for other users persist in the shared
// cache "Publickeys.pref" (AvPublicKeyCache). On top of these sit the account
// operations (AvKeyringAccount): unlock, local account creation, password
// change and sign-out (Reset), and the key list exchanged with the key server
// (AvKeyList). The key ring itself holds the state and the maps and hands
// each operation to the part it belongs to.
//
// The key ring is the process's key source (AvKeySource) and may be used from
// the interface thread and worker threads at once. One mutex guards the
// fields; the key-ring file and the cache file have locks of their own,
// taken before it. None is held while a password is derived or the key
// server is asked. Keys are handed out as shared, immutable
// records and everything else as copies, so nothing a caller holds can
// dangle or change under it: a record stays valid after the key ring forgot
// it (sign-out, a newer public key of the same user). Nothing here throws.

#include "crypto/AvCredentials.h"
#include "crypto/AvKeyAES.h"
#include "crypto/AvKeyPrivate.h"
#include "crypto/AvKeyPublic.h"
#include "crypto/AvKeySource.h"
#include "crypto/SecureString.h"
#include "keyring/AvFileKeys.h"
#include "keyring/AvKeyringConnector.h"
#include "storage/AvSqliteDb.h"

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class AvKeyring : public AvKeySource
{
public:
    // Makes the key ring's connector to the key server, bound to the ring.
    using ConnectorFactory = std::function<std::unique_ptr<AvKeyringConnector>(AvKeyring&)>;
    template <class Key>
    using KeyMap = std::map<std::uint64_t, std::shared_ptr<const Key>>;

    // Result of an account operation given an empty new password: a verifier
    // anyone can compute would let the key server hand out the sealed keys.
    static constexpr const char* EmptyPasswordResult = "EmptyPassword";
    // Result of a password change the key server accepted while the key-ring
    // file could not be re-sealed: the account has the new password; the
    // next sign-in with it fetches the keys again.
    static constexpr const char* ChangedOnServerOnlyResult = "ChangedOnServerOnly";
    // Result of a sign-in whose keys came from the key server but could not
    // be written into a key-ring file (a full disk, for one), while no
    // key-ring file on this computer holds them either: not a wrong password.
    // lastKeyRingWriteError() tells why.
    static constexpr const char* KeyRingNotWrittenResult = "KeyRingNotWritten";

    // Account kinds reported by AccountKind().
    enum Kind { ServerAccount = 1, LocalAccount = 2, NotUnlocked = 3 };

    static AvKeyring& instance();

    AvKeyring(const AvKeyring&) = delete;
    AvKeyring& operator=(const AvKeyring&) = delete;

    // ---- state -----------------------------------------------------------

    // Signs out: forgets names, credentials and every key, and replaces the
    // connector. The key-ring file is not touched.
    void Reset();

    // The credentials' normalized user name and user id; empty without credentials.
    std::string userName() const override;
    std::string userId() const;
    // The signed-in account's credentials (null while there are none).
    std::shared_ptr<const AvCredentials> credentials() const;
    // Replaces the credentials by a copy of `credentials` (keys stay).
    void setCredentials(const AvCredentials& credentials);
    // Set by a successful unlock, cleared by Reset.
    bool unlocked() const;
    void setUnlocked(bool on);
    std::uint64_t activeCryptKeyID() const override;
    void setActiveCryptKeyID(std::uint64_t keyId);
    std::string firstName() const;
    std::string lastName() const;
    void setNames(const std::string& firstName, const std::string& lastName);
    // Whether the partial password is kept in the key-ring file (table PwRec).
    bool usePasswordRecovery() const;
    // Sets the flag only; UsePasswordRecovery also rewrites the file.
    void setPasswordRecoveryFlag(bool on);

    // Snapshots of the maps, in ascending key id order.
    KeyMap<AvKeyPrivate> privateKeys() const;
    KeyMap<AvKeyPublic> publicKeys() const;
    KeyMap<AvKeyAES> fileKeys() const;

    // ---- private key store -----------------------------------------------

    // Opens the key-ring file of `name` (or of userName() when empty). With
    // `create` false the file must exist. The tables are created when missing.
    AvSqliteDb openPrivateKeyDB(bool create, const std::string& name = {});
    // Reads every row the credentials open; returns how many keys of the file
    // are now in the ring (0 when the file is missing).
    int LoadKeys();
    // Writes every private key (sealed with the credentials), the Info rows
    // and the PwRec row. True when every key row was written.
    bool SaveKey();
    // Turns the PwRec row (the partial password) on or off in the file.
    void UsePasswordRecovery(bool on);
    // The operating system's error number (ENOSPC for a full disk) of the
    // latest key-ring file write that failed in this process; 0 when the
    // latest one succeeded.
    static int lastKeyRingWriteError();
    // Opens one sealed key (credentials first, then the fallback credentials)
    // and adds it with its public half. True when the id is (now) in the ring.
    bool ImportKey(std::uint64_t keyId, std::string_view sealedKey, bool makeActive);
    // Imports a "Userkeys" list (JSON array of {"KeyID","PrivateKey"[,"PublicKey"]})
    // and makes `activeKeyId` active. True when the active key was set.
    bool ImportPrivateKey(const Json::Value& keyList, std::uint64_t activeKeyId);
    // Makes `keyId` active when the ring holds that private key; false otherwise.
    bool activateIfHeld(std::uint64_t keyId);
    // The key sealed with `otherCredentials` (or the ring's credentials);
    // empty when the id is unknown or the key cannot be sealed.
    std::string ExportPrivateKey(std::uint64_t keyId, const AvCredentials* otherCredentials = nullptr) const;
    // The 132-byte raw public key; empty when the id is unknown.
    std::string ExportPublicKey(std::uint64_t keyId) const;
    // The "Userkeys" list of every private key, sealed with `otherCredentials`
    // (or the ring's credentials); the active key's entry also carries
    // "PublicKey". Nothing when any key cannot be exported: a partial list
    // must never be sent.
    std::optional<Json::Value> ExportKeys(const AvCredentials* otherCredentials = nullptr) const;
    // A new RSA key pair in the ring (public half without owner name). The
    // active key is left alone.
    std::uint64_t CreateKeyPair();
    // A new key pair for the key server, not kept: the private key sealed with
    // credentials of `name` and `password` goes to `sealedKey` (capacity at
    // least 1000), the raw public key to `publicKey` (capacity at least 500).
    // The lengths are capacities on entry and bytes written on return (0 on
    // failure). Returns the new key id, 0 on failure.
    static std::uint64_t GeneratePrivateKey(const std::string& name, const SecureString& password,
        std::uint8_t* sealedKey, std::uint32_t& sealedLength, std::uint8_t* publicKey, std::uint32_t& publicLength);
    std::shared_ptr<const AvKeyPrivate> FindPrivateKey(std::uint64_t keyId) const override;
    // Adds a key pair of the account as it is (both halves under the private
    // key's id), for callers that made or opened it themselves.
    void AddKeyPair(const AvKeyPrivate& privateKey, const AvKeyPublic& publicKey);
    // Forgets one private key (its public half stays, as for other users).
    void ForgetPrivateKey(std::uint64_t keyId);
    // Forgets every private and public key; the credentials stay.
    void ForgetKeys();

    // ---- file keys ---------------------------------------------------------

    std::uint64_t NewFileKey() override;
    // True when the id is (now) held with exactly these bytes; false for any
    // other length, and when another key is held under this id (a container
    // that copied another one's file key id). See AvFileKeys.
    bool ImportFileKey(std::uint64_t keyId, std::string_view keyBytes) override;
    std::shared_ptr<const AvKeyAES> FindFileKey(std::uint64_t keyId) const override;
    // Forgets every file key: open containers then report the key missing.
    void ForgetFileKeys();

    // ---- public key directory ----------------------------------------------

    std::shared_ptr<const AvKeyPublic> FindPublicKey(std::uint64_t keyId) const override;
    // The first key (ascending id) whose owner is the normalized `name`.
    std::shared_ptr<const AvKeyPublic> FindPublicKeyByUser(const std::string& name) const override;
    // Adds another user's key, replacing that user's previous key.
    bool ImportPublicKey(std::uint64_t keyId, const std::string& name, std::string_view rawKey);
    // Adds a public key as it is (owner name included), unless the id is taken.
    void AddPublicKey(const AvKeyPublic& publicKey);
    // Forgets one public key.
    void ForgetPublicKey(std::uint64_t keyId);
    // Opens the public key cache "Publickeys.pref" in the data folder.
    AvSqliteDb openPublicKeyDB(bool create);
    // Puts the cached key of `name` (exactly as given) into the ring and returns it.
    std::shared_ptr<const AvKeyPublic> LoadPublicKey(const std::string& name) override;
    // Stores a key in the cache under its owner's name.
    bool SavePubKey(const AvKeyPublic& key);
    // Finds a user's key before sharing: in memory, else through the
    // connector's "GetUserPublicKey2" (which also consults the cache). "OK" or
    // "OK_FromCache" mean the key is now found by FindPublicKeyByUser(name).
    std::string LookupPublicKey(const std::string& name) override;

    // ---- account operations (AvKeyringAccount) -------------------------------

    // Signs in with `credentials`; "OK" unlocks the ring. When it fails, an
    // account that was signed in stays signed in, keys and all.
    std::string Unlock(const AvCredentials& credentials);
    // After a "Denied" from the last Unlock: the whole minutes the key server
    // asked to wait because of too many failed attempts, or 0 when it judged
    // the password (or was not asked).
    int retryAfterMinutes() const;
    void setRetryAfterMinutes(int minutes);
    // Everything a sign-in replaces, to put back when another account's
    // sign-in fails (the key records themselves, not copies).
    struct SignedInState
    {
        std::string firstName;
        std::string lastName;
        bool usePasswordRecovery = true;
        std::shared_ptr<const AvCredentials> credentials;
        KeyMap<AvKeyPrivate> privateKeys;
        KeyMap<AvKeyPublic> publicKeys;
        KeyMap<AvKeyAES> fileKeys;
        std::uint64_t activeKeyId = 0;
        std::shared_ptr<AvKeyringConnector> connector;
    };
    SignedInState signedInState() const;
    // Puts `state` back and marks the ring unlocked.
    void restoreSignedInState(SignedInState state);
    std::string UnlockWithPassword(const std::string& name, const SecureString& password, int autoLogin = 0);
    int AccountKind() const;
    // Creates a local account (six-digit id) with its first key pair and
    // signs it in. Returns the id, empty on failure (an empty password
    // included, and the signed-in account is then left as it was; a key-ring
    // file that could not be written leaves none, see lastKeyRingWriteError).
    std::string CreateLocalAccount(const SecureString& password);
    // Changes the password of the signed-in account and re-seals its keys.
    // EmptyPasswordResult for an empty new password; ChangedOnServerOnlyResult
    // when the key server took the new password but the key-ring file could
    // not be re-sealed.
    std::string ChangePassword(const SecureString& oldPassword, const SecureString& newPassword, bool passwordRecovery);
    std::string ChangePassword(
        const AvCredentials& oldCredentials, const SecureString& newPassword, bool passwordRecovery);

    // ---- key server seam ----------------------------------------------------

    // Installs how the ring makes its connector (an empty function removes it)
    // and makes a fresh one now.
    void setConnectorFactory(ConnectorFactory factory);
    // The ring's channel to the key server; null while no factory is
    // installed (the key server is then unreachable). Shared, so that a
    // request under way keeps its connector through a sign-out.
    std::shared_ptr<AvKeyringConnector> connector() const;

private:
    AvKeyring();
    ~AvKeyring() override;

    void makeConnector();

    // Guards every field below. Recursive: the connector factory may ask the
    // ring while a new connector is made under it.
    mutable std::recursive_mutex m_mutex;
    std::string m_firstName;
    std::string m_lastName;
    bool m_usePasswordRecovery = true;
    bool m_unlocked = false;
    std::shared_ptr<const AvCredentials> m_credentials;
    KeyMap<AvKeyPrivate> m_privateKeys;
    KeyMap<AvKeyPublic> m_publicKeys;
    // Guarded by its own lock, taken after m_mutex.
    AvFileKeys m_fileKeys;
    std::uint64_t m_activeKeyId = 0;
    // Counts sign-outs, so that a key opened for one account while another
    // thread signed out is not added to the next.
    std::uint64_t m_generation = 0;
    std::shared_ptr<AvKeyringConnector> m_connector;
    ConnectorFactory m_connectorFactory;
    // Kept apart from the connector: a failed sign-in puts back the connector
    // of the account that stays signed in.
    int m_retryAfterMinutes = 0;
};
