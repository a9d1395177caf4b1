#pragma once

// AvKeyRingFile: the store of an account's private keys, its key-ring file
// (tables PKeys, PwRec, Info, in the data folder's "Keys" folder). load, save
// and savePasswordRecovery move a key ring's keys and facts in and out of the
// file (AvKeyring's LoadKeys, SaveKey and UsePasswordRecovery hand over to
// them); below them sits the SQL: opening the file (creating the tables when
// missing), reading the key rows, and writing a whole save (key rows, Info
// rows, recovery row) or the recovery row alone, each in one transaction,
// logging failures as the key ring always has. Every change is made in a
// staged copy beside the file (StagedFile) that replaces it only once it is
// complete and on disk, so a full disk or a crash never leaves an empty or
// half-written key-ring file. Access to the files is
// serialised within the process by a lock of its own, taken before the key
// ring's and never while a password is derived.

#include "storage/AvSqliteDb.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AvKeyring;

class AvKeyRingFile
{
public:
    // Reads every row of the ring's file that its credentials open into the
    // ring; returns how many keys of the file are now in the ring (0 when
    // the file is missing).
    static int load(AvKeyring& ring);
    // Writes every private key of the ring (sealed with its credentials),
    // the Info rows and the PwRec row. True when every key row was written.
    static bool save(AvKeyring& ring);
    // Sets the ring's recovery flag and turns the PwRec row on or off in its
    // file, when the file exists (a new file gets the row with the next save).
    static void savePasswordRecovery(AvKeyring& ring, bool on);
    // Why the latest save or recovery change failed to write the file: the
    // operating system's error number (ENOSPC for a full disk), 0 when it was
    // written or there was nothing to write.
    static int lastWriteError();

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
    // was written; false then.
    static bool writePasswordRecovery(AvSqliteDb& db, bool on, const std::string& partialPassword);

private:
    // Serialises the process's access to key-ring files.
    static std::mutex& fileMutex();
    // The path of `userName`'s file (the "Keys" folder made when missing);
    // empty without a data folder or a name.
    static std::string pathFor(const std::string& userName);
    static bool createTables(AvSqliteDb& db);
    // Applies `change` to a staged copy of the file (a new one when it is
    // missing and `mayCreate`) and puts it in place only when the change and
    // the copy's commit succeeded. Sets the last write error.
    static bool rewrite(const std::string& userName, bool mayCreate, const std::function<bool(AvSqliteDb&)>& change);
    static bool writeKeyRow(AvSqliteDb& db, const KeyRow& row);
    static void writeInfoRows(AvSqliteDb& db, const Contents& contents);
    static bool replaceRecoveryRow(AvSqliteDb& db, bool on, const std::string& partialPassword, std::string& errorText);
};
