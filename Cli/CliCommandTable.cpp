/*
 * Holds the two static tables that the parser, the dispatch and the help all read. The first lists
 * every option with its value kind, whether it is global, and a function that stores its value
 * into CliOptions. The second lists every command with its accepted options, help page and
 * handler. Handlers are template instantiations that build the matching command object on each
 * call and run it, so a command is wired in by one row. Lookups are linear searches by exact name
 * and return pointers into function-local statics, which stay valid for the rest of the program.
 */
#include "CliCommandTable.h"

#include "AccountCommand.h"
#include "CliArgumentParser.h"
#include "InfoCommand.h"
#include "SharesCommand.h"
#include "ShredCommand.h"
#include "VaultCommand.h"

#include "util/AvStrings.h"

#include <algorithm>
#include <charconv>

namespace {

using Command = CliCommandTable::Command;
using Option = CliCommandTable::Option;
using ValueKind = CliCommandTable::ValueKind;

// Shown for "avlt account --help" and for every account sub-command, because the sub-commands' own
// help fields are empty.
constexpr const char* kAccount = R"(Usage: avlt account create-local [--password-file FILE]
       avlt account register --email ADDRESS --first NAME --last NAME [--no-recovery]
       avlt account verify --email ADDRESS --code CODE [--no-recovery]
       avlt [--user NAME] account signin
       avlt [--user NAME] account whoami
       avlt [--user NAME] account change-password [--no-recovery]
       avlt account recover --email ADDRESS [--code CODE]
       avlt account reset --email ADDRESS [--code CODE] [--no-recovery]

create-local     creates a local account: a six-digit id with a new key pair
                 in its own key-ring file, sealed with the password (from
                 --password-file, AVLT_PASSWORD or asked twice). The id is
                 printed; use it as --user NAME (or AVLT_USER) later.
register         registers a server account with the key server and prints
                 its login id. The server mails a verification code.
verify           completes the registration with the mailed code and a new
                 password, makes the account's first key pair and signs in
                 once, which puts the account's key-ring file on this computer.
signin           signs in: the key server checks the password and hands out
                 newer keys, which are stored in the key-ring file. Prints the
                 account, its names and keys.
whoami           prints the account that would be used, from its key-ring
                 file: name, kind, id, names, whether recovery is on.
change-password  re-seals every key with a new password, on the key server
                 and in the key-ring file; every file stays readable.
recover          for a forgotten password, on a computer that holds the
                 account's key-ring file with recovery on: without --code the
                 key server mails a recovery code; with it, the credentials are
                 rebuilt and a new password is set. Every file stays readable.
reset            for a forgotten password without a recovery key: without
                 --code the key server mails a reset code; with it, the account
                 gets a new password and a NEW key pair. Files vaulted for the
                 old keys can no longer be opened.

New passwords come from --new-password-file FILE (first line), else
$AVLT_NEW_PASSWORD, else they are asked twice on the terminal. --no-recovery
keeps no recovery half (of the key derived from the password) in the
key-ring file and on the key server; a lost password can then only be reset.
)";

// Help page for vault; the options it describes must match the vault row's option list below.
constexpr const char* kVault =
    R"(Usage: avlt [--user NAME] vault [--to DIR] [--remove-source] [--overwrite [--keep-shares]] PATH...

Vaults each file into a container shared with the signed-in account. Folders
are walked; files already vaulted (ending in .avlt) are skipped.

  --to DIR           write the containers into DIR (a folder keeps its own name
                     and inner structure below DIR); default: beside each file
  --remove-source    shred each plain file (one pass) once it is vaulted
  --overwrite        replace containers that exist with new ones for the
                     signed-in account alone; otherwise they are refused
  --keep-shares      with --overwrite: give a container that exists the new
                     content and keep everyone it is shared with. Each of them
                     is kept with the key their share already names (from this
                     computer, or from the key server only when it still has
                     that key); when one cannot be had, nothing is replaced and
                     the line names them: share with them anew or take them
                     off (avlt shares FILE.avlt --set ...). Only a user of the
                     container may do this. Containers that do not exist yet
                     are made as without --keep-shares.

Every new content gets a new file key. A container that exists is only
replaced once the new one is complete; a failed or cancelled run leaves it as
it was. When the container was changed by someone else meanwhile (a share
edit), it is not replaced and the plain file is kept.
)";

// Help page for unvault; it has no --keep-shares, and the unvault row does not accept it either.
constexpr const char* kUnvault = R"(Usage: avlt [--user NAME] unvault [--to DIR] [--remove-source] [--overwrite] PATH...

Unvaults each container into a plain file named like it without ".avlt".
Folders are walked; files that are not containers are skipped.

  --to DIR           write the plain files into DIR (a folder keeps its own
                     name and inner structure below DIR); default: beside each
  --remove-source    delete each container once it is unvaulted
  --overwrite        replace plain files that exist; otherwise they are refused

A plain file that exists is only replaced once the new one is complete.
)";

// Help page for info, which accepts only global options.
constexpr const char* kInfo = R"(Usage: avlt info FILE.avlt...

