// A database that goes bad under the running server: the failure is logged
// with SQLite's own words, and ConnectivityCheck (what a load balancer asks)
// stops answering OK.

#include "KeyServerHarness.h"
#include "ServerLog.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

namespace keyserver {
namespace {

class StorageFailures : public AvTempHome
{
};

// Another process damages the schema (as a bad disk block or a careless
// tool would); the server's connection sees it at its next statement.
bool damageSchema(const std::string& path)
{
    sqlite3* db = nullptr;
    bool done = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
    int version = 0;
    sqlite3_stmt* query = nullptr;
    done = done && sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &query, nullptr) == SQLITE_OK
        && sqlite3_step(query) == SQLITE_ROW;
    if (done)
        version = sqlite3_column_int(query, 0);
    sqlite3_finalize(query);
    const std::string damage = "PRAGMA writable_schema=ON;"
                               "UPDATE sqlite_schema SET sql='CREATE TABLE accounts(' WHERE name='accounts';"
                               "PRAGMA schema_version="
        + std::to_string(version + 1) + ";";
    done = done && sqlite3_exec(db, damage.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

TEST_F(StorageFailures, ADamagedDatabaseIsLoggedAndFailsTheConnectivityCheck)
{
    KeyServerHarness server(home());
    std::ostringstream output;
    ServerLog log(output);
    server.store().setLog(&log);
    const TestAccount account = server.createAccount("disk@example.org");
    ASSERT_EQ(server.send(makeRequest("ConnectivityCheck"))["Result"].asString(), "OK");

    ASSERT_TRUE(damageSchema(home() + "/keyserver.db"));

    const Json::Value check = server.send(makeRequest("ConnectivityCheck"));
    EXPECT_EQ(check["Result"].asString(), "Error");
    EXPECT_EQ(check["Error"].asString(), "ServerError");
    EXPECT_EQ(
        server.send(KeyServerHarness::signedRequest("Authenticate3", account))["Error"].asString(), "ServerError");
    EXPECT_NE(output.str().find("database error: malformed database schema"), std::string::npos) << output.str();
}

} // namespace
} // namespace keyserver
