/*
 * Carries out the steps of "avlt account": each public method reads CliOptions, calls the key ring
 * or the key-server account functions, prints what a user or script needs (an id, a login id, a
 * sign-in line) on the context's output stream, and reports any failure as one line through the
 * reporter before returning Success or Failed. run reaches a step through a member pointer and
 * first takes the account lock for steps that write key-ring files. Result texts pass through
 * reportCodeResult, reportServerResult and reportResult, which add expired-code and throttling
 * explanations before falling back to AccountSession::describeResult. Steps that sign in reset the
 * key ring on return, through SignOutAtEnd or AccountSession.
 */
#include "AccountCommand.h"

#include "AccountSession.h"
#include "CliReporter.h"
#include "PasswordSource.h"

#include "crypto/AvCredentials.h"
#include "keyring/AccountLock.h"
#include "keyring/AvKeyring.h"
#include "server/AVServerConnector.h"
#include "server/AvServerAccount.h"
#include "settings/AvGlobalLibSettings.h"
#include "storage/AvKeyRingFileReader.h"
#include "util/AvStrings.h"

#include <filesystem>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Signs the key ring out when the command ends, whatever happened.
struct SignOutAtEnd
{
    // Reset runs in the destructor, so the key ring is signed out on every return path of the
    // scope that declares the object, early failures included.
    ~SignOutAtEnd() { AvKeyring::instance().Reset(); }
};

} // namespace

// The plain form: the caller's context, a colon, then describeResult's text, e.g. "registering
// NAME failed: an account for this e-mail address already exists (Duplicate)".
void AccountCommand::reportResult(const std::string& what, const std::string& result)
{
    m_context.reporter.error(what + ": " + AccountSession::describeResult(result));
}

void AccountCommand::reportServerResult(const std::string& what, const std::string& result)
{
    // A throttled request is "Denied" too, though nothing was checked: say
    // when to try again rather than blame the code or the address.
    const int wait = result == "Denied" ? AVServerConnector::lastRetryAfterMinutes() : 0;
    // The wait is only looked up for "Denied"; any other result, or a Denied with a wait of 0,
    // falls through to the plain text of reportResult.
    if (wait > 0)
        m_context.reporter.error(what + ": " + AccountSession::describeThrottling(wait));
    else
        reportResult(what, result);
}

// askAgain is the command line shown for getting a fresh code; a Denied that is not an expired
// code still goes through the throttling check of reportServerResult.
void AccountCommand::reportCodeResult(const std::string& what, const std::string& result, const std::string& askAgain)
{
    // The key server still answers "Denied"; only its detail tells the
    // expired code from a wrong one, and a new code is all that helps.
    if (result == "Denied" && AVServerConnector::lastCodeExpired())
        m_context.reporter.error(what + ": the code has expired; ask for a new one with \"" + askAgain + "\"");
    else
        reportServerResult(what, result);
}

// Callers run this only after the new password was obtained (the || and early returns keep that
// order), so a refused or empty password leaves no new folder behind.
bool AccountCommand::ensureDataFolder()
{
    std::string error;
    if (!AccountSession::createDataFolder(error)) {
        m_context.reporter.error(error);
        return false;
    }
    AvGlobalLibSettings::instance().dataFolderPath();
    return true;
}

// On failure the error is already reported here, so callers only return Failed on an empty result.
std::optional<SecureString> AccountCommand::newPassword(const CliOptions& options)
{
    std::string error;
    auto password = PasswordSource(options.newPasswordFile, PasswordSource::NewPasswordVariable)
                        .obtain("New password", true, error);
    if (!password)
        m_context.reporter.error(error);
    return password;
}

int AccountCommand::run(const CliOptions& options, Step step, KeyRingUse use)
{
    // Operations that write key-ring files run one at a time on a computer.
    // Without a data folder there is no key-ring file to race over yet.
    std::optional<AccountLock> lock;
    // The lock is taken only for writing steps and only when the data folder already exists; the
    // optional stays empty otherwise. Held until run returns, it covers the whole step, and
    // Wait::No with busy() makes a second writer fail at once instead of waiting.
    if (const std::string folder = AccountSession::existingDataFolder(); use == KeyRingUse::Writes && !folder.empty()) {
        lock.emplace(folder, AccountLock::Wait::No);
        if (lock->busy()) {
            m_context.reporter.error("another avlt or the desktop application is changing an account on this "
                                     "computer right now; nothing was changed, try again once it has finished");
            return Failed;
        }
    }
    // Calls the chosen member step on this object; its return value becomes the command's exit
    // status.
    return (this->*step)(options);
}

