/*
 * Runs one avlt command line: parses the words into CliOptions, answers --help from CliHelp,
 * resolves every path option through the PathResolver, then sets up logging and the key-server
 * mode and calls the matching CliCommandTable entry with a context holding the output stream and a
 * reporter on the error stream.
 */
#include "CliApp.h"

#include "AccountSession.h"
#include "CliArgumentParser.h"
#include "CliCommand.h"
#include "CliCommandTable.h"
#include "CliHelp.h"
#include "CliReporter.h"

#include "log/AvLog.h"
#include "server/AvKeyServerClient.h"
#include "settings/AvGlobalLibSettings.h"

CliApp::CliApp(std::ostream& out, std::ostream& err, bool showProgress, PathResolver resolver)
    : m_out(out)
    , m_err(err)
    , m_showProgress(showProgress)
    , m_resolver(std::move(resolver))
{
}

// Each option that holds a path goes through the resolver before any command sees it.
void CliApp::resolvePaths(CliOptions& options) const
{
    for (std::string& path : options.paths)
        path = m_resolver.resolve(path);
    options.passwordFile = m_resolver.resolve(options.passwordFile);
    options.newPasswordFile = m_resolver.resolve(options.newPasswordFile);
    options.toFolder = m_resolver.resolve(options.toFolder);
}

int CliApp::run(const std::vector<std::string>& words)
{
    std::string error;
    auto options = CliArgumentParser::parse(words, error);
    if (!options) {
        m_err << "avlt: " << error << "\nTry \"avlt --help\"." << std::endl;
        return CliCommand::UsageError;
    }
    // Help is answered before paths are resolved or the key server is set up, and always succeeds.
    if (options->help) {
        m_out << CliHelp::text(options->command);
        m_out.flush();
        return CliCommand::Success;
    }
    resolvePaths(*options);
    return dispatch(*options);
}

int CliApp::dispatch(const CliOptions& options)
{
    // The log lives in the data folder; it is only written when asked for and
    // when there is a data folder to hold it.
    if (options.log && !AccountSession::existingDataFolder().empty())
        AvLog::writeStartBanner();
    // Other users' public keys (shares --set) and server accounts' sign-in go
    // through the key server unless told to stay offline.
    if (options.offline)
        AvGlobalLibSettings::instance().offlineMode = true;
    else
        installKeyServerClient();

    CliReporter reporter(m_err);
    CliContext context{ m_out, reporter, m_showProgress };
    const CliCommandTable::Command* command = CliCommandTable::find(options.command);
    // A command that has sub-commands is replaced by the named sub-command; an unknown one is a
    // usage error.
    if (command && !command->subcommands.empty()) {
        command = CliCommandTable::findSubcommand(*command, options.subcommand);
        if (!command) {
            reporter.error("unknown " + options.command + " sub-command " + options.subcommand);
            return CliCommand::UsageError;
        }
    }
    // Also catches a table entry that has no run function.
    if (!command || !command->run) {
        reporter.error("unknown command " + options.command);
        return CliCommand::UsageError;
    }
    return command->run(context, options);
}
