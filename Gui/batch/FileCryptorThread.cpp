#include "batch/FileCryptorThread.h"

#include "app/AvGlobalSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

std::function<void(const std::string&)>& beforeFileOperationHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

bool isFailure(std::uint32_t code)
{
    return (code & 0xA0000000u) == 0xA0000000u;
}

// Creates the missing folders of `folder` one by one, each private to the
// user: results below a target folder may be plain copies.
void makePrivateFolders(const QString& folder)
{
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return;
    makePrivateFolders(QFileInfo(folder).path());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
}

// Whether anything, a dangling link included, has the target's name.
bool targetExists(const std::string& target)
{
    struct stat info = {};
    return ::lstat(target.c_str(), &info) == 0;
}

} // namespace

FileCryptorThread::FileCryptorThread(std::vector<FileCryptorPaths::Item> files, std::optional<std::string> targetFolder,
    bool removeSources, int mode, FileCryptor* owner)
    : m_total(static_cast<int>(files.size()))
    , m_removeSources(removeSources)
    , m_targetFolder(std::move(targetFolder))
    , m_mode(mode)
    , m_owner(owner)
{
    m_files.reserve(files.size());
    for (auto& item : files)
        m_files.push_back({ std::move(item), false, Ask, {} });
}

FileCryptorThread::~FileCryptorThread()
{
    cancel();
    wait();
}

void FileCryptorThread::setBeforeFileOperationHook(std::function<void(const std::string&)> hook)
{
    beforeFileOperationHook() = std::move(hook);
}

std::string FileCryptorThread::currentFile() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_currentFile;
}

void FileCryptorThread::cancel()
{
    m_removeSources = false;
    m_cancel.fetch_or(1);
}

bool FileCryptorThread::takeNext(Entry& entry)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    if (m_files.empty())
        return false;
    entry = std::move(m_files.back());
    m_files.pop_back();
    m_currentFile = entry.item.source;
    return true;
}

std::string FileCryptorThread::targetFor(const FileCryptorPaths::Item& item) const
{
    if (m_mode == FileCryptorPaths::Vault) {
        if (m_targetFolder)
            return *m_targetFolder + "/" + item.relative + ".avlt";
        return item.source + ".avlt";
    }
    const std::string unvaulted = FileTools::UnvaultedName(item.source);
    if (unvaulted.empty() || !m_targetFolder)
        return unvaulted;
    return *m_targetFolder + "/" + item.relative.substr(0, item.relative.size() - 5);
}

void FileCryptorThread::process(const Entry& entry, const std::string& target)
{
    if (m_targetFolder)
        makePrivateFolders(QFileInfo(QString::fromUtf8(target)).path());
    if (beforeFileOperationHook())
        beforeFileOperationHook()(entry.item.source);
    const bool removeSource = m_removeSources.load();
    if (m_mode == FileCryptorPaths::Vault)
        m_resultCode = FileTools::EncryptFile(entry.item.source, target, &m_fileProgress, &m_cancel, removeSource);
    else
        m_resultCode = FileTools::DecryptFile(entry.item.source, target, &m_fileProgress, &m_cancel, removeSource);
    if (!isFailure(m_resultCode) && !isCancelled())
        m_written.insert(target);
}

void FileCryptorThread::run()
{
    Entry entry;
    while (takeNext(entry)) {
        // Every file starts clean: a skipped file must not report the
        // previous file's failure.
        m_resultCode = 0;
        m_fileProgress = 0;
        if (isCancelled())
            continue;

        std::string target;
        int decision = Skip;
        if (entry.retry) {
            target = entry.target;
            decision = entry.decision;
        } else {
            target = targetFor(entry.item);
            m_currentTarget = target;
            if (target.empty()) {
                // The container cannot be opened, so it has no unvaulted name.
                m_resultCode = 0xA0050BB9;
            } else if (!targetExists(target)) {
                // Nothing to decide: the interface thread is asked only
                // about existing targets, as a round trip per file costs more
                // than vaulting a small file.
                decision = Process;
            } else {
                conflictDecision = Ask;
                emit checkOverwrite();
                m_showProgress = true;
                decision = conflictDecision;
                if (decision == KeepBoth) {
                    const QString copy = QCoreApplication::translate("FileCryptor", "Copy") + QLatin1Char(' ');
                    target = toUtf8String(uniqueFileName(QString::fromUtf8(target), copy));
                }
            }
        }
        m_currentTarget = target;

        if (!target.empty()) {
            switch (decision) {
            case Ask:
            case Process:
            case KeepBoth:
                // The progress dialog comes back after a prompt; in between
                // it stays up on its own.
                if (m_showProgress) {
                    m_showProgress = false;
                    emit newFileProcessing();
                }
                process(entry, target);
                break;
            case CancelBatch:
                cancel();
                break;
            default:
                break;
            }
        }

        if (isFailure(m_resultCode)) {
            retryState = NoRetry;
            emit errorOccured();
            m_showProgress = true;
            if (retryState == Retry) {
                // The file comes back with its own decision and target, so a
                // "skip" or "keep both" answer never turns into an overwrite.
                entry.retry = !target.empty();
                entry.decision = decision == KeepBoth ? KeepBoth : Process;
                entry.target = target;
                retryState = NoRetry;
                std::lock_guard<std::mutex> lock(m_listMutex);
                m_files.push_back(std::move(entry));
                continue;
            }
            if (retryState == CancelJob)
                cancel();
            retryState = NoRetry;
        }
        m_done.fetch_add(1);
    }
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_currentFile.clear();
}