Shows each container's format version, file key id, data size, segment size,
pad count and every share slot in file order: the user name and key id, or a
deleted slot. Needs no account or password.
)";

// Help page for shares; --set is its only option of its own.
constexpr const char* kShares = R"(Usage: avlt [--user NAME] shares FILE.avlt [--set USER,USER,...]

Without --set, lists the users the container is shared with, one per line (no
password needed). With --set, signs in and makes exactly these users the
container's users. Users whose public key this computer does not know yet are
looked up on the key server (and kept in the public key cache); with
--offline only the cache is used. Leave yourself out and you can no longer
open the file.
)";

// Help page for shred; --passes is read by storePasses.
constexpr const char* kShred = R"(Usage: avlt shred [--passes N] FILE...

Overwrites each file N times with random bytes (default 1, at most 32; 0 only
deletes) and deletes it. Folders and symbolic links are refused.
)";

// Accepts only a whole decimal of 0 or more. "3" gives 3, while "3x", " 3", "+3", "-1" and ""
// fail, and from_chars also fails on a value too large for int. On failure `passes` is left as it
// was, so the default of 1 stays.
bool parsePasses(const std::string& text, int& passes)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value < 0)
        return false;
    passes = value;
    return true;
}

// Splits at commas and drops empty pieces. "a,b" yields pieces at [0,1) and [2,3) and the loop
// then ends with start 4. "a," yields "a" and then an empty piece at 2, which is dropped. ""
// yields one empty piece and so an empty list.
std::vector<std::string> splitUserList(const std::string& text)
{
    std::vector<std::string> users;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        // find returns npos after the last comma; min clamps it to the length, so the last piece
        // runs to the end of the text.
        const auto comma = std::min(text.find(',', start), text.size());
        // Share names are normalized user names: found in the key ring, the
        // public key cache and on the key server whatever the case typed.
        const std::string name = normalizeUserName(std::string_view(text).substr(start, comma - start));
        if (!name.empty())
            users.push_back(name);
        // After the last piece, comma equals the length, so start passes it and the loop ends.
        start = comma + 1;
    }
    return users;
}

// The option's value goes into one field of the options.
template <std::string CliOptions::*field>
bool storeText(CliOptions& options, const std::string& value, std::string&)
{
    // One instantiation per field, so each text option gets a plain function that fits
    // Option::apply.
    options.*field = value;
    return true;
}

// The value is ignored; parse already refuses "--name=x" for a switch.
template <bool CliOptions::*field>
bool setSwitch(CliOptions& options, const std::string&, std::string&)
{
    options.*field = true;
    return true;
}

bool storePasses(CliOptions& options, const std::string& value, std::string& error)
{
    // Writes straight into options.passes only on success; a bad value leaves the earlier value
    // and fails the parse.
    if (parsePasses(value, options.passes))
        return true;
    error = "--passes needs a number of passes (0 or more), not \"" + value + "\"";
    return false;
}

bool storeUserList(CliOptions& options, const std::string& value, std::string&)
{
    // A later --set replaces an earlier one. An empty list is kept here and refused by validate.
    options.setUsers = splitUserList(value);
    return true;
}

// Each call builds a fresh command on the shared context, runs it and returns its exit status; the
// object is destroyed when the call returns.
template <class Kind>
int runCommand(CliContext& context, const CliOptions& options)
{
    return Kind(context).run(options);
}

// The direction is fixed at compile time, so vault and unvault share VaultCommand with two handler
// functions.
template <FileWalker::Direction direction>
int runVaultCommand(CliContext& context, const CliOptions& options)
{
    return VaultCommand(context, direction).run(options);
}

// An account sub-command: a step of AccountCommand; the steps that write
// key-ring files run under the computer's account lock.
template <AccountCommand::Step step, AccountCommand::KeyRingUse use>
int runAccountStep(CliContext& context, const CliOptions& options)
{
    return AccountCommand(context).run(options, step, use);
}

// Shorthands for the key-ring use column of the account rows.
constexpr auto Reads = AccountCommand::KeyRingUse::Reads;
constexpr auto Writes = AccountCommand::KeyRingUse::Writes;

} // namespace