int AccountCommand::createLocal(const CliOptions& options)
{
    std::string error;
    // Unlike the other steps that set a new password, this one takes it from options.passwordFile.
    const auto password = PasswordSource(options.passwordFile).obtain("New password", true, error);
    if (!password) {
        m_context.reporter.error(error);
        return Failed;
    }
    if (!ensureDataFolder())
        return Failed;

    // Declared after the early returns, so the key ring is reset only once the creation was
    // attempted, whatever its outcome.
    SignOutAtEnd signOut;
    const std::string id = AvKeyring::instance().CreateLocalAccount(*password);
    // An empty id means creation failed; describeKeyRingWriteError gives the errno cause when one
    // was recorded, and an empty cause selects the generic message.
    if (id.empty()) {
        const std::string cause = AccountSession::describeKeyRingWriteError();
        m_context.reporter.error(cause.empty()
                ? "creating a local account failed (the key-ring file could not be written)"
                : "creating a local account failed: " + cause + "; nothing was created");
        return Failed;
    }
    // Only the new id goes to standard output, so a script can capture it; notes and errors go
    // through the reporter.
    m_context.out << id << std::endl;
    return Success;
}

bool AccountCommand::signInAfterVerification(const std::string& email, const SecureString& password)
{
    // The key ring is reset when this returns, so the account is not left signed in after the
    // command.
    SignOutAtEnd signOut;
    const std::string result = AvKeyring::instance().UnlockWithPassword(email, password);
    if (result != "OK") {
        reportResult("the account " + email + " is verified, but signing in failed", result);
        return false;
    }
    m_context.out << "Signed in as " << AvKeyring::instance().userName() << " (id " << AvKeyring::instance().userId()
                  << ")" << std::endl;
    return true;
}

int AccountCommand::registerAccount(const CliOptions& options)
{
    const std::string email = normalizeUserName(options.email);
    std::string loginId;
    // Starts true, so unless RegisterAccount clears it the command stops after the note about the
    // mailed code.
    bool validationRequired = true;
    const std::string result =
        AvServerAccount::RegisterAccount(email, options.firstName, options.lastName, loginId, validationRequired);
    if (result != "OK") {
        reportResult("registering " + email + " failed", result);
        return Failed;
    }
    // Printed before either branch, so the login id reaches standard output even when completing
    // the account fails later.
    m_context.out << loginId << std::endl;
    if (validationRequired) {
        m_context.reporter.note("a verification code was mailed to " + email
            + "; complete the account with: avlt account verify --email " + email + " --code CODE");
        return Success;
    }

    // The server wants no proof: complete the account at once.
    const auto password = newPassword(options);
    if (!password || !ensureDataFolder())
        return Failed;
    // Stays empty: the server asked for no verification code.
    std::string noCode;
    // !options.noRecovery turns password recovery on unless --no-recovery was given.
    const std::string validated =
        AvServerAccount::ValidateAccount(email, loginId, noCode, *password, !options.noRecovery);
    if (validated != "OK") {
        reportResult("completing the account " + email + " failed", validated);
        return Failed;
    }
    return signInAfterVerification(email, *password) ? Success : Failed;
}

int AccountCommand::verify(const CliOptions& options)
{
    const std::string email = normalizeUserName(options.email);
    std::string loginId;
    AVServerConnector connector(true);
    const std::string lookedUp = connector.GetLoginID(email, loginId);
    // Success is judged by a non-empty loginId; a lookup that answered OK yet gave no id is
    // reported as the generic "Error".
    if (loginId.empty()) {
        reportServerResult("cannot verify " + email, lookedUp == "OK" ? "Error" : lookedUp);
        return Failed;
    }
    const auto password = newPassword(options);
    if (!password || !ensureDataFolder())
        return Failed;

    std::string code = options.code;
    const std::string result = AvServerAccount::ValidateAccount(email, loginId, code, *password, !options.noRecovery);
    if (result != "OK") {
        reportCodeResult("verifying " + email + " failed", result,
            "avlt account register --email " + email + " --first NAME --last NAME");
        return Failed;
    }
    // The first sign-in fetches the account's keys and makes its key-ring file.
    return signInAfterVerification(email, *password) ? Success : Failed;
}

