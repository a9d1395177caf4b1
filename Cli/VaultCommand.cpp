/*
 * Runs vault and unvault. FileWalker collects the jobs and every list it leaves out is reported;
 * only when jobs remain does the command sign in and process them in order. For each job,
 * prepareTarget checks the target and makes folders under a target folder. One FileTools call then
 * does the work, and comparing the target's inode before and after tells whether it was written.
 * m_written keeps each written target with its source so no later job replaces it. Failures are
 * explained by keptCause, by unreachableCause for unavailable recipient keys, or else by
 * likelyCause.
 */
#include "VaultCommand.h"

#include "AccountSession.h"
#include "CancelSignal.h"
#include "CliReporter.h"
#include "ProgressBar.h"
#include "TargetDiagnosis.h"
#include "TerminalText.h"

#include "container/CCryptFileCodes.h"
#include "files/FileTools.h"
#include "files/FileToolsCodes.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

VaultCommand::~VaultCommand() = default;

const char* VaultCommand::operation() const
{
    // Also the verb in messages; with "ed" appended it reads "vaulted" or "unvaulted".
    return m_direction == FileWalker::Direction::Vault ? "vault" : "unvault";
}

std::string VaultCommand::likelyCause(const FileWalker::Job& job, std::uint32_t code)
{
    // Only the codes of a target that could not be created or written; the
    // others say precisely enough.
    constexpr std::uint32_t kTargetCodes[] = { CryptFileCode::OpenFailed, CryptFileCode::StreamFailedBeforeWrite,
        CryptFileCode::HeaderWrite, CryptFileCode::SegmentWrite, FileToolsCode::WriteFailed, FileToolsCode::NoAccess };
    // Any other code gets no cause here.
    if (std::find(std::begin(kTargetCodes), std::end(kTargetCodes), code) == std::end(kTargetCodes))
        return {};
    std::error_code error;
    const std::uintmax_t sourceSize = fs::file_size(job.source, error);
    // The source size is passed as the room the target needs; an unreadable size passes 0.
    return TargetDiagnosis::explain(job.target, error ? 0 : std::uint64_t(sourceSize));
}

// Makes the folders below the target folder that the walk named (mode 0700:
// they are about to hold plain text or containers nobody else needs to list),
// refusing a symbolic link among them: only the folders the user named may be
// links, or a link placed in a shared folder would decide where files go.
bool VaultCommand::makeTargetFolders(const FileWalker::Job& job, const CliOptions& options)
{
    const fs::path top(options.toFolder);
    const fs::path parent = fs::path(job.target).parent_path();
    std::error_code error;
    // is_directory follows links, so a target folder the user named through a link is accepted as
    // it is.
    if (!fs::is_directory(top, error)) {
        // The target folder the user named, and any folders missing above it.
        fs::path made;
        // Walks from the root down, creating each missing part; EEXIST is accepted, so a folder
        // made in the meantime does not stop the job.
        for (const fs::path& part : top) {
            made /= part;
            if (!fs::is_directory(made, error) && ::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
                m_context.reporter.problem(operation(), job.source, "cannot create the folder " + top.string());
                return false;
            }
        }
    }
    fs::path folder = top;
    // Target folder "/out" and target "/out/docs/sub/a.txt.avlt" walk "docs" and then "sub"; a
    // named file's parent is "/out" itself, which gives "." and is skipped.
    for (const fs::path& part : parent.lexically_relative(top)) {
        if (part == ".")
            continue;
        folder /= part;
        // symlink_status looks at the entry itself, so a link is caught rather than followed.
        const fs::file_status status = fs::symlink_status(folder, error);
        if (fs::is_symlink(status)) {
            m_context.reporter.problem(
                operation(), job.source, folder.string() + " is a symbolic link; nothing is written through it");
            return false;
        }
        if (fs::is_directory(status))
            continue;
        // Reached when nothing or a non-folder is there; mkdir fails on the latter and the job is
        // dropped.
        if (::mkdir(folder.c_str(), 0700) != 0) {
            m_context.reporter.problem(operation(), job.source, "cannot create the folder " + folder.string());
            return false;
        }
    }
    return true;
}

bool VaultCommand::prepareTarget(const FileWalker::Job& job, const CliOptions& options)
{
    std::error_code error;
    const fs::path target(job.target);
    // Folders are only made when a target folder is set; otherwise the target sits beside its
    // source.
    if (!options.toFolder.empty() && !makeTargetFolders(job, options))
        return false;
    // A run never replaces what it wrote itself: two sources with one target
    // would leave only the last, and the first one's source may be removed.
    if (const auto earlier = m_written.find(job.target); earlier != m_written.end()) {
        m_context.reporter.problem(operation(), job.source,
            job.target + " was already written in this run from " + earlier->second + "; this file was kept");
        return false;
    }
    // symlink_status makes a link at the target count as existing, whatever it points to.
    const fs::file_status status = fs::symlink_status(target, error);
    if (fs::exists(status)) {
        if (!options.overwrite) {
            m_context.reporter.problem(operation(), job.source, job.target + " exists (use --overwrite to replace it)");
            return false;
        }
        // Even with --overwrite a folder is never replaced.
        if (fs::is_directory(status)) {
            m_context.reporter.problem(operation(), job.source, job.target + " is a folder");
            return false;
        }
    }
    return true;
}

