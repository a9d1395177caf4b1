#include "files/FileTools.h"

#include "container/CCryptFile.h"
#include "container/CCryptFileCodes.h"
#include "crypto/AvEncrypt.h"
#include "files/ChunkPipeline.h"
#include "files/ContainerLock.h"
#include "util/FileHandle.h"
#include "files/FileToolsCodes.h"
#include "files/ShareCarrier.h"
#include "util/StagedFile.h"
#include "log/AvLog.h"
#include "util/AvStrings.h"

#include <algorithm>
#include <cryptopp/secblock.h>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kEndOfDataLow = 0x0065;

bool isFailure(std::uint32_t code)
{
    return FileToolsCode::isFailure(code);
}

bool cancelRequested(const FileTools::CancelFlag* cancel)
{
    return cancel && (cancel->load(std::memory_order_relaxed) & 1) != 0;
}

void setProgress(FileTools::Progress* progress, int value)
{
    if (progress)
        progress->store(value, std::memory_order_relaxed);
}

// Bytes done × (100 ÷ total), truncated; an empty file is done at once.
void reportProgress(FileTools::Progress* progress, std::uint64_t done, std::uint64_t total)
{
    if (!progress)
        return;
    const double percent = total == 0 ? 100.0 : double(done) * (100.0 / double(total));
    setProgress(progress, std::clamp(static_cast<int>(percent), 0, 100));
}

std::string hexCode(std::uint32_t code)
{
    std::ostringstream text;
    text << std::hex << code;
    return text.str();
}

bool canOpenForReading(const std::string& path)
{
    return FileHandle::open(path, O_RDONLY).isOpen();
}

