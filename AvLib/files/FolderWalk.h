#pragma once

// FolderWalk: the one rule every folder walk of the program follows (avlt's
// vault and unvault, the desktop's batch jobs). A walk lists the regular files
// below a folder in name order, never follows a symbolic link, and never
// enters the program's own folders: the data folder (key-ring files, the
// public key cache, the log) and the cache folder of opened copies. Vaulting,
// unvaulting, shredding or removing anything there would lock the user out of
// every file, so no list of the user's overrides it; a walk reports each such
// folder it left out, once.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class FolderWalk
{
public:
    struct Result
    {
        std::vector<std::string> files; // regular files, sorted
        std::vector<std::string> unreadable; // folders that could not be listed
        std::vector<std::string> protectedSkipped; // the program's own folders left out
    };

    // Whether a caller's own rule leaves a path out: a folder left out is not
    // entered, a file left out is not listed. The protected folders are left
    // out before it is asked.
    using LeaveOut = std::function<bool(const std::string& path, bool isFolder)>;

    // The folders no walk touches: the data folder and the cache folder.
    static std::vector<std::string> protectedFolders();

    // Walks `folder` with the protected folders given; when `folder` itself
    // is or lies inside one of them, nothing is listed and it is reported.
    // Paths below `folder` are spelled from it ("folder/sub/name").
    static Result walk(
        const std::string& folder, const std::vector<std::string>& protectedFolders, const LeaveOut& leaveOut = {});

    // The protected folder `path` is or lies in (resolved on disk), or empty.
    static std::string protectedFolderOf(const std::string& path, const std::vector<std::string>& protectedFolders);
};
