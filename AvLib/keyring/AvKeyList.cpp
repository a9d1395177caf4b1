/*
 * Converts between the key ring and the server's JSON key list. importInto hands each usable
 * entry's sealed key to the ring and then activates the given key. exportFrom seals every ring key
 * and gives nothing at all when any one fails.
 */
#include "keyring/AvKeyList.h"

#include "keyring/AvKeyring.h"
#include "log/AvLog.h"
#include "util/AvBase64.h"
#include "util/AvStrings.h"

bool AvKeyList::importInto(AvKeyring& ring, const Json::Value& keyList, std::uint64_t activeKeyId)
{
    try {
        // A value that is not an array imports nothing, but the active key below is still set when
        // the ring holds it.
        if (keyList.isArray()) {
            for (const Json::Value& entry : keyList) {
                if (!entry.isObject())
                    continue;
                const Json::Value& idField = entry["KeyID"];
                std::uint64_t keyId = 0;
                // An id that is not a decimal text names no key.
                if (!idField.isString() || !textToKeyId(idField.asString(), keyId))
                    continue;
                // A key the ring already holds is never replaced by the server's copy.
                if (ring.FindPrivateKey(keyId))
                    continue;
                const Json::Value& keyField = entry["PrivateKey"];
                // A missing PrivateKey passes empty text; ImportKey's result is ignored, and only
                // the activation below decides the outcome.
                const std::string sealedKey = keyField.isString() ? base64Decode(keyField.asString()) : std::string();
                ring.ImportKey(keyId, sealedKey, false);
            }
        }
    } catch (const std::exception&) {
        // jsoncpp refused an access; the keys imported so far stay.
    }

    // Id 0 names no key: false, without a log line.
    if (activeKeyId == 0)
        return false;
    if (ring.activateIfHeld(activeKeyId))
        return true;
    AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.ImportPrivateKey.ActiveKeyInvalid with Keyid: " << activeKeyId;
    return false;
}

std::optional<Json::Value> AvKeyList::exportFrom(const AvKeyring& ring, const AvCredentials* otherCredentials)
{
    const std::uint64_t activeKeyId = ring.activeCryptKeyID();
    Json::Value keyList(Json::arrayValue);
    for (const auto& [keyId, key] : ring.privateKeys()) {
        const std::string sealedKey = ring.ExportPrivateKey(keyId, otherCredentials);
        const std::string publicKey = keyId == activeKeyId ? ring.ExportPublicKey(keyId) : std::string();
        // The active key also needs its public half; a single failure drops the whole list.
        if (sealedKey.empty() || (keyId == activeKeyId && publicKey.empty())) {
            AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.ExportKeys.Failed on Keyid: " << keyId;
            return std::nullopt;
        }
        Json::Value item(Json::objectValue);
        item["KeyID"] = keyIdToText(keyId);
        item["PrivateKey"] = base64Encode(sealedKey);
        if (keyId == activeKeyId)
            item["PublicKey"] = base64Encode(publicKey);
        keyList.append(item);
    }
    return keyList;
}
