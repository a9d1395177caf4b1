/*
 * Lists the regular files below a folder while keeping out the protected folders, which are
 * matched by device and inode rather than by spelling. protectedFolderOf resolves a path and
 * climbs its parent folders, comparing each with identities taken by stat. walk first refuses a
 * folder that is or lies in a protected one, then iterates recursively without following links. It
 * stops descending at protected folders and at folders the caller's rule leaves out. The listed
 * files are sorted by path.
 */
#include "files/FolderWalk.h"

#include "settings/AvGlobalLibSettings.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A protected folder as its device and inode, with the spelling it was given, so that reports use
// the caller's spelling.
struct Identity
{
    dev_t device;
    ino_t inode;
    std::string path;
};

std::vector<Identity> identify(const std::vector<std::string>& folders)
{
    std::vector<Identity> identities;
    for (const std::string& folder : folders) {
        struct stat info = {};
        // Empty, missing and non-folder entries are dropped; stat follows links, so a folder given
        // as a link is identified by its target.
        if (!folder.empty() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            identities.push_back({ info.st_dev, info.st_ino, folder });
    }
    return identities;
}

// The protected folder that `path` is (the same inode, whatever its spelling).
const Identity* protectedOne(const fs::path& path, const std::vector<Identity>& identities)
{
    struct stat info = {};
    // lstat: a link is judged as itself and never matches a protected folder.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    for (const Identity& identity : identities) {
        if (identity.device == info.st_dev && identity.inode == info.st_ino)
            return &identity;
    }
    return nullptr;
}

std::string withoutSlash(std::string path)
{
    // Drops trailing slashes but keeps a lone "/", e.g. "/data//" becomes "/data".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::vector<std::string> FolderWalk::protectedFolders()
{
    AvGlobalLibSettings& settings = AvGlobalLibSettings::instance();
    return { withoutSlash(settings.dataFolderLocation()), withoutSlash(settings.cacheFolderLocation()) };
}

std::string FolderWalk::protectedFolderOf(const std::string& path, const std::vector<std::string>& protectedFolders)
{
    // Identities are taken anew on each call, so a folder moved or recreated since is found at its
    // current inode.
    const std::vector<Identity> identities = identify(protectedFolders);
    std::error_code error;
    // The folders holding `path`, from its own up to the root: a link in
    // between leads where the kernel would go.
    fs::path folder = fs::weakly_canonical(fs::absolute(path, error), error);
    // Any error from the path resolution gives empty, so no protected folder is reported.
    if (error)
        return {};
    // Climbs one folder at a time, e.g. "/u/data/Keys/x" checks x, Keys, data, u, then "/", which
    // has no relative path and ends the loop.
    for (;;) {
        if (const Identity* found = protectedOne(folder, identities))
            return found->path;
        if (!folder.has_relative_path())
            return {};
        folder = folder.parent_path();
    }
}

FolderWalk::Result FolderWalk::walk(
    const std::string& folder, const std::vector<std::string>& protectedFolders, const LeaveOut& leaveOut)
{
    Result result;
    const std::string inside = protectedFolderOf(folder, protectedFolders);
    if (!inside.empty()) {
        result.protectedSkipped.push_back(inside);
        return result;
    }
    const std::vector<Identity> identities = identify(protectedFolders);
    std::error_code error;
    // A subfolder that cannot be read is reported on its own; the walk goes
    // on with everything else.
    fs::recursive_directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, error);
    if (error) {
        result.unreadable.push_back(folder);
        return result;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            // The start folder is reported, not the subfolder that failed.
            result.unreadable.push_back(folder); // what was found so far is still listed
            break;
        }
        const fs::path& path = it->path();
        // symlink_status makes a link neither a folder nor a regular file, so links are neither
        // entered nor listed.
        const fs::file_status status = it->symlink_status(error);
        // An entry whose status cannot be read is skipped without a report.
        if (error)
            continue;
        if (fs::is_directory(status)) {
            if (const Identity* found = protectedOne(path, identities)) {
                // A protected folder met more than once is reported at most once.
                if (std::find(result.protectedSkipped.begin(), result.protectedSkipped.end(), found->path)
                    == result.protectedSkipped.end())
                    result.protectedSkipped.push_back(found->path);
                it.disable_recursion_pending();
            } else if (leaveOut && leaveOut(path.string(), true)) {
                it.disable_recursion_pending();
            } else if (::access(path.c_str(), R_OK | X_OK) != 0) {
                result.unreadable.push_back(path.string());
            }
        } else if (fs::is_regular_file(status)) {
            if (!leaveOut || !leaveOut(path.string(), false))
                result.files.push_back(path.string());
        }
    }
    // Path order compares element by element: "a/b" sorts before "a-b", although plain string
    // order would put '-' before '/'.
    std::sort(result.files.begin(), result.files.end(),
        [](const std::string& a, const std::string& b) { return fs::path(a) < fs::path(b); });
    return result;
}
