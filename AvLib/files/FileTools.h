#pragma once

// FileTools: the file-level operations on top of the container: vault a
// plain file into a new .avlt container shared with the signed-in account,
// unvault a container into a plain file, tell whether the signed-in account
// can open a container, list and replace the users a container is shared
// with, and shred files. Every operation opens its files, does its work,
// closes them and returns one 32-bit result code (FileToolsCode, or a
// container code passed through); nothing is kept between calls.
//
// Files are never changed in place: vaulting, unvaulting and share changes
// write a temporary file beside the target and rename it over the target only
// once it is complete, so a failure, a cancel or a crash leaves the old target
// exactly as it was. A symbolic link at a target is replaced itself, never
// written through, and a shredded or removed link is only unlinked: no
// operation ever writes into the file a link points to. Sources must be
// regular files; one that changed or was replaced while it was read is
// neither vaulted nor removed. Long operations publish their progress (0 to 100, per
// 512 KiB chunk) and stop after the current chunk once bit 0 of the cancel
// flag is set; both pointers may be null, and the caller may read and set them
// from another thread.
//
// The keys come from a key source (AvKeySource), the last argument of every
// operation that needs keys: the account's name and active key for the owner's
// share, its private keys to open containers, other users' public keys (looked
// up, and fetched where the source can, before a file is shared with them)
// and the registry of file keys. By default that is the process's source,
// the key ring once the program has one; tests pass an in-memory source.

#include "crypto/AvKeySource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ShareCarrier;

class FileTools
{
public:
    using Progress = std::atomic<int>;
    using CancelFlag = std::atomic<std::uint8_t>;
    // Called after each overwrite pass of ShredFile with the pass number (from 1).
    using ShredPassObserver = std::function<void(int pass)>;

    // Whether an existing target is replaced. Keep commits with a call that
    // fails when the name exists, so a target that appears while the
    // operation runs is never replaced either (TargetExists).
    enum class Existing { Replace, Keep };

    // Points in an operation where tests can act deterministically (change
    // a source, raise a signal): after each chunk, after the last read, just
    // before and just after the commit. `path` is the operation's source.
    enum class Stage { ChunkDone, LastReadDone, BeforeCommit, Committed };
    using StageHook = std::function<void(Stage stage, const std::string& path)>;
    static void setStageHook(StageHook hook);

    static constexpr std::size_t ChunkSize = 512 * 1024;
    static constexpr int MaxShredPasses = 32;

    // Vaults `plainPath` into a container at `containerPath`, shared with the
    // signed-in account. 0x20050BBB when done and kept; with `removeSource`
    // the plain file is shredded once and the result is 0x20050BBA. A
    // removal that fails (read-only file or folder, other hard links, the
    // file changed meanwhile) keeps the plain file and returns its failure
    // code, while the complete container stays at the target.
    static std::uint32_t EncryptFile(const std::string& plainPath, const std::string& containerPath, Progress* progress,
        const CancelFlag* cancel, bool removeSource, Existing existing = Existing::Replace,
        AvKeySource& keys = AvKeySource::defaultSource());

    // Gives the container at `containerPath` the content of `plainPath` and
    // keeps who can open it. The content gets a new container under a fresh
    // file key (content written under an earlier key would share its
    // keystream), shared with every live recipient of the old one, owner
    // first, each wrapped for the public key its slot already names (see
    // ShareCarrier; the key server never picks new keys for them), with the
    // old file name packet. The new container is staged beside the old one and
    // renamed over it under the container lock, and only while the container
    // is still the one read; otherwise ChangedMeanwhile, and both versions
    // stay (the old container at its path, the content in `plainPath`). When a
    // recipient's key cannot be had, nothing is written and the result is
    // RecipientKeyUnavailable with their names in `unreachable`: the user
    // shares with them anew or takes them off. Only a recipient may replace
    // the content (the container's code otherwise). Results otherwise as for
    // EncryptFile.
    static std::uint32_t ReplaceContent(const std::string& plainPath, const std::string& containerPath,
        Progress* progress, const CancelFlag* cancel, bool removeSource,
        std::vector<std::string>* unreachable = nullptr, AvKeySource& keys = AvKeySource::defaultSource());

