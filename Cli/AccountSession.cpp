/*
 * Decides which account a command acts on, finds or makes the data folder under HOME, and unlocks
 * the shared key ring with a password from PasswordSource. signIn chains chooseUser, the
 * data-folder checks and UnlockWithPassword, and records that the key ring was touched so the
 * destructor resets it. The static helpers read key-ring files' Info rows without a password and
 * turn result texts, throttling waits and errno values into one-line messages for the reporter.
 */
#include "AccountSession.h"

#include "log/AvLog.h"

#include "CliReporter.h"
#include "PasswordSource.h"

#include "keyring/AvKeyring.h"
#include "storage/AvKeyRingFileReader.h"
#include "util/AvStrings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Also the minimum name length: a file called just ".avltkey" is skipped.
constexpr std::string_view kKeyRingExtension = ".avltkey";

} // namespace

AccountSession::~AccountSession()
{
    // m_signedIn is set once UnlockWithPassword was called, whatever it returned, so even a failed
    // unlock is reset here.
    if (m_signedIn)
        AvKeyring::instance().Reset();
}

std::string AccountSession::existingDataFolder()
{
    // A missing or empty HOME yields an empty result, the same as a missing folder.
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    // The trailing slash lets callers append "Keys" or "Keys/" directly.
    const std::string folder = std::string(home) + "/Documents/Ardentvault/";
    std::error_code error;
    return fs::is_directory(folder, error) ? folder : std::string();
}

std::map<std::string, std::string> AccountSession::infoOfKeyRingFile(const std::string& path)
{
    return AvKeyRingFileReader::InfoRows(path);
}

std::string AccountSession::userNameOfKeyRingFile(const std::string& path)
{
    const std::string name = infoOfKeyRingFile(path)["Username"];
    // Falls back to the file name without its extension, e.g. Keys/123456.avltkey gives 123456.
    return name.empty() ? fs::path(path).stem().string() : name;
}

