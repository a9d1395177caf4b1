#pragma once

// AvKeySource: where containers and the file tools get their keys from. A
// container unwraps its file key with a private key of the account, wraps it
// for other accounts with their public keys, and registers the file keys it
// creates or opens, so that they can be told apart by id. The key ring is the
// process's source (it registers itself as the default when it is created);
// tests and fuzzers can hand in an in-memory one (AvMemoryKeySource).
//
// Keys are handed out as shared, immutable records: a caller keeps what it
// got even when the source forgets the key meanwhile, and nobody can change a
// record that someone else holds. A container that needs a key it can change
// (the file key, whose IV carries the segment counter) copies it. Every
// operation may be called from any thread.

#include "crypto/AvKeyAES.h"
#include "crypto/AvKeyPrivate.h"
#include "crypto/AvKeyPublic.h"

#include <cstdint>
#include <memory>
#include <string_view>

class AvKeySource
{
public:
    virtual ~AvKeySource() = default;

    // The account's private key `keyId`, null when not held.
    virtual std::shared_ptr<const AvKeyPrivate> FindPrivateKey(std::uint64_t keyId) const = 0;
    // The public key `keyId` (the account's own or another user's), null when not held.
    virtual std::shared_ptr<const AvKeyPublic> FindPublicKey(std::uint64_t keyId) const = 0;
    // The file key `keyId`, null when not held.
    virtual std::shared_ptr<const AvKeyAES> FindFileKey(std::uint64_t keyId) const = 0;
    // A new random file key, held from now on; returns its id.
    virtual std::uint64_t NewFileKey() = 0;
    // Holds a file key from its 48-byte raw form (key then IV). True when the
    // id is (now) held; false for any other length.
    virtual bool ImportFileKey(std::uint64_t keyId, std::string_view keyBytes) = 0;
    // The account's active key (new files are shared to it); 0 when none.
    virtual std::uint64_t activeCryptKeyID() const = 0;

    // The process's default source: the one installed last, else an empty
    // in-memory source (no account, file keys kept in memory only).
    static AvKeySource& defaultSource();
    // Installs `source` as the default (null removes it). The source must
    // outlive its installation.
    static void setDefaultSource(AvKeySource* source);
};