    // Vaults `plainPath` into a new container at `containerPath` (which must
    // not exist yet) shared with the users of the container `sharesFrom`,
    // carried over as ReplaceContent carries them: for keeping an edited
    // version beside a container that someone else changed meanwhile, with
    // the same people able to open it. TargetExists when the name is taken.
    static std::uint32_t VaultWithSharesOf(const std::string& plainPath, const std::string& sharesFrom,
        const std::string& containerPath, Progress* progress, const CancelFlag* cancel,
        std::vector<std::string>* unreachable = nullptr, AvKeySource& keys = AvKeySource::defaultSource());

    // Unvaults `containerPath` into `targetPath` (empty: the container path
    // without its last 5 characters). With `removeSource` the container is
    // removed after success (0x20050BBA), but only when the file at its path
    // is still the one that was read; a removal that fails is a failure code.
    // On every failure nothing is left at the target.
    static std::uint32_t DecryptFile(const std::string& containerPath, const std::string& targetPath,
        Progress* progress, const CancelFlag* cancel, bool removeSource, Existing existing = Existing::Replace,
        AvKeySource& keys = AvKeySource::defaultSource());

    // Whether the signed-in account can open the container; `code` receives
    // the container's answer.
    static bool CanDecryptFile(
        const std::string& path, std::uint32_t& code, AvKeySource& keys = AvKeySource::defaultSource());

    // The path without its last 5 characters when the file can be opened for
    // reading, else empty.
    static std::string UnvaultedName(const std::string& path);

    // The user names the container is shared with, in share order; empty
    // when it cannot be read.
    static std::vector<std::string> GetFileShares(
        const std::string& path, AvKeySource& keys = AvKeySource::defaultSource());

    // Replaces the users the container is shared with. Users who already have
    // a share keep it untouched (the signed-in account's own shares are known
    // by their key ids); every added user's public key must be found (key
    // ring, else the key ring's key-server look-up) before anything changes.
    // The edit is committed under the container lock and only while the
    // container is still the one read (ChangedMeanwhile otherwise, the
    // container left as it is). With bit 0 of `cancel` set before the new
    // list is committed, nothing changes and the result is 0x20050BBB.
    // When a user's key stops the change, `failedUser` receives that user's
    // name (ServerUnreachable: the key server could not be reached at all).
    static std::uint32_t SetFileShares(const std::string& path, const std::vector<std::string>& userNames,
        const CancelFlag* cancel = nullptr, std::string* failedUser = nullptr,
        AvKeySource& keys = AvKeySource::defaultSource());
    // SetFileShares for each path; the result of the last one.
    static std::uint32_t SetSharesOfFiles(const std::vector<std::string>& paths,
        const std::vector<std::string>& userNames, AvKeySource& keys = AvKeySource::defaultSource());

    // Overwrites the file min(passes, 32) times with random bytes, then
    // deletes it (0 passes: only deletes). 0x20050BBA only when it is gone. A
    // symbolic link is only unlinked; its target is never touched. Nothing is
    // overwritten unless the file can then be removed: anything but a regular
    // file, a file with other hard links, or one in a folder that does not
    // let it be removed is refused and kept, and a pass or sync that fails
    // keeps the file and reports RemoveFailed.
    static std::uint32_t ShredFile(const std::string& path, int passes, const ShredPassObserver& observer = {});
    static std::uint32_t ShredFileOnce(const std::string& path);
    // ShredFileOnce for each path; the result of the last one.
    static std::uint32_t ShredFiles(const std::vector<std::string>& paths);

private:
    static std::uint32_t vault(const std::string& plainPath, const std::string& containerPath, Progress* progress,
        const CancelFlag* cancel, bool removeSource, Existing existing, const ShareCarrier* carried, AvKeySource& keys);
    static std::uint32_t carryShares(
        const std::string& containerPath, ShareCarrier& carrier, std::vector<std::string>* unreachable);
};