int AccountCommand::signIn(const CliOptions& options)
{
    AccountSession session;
    if (!session.signIn(options.user, options.passwordFile, m_context.reporter))
        return Failed;
    const AvKeyring& ring = AvKeyring::instance();
    // A local account never asks the key server, and --offline skips it on purpose, so only other
    // sign-ins look for a recorded network failure.
    const bool local = ring.AccountKind() == AvKeyring::LocalAccount;
    // A server account whose key server could not be reached signs in with
    // the keys on this computer: say so, and why, rather than pass it off as
    // a sign-in the server confirmed (newer keys were not fetched either).
    const std::string unreachable = local || options.offline ? std::string() : AVServerConnector::lastNetworkFailure();
    if (!unreachable.empty())
        m_context.reporter.note(
            "the key server could not be used (" + unreachable + "); signed in offline with the keys on this computer");
    // E.g. "Signed in as NAME (id ID), First Last; 2 keys, active key K", or "(local account)" in
    // place of the id.
    m_context.out << (unreachable.empty() ? "Signed in as " : "Signed in offline as ") << ring.userName()
                  << (local ? " (local account)" : " (id " + ring.userId() + ")");
    const std::string name = trimSpaces(ring.firstName() + " " + ring.lastName());
    if (!name.empty())
        m_context.out << ", " << name;
    // A size of exactly 1 gives "key"; any other count, zero included, gives "keys".
    m_context.out << "; " << ring.privateKeys().size() << (ring.privateKeys().size() == 1 ? " key" : " keys")
                  << ", active key " << ring.activeCryptKeyID() << std::endl;
    return Success;
}

// Reads only the Info rows of the key-ring file, so no password is asked and the key ring is never
// unlocked.
int AccountCommand::whoAmI(const CliOptions& options)
{
    std::string error;
    const auto user = AccountSession::chooseUser(options.user, error);
    if (!user) {
        m_context.reporter.error(error);
        return Failed;
    }
    const std::string folder = AccountSession::existingDataFolder();
    // existingDataFolder ends in a slash, so this gives $HOME/Documents/Ardentvault/Keys/ followed
    // by the normalized name passed through underscoreName and the .avltkey extension.
    const std::string path = folder + "Keys/" + underscoreName(normalizeUserName(*user)) + ".avltkey";
    std::error_code ignored;
    // folder.empty() is tested first, so with no data folder the relative path is never looked at.
    if (folder.empty() || !fs::is_regular_file(path, ignored)) {
        m_context.reporter.error("no key-ring file for " + *user + " on this computer");
        return Failed;
    }
    std::map<std::string, std::string> info = AccountSession::infoOfKeyRingFile(path);
    // Falls back to the normalized name given when the file has no Username row; operator[] adds
    // empty entries for missing rows, which only changes this local copy.
    const std::string name = info["Username"].empty() ? normalizeUserName(*user) : info["Username"];
    m_context.out << "user:    " << name << "\n";
    // The kind is judged from the name alone: a numeric id is taken as a local account.
    m_context.out << "kind:    " << (isNumericId(name) ? "local account" : "server account") << "\n";
    if (!info["UserID"].empty())
        m_context.out << "id:      " << info["UserID"] << "\n";
    const std::string fullName = trimSpaces(info["Firstname"] + " " + info["Lastname"]);
    if (!fullName.empty())
        m_context.out << "name:    " << fullName << "\n";
    // Recovery shows "on" when a partial password is stored for the user on this computer.
    m_context.out << "recovery: "
                  << (AvKeyRingFileReader::StoredPartialPassword(normalizeUserName(name)).empty() ? "off" : "on")
                  << "\n";
    m_context.out.flush();
    return Success;
}

