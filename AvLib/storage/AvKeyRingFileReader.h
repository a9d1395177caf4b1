#pragma once

// Reads facts from an account's key-ring file without the key ring: the Info
// rows (user id, user name, names) and the password-recovery half in PwRec.
// The file is opened read-only and never created, so asking about an
// account that has no file leaves no trace. Used where credentials are built
// (the user id salts the password derivation, the recovery half rebuilds it)
// and by tools that list the accounts of a data folder.

#include <map>
#include <string>

class AvKeyRingFileReader
{
public:
    // Every Info row of the file at `path`, values Base64-decoded; empty when
    // the file cannot be read.
    static std::map<std::string, std::string> InfoRows(const std::string& path);
    // The decoded Info row "UserID" of `userName`'s key-ring file, or empty.
    static std::string StoredUserId(const std::string& userName);
    // The PwRec row of `userName`'s key-ring file (the Base64 text of the
    // partial password), or empty when there is none or no data folder.
    static std::string StoredPartialPassword(const std::string& userName);
};
