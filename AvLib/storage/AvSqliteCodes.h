#pragma once

// SQLite's result codes as the storage layer hands them out, so that callers
// can tell a row from the end or a constraint from another failure without
// including SQLite's own header (only this folder talks to SQLite itself).

namespace AvSqlite {

constexpr int Ok = 0;
constexpr int Error = 1; // also what CREATE TABLE answers when the table exists
constexpr int Busy = 5;
constexpr int ReadOnly = 8; // a write to a file that cannot be written
constexpr int IoError = 10;
constexpr int Corrupt = 11;
constexpr int Full = 13; // the disk (or the file's page limit) is full
constexpr int CantOpen = 14;
constexpr int Constraint = 19; // e.g. an insert that meets an existing key
constexpr int Misuse = 21;
constexpr int NotADatabase = 26;
constexpr int Row = 100;
constexpr int Done = 101;

// The primary code of an extended one (a disk I/O error names its kind in
// the upper bits).
constexpr int primary(int code)
{
    return code & 0xff;
}

} // namespace AvSqlite
