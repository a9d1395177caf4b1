#pragma once

// ContainerLock: the advisory lock that every rewrite of an existing
// container holds from its last look at the container until its commit, so
// that two rewrites (a share edit, a content replacement, a write-back, a
// vault over the container) never undo each other. It is an exclusive flock
// on the folder that holds the container: the folder is the one thing that
// survives the rename a commit makes, it leaves no lock file behind in a
// synchronised folder, and every avlt run and the desktop application take
// it through the file tools. Holders keep it only for local work (checks,
// a copy, a rename), never across a key server request, so the wait is short.
// Each object opens the folder on its own, so two threads of one process
// exclude each other as two processes do; one thread must not nest two locks
// on one folder.

#include "util/FileHandle.h"

#include <string>

class ContainerLock
{
public:
    // Waits until the lock on the folder of `containerPath` is held. held()
    // is false when the folder cannot be opened; callers then go on unlocked,
    // as on a file system without locks.
    explicit ContainerLock(const std::string& containerPath);
    ~ContainerLock() = default;
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;

    bool held() const { return m_held; }

    // Whether someone else holds the lock for `containerPath` right now
    // (without waiting); for tests and diagnostics.
    static bool heldElsewhere(const std::string& containerPath);

    // The folder whose lock guards `containerPath`.
    static std::string folderOf(const std::string& containerPath);

private:
    FileHandle m_folder;
    bool m_held = false;
};