bool sameFile(const struct stat& a, const std::string& path)
{
    struct stat b = {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileTools::StageHook& stageHook()
{
    static FileTools::StageHook hook;
    return hook;
}

void reachStage(FileTools::Stage stage, const std::string& path)
{
    if (stageHook())
        stageHook()(stage, path);
}

// The same file with the same contents as far as the file system tells:
// inode, size and modification time.
bool unchanged(const struct stat& before, const struct stat& now)
{
    return before.st_dev == now.st_dev && before.st_ino == now.st_ino && before.st_size == now.st_size
        && before.st_mtim.tv_sec == now.st_mtim.tv_sec && before.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

// Whether the open file is still the one at `path` (through a link the user
// named, too) and unchanged since `before` was taken.
bool stillTheSame(const FileHandle& file, const struct stat& before, const std::string& path)
{
    struct stat open = {};
    struct stat atPath = {};
    return ::fstat(file.fd(), &open) == 0 && unchanged(before, open) && ::stat(path.c_str(), &atPath) == 0
        && unchanged(before, atPath);
}

// Opens a source for reading without ever blocking (a FIFO or a device would
// wait for a writer or deliver endless bytes) and accepts regular files only.
std::uint32_t openSource(const std::string& path, FileHandle& file, struct stat& info)
{
    file = FileHandle::open(path, O_RDONLY | O_NONBLOCK);
    if (!file.isOpen())
        return FileToolsCode::NoAccess;
    if (::fstat(file.fd(), &info) != 0)
        return FileToolsCode::NoAccess;
    if (!S_ISREG(info.st_mode))
        return FileToolsCode::NotRegularFile;
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK);
    return 0;
}

// Whether this process may remove names from the folder holding `path`: it
// must be writable, and a sticky folder (such as /tmp) only lets the owner of
// the file or of the folder remove it. Checked before a file is overwritten,
// so that a shred that could not finish never leaves random bytes behind.
bool folderLetsRemove(const std::string& path, const struct stat& file)
{
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (folder.empty())
        folder = ".";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    struct stat info = {};
    if (::stat(folder.c_str(), &info) != 0)
        return false;
    const uid_t me = ::geteuid();
    return !(info.st_mode & S_ISVTX) || me == 0 || info.st_uid == me || file.st_uid == me;
}

// Overwrites the open regular file `passes` times; false when any write or
// sync failed.
bool overwrite(FileHandle& file, std::uint64_t size, int passes, const FileTools::ShredPassObserver& observer)
{
    if (size == 0 || passes == 0)
        return true;
    CryptoPP::SecByteBlock buffer(FileTools::ChunkSize);
    for (int pass = 1; pass <= passes; ++pass) {
        try {
            sharedRandom().GenerateBlock(buffer.data(), buffer.size());
        } catch (const CryptoPP::Exception&) {
            // Without fresh random bytes the pass repeats the last ones.
        }
        for (std::uint64_t offset = 0; offset < size; offset += FileTools::ChunkSize) {
            const std::size_t piece = std::size_t(std::min<std::uint64_t>(FileTools::ChunkSize, size - offset));
            if (!file.writeAllAt(buffer.data(), piece, off_t(offset)))
                return false;
        }
        // Each pass must reach the disk, or the cache folds them into one.
        if (::fdatasync(file.fd()) != 0)
            return false;
        if (observer)
            observer(pass);
    }
    return true;
}

// Removes what `path` names: a symbolic link is unlinked (its target is never
// touched), a regular file is overwritten `passes` times and then unlinked.
// With `expected`, the file (through a link: the file it points to) must
// still be that one, unchanged, or it is kept (SourceChanged).
std::uint32_t removeNamed(
    const std::string& path, int passes, const struct stat* expected, const FileTools::ShredPassObserver& observer = {})
{
    struct stat named = {};
    if (::lstat(path.c_str(), &named) != 0)
        return FileToolsCode::NoAccess;
    if (S_ISLNK(named.st_mode)) {
        struct stat pointed = {};
        if (expected && (::stat(path.c_str(), &pointed) != 0 || !unchanged(*expected, pointed)))
            return FileToolsCode::SourceChanged;
        return ::unlink(path.c_str()) == 0 ? FileToolsCode::DoneRemoved : FileToolsCode::RemoveFailed;
    }
    if (!S_ISREG(named.st_mode))
        return FileToolsCode::NotRegularFile;
    if (expected && !unchanged(*expected, named))
        return FileToolsCode::SourceChanged;

    FileHandle file;
    struct stat info = named;
    if (passes > 0) {
        file = FileHandle::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
        if (!file.isOpen())
            return FileToolsCode::NoAccess;
        if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode))
            return FileToolsCode::NotRegularFile;
        if (!unchanged(named, info))
            return FileToolsCode::SourceChanged;
        // Overwriting one name would destroy the contents under the others.
        if (info.st_nlink > 1)
            return FileToolsCode::OtherHardLinks;
        if (!folderLetsRemove(path, info))
            return FileToolsCode::RemoveFailed;
        const std::uint64_t size = info.st_size > 0 ? std::uint64_t(info.st_size) : 0;
        if (!overwrite(file, size, passes, observer))
            return FileToolsCode::RemoveFailed;
    }
    // The name must still be the file that was checked (and overwritten).
    struct stat now = {};
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino)
        return FileToolsCode::SourceChanged;
    if (::unlink(path.c_str()) != 0)
        return FileToolsCode::RemoveFailed;
    return FileToolsCode::DoneRemoved;
}

// Commits the staged file, over an existing target only when asked to.
std::uint32_t commitStaged(StagedFile& staged, FileTools::Existing existing, std::uint32_t failureCode)
{
    if (existing == FileTools::Existing::Replace)
        return staged.commit() ? 0 : failureCode;
    if (staged.commitIfAbsent())
        return 0;
    return errno == EEXIST ? FileToolsCode::TargetExists : failureCode;
}

// Whether the target may be written at all: an existing one only when it
// may be replaced.
std::uint32_t checkTarget(const std::string& target, FileTools::Existing existing, std::uint32_t failureCode)
{
    struct stat info = {};
    if (existing == FileTools::Existing::Keep && ::lstat(target.c_str(), &info) == 0)
        return FileToolsCode::TargetExists;
    return StagedFile::canReplace(target) ? 0 : failureCode;
}

