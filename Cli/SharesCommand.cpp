#include "SharesCommand.h"

#include "AccountSession.h"
#include "CancelSignal.h"
#include "CliReporter.h"
#include "TerminalText.h"

#include "container/CCryptFile.h"
#include "container/CCryptFileCodes.h"
#include "files/FileTools.h"
#include "files/FileToolsCodes.h"

int SharesCommand::run(const CliOptions& options)
{
    const std::string& path = options.paths.front();
    return options.setUsers ? replace(path, options) : list(path);
}

int SharesCommand::list(const std::string& path)
{
    // The file tools answer an unreadable file with an empty list; open it
    // first so that a broken file is reported rather than shown as unshared.
    std::uint32_t code = 0;
    {
        const CCryptFile container(path, CCryptFile::ReadOnly, CCryptFile::QuietBrokenShares, code);
    }
    if (CryptFileCode::isFailure(code)) {
        m_context.reporter.failure("shares", path, code);
        return Failed;
    }
    for (const std::string& user : FileTools::GetFileShares(path))
        m_context.out << TerminalText::escape(user) << "\n";
    m_context.out.flush();
    return Success;
}

int SharesCommand::replace(const std::string& path, const CliOptions& options)
{
    AccountSession session;
    if (!session.signIn(options.user, options.passwordFile, m_context.reporter))
        return Failed;
    CancelSignal cancelGuard;
    CancelSignal::reset();
    const std::uint32_t code = FileTools::SetFileShares(path, *options.setUsers, &CancelSignal::flag());
    if (CancelSignal::cancelled()) {
        // The library looks at the flag once more just before the commit:
        // "kept" means it stopped there, anything else came after.
        if (code == FileToolsCode::DoneKept) {
            m_context.reporter.error("shares --set cancelled; the shares of " + path + " were not changed");
            return CancelSignal::exitStatus();
        }
        if (!FileToolsCode::isFailure(code)) {
            m_context.reporter.note("the cancel came too late: the shares of " + path + " had already been changed");
            return Success;
        }
    }
    if (FileToolsCode::isFailure(code)) {
        m_context.reporter.failure("shares --set", path, code);
        return Failed;
    }
    return Success;
}
