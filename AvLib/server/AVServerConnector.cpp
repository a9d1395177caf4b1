/*
 * Turns each account and key command into a JSON request, sends it as an HTTPS POST to the key
 * server and hands back the Result text of the answer; some commands also fill outputs or update
 * the key ring. Every command goes through SendRequest, which adds the key ring's credentials and
 * the protocol version, writes compact JSON and posts it through PostRequest. SendRequest accepts
 * only an object answer whose Result is a string and turns anything else into a failure response
 * of the same shape. It records the throttle wait and whether a code expired, and PostRequest
 * records the last network failure, both per thread, for the static last* readers. Authenticate,
 * GetUserkeys, ChangePassword, GetUserPublicKey and SetUserkeys return "Error" without a key ring.
 */
#include "server/AVServerConnector.h"

#include "crypto/AvCredentials.h"
#include "keyring/AvKeyring.h"
#include "log/AvLog.h"
#include "server/AvHttpsPost.h"
#include "settings/AvGlobalLibSettings.h"
#include "util/AvBase64.h"
#include "util/AvStrings.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

namespace {

constexpr const char* kResult = "Result";
constexpr const char* kOk = "OK";
// The Error detail that GetUserPublicKey turns into "Err_NOID".
constexpr const char* kNoSuchUser = "GetUserPublicKey2.NoUserwithIDfound";
// A parse failure logs the answer; a hostile server must not fill the log.
constexpr std::size_t kMaxLoggedAnswer = 1000;

Json::Value newRequest(const char* command)
{
    Json::Value request(Json::objectValue);
    request["Command"] = command;
    return request;
}

std::string resultOf(const Json::Value& answer)
{
    return answer[kResult].asString(); // SendRequest guarantees a string
}

// Key ids in answers are unsigned decimal texts; anything else names no key.
std::optional<std::uint64_t> memberKeyId(const Json::Value& answer, const char* name)
{
    std::uint64_t keyId = 0;
    if (!textToKeyId(AVServerConnector::memberText(answer, name), keyId))
        return std::nullopt;
    return keyId;
}

// Reals, strings and booleans do not count, so "5" or 5.0 is no integer here.
bool isJsonInteger(const Json::Value& value)
{
    return value.type() == Json::intValue || value.type() == Json::uintValue;
}

// The wait a throttled refusal asks for. The result stays "Denied" for every
// caller; only the wait tells it apart from a wrong password. A missing or
// odd wait still means "not now", and a hostile server cannot make the
// client tell the user to come back in a year.
int throttledMinutesOf(const Json::Value& answer)
{
    // 1440 minutes, one day: the longest wait a refusal can ask for.
    constexpr std::int64_t kMaxMinutes = 24 * 60;
    if (resultOf(answer) != "Denied" || AVServerConnector::memberText(answer, "Error") != "TooManyAttempts")
        return 0;
    const Json::Value& minutes = answer["RetryAfterMinutes"];
    if (!isJsonInteger(minutes))
        return 1;
    // Caps an unsigned value above the limit before asLargestInt sees it, so a value beyond the
    // signed range is never converted. For example, 5000 gives 1440, -3 is clamped to 1, and a
    // text wait counts as 1.
    if (minutes.type() == Json::uintValue && minutes.asLargestUInt() > static_cast<std::uint64_t>(kMaxMinutes))
        return static_cast<int>(kMaxMinutes);
    return static_cast<int>(std::clamp<std::int64_t>(minutes.asLargestInt(), 1, kMaxMinutes));
}

// What the last answer on this thread said beyond its result, for callers
// that reach the server through a connector of their own.
struct AnswerDetail
{
    // Set only for a "Denied" answer whose Error is "CodeExpired".
    bool codeExpired = false;
    int retryAfterMinutes = 0;
};

AnswerDetail& answerDetailOfThisThread()
{
    // Per thread, so concurrent requests on other threads do not overwrite what this thread's
    // caller reads back.
    thread_local AnswerDetail detail;
    return detail;
}

bool isOne(const Json::Value& value)
{
    // Called only after isJsonInteger, so the value is a signed or unsigned integer; a negative
    // number takes the signed branch and is not 1.
    return value.type() == Json::intValue ? value.asLargestInt() == 1 : value.asLargestUInt() == 1;
}

bool isDigitsOnly(const std::string& text)
{
    // An empty text is refused; "0042" passes, "-5" and "12a" do not.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Credentials for a new password are only usable when the account's id salted
// them: without it the server would store a verifier no later sign-in matches.
bool usableForNewPassword(const AvCredentials& credentials)
{
    return credentials.isValid() && !credentials.userId().empty();
}

std::string environmentText(const char* name)
{
    // getenv gives null for an unset variable. A value of only spaces trims to empty and so counts
    // as unset.
    const char* value = std::getenv(name);
    return value ? trimSpaces(value) : std::string();
}

} // namespace

// With no key ring, requests carry no User or Password.
AVServerConnector::AVServerConnector(bool reportConnectionFailure)
    : m_reportConnectionFailure(reportConnectionFailure)
{
}

AVServerConnector::AVServerConnector(AvKeyring* keyring, bool reportConnectionFailure)
    : m_keyring(keyring)
    , m_reportConnectionFailure(reportConnectionFailure)
{
}

AVServerConnector::~AVServerConnector() = default;

// ---------------------------------------------------------------------------
// Transport

std::string AVServerConnector::writeRequest(const Json::Value& request)
{
    // The compact writer of the protocol: no white space at all, members in
    // jsoncpp's (byte-wise) key order, non-ASCII escaped, one final line feed.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    builder["enableYAMLCompatibility"] = false;
    builder["dropNullPlaceholders"] = false;
    builder["emitUTF8"] = false;
    return Json::writeString(builder, request) + "\n";
}

std::string AVServerConnector::keyRequestUrl()
{
    // An empty or unset variable selects the built-in server.
    std::string base = environmentText(kServerUrlVariable);
    if (base.empty())
        base = kDefaultServerUrl;
    // Trailing slashes are dropped, so a base with or without them joins kRequestPath the same
    // way.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + kRequestPath;
}

std::string AVServerConnector::memberText(const Json::Value& answer, const char* name)
{
    // Numbers count as absent, so a LoginID sent as the number 42 reads as "" and GetLoginID
    // refuses it.
    if (!answer.isObject())
        return {};
    const Json::Value& member = answer[name];
    if (member.isString())
        return member.asString();
    if (member.isBool())
        return member.asBool() ? "true" : "false";
    return {};
}

Json::Value AVServerConnector::failureResponse(bool reportFailure) const
{
    // Result and Error carry the same text, so callers checking either member see the failure.
    const char* text = reportFailure ? "UnknownHostException" : "Error";
    Json::Value response(Json::objectValue);
    response[kResult] = text;
    response["Error"] = text;
    return response;
}

Json::Value AVServerConnector::SendRequest(Json::Value request, bool suppressFailureReport)
{
    const bool reportFailure = !suppressFailureReport && m_reportConnectionFailure;
    // Reset first so details of an earlier answer do not survive an offline, failed or unparsable
    // request.
    m_retryAfterMinutes = 0;
    answerDetailOfThisThread() = AnswerDetail{};

    // Offline mode answers "Error" with detail "Offlinemode" without touching the network.
    if (AvGlobalLibSettings::instance().offlineMode) {
        if (!reportFailure) {
            AV_LOG(AvLog::Error) << "AvServerconnector - ServerConnector.SendRequest.Offlinemode";
        }
        Json::Value response(Json::objectValue);
        response[kResult] = "Error";
        response["Error"] = "Offlinemode";
        return response;
    }

    try {
        // A non-object is replaced by an empty object so the member assignments below can work on
        // it.
        if (!request.isObject())
            request = Json::Value(Json::objectValue);
        // Set after the command's own members, so these replace any User or Password the command
        // had put in the request.
        if (const auto credentials = m_keyring ? m_keyring->credentials() : nullptr) {
            request["User"] = credentials->userId();
            request["Password"] = credentials->serverPasswordText();
        }
        request["Version"] = kVersion;

        // PostRequest gives the body, the kNetworkErrorDomain text, or empty text. Everything that
        // is not empty goes through the parse below.
        const std::string answerText = PostRequest(writeRequest(request));
        if (answerText.empty()) {
            AV_LOG(AvLog::Error) << "AvServerconnector - SendRequest.POST.Failed2";
        } else {
            Json::CharReaderBuilder builder;
            builder["collectComments"] = true;
            const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            Json::Value answer;
            std::string errors;
            if (reader->parse(answerText.data(), answerText.data() + answerText.size(), &answer, &errors)) {
                // This check is what lets resultOf read Result as a string for every returned
                // answer.
                if (answer.isObject() && answer[kResult].isString()) {
                    m_retryAfterMinutes = throttledMinutesOf(answer);
                    answerDetailOfThisThread() = { resultOf(answer) == "Denied"
                            && memberText(answer, "Error") == "CodeExpired",
                        m_retryAfterMinutes };
                    return answer;
                }
                AV_LOG(AvLog::Error) << "AvServerconnector - SendRequest.POST.Failed";
            } else {
                // Unparsable answers are logged cut to kMaxLoggedAnswer characters followed by
                // "...".
                AV_LOG(AvLog::Error) << "AvServerconnectors - Parse fail: "
                                     << (answerText.size() > kMaxLoggedAnswer
                                                ? answerText.substr(0, kMaxLoggedAnswer) + "..."
                                                : answerText);
            }
        }
        if (reportFailure) {
            AV_LOG(AvLog::Error) << "AvServerconnector - Connection failed";
        }
    } catch (const std::exception&) {
        AV_LOG(AvLog::Error) << "AvServerconnector - SendRequest.POST.Catch";
    }
    return failureResponse(reportFailure);
}

namespace {

std::string& networkFailureOfThisThread()
{
    // Overwritten by every PostRequest on this thread and emptied when the outcome was no network
    // failure.
    thread_local std::string failure;
    return failure;
}

} // namespace

std::string AVServerConnector::lastNetworkFailure()
{
    return networkFailureOfThisThread();
}

// Valid after a SendRequest on the same thread; SendRequest resets it to false before every
// request.
bool AVServerConnector::lastCodeExpired()
{
    return answerDetailOfThisThread().codeExpired;
}

int AVServerConnector::lastRetryAfterMinutes()
{
    return answerDetailOfThisThread().retryAfterMinutes;
}

std::string AVServerConnector::PostRequest(const std::string& requestText)
{
    // A new exchange for each post. The CA file comes from the environment and is empty when that
    // variable is unset.
    const AvHttpsPost exchange(keyRequestUrl(), environmentText(kCaFileVariable), kTimeout);
    AvHttpsPost::Result result = exchange.post(requestText);
    // A network failure with no detail is recorded as "no connection", so a failure never reads as
    // the empty no-failure text.
    networkFailureOfThisThread() = result.outcome == AvHttpsPost::Outcome::NetworkFailure
        ? (result.detail.empty() ? std::string("no connection") : result.detail)
        : std::string();
    switch (result.outcome) {
    case AvHttpsPost::Outcome::Answered:
        return std::move(result.body);
    case AvHttpsPost::Outcome::NetworkFailure:
        AV_LOG(AvLog::Warning) << "AvServerconnector - POST to " << keyRequestUrl() << " failed: " << result.detail;
        return kNetworkErrorDomain;
    case AvHttpsPost::Outcome::OtherFailure:
        break;
    }
    // Other failures return empty text, which SendRequest logs as POST.Failed2 before returning
    // the failure response.
    AV_LOG(AvLog::Warning) << "AvServerconnector - POST to " << keyRequestUrl() << " failed: " << result.detail;
    return {};
}

// ---------------------------------------------------------------------------
// Request pieces

Json::Value AVServerConnector::singleKeyList(
    std::uint64_t keyId, const std::string& privateKeyBase64, const std::string& publicKeyBase64)
{
    // The key id is sent as text, like the ids read back from answers.
    Json::Value key(Json::objectValue);
    key["KeyID"] = keyIdToText(keyId);
    key["PrivateKey"] = privateKeyBase64;
    key["PublicKey"] = publicKeyBase64;
    Json::Value list(Json::arrayValue);
    list.append(key);
    return list;
}

void AVServerConnector::addNewPasswordFields(
    Json::Value& request, const AvCredentials& credentials, bool passwordRecovery)
{
    request["NewPassword"] = credentials.serverPasswordText();
    // Recovery also sends the second half of the new credentials as PartialPassword; without it
    // the server gets PasswordRecovery 0 only.
    if (passwordRecovery) {
        request["PasswordRecovery"] = 1;
        request["PartialPassword"] = credentials.secondHalfText();
    } else {
        request["PasswordRecovery"] = 0;
    }
}

// ---------------------------------------------------------------------------
// Commands

std::string AVServerConnector::RegisterUser(const std::string& email, const std::string& firstName,
    const std::string& lastName, std::string& loginId, bool& validationRequired)
{
    Json::Value request = newRequest("RegisterUser3");
    request["EMail"] = normalizeUserName(email);
    request["Firstname"] = firstName;
    request["Lastname"] = lastName;
    request["Language"] = AvGlobalLibSettings::instance().language;
    const Json::Value answer = SendRequest(request);
    const std::string result = resultOf(answer);
    // Stays true on any failure; only an OK answer without a text Validation member clears it.
    validationRequired = true;
    if (result == kOk) {
        loginId = memberText(answer, "LoginID");
        validationRequired = answer["Validation"].isString();
    }
    return result;
}

std::string AVServerConnector::ValidateUser(const std::string& email, const SecureString& newPassword,
    const std::string& verifier, bool passwordRecovery, std::uint64_t keyId, const std::string& privateKeyBase64,
    const std::string& publicKeyBase64)
{
    const std::string user = normalizeUserName(email);
    const AvCredentials credentials(user, newPassword, 0);
    // Checked before anything is sent, so no verifier for an unusable password reaches the server.
    if (!usableForNewPassword(credentials)) {
        AV_LOG(AvLog::Error) << "AvServerconnector - ValidateUser3 without login id for " << user;
        return "Error";
    }
    Json::Value request = newRequest("ValidateUser3");
    request["User"] = user;
    // The verifier has spaces trimmed from both ends before it is sent.
    request["Verifier"] = trimSpaces(verifier);
    request["ActiveKey"] = keyIdToText(keyId);
    request["Userkeys"] = singleKeyList(keyId, privateKeyBase64, publicKeyBase64);
    addNewPasswordFields(request, credentials, passwordRecovery);
    return resultOf(SendRequest(request));
}

std::string AVServerConnector::Authenticate()
{
    if (!m_keyring)
        return "Error";
    AvKeyring& ring = *m_keyring;
    const auto credentials = ring.credentials();
    // Without credentials all stats are 0, so ManualLogin is sent as true and every count as 0.
    const std::array<int, 4> stats = credentials ? credentials->loginStats() : std::array<int, 4>{};
    Json::Value request = newRequest("Authenticate3");
    request["EncryptedFilesCount"] = std::to_string(static_cast<unsigned int>(stats[1]));
    request["ManualLogin"] = stats[0] == 0;
    request["HasDB"] = stats[2];
    request["HasOutlook"] = stats[3];
    const Json::Value answer = SendRequest(request);
    const std::string result = resultOf(answer);
    AV_LOG(AvLog::Info) << "Authenticate " << ring.userName() << " " << result;
    if (result != kOk)
        return result;

    ring.setNames(memberText(answer, "Firstname"), memberText(answer, "Lastname"));
    const Json::Value& recovery = answer["PasswordRecovery"];
    // Applied only when the answer carries an integer: 1 turns recovery on, any other integer
    // turns it off.
    if (isJsonInteger(recovery))
        ring.UsePasswordRecovery(isOne(recovery));

    bool outdated = false;
    // A missing or unreadable ActiveKey leaves outdated false, and the key list below decides.
    if (const std::optional<std::uint64_t> active = memberKeyId(answer, "ActiveKey"))
        outdated = *active != ring.activeCryptKeyID();
    const Json::Value& keyList = answer["Keylist"];
    if (!outdated && keyList.isArray()) {
        for (const Json::Value& entry : keyList) {
            std::uint64_t keyId = 0;
            // Non-text entries and ids that do not parse are skipped. With Keylist ["12","15"] and
            // no private key 15 in the ring, the answer is "RefreshKeys".
            if (entry.isString() && textToKeyId(entry.asString(), keyId) && !ring.FindPrivateKey(keyId)) {
                outdated = true;
                break;
            }
        }
    }
    return outdated ? "RefreshKeys" : kOk;
}

std::string AVServerConnector::GetUserkeys()
{
    if (!m_keyring)
        return "Error";
    const Json::Value answer = SendRequest(newRequest("GetUserkeys2"));
    const std::string result = resultOf(answer);
    if (result == kOk) {
        // A missing or unreadable ActiveKey is passed as 0.
        m_keyring->ImportPrivateKey(answer["Userkeys"], memberKeyId(answer, "ActiveKey").value_or(0));
    } else {
        AV_LOG(AvLog::Error) << "AvServerconnector - GetUserKeys Error. Return Value from Server: " << result;
    }
    return result;
}

std::string AVServerConnector::ChangePassword(const SecureString& newPassword, bool passwordRecovery)
{
    // Needs the current credentials as well, because SendRequest signs the request with them while
    // the new password travels in NewPassword.
    if (!m_keyring || !m_keyring->credentials())
        return "Error";
    AvKeyring& ring = *m_keyring;
    const AvCredentials credentials(ring.userName(), newPassword, 0);
    if (!usableForNewPassword(credentials)) {
        AV_LOG(AvLog::Error) << "AvServerconnector - ChangePassword2 without login id for " << ring.userName();
        return "Error";
    }
    // A partial key list would make the server forget the missing keys.
    std::optional<Json::Value> keys = ring.ExportKeys(&credentials);
    if (!keys)
        return "Error";
    Json::Value request = newRequest("ChangePassword2");
    request["Userkeys"] = std::move(*keys);
    addNewPasswordFields(request, credentials, passwordRecovery);
    const std::string result = resultOf(SendRequest(request));
    AV_LOG(AvLog::Info) << "Password changed for user " << ring.userName() << " " << result;
    return result;
}

std::string AVServerConnector::GetUserPublicKey(const std::string& userName)
{
    if (!m_keyring)
        return "Error";
    AvKeyring& ring = *m_keyring;
    // With a cached key an unreachable server is no failure: the cache answers.
    const bool cached = ring.LoadPublicKey(userName) != nullptr;
    Json::Value request = newRequest("GetUserPublicKey2");
    request["InvokedUser"] = userName;
    const Json::Value answer = SendRequest(request, cached);
    std::string result = resultOf(answer);
    AV_LOG(AvLog::Info) << "User-Key for User " << userName << " " << result;

    if (result == kOk) {
        const std::string rawKey = base64Decode(memberText(answer, "PublicKey"));
        const std::uint64_t keyId = memberKeyId(answer, "ActiveKey").value_or(0);
        // A missing ActiveKey gives id 0, which counts as an import failure.
        if (keyId == 0 || !ring.ImportPublicKey(keyId, userName, rawKey))
            return "AVServerConnector.InvokePubKey: Error importing PublicKey";
        // Cached under its owner; an id that already belonged to someone else
        // in the ring is not filed under this user.
        const auto key = ring.FindPublicKey(keyId);
        if (key && key->userName == normalizeUserName(userName))
            ring.SavePubKey(*key);
        return kOk;
    }
    if (result == "Error") {
        const std::string detail = memberText(answer, "Error");
        // With a cached key a server error becomes "OK_FromCache", unless the server said no such
        // user: that case turns into "Err_NOID" even with a cache.
        if (cached)
            result = "OK_FromCache";
        if (detail == kNoSuchUser)
            result = "Err_NOID";
    }
    return result;
}

std::string AVServerConnector::GetLoginID(const std::string& email, std::string& loginId)
{
    // Cleared first, so on any failure the caller's id is empty and never left over from before.
    loginId.clear();
    Json::Value request = newRequest("GetLoginID3");
    request["EMail"] = email;
    const Json::Value answer = SendRequest(request);
    const std::string result = resultOf(answer);
    if (result != kOk) {
        AV_LOG(AvLog::Error) << "AvServerconnector - GetLoginID Error. Return Value from Server: " << result;
        return result;
    }
    // The id salts the password derivation; only a plain number is one.
    const std::string id = memberText(answer, "LoginID");
    // An OK answer without a numeric id still returns OK, but with loginId empty, so callers must
    // check the id itself.
    if (isDigitsOnly(id))
        loginId = id;
    else
        AV_LOG(AvLog::Error) << "AvServerconnector - GetLoginID Error. Return Value from Server: " << result
                             << " without a numeric LoginID";
    return result;
}

std::string AVServerConnector::PasswordRecovery(const std::string& user, const std::string& recoveryCode)
{
    Json::Value request = newRequest("PasswordRecovery2");
    request["User"] = user;
    if (!recoveryCode.empty())
        request["RecoveryCode"] = recoveryCode;
    const Json::Value answer = SendRequest(request);
    const std::string result = resultOf(answer);
    // Without a code this is the first step, asking the server to start recovery, and only the
    // result comes back.
    if (recoveryCode.empty())
        return result;
    if (result == kOk)
        return "OK:" + memberText(answer, "PartialPassword");
    AV_LOG(AvLog::Error) << "AvServerconnector - Password Recovery2 failed with Error Code: " << result;
    return result;
}

std::string AVServerConnector::PasswordReset(const std::string& user, const std::string& resetCode)
{
    Json::Value request = newRequest("PasswordReset2");
    request["User"] = user;
    // With no code the request names only the user; with one, the server is asked to check it.
    if (!resetCode.empty())
        request["ResetCode"] = resetCode;
    return resultOf(SendRequest(request));
}

std::string AVServerConnector::PasswordReset(const std::string& user, const SecureString& newPassword,
    const std::string& resetCode, bool passwordRecovery, std::uint64_t keyId, const std::string& privateKeyBase64,
    const std::string& publicKeyBase64)
{
    // Normalized once so the credentials, the log line and the request all use the same user name.
    const std::string name = normalizeUserName(user);
    const AvCredentials credentials(name, newPassword, 0);
    if (!usableForNewPassword(credentials)) {
        AV_LOG(AvLog::Error) << "AvServerconnector - PasswordReset2 without login id for " << name;
        return "Error";
    }
    Json::Value request = newRequest("PasswordReset2");
    request["User"] = name;
    request["ResetCode"] = resetCode;
    request["ActiveKey"] = keyIdToText(keyId);
    request["Userkeys"] = singleKeyList(keyId, privateKeyBase64, publicKeyBase64);
    addNewPasswordFields(request, credentials, passwordRecovery);
    return resultOf(SendRequest(request));
}

std::string AVServerConnector::UpdateAccount(std::string& firstName, std::string& lastName)
{
    // The trimmed names are written back to the caller's strings, and the same trimmed text is
    // sent.
    firstName = trimSpaces(firstName);
    lastName = trimSpaces(lastName);
    Json::Value request = newRequest("UpdateAccount");
    request["Firstname"] = firstName;
    request["Lastname"] = lastName;
    request["Language"] = AvGlobalLibSettings::instance().language;
    const std::string result = resultOf(SendRequest(request));
    // The ring takes the new names only when the server accepted them.
    if (result == kOk && m_keyring) {
        m_keyring->setNames(firstName, lastName);
    }
    return result;
}

bool AVServerConnector::ConnectivityCheck()
{
    // Any Result other than OK, including offline mode and connection failures, gives false.
    return resultOf(SendRequest(newRequest("ConnectivityCheck"))) == kOk;
}

std::string AVServerConnector::UpgradeAccount(const std::string& email, const std::string& firstName,
    const std::string& lastName, const std::array<int, 4>* loginStats)
{
    Json::Value request = newRequest("UpgradeAccount");
    request["EMailAddress"] = normalizeUserName(email);
    request["Firstname"] = firstName;
    request["Lastname"] = lastName;
    // HasOutlook is sent only when stats are given; it is entry 3, as in Authenticate.
    if (loginStats)
        request["HasOutlook"] = (*loginStats)[3];
    const std::string result = resultOf(SendRequest(request));
    AV_LOG(AvLog::Info) << " Upgrade Account " << result;
    return result;
}

std::string AVServerConnector::SetUserkeys()
{
    if (!m_keyring)
        return "Error";
    // If the export fails, nothing is sent, so the server never receives a partial key list.
    std::optional<Json::Value> keys = m_keyring->ExportKeys();
    if (!keys)
        return "Error";
    Json::Value request = newRequest("SetUserkeys");
    request["Userkeys"] = std::move(*keys);
    request["ActiveKey"] = keyIdToText(m_keyring->activeCryptKeyID());
    return resultOf(SendRequest(request));
}

std::string AVServerConnector::DBExecuteScalar(const std::string& sql)
{
    Json::Value request = newRequest("Unittest_DBExecuteScalar");
    request["Sql"] = sql;
    const Json::Value answer = SendRequest(request);
    const std::string result = resultOf(answer);
    // On success the SqlResult text is returned in place of the result; a missing or numeric
    // SqlResult gives empty text.
    return result == kOk ? memberText(answer, "SqlResult") : result;
}
