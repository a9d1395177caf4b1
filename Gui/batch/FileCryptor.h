#pragma once

// FileCryptor: runs one batch job for the main window. run() expands and
// filters the chosen paths, asks once before a large job, starts the worker
// (FileCryptorThread) and keeps a modal progress dialog up until the last
// file is done, so no other command can reach the key ring while the worker
// uses it. The worker's questions arrive as blocking signals and are answered
// here on the user-interface thread: the file-exists question (with its
// remembered answer), and the reaction to each failed file (sign-in, retry,
// messages). Cancel in the progress dialog, or the application quitting,
// stops the worker after the current chunk and keeps that file's source.

#include "batch/FileCryptorPaths.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileCryptorThread;
class QProgressDialog;

class FileCryptor : public QObject
{
    Q_OBJECT

public:
    enum Mode { Vault = 0, Unvault = 1 };

    // The sign-in procedure for a file the signed-in account cannot open;
    // true when an account is signed in afterwards.
    using SignInProcedure = std::function<bool(const QString& file)>;

    FileCryptor();
    // Cancels a worker still running and waits for it.
    ~FileCryptor() override;

    // Returns when the job is over, finished or cancelled.
    void run(const std::vector<std::string>& paths, const std::optional<std::string>& targetFolder, bool removeSources,
        int mode);

    // Whether a batch job is running in this process.
    static bool isRunning();
    // Cancels the running job, if any (the quit procedure calls this).
    static void cancelRunning();
    // Replaces the sign-in procedure; an empty function restores the default.
    static void setSignInProcedure(SignInProcedure procedure);
    // Runs the sign-in procedure for a file (the main window uses it too).
    static bool signInForFile(const QString& file);

    // For tests: the progress dialog while run() is running.
    QProgressDialog* progressDialog() const { return m_progress.get(); }

public slots:
    void updateProgressD();
    void showErrorD();
    void showOverrideD();

private:
    void updateProgressView();
    void reactToMissingKey(const QString& file);

    std::unique_ptr<FileCryptorThread> m_worker;
    std::unique_ptr<QProgressDialog> m_progress;
    std::uint32_t m_nameResult = 0;
    std::string m_shownFile;
};
