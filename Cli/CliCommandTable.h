#pragma once

// CliCommandTable: every avlt command and option in one place. A command has
// its name, the arguments and one-line summary the overview lists it with,
// its help page, the options it accepts and the function that runs it; a
// command made of sub-commands ("account") lists them instead, each with the
// same parts. The parser, the dispatch and the help all read this table, so a
// command or option is added, renamed or documented here and nowhere else.

#include "CliContext.h"

#include <string>
#include <string_view>
#include <vector>

struct CliOptions;

class CliCommandTable
{
public:
    enum class ValueKind {
        None, // a switch: "--name" alone; "--name=x" is refused
        Required, // "--name value" or "--name=value", never empty
        MayBeEmpty, // as Required, but an empty value is the command's to judge
    };

    struct Option
    {
        std::string_view name; // "--to"
        ValueKind value;
        bool global; // accepted by every command, and before a command
        // Stores the value in the options; false with `error` set when the value is unusable.
        bool (*apply)(CliOptions& options, const std::string& value, std::string& error);
    };

    using Handler = int (*)(CliContext& context, const CliOptions& options);

    struct Command
    {
        std::string_view name;
        std::string_view arguments; // shown after the name in the overview, e.g. "PATH..."
        std::string_view summary; // the overview's one-line description
        std::vector<std::string_view> options; // its own options; the global ones are always accepted
        Handler run; // null for a command made of sub-commands
        std::string_view help; // "avlt COMMAND --help"; empty for a sub-command (its command's page is shown)
        std::vector<Command> subcommands;
    };

    // The commands, in the order the help lists them.
    static const std::vector<Command>& commands();
    static const Command* find(std::string_view name);
    static const Command* findSubcommand(const Command& command, std::string_view name);

    static const std::vector<Option>& options();
    static const Option* findOption(std::string_view name);

    // Whether the option may be given to the command: a global option, one
    // of its own, or (for a command made of sub-commands) one of a sub-command's.
    static bool accepts(const Command& command, std::string_view option);
};
