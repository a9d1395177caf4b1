/*
 * Reads an account's key-ring file through AvSqliteDb opened read-only. Each lookup opens its own
 * connection, which closes when the function returns. Any failure to open, prepare or find a row
 * gives an empty result rather than an error.
 */
#include "storage/AvKeyRingFileReader.h"

#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"
#include "storage/AvSqliteDb.h"
#include "util/AvBase64.h"

std::map<std::string, std::string> AvKeyRingFileReader::InfoRows(const std::string& path)
{
    std::map<std::string, std::string> rows;
    AvSqliteDb db = AvSqliteDb::openReadOnly(path);
    if (!db)
        return rows;
    AvSqliteStatement select = db.prepare("SELECT Key, Value FROM Info");
    if (!select)
        return rows;
    while (select.step() == AvSqlite::Row)
        rows[select.columnText(0)] = base64Decode(select.columnText(1));
    return rows;
}

std::string AvKeyRingFileReader::StoredUserId(const std::string& userName)
{
    AvSqliteDb db = AvSqliteDb::openReadOnly(AvGlobalLibSettings::instance().keyRingFilePath(userName));
    if (!db)
        return {};
    AvSqliteStatement select = db.prepare("SELECT Value FROM Info WHERE Key='UserID'");
    // A file without a UserID row gives "" just like a missing file.
    if (!select || select.step() != AvSqlite::Row)
        return {};
    return base64Decode(select.columnText(0));
}

std::string AvKeyRingFileReader::StoredPartialPassword(const std::string& userName)
{
    AvGlobalLibSettings& settings = AvGlobalLibSettings::instance();
    // dataFolderPath also makes the data folder the working directory and creates it when it is
    // missing.
    if (settings.dataFolderPath().empty())
        return {};
    AvSqliteDb db = AvSqliteDb::openReadOnly(settings.keyRingFilePath(userName));
    if (!db)
        return {};
    AvSqliteStatement select = db.prepare("SELECT PartialPassword FROM PwRec");
    if (!select) {
        AV_LOG(AvLog::Error) << "AVCredentials - - Keys.PartialPW.Select.Failed";
        return {};
    }
    if (select.step() != AvSqlite::Row)
        return {};
    // Unlike the Info values this text is returned undecoded, and only the first PwRec row is
    // read.
    return select.columnText(0);
}