int AccountCommand::changePassword(const CliOptions& options)
{
    AccountSession session;
    if (!session.signIn(options.user, options.passwordFile, m_context.reporter))
        return Failed;
    const auto password = newPassword(options);
    if (!password)
        return Failed;
    AvKeyring& ring = AvKeyring::instance();
    // --no-recovery switches recovery off; otherwise the account keeps its current setting.
    const bool recovery = options.noRecovery ? false : ring.usePasswordRecovery();
    const std::string result = ring.ChangePassword(*ring.credentials(), *password, recovery);
    // This result counts as a failure even though the server took the new password;
    // describeResult's text tells the user to sign in with the new one.
    if (result == AvKeyring::ChangedOnServerOnlyResult) {
        reportResult("the password of " + session.userName() + " was changed", result);
        return Failed;
    }
    // A local account never asks the key server: its only failure is the file.
    if (result == "Error" && ring.AccountKind() == AvKeyring::LocalAccount) {
        m_context.reporter.error("changing the password of " + session.userName()
            + " failed: the key-ring file could not be re-sealed (disk full or read-only?); the old password still "
              "works");
        return Failed;
    }
    if (result != "OK") {
        reportResult("changing the password of " + session.userName() + " failed", result);
        return Failed;
    }
    m_context.out << "Password changed for " << session.userName() << std::endl;
    return Success;
}

int AccountCommand::recover(const CliOptions& options)
{
    const std::string email = normalizeUserName(options.email);
    // Both the data folder and the recovery key must be present before anything is sent to the
    // server, since recovery works from the key on this computer.
    if (AccountSession::existingDataFolder().empty() || !AvServerAccount::HasRecoveryKey(email)) {
        m_context.reporter.error("no recovery key for " + email
            + " on this computer (its key-ring file with password recovery on); "
              "\"avlt account reset\" sets a new password with new keys instead");
        return Failed;
    }
    // Without --code the step only asks for a mailed code and succeeds; running it again with the
    // code does the recovery.
    if (options.code.empty()) {
        const std::string result = AvServerAccount::RequestRecoveryCode(email);
        if (result != "OK") {
            reportServerResult("asking for a recovery code for " + email + " failed", result);
            return Failed;
        }
        m_context.reporter.note("a recovery code was mailed to " + email
            + "; finish with: avlt account recover --email " + email + " --code CODE");
        return Success;
    }

    const auto password = newPassword(options);
    if (!password)
        return Failed;
    // The key ring is reset when recover returns, on success or failure.
    SignOutAtEnd signOut;
    const std::string result = AvServerAccount::RecoverPassword(email, options.code, *password);
    if (result == AvKeyring::ChangedOnServerOnlyResult) {
        reportResult("the password of " + email + " was changed", result);
        return Failed;
    }
    if (result != "OK") {
        reportCodeResult("recovering " + email + " failed", result, "avlt account recover --email " + email);
        return Failed;
    }
    m_context.out << "Password changed for " << email << "; every file stays readable" << std::endl;
    return Success;
}

int AccountCommand::reset(const CliOptions& options)
{
    std::string email = options.email;
    std::string code = options.code;
    // Two runs: without --code an empty password and a true flag ask for the mailed code; with
    // --code the new password and the --no-recovery choice are sent.
    if (code.empty()) {
        const std::string result = AvServerAccount::ResetPassword(email, code, SecureString(), true);
        if (result != "OK") {
            reportServerResult("asking for a reset code for " + email + " failed", result);
            return Failed;
        }
        m_context.reporter.note("a reset code was mailed to " + email + "; finish with: avlt account reset --email "
            + email + " --code CODE");
        return Success;
    }

    const auto password = newPassword(options);
    if (!password)
        return Failed;
    const std::string result = AvServerAccount::ResetPassword(email, code, *password, !options.noRecovery);
    if (result != "OK") {
        reportCodeResult(
            "resetting the password of " + email + " failed", result, "avlt account reset --email " + email);
        return Failed;
    }
    // The message warns that the new key pair cannot open files vaulted for the old keys.
    m_context.out << "New password set for " << email << "; files vaulted for the old keys can no longer be opened"
                  << std::endl;
    return Success;
}
