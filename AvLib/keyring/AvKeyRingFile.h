#pragma once

// AvKeyRingFile: the SQL of an account's key-ring file (tables PKeys, PwRec,
// Info, in the data folder's "Keys" folder), apart from the key ring's keys
// and state. The key ring seals and opens the keys; this class only moves
// rows: it opens the file (creating the tables when missing), reads the key
// rows, and writes a whole save (key rows, Info rows, recovery row) or the
// recovery row alone, each in one transaction, logging failures as the key
// ring always has. Values travel as the texts stored in the file.

#include "storage/AvSqliteDb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class AvKeyRingFile
{
public:
    struct KeyRow
    {
        std::uint64_t keyId = 0;
        std::string sealedKeyText; // Base64 of the sealed key
        bool active = false;
    };

    // Everything a save writes. `partialPassword` is the recovery row's
    // text; it is written when `passwordRecovery` is on.
    struct Contents
    {
        std::vector<KeyRow> keys;
        std::string userId;
        std::string userName;
        std::string firstName;
        std::string lastName;
        bool passwordRecovery = true;
        std::string partialPassword;
    };

    // Opens the key-ring file of `userName` (never an empty name). With
    // `create` false the file must already exist.
    static AvSqliteDb open(const std::string& userName, bool create);
    // The rows of table PKeys, Key as stored (Base64); nothing when the
    // statement cannot be prepared (logged).
    static std::vector<KeyRow> readKeyRows(AvSqliteDb& db);
    // Inserts or updates every key row and replaces the Info rows and the
    // recovery row, in one transaction. True when every key row was written.
    static bool write(AvSqliteDb& db, const Contents& contents);
    // Replaces only the recovery row. The old row stays unless the new one
    // was written.
    static void writePasswordRecovery(AvSqliteDb& db, bool on, const std::string& partialPassword);

private:
    static bool writeKeyRow(AvSqliteDb& db, const KeyRow& row);
    static void writeInfoRows(AvSqliteDb& db, const Contents& contents);
    static bool replaceRecoveryRow(AvSqliteDb& db, bool on, const std::string& partialPassword, std::string& errorText);
};