// Names the users whose key could not be had, and what the user can do.
std::string VaultCommand::unreachableCause(const FileWalker::Job& job, const std::vector<std::string>& users)
{
    std::string names;
    for (const std::string& user : users)
        names += (names.empty() ? "" : ", ") + user;
    return "the key of " + names
        + " cannot be had (offline without a cached key, unknown to the key server, "
          "or new keys since); nothing was replaced and "
        + job.source + " was kept. Share " + job.target
        + " with them anew or take them off (avlt shares --set), then try again";
}

std::string VaultCommand::keptCause(const FileWalker::Job& job, std::uint32_t code, bool written) const
{
    const std::string what = m_direction == FileWalker::Direction::Vault ? "the file" : "the container";
    std::string cause;
    switch (code) {
    // Codes that return here give a whole message; the ones that break set only a cause, which
    // gains the written prefix below.
    case FileToolsCode::TargetExists:
        return job.target + " exists (use --overwrite to replace it)";
    case FileToolsCode::SourceChanged:
        cause = what + " changed or was replaced while it was in use; it was kept";
        break;
    case FileToolsCode::OtherHardLinks:
        cause = what + " has other hard links and was not overwritten; it was kept";
        break;
    case FileToolsCode::RemoveFailed:
        cause = what + " could not be removed (read-only file or folder?); it was kept";
        break;
    case FileToolsCode::NotRegularFile:
        return "not a regular file";
    case FileToolsCode::ChangedMeanwhile:
        return job.target + " was changed by someone else meanwhile; it was left as it is and " + job.source
            + " was kept";
    default:
        return {};
    }
    // Vaulting with a failed removal after the target was written reads "vaulted into X.avlt, but
    // the file could not be removed ...".
    return written ? operation() + std::string("ed into ") + job.target + ", but " + cause : cause;
}

int VaultCommand::run(const CliOptions& options)
{
    const bool vaulting = m_direction == FileWalker::Direction::Vault;
    const FileWalker::Result collected = FileWalker::collect(options.paths, m_direction, options.toFolder);
    // Everything FileWalker left out is reported before any sign-in.
    for (const auto& path : collected.missing)
        m_context.reporter.problem(operation(), path, "no such file or folder, or it cannot be read");
    for (const auto& path : collected.skipped)
        m_context.reporter.note(std::string("skipping ") + path
            + (vaulting ? ": already vaulted" : ": not a vaulted file (no .avlt ending)"));
    for (const auto& path : collected.misnamed)
        m_context.reporter.problem(
            operation(), path, "named like a vaulted file but is not one; rename it to vault it");
    for (const auto& folder : collected.protectedSkipped)
        m_context.reporter.note("skipping " + folder + ": the program's own folder (key-ring files, opened copies)");
    // With nothing to do, the command returns without signing in, so no password is asked for.
    if (collected.jobs.empty())
        return finalStatus();

    AccountSession session;
    if (!session.signIn(options.user, options.passwordFile, m_context.reporter))
        return Failed;

    ProgressBar bar(m_context.showProgress);
    CancelSignal cancelGuard;
    CancelSignal::reset();
    // The same policy for an existing target goes to the decrypt and encrypt calls; ReplaceContent
    // takes none.
    const FileTools::Existing existing = options.overwrite ? FileTools::Existing::Replace : FileTools::Existing::Keep;
    for (const FileWalker::Job& job : collected.jobs) {
        if (!prepareTarget(job, options))
            continue;
        struct stat before = {};
        // The target's inode before the call is what the written check below compares against.
        const bool existed = ::lstat(job.target.c_str(), &before) == 0;
        FileTools::Progress progress{ 0 };
        bar.start(TerminalText::escape(fs::path(job.source).filename().string()), progress);
        std::vector<std::string> unreachable;
        std::uint32_t code = 0;
        // Unvaulting decrypts. Vaulting onto an existing target with keepShares goes through
        // ReplaceContent, which also fills `unreachable`. Any other vault encrypts anew.
        if (!vaulting)
            code = FileTools::DecryptFile(
                job.source, job.target, &progress, &CancelSignal::flag(), options.removeSource, existing);
        else if (options.keepShares && existed)
            code = FileTools::ReplaceContent(
                job.source, job.target, &progress, &CancelSignal::flag(), options.removeSource, &unreachable);
        else
            code = FileTools::EncryptFile(
                job.source, job.target, &progress, &CancelSignal::flag(), options.removeSource, existing);
        bar.finish();
        // A cancel ends the whole run at once; the remaining jobs are not tried.
        if (CancelSignal::cancelled()) {
            m_context.reporter.error(
                std::string(operation()) + " cancelled at " + job.source + "; its target was not written");
            return CancelSignal::exitStatus();
        }
        // The target is committed by a rename, so a new one is another inode;
        // a removal that failed comes after a complete target.
        struct stat after = {};
        // Written means the target exists now and either did not before or is another inode or
        // device.
        const bool written = ::lstat(job.target.c_str(), &after) == 0
            && (!existed || after.st_ino != before.st_ino || after.st_dev != before.st_dev);
        // Recorded whatever the code, so a target left by a failing job is still kept from later
        // jobs.
        if (written)
            m_written.emplace(job.target, job.source);
        if (!FileToolsCode::isFailure(code))
            continue;
        std::string cause = keptCause(job, code, written);
        // For unavailable recipient keys, the named users replace any other cause.
        if (code == FileToolsCode::RecipientKeyUnavailable)
            cause = unreachableCause(job, unreachable);
        // Only a still empty cause falls back to the disk diagnosis.
        if (cause.empty())
            cause = likelyCause(job, code);
        m_context.reporter.failure(operation(), job.source, code, cause);
    }
    return finalStatus();
}
