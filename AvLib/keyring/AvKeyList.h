#pragma once

// AvKeyList: the account's key list as the key server keeps it ("Userkeys":
// a JSON array of {"KeyID", "PrivateKey"[, "PublicKey"]}, each private key
// sealed with the account's credentials). Importing opens every listed key
// the ring lacks and makes the server's active key active; exporting seals
// every private key of the ring, with the active key's public half beside
// it. AvKeyring's ImportPrivateKey and ExportKeys hand over to this class.

#include <json/json.h>

#include <cstdint>
#include <optional>

class AvCredentials;
class AvKeyring;

class AvKeyList
{
public:
    // Imports `keyList` into `ring` and makes `activeKeyId` active. True
    // when the active key was set.
    static bool importInto(AvKeyring& ring, const Json::Value& keyList, std::uint64_t activeKeyId);
    // The list of every private key of `ring`, sealed with `otherCredentials`
    // (or the ring's credentials). Nothing when any key cannot be exported:
    // a partial list must never be sent.
    static std::optional<Json::Value> exportFrom(const AvKeyring& ring, const AvCredentials* otherCredentials);
};