// A file of at most one chunk needs no second thread and no full-size buffer
// (many small files are vaulted one after the other).
std::size_t chunkSizeFor(std::uint64_t size)
{
    return std::size_t(std::clamp<std::uint64_t>(size, 1, FileTools::ChunkSize));
}

// The key id of the slot `user` already has in the container: a live share
// under that name, or, for the signed-in account, a share wrapped for one of
// its own keys whatever name it carries (such as a local id from before the
// account was upgraded). 0 when the user has no slot yet.
std::uint64_t existingSlot(const std::string& user, const ShareNameList& existing, const AvKeySource& keys)
{
    const std::string name = normalizeUserName(user);
    for (const auto& [shareName, keyId] : existing) {
        if (shareName == name)
            return keyId;
    }
    if (name.empty() || name != keys.userName())
        return 0;
    for (const auto& share : existing) {
        if (keys.FindPrivateKey(share.second))
            return share.second;
    }
    return 0;
}

// Finds the public key of every user, asking the key source's look-up (the
// key ring's: its cache and the key server) for users it does not hold yet. A user who already has a slot keeps it as
// it is (key id and wrapped key): only added users are looked up, so a key server cannot swap in keys of its own for
// people already on the list. Stops at the first user that cannot be found; `wanted` then holds the users found so far.
std::uint32_t collectShareKeys(const std::vector<std::string>& userNames, const ShareNameList& existing,
    ShareNameList& wanted, std::string* failedUser, AvKeySource& keys)
{
    for (const std::string& user : userNames) {
        if (const std::uint64_t slot = existingSlot(user, existing, keys); slot != 0) {
            wanted.emplace_back(user, slot);
            continue;
        }
        auto key = keys.FindPublicKeyByUser(user);
        if (!key && failedUser)
            *failedUser = user;
        if (!key) {
            const std::string answer = keys.LookupPublicKey(user);
            if (answer == "OK" || answer == "OK_FromCache") {
                key = keys.FindPublicKeyByUser(user);
                if (!key) {
                    AV_LOG(AvLog::Error) << "AvFileTools - - Keyserver Key missing.";
                    return FileToolsCode::KeyMissing;
                }
            } else if (answer == "Denied") {
                AV_LOG(AvLog::Info) << "AvFileTools - - Keyserver Access Denied.";
                return FileToolsCode::ServerDenied;
            } else if (answer == "Error") {
                AV_LOG(AvLog::Error) << "AvFileTools - - Keyserver Error.";
                return FileToolsCode::ServerError;
            } else if (answer == "UnknownHostException") {
                AV_LOG(AvLog::Error) << "AvFileTools - - Keyserver unreachable.";
                return FileToolsCode::ServerUnreachable;
            } else if (answer == "Err_NOID") {
                AV_LOG(AvLog::Error) << "AvFileTools - - Keyserver ID not found.";
                return FileToolsCode::UnknownUser;
            } else {
                AV_LOG(AvLog::Error) << "AvFileTools - - Keyserver Unknown Error: " << answer;
                return FileToolsCode::KeyMissing;
            }
        }
        wanted.emplace_back(user, key->keyId);
    }
    return 0;
}

// SetShares does not report a share it could not add; a share list that
// silently lacks a wanted user must not be written.
std::uint32_t checkSharesApplied(const CCryptFile& container, const ShareNameList& wanted)
{
    ShareNameList present;
    const std::uint32_t code = container.GetShares(present);
    if (isFailure(code))
        return code;
    for (const auto& [user, keyId] : wanted) {
        const bool found = std::any_of(
            present.begin(), present.end(), [keyId = keyId](const auto& share) { return share.second == keyId; });
        if (!found)
            return container.accessState() < CCryptFile::AccessFromShare ? CryptFileCode::NoFileKeyAccess
                                                                         : FileToolsCode::KeyMissing;
    }
    return 0;
}

} // namespace

