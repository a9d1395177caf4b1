// How requests are written and completed, where they go, and how answers
// are read, without any network: the exchange itself is scripted.

#include "ServerClientTest.h"

#include "crypto/AvCredentials.h"
#include "keyring/AvKeyring.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// The reference the request text must match byte for byte: jsoncpp's
// compact writer, deprecated in favour of the builder we use.
std::string fastWriterText(const Json::Value& value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::FastWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

// Parses the text with the classic Reader. A parse failure becomes a non-fatal test failure that
// shows the text, and the value read so far is still returned, so the calling test goes on.
Json::Value parsed(const std::string& text)
{
    Json::Value value;
    // EXPECT rather than ASSERT, since ASSERT macros can only be used in functions returning void.
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

// Keeps the connector's constructors as they are and makes every post throw, so SendRequest's
// exception path runs without any network.
class ThrowingConnector : public AVServerConnector
{
public:
    using AVServerConnector::AVServerConnector;
    std::string PostRequest(const std::string&) override { throw std::runtime_error("socket gone"); }
};

} // namespace

// Each document is parsed and then written both ways, so one loop covers nesting, escaping,
// integer limits and member order. The document is printed on a mismatch.
TEST(RequestText, MatchesTheCompactWriterByteForByte)
{
    // The rows cover characters that need escapes, the largest unsigned and smallest signed 64-bit
    // integers, a real with no exact binary form, names that sort by byte value (digit, capital,
    // underscore, lower case, non-ASCII), and an empty array and an empty object on their own.
    const char* const documents[] = {
        R"({"Version":"v","Command":"GetLoginID3","EMail":"a@b.c"})",
        R"({"b":1,"a":{"z":[],"y":{}},"A":[1,-2,3.5,true,false,null,"x"]})",
        R"({"Userkeys":[{"PublicKey":"QUJD","PrivateKey":"REVG","KeyID":"18446744073709551615"}],"ActiveKey":"1"})",
        R"({"Firstname":"J\u00fcrgen","Lastname":"O'Brien \"Jr\"","Tab":"a\tb\n\u0001","Slash":"a/b\\c"})",
        R"({"Big":18446744073709551615,"Small":-9223372036854775808,"Real":0.1,"Zero":0})",
        R"({"_":1,"a":2,"Z":3,"0":4,"\u00e4":5})",
        "[]",
        "{}",
    };
    for (const char* document : documents) {
        const Json::Value value = parsed(document);
        EXPECT_EQ(AVServerConnector::writeRequest(value), fastWriterText(value)) << document;
    }
}

// Members are set in an unsorted order and must come out sorted as Command, EMail, ManualLogin,
// PasswordRecovery, Version, with true and 1 written as bare tokens.
TEST(RequestText, HasSortedMembersNoWhiteSpaceAndAFinalLineFeed)
{
    Json::Value request(Json::objectValue);
    request["Version"] = "0.9.1737 OSX";
    request["EMail"] = "ann@example.org";
    request["Command"] = "RegisterUser3";
    request["PasswordRecovery"] = 1;
    request["ManualLogin"] = true;
    EXPECT_EQ(AVServerConnector::writeRequest(request),
        "{\"Command\":\"RegisterUser3\",\"EMail\":\"ann@example.org\",\"ManualLogin\":true,"
        "\"PasswordRecovery\":1,\"Version\":\"0.9.1737 OSX\"}\n");
}

// Each row sets or removes the variable and reads the URL again. An unset, empty or blank value
// gives the built-in server; otherwise the value is trimmed, its trailing slashes are dropped and
// the request path is appended, as the row with spaces and a double slash shows.
TEST_F(ServerClientTest, ServerUrlComesFromTheEnvironment)
{
    const struct
    {
        // Null means the variable is removed, which the empty-string row tests separately.
        const char* variable; // nullptr: unset
        const char* url;
    } cases[] = {
        { nullptr, "https://keys.ardentvault.org:443/keyrequest.aspx" },
        { "", "https://keys.ardentvault.org:443/keyrequest.aspx" },
        { "   ", "https://keys.ardentvault.org:443/keyrequest.aspx" },
        { "https://127.0.0.1:8443", "https://127.0.0.1:8443/keyrequest.aspx" },
        { " https://keys.example.net// ", "https://keys.example.net/keyrequest.aspx" },
    };
    for (const auto& row : cases) {
        // Rows run in order against one process environment, so each row must set or remove the
        // variable itself rather than rely on the row before.
        if (row.variable)
            ::setenv(AVServerConnector::kServerUrlVariable, row.variable, 1);
        else
            ::unsetenv(AVServerConnector::kServerUrlVariable);
        EXPECT_EQ(AVServerConnector::keyRequestUrl(), row.url) << (row.variable ? row.variable : "(unset)");
    }
}

// A connector without a key ring adds only Version to the command's own fields. The single
// scripted answer is what GetLoginID reads its result from.
TEST_F(ServerClientTest, ConnectorWithoutKeyRingSendsOnlyCommandFieldsAndVersion)
{
    ScriptedConnector connector(true);
    connector.answers = { R"({"Result":"OK","LoginID":"4711"})" };
    std::string loginId;
    EXPECT_EQ(connector.GetLoginID("ann@example.org", loginId), "OK");
    // ASSERT first, so that indexing sent[0] below cannot run past an empty list.
    ASSERT_EQ(connector.sent.size(), 1u);
    EXPECT_EQ(connector.sent[0],
        "{\"Command\":\"GetLoginID3\",\"EMail\":\"ann@example.org\",\"Version\":\"0.9.1737 OSX\"}\n");
}

TEST_F(ServerClientTest, BoundConnectorSendsInTheNameOfTheSignedInAccount)
{
    AvKeyring& ring = AvKeyring::instance();
    ScriptedConnector connector(&ring, true);
    connector.answers = { R"({"Result":"OK"})", R"({"Result":"OK"})" };

    // No credentials yet: no "User", no "Password".
    connector.SendRequest(Json::Value(Json::objectValue));
    // While the ring holds no credentials, an empty request gains only Version.
    EXPECT_EQ(connector.sent.back(), "{\"Version\":\"0.9.1737 OSX\"}\n");

    ring.setCredentials(AvCredentials("654321", SecureString("pass word"), 0));
    Json::Value request(Json::objectValue);
    request["Command"] = "ConnectivityCheck";
    // The caller's own User and Version are replaced by the ring's account number and the fixed
    // version text, as the checks below show.
    request["User"] = "someone else";
    request["Version"] = "forged";
    connector.SendRequest(request);
    const Json::Value sent = parsed(connector.sent.back());
    EXPECT_EQ(sent["User"].asString(), "654321");
    EXPECT_EQ(sent["Password"].asString(), ring.credentials()->serverPasswordText());
    EXPECT_EQ(sent["Password"].asString().size(), 24u);
    EXPECT_EQ(sent["Version"].asString(), "0.9.1737 OSX");
    // getMemberNames lists names in sorted order, so this also proves nothing was added or
    // dropped.
    EXPECT_EQ(sent.getMemberNames(), (std::vector<std::string>{ "Command", "Password", "User", "Version" }));
}

// memberText gives string members unchanged and booleans as "true" or "false". Numbers, null,
// arrays, objects, missing members and a non-object answer all give empty text.
TEST(AnswerMembers, AreReadAsTextWhateverTheirType)
{
    const Json::Value answer =
        parsed(R"({"S":"text","T":true,"F":false,"N":null,"I":17,"R":1.5,"A":["x"],"O":{"x":"y"},"E":""})");
    const struct
    {
        const char* member;
        const char* text;
    } cases[] = {
        { "S", "text" },
        { "T", "true" },
        { "F", "false" },
        { "N", "" },
        { "I", "" },
        { "R", "" },
        { "A", "" },
        { "O", "" },
        { "E", "" },
        { "Missing", "" },
    };
    for (const auto& row : cases)
        EXPECT_EQ(AVServerConnector::memberText(answer, row.member), row.text) << row.member;
    // An array answer has no members, so reading one by name must give empty text rather than
    // fail.
    EXPECT_EQ(AVServerConnector::memberText(parsed("[1]"), "S"), "");
}

// SendRequest catches what PostRequest throws and turns it into an answer whose Result and Error
// hold the same fixed text. The log must name the catch and must not hold the connection-failed
// message.
TEST_F(ServerClientTest, ExceptionsWhilePostingEndInTheFailureAnswer)
{
    ThrowingConnector connector(true);
    const Json::Value answer = connector.SendRequest(Json::Value(Json::objectValue));
    EXPECT_EQ(answer["Result"].asString(), "UnknownHostException");
    EXPECT_EQ(answer["Error"].asString(), "UnknownHostException");
    const std::string log = logText();
    EXPECT_NE(log.find("AvServerconnector - SendRequest.POST.Catch"), std::string::npos);
    EXPECT_EQ(log.find("AvServerconnector - Connection failed"), std::string::npos);
}

TEST_F(ServerClientTest, HostileAnswersNeitherCrashNorPassAsSuccess)
{
    // The texts are 100000 nested brackets, a truncated object that begins with a successful
    // Result, three NUL bytes and an unclosed object. Each must end in Result "Error" with exactly
    // two members, so an answer that only begins like success is not taken for one.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string huge = "{\"Result\":\"OK\",\"Pad\":\"" + std::string(4000, 'x') + "\" garbage";
    for (const std::string& text : { deep, huge, std::string("\0\0\0", 3), std::string("{\"Result\":\"OK\"") }) {
        // A fresh connector for each text, so each request reads its own single answer.
        ScriptedConnector connector(false);
        connector.answers = { text };
        const Json::Value answer = connector.SendRequest(Json::Value(Json::objectValue));
        EXPECT_EQ(answer["Result"].asString(), "Error");
        EXPECT_EQ(answer.size(), 2u);
    }
    // The log keeps a bounded piece of an unparsable answer.
    EXPECT_LT(logText().size(), 20000u);
}

TEST_F(ServerClientTest, TrailingTextAfterTheAnswerIsIgnoredAsTheReaderDoes)
{
    ScriptedConnector connector(true);
    connector.answers = { "{\"Result\":\"OK\"}\n// trailing comment\n" };
    // jsoncpp's Reader allows comments by default, so the trailing comment does not turn the
    // complete answer into an error.
    EXPECT_EQ(connector.SendRequest(Json::Value(Json::objectValue))["Result"].asString(), "OK");
}
