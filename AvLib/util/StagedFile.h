#pragma once

// StagedFile: a new version of a file, written beside it under a hidden
// temporary name and moved over it only when it is complete. Until commit()
// the target stays exactly as it was, whatever happens to the staging file;
// the staging file is removed when the object goes away uncommitted. commit()
// makes the contents durable before the rename, so a crash leaves either the
// old file or the complete new one, never a half-written target. A target
// that is a symbolic link is replaced itself: nothing is ever written into
// the file a link points to. The staging file is readable by its owner only
// until commit() gives it its final mode (the target's, or that of a new file).
//
// Where the file system allows it the staging file has no name until
// commit() (O_TMPFILE), so a process killed while writing leaves nothing
// behind and the space is freed at once; path() then names the open file
// through /proc. Elsewhere it is a hidden file beside the target,
// ".NAME.avtmp-XXXXXXXX". Its writer holds an exclusive lock on it (flock) for
// as long as it lives. A killed writer's named file stays behind unlocked; the
// next staging in the same folder removes such leftovers, so interrupted runs
// do not pile up hidden files. A folder is looked through at most once every
// few seconds, which keeps vaulting thousands of files into one folder linear.

#include "util/FileHandle.h"

#include <string>
#include <sys/types.h>
#include <vector>

class StagedFile
{
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Named: the staging file always has a name in the folder, for writers
    // that open it again by a path of their own making (SQLite, whose journal
    // sits beside the file it writes).
    enum class Naming { Any, Named };

    // Creates an empty staging file (mode 0600) in the target's folder; the
    // commit gives it the target's permission bits when the target is a
    // regular file (otherwise the usual ones for a new file). False when the
    // folder does not take new files (errno tells why).
    bool create(const std::string& target, Naming naming = Naming::Any);
    // The permission bits the commit gives the file, whatever the target had.
    void setFinalMode(mode_t mode) { m_finalMode = mode; }

    // Whether the target may be replaced: it is absent, a symbolic link (which
    // is replaced, not followed), or a regular file the caller could open for
    // writing.
    static bool canReplace(const std::string& target);

    // Tests: stage in named files only, as on file systems without unnamed
    // temporary files.
    static void setUnnamedFilesAllowed(bool allowed);

    // The staging file's path for opening it again (not for display).
    const std::string& path() const { return m_path; }
    const std::string& target() const { return m_target; }

    // Fills the staging file with a copy of `source` (the kernel copies; file
    // systems that share blocks share them).
    bool copyFrom(const std::string& source);

    // Flushes the staging file to disk and renames it over the target.
    bool commit();
    // The same, but only when no target exists (not even a link); false
    // (nothing moved, errno EEXIST) otherwise.
    bool commitIfAbsent();
    // Removes the staging file; true when it is gone.
    bool discard();

    // The leftover staging files in the folder of `target` (of any target
    // there) that no live writer holds, which create() removes.
    static std::vector<std::string> abandonedStagingFiles(const std::string& target);

private:
    static void removeAbandonedOnceInAWhile(const std::string& folder);
    static void removeAbandoned(const std::string& folder);
    bool createUnnamed(const std::string& folder);
    bool createNamed();
    void adopt(FileHandle file, const std::string& path, bool unnamed);
    bool nameUnnamed();
    bool prepareCommit();
    void syncFolder() const;

    std::string m_target;
    std::string m_path;
    bool m_pending = false;
    bool m_unnamed = false; // no name in the folder yet; m_path is under /proc
    mode_t m_finalMode = 0600;
    FileHandle m_lock; // the staging file, locked for as long as this object has it
};
