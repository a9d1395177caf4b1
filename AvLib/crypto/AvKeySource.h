#pragma once

// AvKeySource: where containers and the file tools get their keys from. A
// container unwraps its file key with a private key of the account, wraps it
// for other accounts with their public keys, and registers the file keys it
// creates or opens, so that they can be told apart by id. The file tools also
// need the account's name (new files are shared to it) and other users' keys
// by name before they share a file with them; a source may fetch those from
// elsewhere (the key ring asks its cache and the key server). The key ring is
// the process's source (it registers itself as the default when it is
// created); tests and fuzzers can hand in an in-memory one (AvMemoryKeySource).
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
#include <string>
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
    // The account's normalized user name, the name of its shares; empty when
    // there is no account.
    virtual std::string userName() const { return {}; }

    // The key of another user held for the normalized `name` (the first by
    // ascending id), null when none is held.
    virtual std::shared_ptr<const AvKeyPublic> FindPublicKeyByUser(const std::string& name) const;
    // The key a source keeps beyond memory for `name` (exactly as given),
    // now held; null when it keeps none. Never asks anyone else.
    virtual std::shared_ptr<const AvKeyPublic> LoadPublicKey(const std::string& name);
    // Makes sure a key of `name` is held, fetching it where the source can.
    // Answers as the key server's "GetUserPublicKey2": "OK" or "OK_FromCache"
    // when FindPublicKeyByUser(name) now finds it, otherwise "Denied",
    // "Error", "UnknownHostException", "Err_NOID" (unknown user) or another
    // text. A source that fetches nothing answers "OK" or "Err_NOID".
    virtual std::string LookupPublicKey(const std::string& name);

    // The process's default source: the one installed last, else an empty
    // in-memory source (no account, file keys kept in memory only).
    static AvKeySource& defaultSource();
    // Installs `source` as the default (null removes it). The source must
    // outlive its installation.
    static void setDefaultSource(AvKeySource* source);
};
