#pragma once

// FileCryptorThread: the worker of a batch job. It takes the files from the
// end of its list one by one and vaults or unvaults each through the file
// tools, writing the result next to the source or, with a target folder,
// below it at the file's relative path. Whenever it needs the user (a target
// exists, a file failed) it emits one of its three signals, which the
// controller serves on the user-interface thread through blocking queued
// connections: the worker waits until the answer is in its decision fields.
// The interface thread reads the progress values and sets the cancel flag at
// any time; everything else is only touched while the worker waits.

#include "batch/FileCryptorPaths.h"
#include "files/FileTools.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class FileCryptor;

class FileCryptorThread : public QThread
{
    Q_OBJECT

public:
    // Decisions for the current target.
    enum Decision { Ask = 0, Process = 1, Skip = 3, KeepBoth = 5, CancelBatch = 7 };
    // Outcomes of the last error prompt.
    enum RetryState { NoRetry = 0, Retry = 1, SkipFile = 2, CancelJob = 3, Retrying = 4 };

    FileCryptorThread(std::vector<FileCryptorPaths::Item> files, std::optional<std::string> targetFolder,
        bool removeSources, int mode, FileCryptor* owner);
    ~FileCryptorThread() override;

    // ---- read by the interface thread at any time ---------------------------
    std::string currentFile() const;
    int total() const { return m_total; }
    int filesDone() const { return m_done.load(); }
    int fileProgress() const { return m_fileProgress.load(); }
    bool isCancelled() const { return m_cancel.load() & 1; }
    // Stops the running file operation and drops the remaining files; the
    // sources of the current file are kept.
    void cancel();
    int mode() const { return m_mode; }

    // ---- read and written only while the worker waits on a signal ----------
    std::uint32_t resultCode() const { return m_resultCode; }
    // The target the current file is written to (after the decision, the
    // name of a copy when both are kept).
    const std::string& currentTarget() const { return m_currentTarget; }
    // Whether a target was written earlier in this job.
    bool wasWritten(const std::string& target) const { return m_written.count(target) > 0; }
    int conflictDecision = Ask;
    int rememberedDecision = Ask;
    int retryState = NoRetry;

    // Test hook: runs on the worker right before each file operation starts.
    static void setBeforeFileOperationHook(std::function<void(const std::string& source)> hook);

signals:
    void newFileProcessing();
    void errorOccured();
    void checkOverwrite();

protected:
    void run() override;

private:
    struct Entry
    {
        FileCryptorPaths::Item item;
        // Set for a file put back after "Retry": it is written with its own
        // earlier decision and target, without asking again.
        bool retry = false;
        int decision = Ask;
        std::string target;
    };

    bool takeNext(Entry& entry);
    std::string targetFor(const FileCryptorPaths::Item& item) const;
    void process(const Entry& entry, const std::string& target);

    mutable std::mutex m_listMutex;
    std::vector<Entry> m_files;
    std::string m_currentFile;

    const int m_total;
    std::atomic<int> m_done{ 0 };
    FileTools::Progress m_fileProgress{ 0 };
    FileTools::CancelFlag m_cancel{ 0 };
    std::atomic<bool> m_removeSources;

    const std::optional<std::string> m_targetFolder;
    const int m_mode;
    FileCryptor* m_owner;

    // Whether the next file shows the progress dialog again (the first one,
    // and the first after a prompt).
    bool m_showProgress = true;
    std::uint32_t m_resultCode = 0;
    std::string m_currentTarget;
    std::set<std::string> m_written;
};