void FileTools::setStageHook(StageHook hook)
{
    stageHook() = std::move(hook);
}

std::uint32_t FileTools::EncryptFile(const std::string& plainPath, const std::string& containerPath, Progress* progress,
    const CancelFlag* cancel, bool removeSource, Existing existing, AvKeySource& keys)
{
    return vault(plainPath, containerPath, progress, cancel, removeSource, existing, nullptr, keys);
}

std::uint32_t FileTools::ReplaceContent(const std::string& plainPath, const std::string& containerPath,
    Progress* progress, const CancelFlag* cancel, bool removeSource, std::vector<std::string>* unreachable,
    AvKeySource& keys)
{
    setProgress(progress, 0);
    ShareCarrier carrier(keys);
    if (const std::uint32_t code = carryShares(containerPath, carrier, unreachable); isFailure(code))
        return code;
    return vault(plainPath, containerPath, progress, cancel, removeSource, Existing::Replace, &carrier, keys);
}

std::uint32_t FileTools::VaultWithSharesOf(const std::string& plainPath, const std::string& sharesFrom,
    const std::string& containerPath, Progress* progress, const CancelFlag* cancel,
    std::vector<std::string>* unreachable, AvKeySource& keys)
{
    setProgress(progress, 0);
    ShareCarrier carrier(keys);
    if (const std::uint32_t code = carryShares(sharesFrom, carrier, unreachable); isFailure(code))
        return code;
    return vault(plainPath, containerPath, progress, cancel, false, Existing::Keep, &carrier, keys);
}

std::uint32_t FileTools::carryShares(
    const std::string& containerPath, ShareCarrier& carrier, std::vector<std::string>* unreachable)
{
    if (unreachable)
        unreachable->clear();
    if (const std::uint32_t code = carrier.read(containerPath); isFailure(code)) {
        AV_LOG(AvLog::Warning) << "AvFileTools - - The shares of " << containerPath
                               << " could not be read: " << hexCode(code);
        return code;
    }
    std::vector<std::string> missing;
    if (const std::uint32_t code = carrier.findKeys(missing); isFailure(code)) {
        if (unreachable)
            *unreachable = std::move(missing);
        return code;
    }
    return 0;
}

