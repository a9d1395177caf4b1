// A database that goes bad under the running server: the failure is logged
// with SQLite's own words, and ConnectivityCheck (what a load balancer asks)
// stops answering OK.

#include "KeyServerHarness.h"
#include "ServerLog.h"

#include "AvTempHome.h"

#include "storage/AvSqliteDb.h"

#include <gtest/gtest.h>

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
    AvSqliteDb db = AvSqliteDb::open(path);
    AvSqliteStatement query = db.prepare("PRAGMA schema_version");
    if (query.step() != AvSqlite::Row)
        return false;
    const std::string damage = "PRAGMA writable_schema=ON;"
                               "UPDATE sqlite_schema SET sql='CREATE TABLE accounts(' WHERE name='accounts';"
                               "PRAGMA schema_version="
        + std::to_string(query.columnInt(0) + 1) + ";";
    query = AvSqliteStatement();
    return db.exec(damage) == AvSqlite::Ok;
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
