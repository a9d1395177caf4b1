/*
 * Turns the command-line paths into source/target jobs and sorts the rest into the missing,
 * skipped, misnamed and protected lists. collect checks each path's status. A non-folder is
 * checked against the protected folders, then (vaulting only) for a misnamed container, then by
 * its name against the direction. A folder goes through FolderWalk, and each walked file gets the
 * same misnamed and direction checks. targetFor then adds or strips the extension, below the
 * target folder when one is set, and nothing on disk is changed here.
 */
#include "FileWalker.h"

#include "container/CCryptFile.h"
#include "container/CCryptFileCodes.h"
#include "files/FolderWalk.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".avlt";

// True when the name matches the direction: a container name for Unvault, any other name for
// Vault; "a.avlt" fits Unvault only and "a.txt" fits Vault only.
bool fits(const std::string& path, FileWalker::Direction direction)
{
    return FileWalker::hasContainerName(path) == (direction == FileWalker::Direction::Unvault);
}

// A regular file whose name says container but whose first bytes do not. A
// file shorter than the info packet still counts as a container when what it
// has is the packet's beginning (a copy still arriving).
bool misnamed(const std::string& path)
{
    // Only container-named files can be misnamed; a plain name never reaches the byte check.
    if (!FileWalker::hasContainerName(path))
        return false;
    const std::uint32_t signature = CCryptFile::CheckFileSignature(path);
    // A zero result and OpenFailed both end the check with false, so only the other signature
    // codes lead to the byte comparison.
    if (signature == 0 || signature == CryptFileCode::OpenFailed)
        return false;
    static const std::string infoPacket = std::string("\x20\x25") + "File encrypted with " + "ardentvault.org";
    std::ifstream in(path, std::ios::binary);
    std::string start(infoPacket.size(), '\0');
    in.read(start.data(), std::streamsize(start.size()));
    // Shrinking to gcount is what lets a short file be compared on its own length only; a file
    // with no bytes at all leaves `start` empty and counts as misnamed.
    start.resize(std::size_t(in.gcount()));
    return start.empty() || infoPacket.compare(0, start.size(), start) != 0;
}

// "docs/" and "docs" are both named "docs"; "." and ".." are named after the
// folder they stand for.
fs::path ownName(const fs::path& folder)
{
    std::error_code error;
    // lexically_normal keeps a trailing separator, so "/h/docs/" has no filename and the parent
    // step yields "/h/docs", named "docs"; "/h/cwd/.." normalises to "/h/", giving "h".
    fs::path normal = fs::absolute(folder, error).lexically_normal();
    if (!normal.has_filename())
        normal = normal.parent_path();
    return normal.filename();
}

} // namespace

bool FileWalker::hasContainerName(const std::string& path)
{
    // A path shorter than the extension cannot end with it.
    if (path.size() < kExtension.size())
        return false;
    // Compares the path's last characters, lowered, with the lowercase extension, so "Report.AVLT"
    // counts as a container name just as "report.avlt" does.
    return std::equal(kExtension.begin(), kExtension.end(), path.end() - kExtension.size(),
        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::string FileWalker::targetFor(
    const std::string& source, const std::string& relative, Direction direction, const std::string& toFolder)
{
    // Without a target folder the target sits beside the source; with one, `relative` (a bare file
    // name, or a folder name plus inner path) is joined below it.
    const std::string base = toFolder.empty() ? source : (fs::path(toFolder) / relative).string();
    if (direction == Direction::Vault)
        return base + std::string(kExtension);
    // Strips as many characters as the extension has, whatever their case: "/h/a.txt.AVLT" gives
    // "/h/a.txt". collect reaches this for Unvault only with a source that fits, that is, one with
    // a container name.
    return base.substr(0, base.size() - kExtension.size());
}

FileWalker::Result FileWalker::collect(
    const std::vector<std::string>& paths, Direction direction, const std::string& toFolder)
{
    // Uses the protected folders FolderWalk reports for the program.
    return collect(paths, direction, toFolder, FolderWalk::protectedFolders());
}

FileWalker::Result FileWalker::collect(const std::vector<std::string>& paths, Direction direction,
    const std::string& toFolder, const std::vector<std::string>& protectedFolders)
{
    Result result;
    // Records a protected folder once, however many paths or walks run into it.
    const auto noteProtected = [&](const std::string& folder) {
        if (std::find(result.protectedSkipped.begin(), result.protectedSkipped.end(), folder)
            == result.protectedSkipped.end())
            result.protectedSkipped.push_back(folder);
    };
    const bool vaulting = direction == Direction::Vault;
    for (const std::string& path : paths) {
        std::error_code error;
        // status follows symbolic links, so a link is treated as what it points to; a broken link
        // or a stat error lands in missing.
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            result.missing.push_back(path);
            continue;
        }
        if (!fs::is_directory(status)) {
            // The protected check comes first, so a file inside a protected folder is noted as
            // protected even when it is also misnamed or does not fit.
            if (const std::string inside = FolderWalk::protectedFolderOf(path, protectedFolders); !inside.empty()) {
                noteProtected(inside);
                continue;
            }
            // Only vaulting a regular file looks for a misnamed container; when unvaulting, such a
            // named file fits and goes on to the job list.
            if (vaulting && fs::is_regular_file(status) && misnamed(path)) {
                result.misnamed.push_back(path);
                continue;
            }
            // Named files that do not fit are reported in skipped, unlike walked files, which are
            // dropped silently below.
            if (!fits(path, direction)) {
                result.skipped.push_back(path);
                continue;
            }
            const std::string name = fs::path(path).filename().string();
            // A named file keeps only its file name below the target folder: "/h/docs/a.txt" with
            // target folder "/out" becomes "/out/a.txt.avlt".
            result.jobs.push_back({ path, targetFor(path, name, direction, toFolder) });
            continue;
        }

        // A walked folder keeps its own name below the target folder, also
        // when given as "docs/", "." or "..", and never adds a ".." to a target.
        const fs::path folder(path);
        const fs::path folderName = ownName(folder);
        // The walk gets the same protected folders; its protected hits join the deduplicated list
        // and its unreadable entries count as missing.
        const FolderWalk::Result walked = FolderWalk::walk(path, protectedFolders);
        for (const std::string& skipped : walked.protectedSkipped)
            noteProtected(skipped);
        for (const std::string& unreadable : walked.unreadable)
            result.missing.push_back(unreadable);
        for (const std::string& file : walked.files) {
            // Checked before fits, so when vaulting a misnamed container is reported rather than
            // dropped as already vaulted.
            if (misnamed(file)) {
                // Vaulting reports it; unvaulting a folder skips what is no container.
                if (vaulting)
                    result.misnamed.push_back(file);
                continue;
            }
            if (!fits(file, direction))
                continue;
            // Folder "/h/docs" and file "/h/docs/sub/a.txt" give "docs/sub/a.txt", so with target
            // folder "/out" the vault target is "/out/docs/sub/a.txt.avlt".
            const fs::path relative = folderName / fs::path(file).lexically_relative(folder);
            result.jobs.push_back({ file, targetFor(file, relative.string(), direction, toFolder) });
        }
    }
    return result;
}
