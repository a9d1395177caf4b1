/*
 * Turns the words after the program name into CliOptions in three stages. A single left-to-right
 * scan sorts each word into an option, the command, the sub-command or a path. A check then makes
 * sure every option given is one the chosen command (and sub-command) accepts. Last come each
 * command's rules on required arguments. Option names are collected during the scan because the
 * command may come after them, so fitting them to the command waits until the scan ends. Each
 * stage puts the first problem it meets into `error` as one line and stops.
 */
#include "CliArgumentParser.h"

#include "CliCommandTable.h"

#include "util/AvStrings.h"

std::optional<CliOptions> CliArgumentParser::parse(const std::vector<std::string>& words, std::string& error)
{
    CliOptions options;
    std::vector<std::string> seen; // option names, checked against the command once it is known
    // Once "--" is seen, every later word, even "-x" or "--name", is taken as the command, the
    // sub-command or a path.
    bool optionsEnded = false;

    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Only the first "--" ends the options; a second "--" reaches the word handling below like
        // any other word.
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        // "-h" is the only short form; it is rewritten to "--help" so the table lookup and the
        // `seen` list use a single name.
        if (!optionsEnded && (word == "-h" || word.rfind("--", 0) == 0)) {
            std::string name = word == "-h" ? "--help" : word;
            std::string value;
            bool hasValue = false;
            // "--to=out" splits into name "--to" and value "out"; "--set=" gives an empty value
            // that still counts as given.
            if (const auto equals = name.find('='); equals != std::string::npos) {
                value = name.substr(equals + 1);
                name.resize(equals);
                hasValue = true;
            }
            const CliCommandTable::Option* option = CliCommandTable::findOption(name);
            // A name missing from the table is handled as a switch here and is rejected as unknown
            // further down.
            const bool takesValue = option && option->value != CliCommandTable::ValueKind::None;
            if (takesValue) {
                if (!hasValue) {
                    if (i + 1 >= words.size()) {
                        error = name + " needs a value";
                        return std::nullopt;
                    }
                    // The next word is taken as the value whatever it looks like, so "--to
                    // --overwrite" stores "--overwrite" as the folder.
                    value = words[++i];
                }
            } else if (hasValue) {
                error = name + " takes no value";
                return std::nullopt;
            }
            // Checked after both forms are read, so "--email=" and "--email ''" are refused alike;
            // a MayBeEmpty value such as --set's passes on to validate.
            if (takesValue && option->value == CliCommandTable::ValueKind::Required && value.empty()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            if (!option) {
                error = "unknown option " + name;
                return std::nullopt;
            }
            // Recorded before apply runs, so the fit check later sees every option in the order it
            // was given.
            seen.push_back(name);
            if (!option->apply(options, value, error))
                return std::nullopt;
            continue;
        }
        // A lone "-" passes through as a word (a command name or path), while "-x" is refused.
        if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            error = "unknown option " + word;
            return std::nullopt;
        }
        // The first plain word is the command and must be in the table, which lets the branch
        // below dereference find() without a check.
        if (options.command.empty()) {
            if (!CliCommandTable::find(word)) {
                error = "unknown command \"" + word + "\"";
                return std::nullopt;
            }
            options.command = word;
        } else if (!CliCommandTable::find(options.command)->subcommands.empty() && options.subcommand.empty()) {
            options.subcommand = word;
        } else {
            options.paths.push_back(word);
        }
    }

    // The fit check runs first, so an option given to the wrong command is reported before a
    // missing argument.
    if (!checkOptionsFitCommand(options, seen, error) || !validate(options, error))
        return std::nullopt;
    return options;
}

bool CliArgumentParser::checkOptionsFitCommand(
    const CliOptions& options, const std::vector<std::string>& seen, std::string& error)
{
    // `command` is null only when no command word was given, as in "avlt --help" or "avlt --log".
    const CliCommandTable::Command* command = CliCommandTable::find(options.command);
    // With --help the sub-command is not checked: its command's page is shown.
    const CliCommandTable::Command* sub =
        command && !options.help ? CliCommandTable::findSubcommand(*command, options.subcommand) : nullptr;
    for (const std::string& name : seen) {
        if (command && !CliCommandTable::accepts(*command, name)) {
            error = "avlt " + options.command + " has no option " + name;
            return false;
        }
        // Without a command only global options pass; findOption cannot return null here because
        // parse records only names it found in the table.
        if (!command && !CliCommandTable::findOption(name)->global) {
            error = name + " needs a command";
            return false;
        }
        // accepts() on the parent lets through any sub-command's option; this narrows it, so
        // "account signin --email x" is refused.
        if (sub && !CliCommandTable::accepts(*sub, name)) {
            error = "avlt " + options.command + " " + options.subcommand + " has no option " + name;
            return false;
        }
    }
    return true;
}

bool CliArgumentParser::validateSubcommand(const CliOptions& options, std::string& error)
{
    // Reached only for commands with sub-commands, after parse checked that the command exists, so
    // the dereference holds.
    const CliCommandTable::Command& command = *CliCommandTable::find(options.command);
    if (CliCommandTable::findSubcommand(command, options.subcommand))
        return true;
    std::string names;
    // Lists the sub-command names in table order, comma-separated, for the message.
    for (const auto& sub : command.subcommands)
        names += (names.empty() ? "" : ", ") + std::string(sub.name);
    error = options.subcommand.empty() ? "avlt " + options.command + " needs a sub-command (" + names + ")"
                                       : "unknown " + options.command + " sub-command \"" + options.subcommand + "\"";
    return false;
}

bool CliArgumentParser::validateAccount(const CliOptions& options, std::string& error)
{
    const std::string& sub = options.subcommand;
    if (!options.paths.empty()) {
        error = "avlt account " + sub + " takes no further arguments";
        return false;
    }
    // trimSpaces makes an address made only of spaces count as missing.
    const bool needsEmail = sub == "register" || sub == "verify" || sub == "recover" || sub == "reset";
    if (needsEmail && trimSpaces(options.email).empty()) {
        error = "avlt account " + sub + " needs --email ADDRESS";
        return false;
    }
    if (sub == "register" && (trimSpaces(options.firstName).empty() || trimSpaces(options.lastName).empty())) {
        error = "avlt account register needs --first NAME and --last NAME";
        return false;
    }
    if (sub == "verify" && trimSpaces(options.code).empty()) {
        error = "avlt account verify needs --code CODE (from the mail)";
        return false;
    }
    return true;
}

bool CliArgumentParser::validate(CliOptions& options, std::string& error)
{
    // --help skips every rule, so "avlt vault --help" needs no paths.
    if (options.help)
        return true;
    if (options.command.empty()) {
        error = "no command given";
        return false;
    }
    if (!CliCommandTable::find(options.command)->subcommands.empty())
        return validateSubcommand(options, error) && (options.command != "account" || validateAccount(options, error));
    if (options.paths.empty()) {
        error = "avlt " + options.command + " needs at least one path";
        return false;
    }
    // keepShares only changes how an existing container is replaced, so without --overwrite it is
    // refused rather than silently ignored.
    if (options.keepShares && !options.overwrite) {
        error = "--keep-shares replaces containers that exist: give --overwrite as well";
        return false;
    }
    if (options.command == "shares") {
        if (options.paths.size() != 1) {
            error = "avlt shares takes exactly one file";
            return false;
        }
        // "--set=" or "--set ,," gives an engaged but empty list and is refused; without --set the
        // optional stays empty and the command lists users instead.
        if (options.setUsers && options.setUsers->empty()) {
            error = "--set needs at least one user name";
            return false;
        }
    }
    return true;
}
