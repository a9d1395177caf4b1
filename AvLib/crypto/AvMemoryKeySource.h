#pragma once

// AvMemoryKeySource: a key source held in memory only, for tests, fuzzers and
// tools that bring their own keys instead of an account's key ring. Keys are
// added explicitly; nothing is read or written anywhere, and a user whose
// key was not added is unknown. Safe to use from several threads.

#include "crypto/AvKeySource.h"

#include <map>
#include <mutex>

class AvMemoryKeySource : public AvKeySource
{
public:
    std::shared_ptr<const AvKeyPrivate> FindPrivateKey(std::uint64_t keyId) const override;
    std::shared_ptr<const AvKeyPublic> FindPublicKey(std::uint64_t keyId) const override;
    std::shared_ptr<const AvKeyAES> FindFileKey(std::uint64_t keyId) const override;
    std::uint64_t NewFileKey() override;
    bool ImportFileKey(std::uint64_t keyId, std::string_view keyBytes) override;
    std::uint64_t activeCryptKeyID() const override;
    std::string userName() const override;
    std::shared_ptr<const AvKeyPublic> FindPublicKeyByUser(const std::string& name) const override;

    // Adds a key pair of the account (both halves under the private key's id).
    void AddKeyPair(const AvKeyPrivate& privateKey, const AvKeyPublic& publicKey);
    // Adds another user's public key.
    void AddPublicKey(const AvKeyPublic& publicKey);
    void setActiveCryptKeyID(std::uint64_t keyId);
    // The account's name (normalized here).
    void setUserName(const std::string& name);
    // Forgets every file key.
    void ForgetFileKeys();

private:
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<const AvKeyPrivate>> m_privateKeys;
    std::map<std::uint64_t, std::shared_ptr<const AvKeyPublic>> m_publicKeys;
    std::map<std::uint64_t, std::shared_ptr<const AvKeyAES>> m_fileKeys;
    std::uint64_t m_activeKeyId = 0;
    std::string m_userName;
};
