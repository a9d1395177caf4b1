/*
 * Builds the help text. A command with a help page of its own gets that page; anything else gets
 * the overview, whose command list is generated from the command table between a fixed head and
 * tail. A command made of sub-commands appears as one row per sub-command, such as "account
 * signin".
 */
#include "CliHelp.h"

#include "CliCommandTable.h"

namespace {

// The overview around the list of commands, which comes from the command table.
constexpr const char* kOverviewHead = R"(Usage: avlt [--user NAME] [--password-file FILE] COMMAND [OPTIONS] ARGS...

Vaults (encrypts) files into .avlt containers and unvaults them again, with the
accounts and key-ring files of the Ardentvault desktop application
($HOME/Documents/Ardentvault/).

Commands:
)";

constexpr const char* kOverviewTail = R"(
Global options:
  --user NAME              the account to use; else $AVLT_USER; else the only
                           key-ring file in the data folder
  --password-file FILE     read the password from the first line of FILE; else
                           $AVLT_PASSWORD; else ask on the terminal (no echo)
  --offline                never contact the key server (other users' keys then
                           come only from the local cache)
  --log                    write the diagnostic log Ardentvault.log in the data folder
  -h, --help               show this help; "avlt COMMAND --help" for a command

The key server is https://keys.ardentvault.org unless ARDENTVAULT_SERVER_URL
names another (ARDENTVAULT_CA_FILE adds a trusted certificate authority).
Relative paths are taken from the folder avlt was started in. A progress bar
is drawn on standard error when it is a terminal. Exit status: 0 on success,
1 when something failed (one line per failure on standard error, with the
result code in hexadecimal), 2 for a wrong command line, 130 when cancelled.
)";

// Where the summaries start in the list of commands.
constexpr std::size_t kSummaryColumn = 27;

// Pads every row so summaries line up at column 27. "  vault PATH..." is 15 characters and gets 12
// spaces. A row whose length plus two exceeds 27 gets just two spaces, and its summary starts
// further right.
void appendRow(std::string& text, const std::string& left, std::string_view summary)
{
    std::string row = "  " + left;
    row.append(row.size() + 2 > kSummaryColumn ? 2 : kSummaryColumn - row.size(), ' ');
    text += row;
    text += summary;
    text += '\n';
}

std::string overview()
{
    std::string text = kOverviewHead;
    for (const auto& command : CliCommandTable::commands()) {
        const std::string name(command.name);
        // A command with sub-commands adds only the rows of its sub-commands and no row of its
        // own.
        for (const auto& sub : command.subcommands)
            appendRow(text, name + " " + std::string(sub.name), sub.summary);
        if (command.subcommands.empty())
            appendRow(
                text, name + (command.arguments.empty() ? "" : " " + std::string(command.arguments)), command.summary);
    }
    return text + kOverviewTail;
}

} // namespace

std::string CliHelp::text(const std::string& command)
{
    // An empty name, an unknown name or a command without a page falls through to the overview.
    if (const auto* known = CliCommandTable::find(command); known && !known->help.empty())
        return std::string(known->help);
    return overview();
}
