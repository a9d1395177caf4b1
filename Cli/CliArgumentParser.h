#pragma once

// CliArgumentParser turns the words of an avlt command line into CliOptions:
// the command (and the sub-command of "account"), the global options that
// name the account and the password file, the command's own options and its
// paths. Options may stand before or after the command, as "--name value" or
// "--name=value"; "--" ends the options. Only options the command knows are
// accepted, so a misspelt option fails instead of being taken for a path.
// Nothing here touches the file system: paths stay exactly as written. The
// commands and options, with what each accepts, come from CliCommandTable.

#include <optional>
#include <string>
#include <vector>

struct CliOptions
{
    std::string command; // a command of CliCommandTable; empty with --help alone
    std::string subcommand; // for a command made of sub-commands ("account")
    bool help = false;

    // Global options.
    std::string user;
    std::string passwordFile;
    bool log = false;
    bool offline = false;

    // vault and unvault.
    std::string toFolder;
    bool removeSource = false;
    bool overwrite = false;
    // vault --overwrite: replace a container's content, keeping its users.
    bool keepShares = false;

    // shred.
    int passes = 1;

    // account.
    std::string email;
    std::string firstName;
    std::string lastName;
    std::string code;
    std::string newPasswordFile;
    bool noRecovery = false;

    // shares: the replacing user list when --set was given.
    std::optional<std::vector<std::string>> setUsers;

    std::vector<std::string> paths;
};

class CliArgumentParser
{
public:
    // The words after the program name. Returns nothing and sets `error` to a
    // one-line explanation when the words do not form a command.
    static std::optional<CliOptions> parse(const std::vector<std::string>& words, std::string& error);

private:
    static bool checkOptionsFitCommand(
        const CliOptions& options, const std::vector<std::string>& seen, std::string& error);
    static bool validateSubcommand(const CliOptions& options, std::string& error);
    static bool validateAccount(const CliOptions& options, std::string& error);
    static bool validate(CliOptions& options, std::string& error);
};