std::uint32_t FileTools::vault(const std::string& plainPath, const std::string& containerPath, Progress* progress,
    const CancelFlag* cancel, bool removeSource, Existing existing, const ShareCarrier* carried, AvKeySource& keys)
{
    setProgress(progress, 0);
    FileHandle plain;
    struct stat plainInfo = {};
    if (const std::uint32_t openCode = openSource(plainPath, plain, plainInfo); isFailure(openCode)) {
        AV_LOG(AvLog::Warning) << "AvFileTools - - No FileAccess on File: " << plainPath << "ErrorCode: " << openCode;
        return openCode;
    }
    // Vaulting a file onto itself leaves no source to remove afterwards.
    const bool ontoItself = sameFile(plainInfo, containerPath);

    // The container is built under a staging name and only replaces an
    // existing file at the target once it is complete.
    StagedFile staged;
    if (const std::uint32_t targetCode = checkTarget(containerPath, existing, CryptFileCode::OpenFailed);
        isFailure(targetCode) || !staged.create(containerPath)) {
        const std::uint32_t failure = isFailure(targetCode) ? targetCode : CryptFileCode::OpenFailed;
        AV_LOG(AvLog::Warning) << "AvFileTools - - Problem during Creation of crypted File: " << failure;
        return failure;
    }

    std::uint32_t code = 0;
    auto container = std::make_unique<CCryptFile>(staged.path(), CCryptFile::Create, 0, code, keys);
    if (isFailure(code)) {
        AV_LOG(AvLog::Warning) << "AvFileTools - - Problem during Creation of crypted File: " << code;
        return code;
    }

    if (carried) {
        code = carried->applyTo(*container);
    } else {
        code = container->AddShare(keys.activeCryptKeyID(), keys.userName());
    }
    if (isFailure(code)) {
        AV_LOG(AvLog::Error) << "AvFileTools - ERROR creating CryptFile: " << code;
        container.reset();
        return code;
    }

    const std::uint64_t total = plainInfo.st_size > 0 ? std::uint64_t(plainInfo.st_size) : 0;
    const std::size_t chunkSize = chunkSizeFor(total);
    // Reading (helper thread) runs ahead of encrypting (here), and the
    // container writes each run behind while the next one is encrypted: a
    // failure it meets is reported by the next Write or the Close, and the
    // staged container is then discarded. These three threads keep two CPUs
    // busy; splitting the encryption as well measured slower.
    container->setWriteBehind(true);
    container->setSplitRuns(false);
    std::uint64_t offered = 0; // read so far, on the reading side
    const auto readChunk = [&](ChunkPipeline::Chunk& chunk) {
        chunk.wanted = std::size_t(std::min<std::uint64_t>(chunkSize, total - offered));
        const ssize_t count = plain.readAll(chunk.bytes.data(), chunk.wanted);
        chunk.failed = count < 0;
        chunk.length = count > 0 ? std::size_t(count) : 0;
        offered += chunk.length;
        return !chunk.failed && chunk.length != 0 && chunk.length == chunk.wanted && offered < total;
    };
    std::uint64_t done = 0;
    bool cancelled = false;
    const auto vaultChunk = [&](ChunkPipeline::Chunk& chunk) {
        if (chunk.failed) {
            code = FileToolsCode::ReadFailed;
            return false;
        }
        std::size_t written = 0;
        code = container->Write(chunk.bytes.data(), chunk.length, written);
        if (isFailure(code))
            return false;
        done += chunk.length;
        reportProgress(progress, done, total);
        reachStage(Stage::ChunkDone, plainPath);
        cancelled = cancelRequested(cancel);
        // A short or empty chunk is the end of the plain file (or of the
        // size it had when vaulting began).
        return !(chunk.length == 0 || chunk.length < chunk.wanted || done >= total || cancelled);
    };
    if (!ChunkPipeline::run(chunkSize, total > ChunkSize, ChunkPipeline::CallerRuns::Sink, readChunk, vaultChunk))
        code = CryptFileCode::OutOfMemory;

    if (!isFailure(code) && !cancelled) {
        const std::uint32_t closeCode = container->Close(false);
        if (isFailure(closeCode))
            code = closeCode;
    }
    container.reset();

    if (cancelled)
        return code;
    if (isFailure(code))
        return code;
    // A file that grew, shrank, was written or was replaced while it was read
    // is not what the container holds: neither is kept as its vaulted form.
    reachStage(Stage::LastReadDone, plainPath);
    if (!stillTheSame(plain, plainInfo, plainPath)) {
        AV_LOG(AvLog::Warning) << "AvFileTools - - File changed while it was vaulted: " << plainPath;
        return FileToolsCode::SourceChanged;
    }
    plain.close();
    {
        // Another rewrite of the container (a share edit) must not be undone
        // by this commit, nor undo it.
        const ContainerLock lock(containerPath);
        reachStage(Stage::BeforeCommit, plainPath);
        // Only a container replaced in place must still be the one read.
        if (carried && carried->path() == containerPath && !carried->stillTheOneRead()) {
            AV_LOG(AvLog::Warning) << "AvFileTools - - Container changed meanwhile, both versions kept: "
                                   << containerPath;
            return FileToolsCode::ChangedMeanwhile;
        }
        if (const std::uint32_t commitCode = commitStaged(staged, existing, CryptFileCode::SegmentWrite);
            isFailure(commitCode)) {
            AV_LOG(AvLog::Error) << "AvFileTools - ERROR creating CryptFile: " << commitCode;
            return commitCode;
        }
    }
    reportProgress(progress, total, total);
    if (!removeSource)
        return FileToolsCode::DoneKept;
    if (ontoItself)
        return FileToolsCode::DoneRemoved;
    // A file that cannot be opened for overwriting here (read-only) was read
    // a moment ago: it is a removal that failed, not a missing file.
    std::uint32_t removed = removeNamed(plainPath, 1, &plainInfo);
    if (removed == FileToolsCode::NoAccess)
        removed = FileToolsCode::RemoveFailed;
    if (isFailure(removed)) {
        AV_LOG(AvLog::Warning) << "AvFileTools - - Vaulted, but the source was kept: " << plainPath
                               << " ErrorCode: " << hexCode(removed);
    }
    return removed;
}