const std::vector<Option>& CliCommandTable::options()
{
    // The first five rows are the global options, which may stand before the command and are
    // accepted by every command. findOption takes the first row whose name matches.
    static const std::vector<Option> table = {
        { "--user", ValueKind::Required, true, storeText<&CliOptions::user> },
        { "--password-file", ValueKind::Required, true, storeText<&CliOptions::passwordFile> },
        { "--log", ValueKind::None, true, setSwitch<&CliOptions::log> },
        { "--offline", ValueKind::None, true, setSwitch<&CliOptions::offline> },
        { "--help", ValueKind::None, true, setSwitch<&CliOptions::help> },
        { "--to", ValueKind::Required, false, storeText<&CliOptions::toFolder> },
        { "--remove-source", ValueKind::None, false, setSwitch<&CliOptions::removeSource> },
        { "--overwrite", ValueKind::None, false, setSwitch<&CliOptions::overwrite> },
        { "--keep-shares", ValueKind::None, false, setSwitch<&CliOptions::keepShares> },
        { "--set", ValueKind::MayBeEmpty, false, storeUserList },
        { "--passes", ValueKind::Required, false, storePasses },
        { "--email", ValueKind::Required, false, storeText<&CliOptions::email> },
        { "--first", ValueKind::Required, false, storeText<&CliOptions::firstName> },
        { "--last", ValueKind::Required, false, storeText<&CliOptions::lastName> },
        { "--code", ValueKind::Required, false, storeText<&CliOptions::code> },
        { "--new-password-file", ValueKind::Required, false, storeText<&CliOptions::newPasswordFile> },
        { "--no-recovery", ValueKind::None, false, setSwitch<&CliOptions::noRecovery> },
    };
    return table;
}

const std::vector<Command>& CliCommandTable::commands()
{
    // Rows are in the order the overview lists them. "account" has no handler and carries the help
    // page; its sub-commands each have a handler, an empty help and no sub-commands of their own.
    static const std::vector<Command> table = {
        { "account", "", "", {}, nullptr, kAccount,
            {
                { "create-local", "", "create a local account; prints its six-digit id", {},
                    runAccountStep<&AccountCommand::createLocal, Writes>, "", {} },
                { "register", "", "register a server account for an e-mail address",
                    { "--email", "--first", "--last", "--no-recovery", "--new-password-file" },
                    runAccountStep<&AccountCommand::registerAccount, Writes>, "", {} },
                { "verify", "", "complete a registration with the mailed code",
                    { "--email", "--code", "--no-recovery", "--new-password-file" },
                    runAccountStep<&AccountCommand::verify, Writes>, "", {} },
                { "signin", "", "sign in (fetching newer keys) and show the account", {},
                    runAccountStep<&AccountCommand::signIn, Writes>, "", {} },
                { "whoami", "", "show the account that would be used (no password)", {},
                    runAccountStep<&AccountCommand::whoAmI, Reads>, "", {} },
                { "change-password", "", "give the account a new password", { "--no-recovery", "--new-password-file" },
                    runAccountStep<&AccountCommand::changePassword, Writes>, "", {} },
                { "recover", "", "new password from this computer's recovery key",
                    { "--email", "--code", "--new-password-file" }, runAccountStep<&AccountCommand::recover, Writes>,
                    "", {} },
                { "reset", "", "new password and new keys (old files stay closed)",
                    { "--email", "--code", "--no-recovery", "--new-password-file" },
                    runAccountStep<&AccountCommand::reset, Reads>, "", {} },
            } },
        { "vault", "PATH...", "vault files and folders into .avlt containers",
            { "--to", "--remove-source", "--overwrite", "--keep-shares" },
            runVaultCommand<FileWalker::Direction::Vault>, kVault, {} },
        { "unvault", "PATH...", "unvault .avlt containers into plain files",
            { "--to", "--remove-source", "--overwrite" }, runVaultCommand<FileWalker::Direction::Unvault>, kUnvault,
            {} },
        { "info", "FILE.avlt...", "show a container's headers and shares (no password)", {}, runCommand<InfoCommand>,
            kInfo, {} },
        { "shares", "FILE.avlt", "list the users a container is shared with", { "--set" }, runCommand<SharesCommand>,
            kShares, {} },
        { "shred", "PATH...", "overwrite files with random bytes and delete them", { "--passes" },
            runCommand<ShredCommand>, kShred, {} },
    };
    return table;
}

const CliCommandTable::Command* CliCommandTable::find(std::string_view name)
{
    const auto& table = commands();
    // Exact, case-sensitive match; "Vault" is not found.
    const auto found = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    return found == table.end() ? nullptr : &*found;
}

const CliCommandTable::Command* CliCommandTable::findSubcommand(const Command& command, std::string_view name)
{
    const auto& subs = command.subcommands;
    // An empty name, when no sub-command was given, matches no row, since every sub-command row
    // has a name.
    const auto found = std::find_if(subs.begin(), subs.end(), [&](const Command& c) { return c.name == name; });
    return found == subs.end() ? nullptr : &*found;
}

const CliCommandTable::Option* CliCommandTable::findOption(std::string_view name)
{
    const auto& table = options();
    const auto found = std::find_if(table.begin(), table.end(), [&](const Option& o) { return o.name == name; });
    return found == table.end() ? nullptr : &*found;
}

bool CliCommandTable::accepts(const Command& command, std::string_view option)
{
    // Global options are accepted whatever the command.
    if (const Option* known = findOption(option); known && known->global)
        return true;
    if (std::find(command.options.begin(), command.options.end(), option) != command.options.end())
        return true;
    // Recurses into sub-commands, so at the "account" level any sub-command's option counts;
    // checkOptionsFitCommand then narrows it to the chosen sub-command.
    return std::any_of(command.subcommands.begin(), command.subcommands.end(),
        [&](const Command& sub) { return accepts(sub, option); });
}
