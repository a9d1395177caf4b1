/*
 * Implements the shares command: run lists the share users of the first path, or replaces them
 * when a set list is given. Listing first opens the container itself to catch a broken file, then
 * asks FileTools for the names. Replacing signs in, clears the cancel flag and hands the new list
 * to FileTools::SetFileShares. cause then turns a failing code into a named reason.
 */
#include "SharesCommand.h"

#include "AccountSession.h"
#include "CancelSignal.h"
#include "CliReporter.h"
#include "TargetDiagnosis.h"
#include "TerminalText.h"

#include "container/CCryptFile.h"
#include "container/CCryptFileCodes.h"
#include "files/FileTools.h"
#include "files/FileToolsCodes.h"
#include "server/AVServerConnector.h"

#include <cerrno>
#include <filesystem>
#include <unistd.h>

int SharesCommand::run(const CliOptions& options)
{
    // Only the first path is used; run expects at least one.
    const std::string& path = options.paths.front();
    return options.setUsers ? replace(path, options) : list(path);
}

int SharesCommand::list(const std::string& path)
{
    // The file tools answer an unreadable file with an empty list; open it
    // first so that a broken file is reported rather than shown as unshared.
    std::uint32_t code = 0;
    {
        // The container lives only in this scope, so it is closed again before GetFileShares reads
        // the file.
        const CCryptFile container(path, CCryptFile::ReadOnly, CCryptFile::QuietBrokenShares, code);
    }
    if (CryptFileCode::isFailure(code)) {
        m_context.reporter.failure("shares", path, code);
        return Failed;
    }
    // Names come from the container and are escaped before printing.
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
    // The flag is cleared before the call, so an earlier cancel does not stop this change.
    CancelSignal::reset();
    std::string failedUser;
    const std::uint32_t code = FileTools::SetFileShares(path, *options.setUsers, &CancelSignal::flag(), &failedUser);
    if (CancelSignal::cancelled()) {
        // The library looks at the flag once more just before the commit:
        // "kept" means it stopped there, anything else came after.
        if (code == FileToolsCode::DoneKept) {
            m_context.reporter.error("shares --set cancelled; the shares of " + path + " were not changed");
            return CancelSignal::exitStatus();
        }
        // A success code despite the cancel means the change went through; a failure code instead
        // falls through to the normal failure report below.
        if (!FileToolsCode::isFailure(code)) {
            m_context.reporter.note("the cancel came too late: the shares of " + path + " had already been changed");
            return Success;
        }
    }
    if (FileToolsCode::isFailure(code)) {
        m_context.reporter.failure("shares --set", path, code, cause(path, code, failedUser, options.offline));
        return Failed;
    }
    return Success;
}

std::string SharesCommand::cause(const std::string& path, std::uint32_t code, const std::string& user, bool offline)
{
    switch (code) {
    case FileToolsCode::ServerUnreachable: {
        // The connector's last network error, when there is one, is added in parentheses.
        const std::string why = AVServerConnector::lastNetworkFailure();
        return "the key server could not be reached to look up " + user + (why.empty() ? "" : " (" + why + ")");
    }
    case FileToolsCode::ServerError:
        // When offline, a server error is reported as a missing cached key for that user.
        return offline ? "offline, and this computer has no cached public key for " + user
                       : "the key server reported an error when looking up " + user;
    case FileToolsCode::ServerDenied:
        return "the key server refused to hand out the public key of " + user;
    case FileToolsCode::UnknownUser:
        return "the key server does not know " + user;
    case FileToolsCode::KeyMissing:
        return "the public key of " + user + " could not be found";
    case FileToolsCode::ChangedMeanwhile:
        return path + " was changed by someone else meanwhile; it was left as it is";
    case CryptFileCode::OpenFailed:
    case CryptFileCode::HeaderWrite:
    case FileToolsCode::NoAccess: {
        // The share list is written into a copy beside the container: the
        // container and its folder must be writable, with room for the copy.
        if (::access(path.c_str(), W_OK) != 0 && errno == EACCES)
            return "the container is read-only; nothing was changed";
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        // Asks whether there is room for the file's size plus 4096 bytes; if the size cannot be
        // read, 0 is passed.
        const std::string diagnosis = TargetDiagnosis::explain(path, error ? 0 : std::uint64_t(size) + 4096);
        // With no diagnosis the cause stays empty rather than claiming nothing was changed.
        return diagnosis.empty() ? std::string() : diagnosis + "; nothing was changed";
    }
    default:
        // Other codes get no cause.
        return {};
    }
}