std::uint32_t FileTools::DecryptFile(const std::string& containerPath, const std::string& targetPath,
    Progress* progress, const CancelFlag* cancel, bool removeSource, Existing existing, AvKeySource& keys)
{
    setProgress(progress, 0);
    // Taken before the container is opened: if the path is given another
    // file from here on, the check after reading tells.
    struct stat containerInfo = {};
    const bool identified = ::stat(containerPath.c_str(), &containerInfo) == 0;
    if (identified && !S_ISREG(containerInfo.st_mode))
        return FileToolsCode::NotRegularFile;
    std::uint32_t code = 0;
    auto container = std::make_unique<CCryptFile>(containerPath, CCryptFile::ReadOnly, 0, code, keys);
    if (isFailure(code)) {
        AV_LOG(AvLog::Error) << "AvFileTools - - FileDecryption failed on " << containerPath
                             << "ErrorCode: " << hexCode(code);
        return code;
    }
    code = container->CanDecrypt();
    if (isFailure(code)) {
        AV_LOG(AvLog::Warning) << "AvFileTools - - FileDecryption failed on " << containerPath
                               << "with CryptID: " << keys.activeCryptKeyID() << " ErrorCode: " << hexCode(code);
        return code;
    }
    std::uint64_t dataSize = 0;
    code = container->GetDataSize(dataSize);
    if (isFailure(code))
        return code;

    std::string target = targetPath;
    if (target.empty())
        container->PlainName(target);
    const bool ontoItself = identified && sameFile(containerInfo, target);

    StagedFile staged;
    if (const std::uint32_t targetCode = checkTarget(target, existing, FileToolsCode::NoAccess); isFailure(targetCode))
        return targetCode;
    if (!staged.create(target))
        return FileToolsCode::NoAccess;
    FileHandle output = FileHandle::open(staged.path(), O_WRONLY | O_TRUNC);
    if (!output.isOpen())
        return FileToolsCode::NoAccess;

    // Decrypting (here) runs ahead of writing the plain file (helper thread).
    // With the copying in the kernel that keeps two CPUs busy, so the
    // container does not split its runs as well (that measured slower).
    container->setSplitRuns(false);
    // One byte more than the data lets a small file end with its first read.
    const std::size_t chunkSize = dataSize < ChunkSize ? chunkSizeFor(dataSize + 1) : ChunkSize;
    std::uint64_t total = 0;
    bool cancelled = false;
    const auto decryptChunk = [&](ChunkPipeline::Chunk& chunk) {
        std::size_t count = 0;
        code = container->Read(chunk.bytes.data(), chunkSize, count);
        total += count;
        chunk.wanted = chunkSize;
        if (isFailure(code))
            return false; // nothing of this chunk is written
        chunk.length = count;
        reportProgress(progress, total, dataSize);
        reachStage(Stage::ChunkDone, containerPath);
        cancelled = cancelRequested(cancel);
        return count == chunkSize && !cancelled;
    };
    bool writeFailed = false;
    const auto writeChunk = [&](ChunkPipeline::Chunk& chunk) {
        if (chunk.length > 0 && !output.writeAll(chunk.bytes.data(), chunk.length)) {
            writeFailed = true;
            return false;
        }
        return true;
    };
    if (!ChunkPipeline::run(
            chunkSize, dataSize > ChunkSize, ChunkPipeline::CallerRuns::Source, decryptChunk, writeChunk))
        code = CryptFileCode::OutOfMemory;
    // Reading never gets ahead of a failed write by more than the chunks in
    // flight, and a failed read is never written: a write failure came first.
    if (writeFailed)
        code = FileToolsCode::WriteFailed;
    container.reset();
    if (!output.close() && !isFailure(code))
        code = FileToolsCode::WriteFailed;

    // The data ended early: either the container said so, or a read came
    // back short without saying anything. Typically a container still being
    // downloaded: what could be read is no file of its own and is not kept.
    const bool endOfData = CryptFileCode::lowBits(code) == kEndOfDataLow;
    if (!isFailure(code) && total < dataSize && (endOfData || !cancelled)) {
        AV_LOG(AvLog::Error) << "AvFileTools - There was an unexpected end of file while decrypting the file "
                             << containerPath;
        return FileToolsCode::UnexpectedEnd;
    }
    if (isFailure(code)) {
        AV_LOG(AvLog::Error) << "AvFileTools - FileDecryption failed on " << containerPath
                             << "ErrorCode: " << hexCode(code);
        return code;
    }
    if (cancelled)
        return staged.discard() ? FileToolsCode::DoneRemoved : FileToolsCode::DoneKept;

    // A container written in place while it was read may have mixed two
    // versions: such a plain file is not kept.
    reachStage(Stage::LastReadDone, containerPath);
    struct stat nowAtPath = {};
    const bool inPlaceChange = ::stat(containerPath.c_str(), &nowAtPath) == 0 && identified
        && nowAtPath.st_dev == containerInfo.st_dev && nowAtPath.st_ino == containerInfo.st_ino
        && !unchanged(containerInfo, nowAtPath);
    if (inPlaceChange) {
        AV_LOG(AvLog::Warning) << "AvFileTools - - File changed while it was unvaulted: " << containerPath;
        return FileToolsCode::SourceChanged;
    }
    reachStage(Stage::BeforeCommit, containerPath);
    if (const std::uint32_t commitCode = commitStaged(staged, existing, FileToolsCode::WriteFailed);
        isFailure(commitCode)) {
        AV_LOG(AvLog::Error) << "AvFileTools - FileDecryption failed on " << containerPath
                             << "ErrorCode: " << hexCode(commitCode);
        return commitCode;
    }
    if (!removeSource || ontoItself)
        return FileToolsCode::DoneKept;
    // Only the container that was read is removed, not one a sync client or
    // another program put at its path meanwhile.
    std::uint32_t removed = FileToolsCode::RemoveFailed;
    if (identified) {
        const ContainerLock lock(containerPath);
        removed = removeNamed(containerPath, 0, &containerInfo);
    }
    if (removed == FileToolsCode::NoAccess)
        removed = FileToolsCode::RemoveFailed;
    if (isFailure(removed)) {
        AV_LOG(AvLog::Warning) << "AvFileTools - - Unvaulted, but the container was kept: " << containerPath
                               << " ErrorCode: " << hexCode(removed);
    }
    return removed;
}

