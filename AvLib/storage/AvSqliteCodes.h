#pragma once

// SQLite's result codes as the storage layer hands them out, so that callers
// can tell a row from the end or a constraint from another failure without
// including SQLite's own header (only this folder talks to SQLite itself).

namespace AvSqlite {

constexpr int Ok = 0;
constexpr int Error = 1; // also what CREATE TABLE answers when the table exists
constexpr int Busy = 5;
constexpr int Constraint = 19; // e.g. an insert that meets an existing key
constexpr int Misuse = 21;
constexpr int Row = 100;
constexpr int Done = 101;

} // namespace AvSqlite