std::vector<std::string> AccountSession::accountsInDataFolder()
{
    std::vector<std::string> names;
    const std::string folder = existingDataFolder();
    if (folder.empty())
        return names;
    std::error_code error;
    // The error_code overloads end the loop at the first directory error instead of throwing; the
    // names found before it are kept.
    for (fs::directory_iterator it(folder + "Keys", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string file = it->path().filename().string();
        if (file.size() <= kKeyRingExtension.size() || !file.ends_with(kKeyRingExtension)
            || !it->is_regular_file(error))
            continue;
        // Every key-ring file names its user; one that does not (left empty
        // or half-written by an older version on a full disk) is no account.
        if (!infoOfKeyRingFile(it->path().string())["Username"].empty())
            names.push_back(userNameOfKeyRingFile(it->path().string()));
    }
    // Directory order is unspecified, so sorting keeps the list, and chooseUser's error text, in a
    // stable order.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> AccountSession::chooseUser(const std::string& explicitUser, std::string& error)
{
    // A name made only of spaces counts as not given.
    if (!trimSpaces(explicitUser).empty())
        return trimSpaces(explicitUser);
    if (const char* fromEnvironment = std::getenv(UserVariable); fromEnvironment && *fromEnvironment)
        return trimSpaces(fromEnvironment);
    const std::vector<std::string> accounts = accountsInDataFolder();
    // With no name given, exactly one key-ring file is chosen without asking; none or several are
    // errors.
    if (accounts.size() == 1)
        return accounts.front();
    if (accounts.empty()) {
        error = "no account found in the data folder; create one with \"avlt account create-local\"";
        return std::nullopt;
    }
    std::string list;
    for (const auto& name : accounts)
        list += (list.empty() ? "" : ", ") + name;
    error = "several accounts (" + list + "): choose one with --user NAME or AVLT_USER";
    return std::nullopt;
}

bool AccountSession::createDataFolder(std::string& error)
{
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        error = "HOME is not set; the data folder lives in $HOME/Documents/Ardentvault";
        return false;
    }
    // The library makes the data folder itself (one level, mode 0700), but
    // not the Documents folder it lives in.
    const fs::path data = fs::path(home) / "Documents" / "Ardentvault";
    std::error_code ignored;
    // Errors here are ignored; the directory check and mkdir below decide success.
    fs::create_directories(data.parent_path(), ignored);
    // mkdir makes only the last level, with mode 0700 so only the owner can enter it; an existing
    // directory is accepted as it is.
    if (!fs::is_directory(data, ignored) && ::mkdir(data.c_str(), 0700) != 0) {
        error = "cannot create the data folder " + data.string();
        return false;
    }
    return true;
}

std::string AccountSession::describeResult(const std::string& result)
{
    static const std::map<std::string, std::string> texts = {
        { "Denied", "refused (wrong password, wrong code or unknown account)" },
        { "CheckEmailValCode",
            "the e-mail address is not verified yet; complete it with \"avlt account verify\" and the mailed code" },
        { "CompleteNewAccountData", "the account's registration is incomplete" },
        { "UnknownHostException",
            "the key server cannot be reached (check the network, ARDENTVAULT_SERVER_URL and ARDENTVAULT_CA_FILE)" },
        { "Offlinemode", "not possible in offline mode (this computer has no key-ring file for the account)" },
        { "Duplicate", "an account for this e-mail address already exists" },
        { "Unavailable", "password recovery is not available for this account" },
        { "Error", "the key server reported an error, or could not be reached" },
        { "EmptyPassword", "the new password is empty" },
        { "ChangedOnServerOnly",
            "the key server now takes only the new password, but the key-ring file on this computer could not be "
            "updated (disk full or read-only?); make room, then sign in with the NEW password: the keys are fetched "
            "again" },
    };
    // Checked before the table because its message needs the errno of the failed write.
    if (result == AvKeyring::KeyRingNotWrittenResult)
        return "the key server accepted the password, but its keys could not be stored on this computer: "
            + describeKeyRingWriteError() + " (" + result + ")";
    const auto found = texts.find(result);
    // A known result gets its explanation with the raw text appended, e.g. Denied gives "refused
    // (...) (Denied)"; an unknown one is quoted as the server's answer.
    return found != texts.end() ? found->second + " (" + result + ")" : "the key server answered \"" + result + "\"";
}

std::string AccountSession::describeKeyRingWriteError()
{
    // 0 means no write failed; the empty result lets callers such as createLocal choose their own
    // generic message.
    const int error = AvKeyring::lastKeyRingWriteError();
    std::string cause;
    switch (error) {
    case 0:
        return {};
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        cause = "the disk is full";
        break;
    case EROFS:
        cause = "the disk is read-only";
        break;
    case EACCES:
    case EPERM:
        cause = "no permission to write in the data folder";
        break;
    // Any other errno keeps only the strerror text, without a grouped cause.
    default:
        return "the key-ring file could not be written (" + std::string(std::strerror(error)) + ")";
    }
    return "the key-ring file could not be written: " + cause + " (" + std::strerror(error) + ")";
}

std::string AccountSession::describeThrottling(int retryAfterMinutes)
{
    // E.g. 1 gives "try again in 1 minute", 5 gives "try again in 5 minutes".
    return "too many attempts, try again in " + std::to_string(retryAfterMinutes)
        + (retryAfterMinutes == 1 ? " minute" : " minutes");
}

bool AccountSession::signIn(const std::string& explicitUser, const std::string& passwordFile, CliReporter& reporter)
{
    AvLog::tightenDataFolder();
    std::string error;
    const auto user = chooseUser(explicitUser, error);
    if (!user) {
        reporter.error(error);
        return false;
    }
    // Without a data folder a numeric name, a local account's id, cannot have a key-ring file
    // here, so it fails; any other name is taken as a server account and the folder is made.
    if (existingDataFolder().empty()) {
        if (isNumericId(*user)) {
            reporter.error("cannot sign in as " + *user + ": there is no data folder (no account on this computer)");
            return false;
        }
        if (!createDataFolder(error)) {
            reporter.error(error);
            return false;
        }
    }
    const auto password = PasswordSource(passwordFile).obtain("Password for " + *user, false, error);
    if (!password) {
        reporter.error(error);
        return false;
    }
    AvKeyring& keyring = AvKeyring::instance();
    const std::string result = keyring.UnlockWithPassword(*user, *password);
    // Set before the result is checked so that a failed attempt is still reset by the destructor.
    m_signedIn = true;
    if (result != "OK") {
        // A throttled sign-in is "Denied" too, but the password was never
        // looked at: say when to try again rather than blame the password.
        const int wait = result == "Denied" ? keyring.retryAfterMinutes() : 0;
        reporter.error(
            "cannot sign in as " + *user + ": " + (wait > 0 ? describeThrottling(wait) : describeResult(result)));
        return false;
    }
    // The key ring's own name is kept, not the typed one, so later messages show its form.
    m_userName = keyring.userName();
    return true;
}