bool FileTools::CanDecryptFile(const std::string& path, std::uint32_t& code, AvKeySource& keys)
{
    if (!canOpenForReading(path))
        return false;
    CCryptFile container(path, CCryptFile::ReadOnly, 0, code, keys);
    if (isFailure(code))
        return false;
    code = container.CanDecrypt();
    return !isFailure(code);
}

std::string FileTools::UnvaultedName(const std::string& path)
{
    if (path.size() < 5 || !canOpenForReading(path))
        return {};
    return path.substr(0, path.size() - 5);
}

std::vector<std::string> FileTools::GetFileShares(const std::string& path, AvKeySource& keys)
{
    std::vector<std::string> users;
    if (!canOpenForReading(path))
        return users;
    std::uint32_t code = 0;
    CCryptFile container(path, CCryptFile::ReadOnly, 0, code, keys);
    if (isFailure(code)) {
        AV_LOG(AvLog::Error) << "AvFileTools - - Error getting Shares of file: " << path
                             << " ErrorCode: " << hexCode(code);
        return users;
    }
    ShareNameList shares;
    container.GetShares(shares);
    for (auto& share : shares)
        users.push_back(std::move(share.first));
    return users;
}

std::uint32_t FileTools::SetFileShares(const std::string& path, const std::vector<std::string>& userNames,
    const CancelFlag* cancel, std::string* failedUser, AvKeySource& keys)
{
    // A file that cannot be read is a failure, not "nothing to do".
    if (!canOpenForReading(path))
        return FileToolsCode::NoAccess;

    std::uint32_t code = 0;
    struct stat read = {};
    ShareNameList existing;
    {
        // Checked before any key is looked up, as opening for update would:
        // the file must be a container this account may change.
        if (!StagedFile::canReplace(path))
            return CryptFileCode::OpenFailed;
        if (::stat(path.c_str(), &read) != 0)
            return FileToolsCode::NoAccess;
        CCryptFile original(path, CCryptFile::ReadOnly, 0, code, keys);
        if (isFailure(code))
            return code;
        original.GetShares(existing);
    }

    ShareNameList wanted;
    code = collectShareKeys(userNames, existing, wanted, failedUser, keys);
    if (isFailure(code))
        return code;

    // From here until the commit the container may only change through this
    // edit: the lock keeps other rewrites out, and one that came in while the
    // keys were looked up is kept rather than undone.
    reachStage(Stage::LastReadDone, path);
    const ContainerLock lock(path);
    struct stat now = {};
    if (::stat(path.c_str(), &now) != 0 || !unchanged(read, now)) {
        AV_LOG(AvLog::Warning) << "AvFileTools - - Container changed meanwhile, share change not applied: " << path;
        return FileToolsCode::ChangedMeanwhile;
    }

    // The new share list is written into a copy, which replaces the container
    // only when complete: an interruption leaves the old list readable.
    StagedFile staged;
    if (!staged.create(path) || !staged.copyFrom(path))
        return CryptFileCode::OpenFailed;
    auto container = std::make_unique<CCryptFile>(staged.path(), CCryptFile::Update, 0, code, keys);
    if (isFailure(code))
        return code;
    const std::uint32_t result = container->SetShares(wanted);
    if (isFailure(result))
        return result;
    code = checkSharesApplied(*container, wanted);
    if (isFailure(code))
        return code;
    // The same users in any order change nothing: the container stays untouched.
    if (container->dirtyFlags() == 0)
        return result;
    code = container->Close(false);
    if (isFailure(code))
        return code;
    container.reset();
    // The last moment a cancel can still leave the file as it was.
    reachStage(Stage::BeforeCommit, path);
    if (cancelRequested(cancel))
        return FileToolsCode::DoneKept;
    if (!staged.commit())
        return CryptFileCode::HeaderWrite;
    reachStage(Stage::Committed, path);
    return result;
}

std::uint32_t FileTools::SetSharesOfFiles(
    const std::vector<std::string>& paths, const std::vector<std::string>& userNames, AvKeySource& keys)
{
    std::uint32_t result = 0;
    for (const std::string& path : paths)
        result = SetFileShares(path, userNames, nullptr, nullptr, keys);
    return result;
}

std::uint32_t FileTools::ShredFile(const std::string& path, int passes, const ShredPassObserver& observer)
{
    return removeNamed(path, std::clamp(passes, 0, MaxShredPasses), nullptr, observer);
}

std::uint32_t FileTools::ShredFileOnce(const std::string& path)
{
    return ShredFile(path, 1);
}

std::uint32_t FileTools::ShredFiles(const std::vector<std::string>& paths)
{
    std::uint32_t result = 0;
    for (const std::string& path : paths)
        result = ShredFileOnce(path);
    return result;
}
