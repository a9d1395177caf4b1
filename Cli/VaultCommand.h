#pragma once

// "avlt vault" and "avlt unvault": collects the files (FileWalker), refuses
// targets that exist unless --overwrite (also when one appears during the
// run), never replaces a target written earlier in the same run, signs in and
// runs the file tools on each file with a progress bar, going on after a
// failed file and stopping at the first Ctrl-C (or hang-up). A failure is one
// line per file on standard error, naming a source that was kept although
// its removal was asked for.

#include "CliCommand.h"
#include "FileWalker.h"

#include <map>
#include <string>
#include <vector>

class VaultCommand : public CliCommand
{
public:
    VaultCommand(CliContext& context, FileWalker::Direction direction)
        : CliCommand(context)
        , m_direction(direction)
    {
    }
    ~VaultCommand() override;
    int run(const CliOptions& options);

private:
    const char* operation() const;
    bool prepareTarget(const FileWalker::Job& job, const CliOptions& options);
    bool makeTargetFolders(const FileWalker::Job& job, const CliOptions& options);
    std::string keptCause(const FileWalker::Job& job, std::uint32_t code, bool written) const;
    static std::string unreachableCause(const FileWalker::Job& job, const std::vector<std::string>& users);
    static std::string likelyCause(const FileWalker::Job& job, std::uint32_t code);

    FileWalker::Direction m_direction;
    std::map<std::string, std::string> m_written; // targets written in this run, with their sources
};
