/*
 * Runs one vault or unvault job at a time from the user-interface thread. run expands the given
 * paths, asks before large jobs, starts a FileCryptorThread and waits in a local event loop behind
 * an application-modal progress dialog until the thread finishes. The worker's questions arrive
 * over blocking queued connections, so the worker waits while the slots here read its current file
 * and result code. The slots then write their answer into its conflictDecision, rememberedDecision
 * or retryState. g_running marks the job in progress for isRunning and cancelRunning.
 */
#include "batch/FileCryptor.h"

#include "batch/FileCryptorThread.h"

#include "app/AvAccountProcedures.h"
#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "dialogs/AvOverwriteDialog.h"
#include "dialogs/AvRetryDialog.h"
#include "dialogs/AvUserPrompts.h"

#include "log/AvLog.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>

namespace {

FileCryptor* g_running = nullptr;

// A function-local static, so it exists before any caller sets it; it stays empty until
// setSignInProcedure is called.
FileCryptor::SignInProcedure& signInProcedure()
{
    static FileCryptor::SignInProcedure procedure;
    return procedure;
}

QString hex(std::uint32_t code)
{
    return QString::number(code, 16);
}

QString fromUtf8(const std::string& path)
{
    return QString::fromUtf8(path.c_str(), static_cast<int>(path.size()));
}

// How often the progress dialog follows the worker; the worker's questions do
// not wait for it, they arrive as events at once.
constexpr int kProgressIntervalMs = 50;

} // namespace

FileCryptor::FileCryptor() = default;

// The worker is cancelled and waited for before the object goes away, so it never emits to a
// destroyed receiver.
FileCryptor::~FileCryptor()
{
    if (m_worker) {
        m_worker->cancel();
        m_worker->wait();
    }
    if (g_running == this)
        g_running = nullptr;
}

bool FileCryptor::isRunning()
{
    return g_running != nullptr;
}

void FileCryptor::cancelRunning()
{
    // Only requests cancellation; the job's own loop in run ends the job.
    if (g_running && g_running->m_worker)
        g_running->m_worker->cancel();
}

void FileCryptor::setSignInProcedure(SignInProcedure procedure)
{
    signInProcedure() = std::move(procedure);
}

bool FileCryptor::signInForFile(const QString& file)
{
    const SignInProcedure& procedure = signInProcedure();
    return procedure ? procedure(file) : AvAccountProcedures::signInForFile(file);
}

void FileCryptor::run(
    const std::vector<std::string>& paths, const std::optional<std::string>& targetFolder, bool removeSources, int mode)
{
    // A second call while a job runs returns at once, without a message.
    if (g_running)
        return;
    QStringList given;
    for (const std::string& path : paths)
        given.append(fromUtf8(path));
    bool skippedProtected = false;
    std::vector<FileCryptorPaths::Item> files =
        FileCryptorPaths::expand(given, mode == Unvault ? FileCryptorPaths::Unvault : FileCryptorPaths::Vault,
            FileCryptorPaths::standardLists(), &skippedProtected);
    // Protected folders are dropped from the list with one warning, and the rest of the job still
    // runs.
    if (skippedProtected) {
        showWarning(tr("Ardentvault's own folders (keys and opened copies) were left out."), tr("Warning"));
    }
    // An empty list ends the call with no job and no question.
    if (files.empty())
        return;
    // Asks when folders added files or when 11 or more were named. One folder yielding 3 files
    // gives 3 > 1 and asks; 10 files named singly give no question; 11 named singly ask.
    if (files.size() > paths.size() || files.size() >= 11) {
        const QString question = mode == Unvault
            ? tr("Do you want to unvault (decrypt) all files in this folder and the subfolders?")
            : tr("Do you want to vault (encrypt) all files in this folder and the subfolders?");
        if (!askYesNo(question, false, tr("Ardentvault")))
            return;
    }

    m_worker = std::make_unique<FileCryptorThread>(std::move(files), targetFolder, removeSources, mode, this);
    // Blocking queued: the worker's emit returns only after the slot has run on this thread, so
    // the decisions the slot set are in place when the worker reads them.
    connect(m_worker.get(), &FileCryptorThread::newFileProcessing, this, &FileCryptor::updateProgressD,
        Qt::BlockingQueuedConnection);
    connect(
        m_worker.get(), &FileCryptorThread::errorOccured, this, &FileCryptor::showErrorD, Qt::BlockingQueuedConnection);
    connect(m_worker.get(), &FileCryptorThread::checkOverwrite, this, &FileCryptor::showOverrideD,
        Qt::BlockingQueuedConnection);

    m_progress = std::make_unique<QProgressDialog>();
    m_progress->setObjectName(QStringLiteral("batchProgress"));
    m_progress->setWindowTitle(tr("Ardentvault"));
    m_progress->setAccessibleName(tr("Progress"));
    m_progress->setLabelText(QString());
    m_progress->setCancelButtonText(tr("Cancel"));
    m_progress->setRange(0, 100);
    // Neither auto-close nor auto-reset is used, so reaching the maximum never hides the dialog;
    // run closes it itself.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    // A minimum duration of 0 shows the dialog immediately, even for a short job.
    m_progress->setMinimumDuration(0);
    // Modal for the whole application: no other command may reach the key
    // ring or the files while the worker works on them.
    m_progress->setWindowModality(Qt::ApplicationModal);
    m_progress->setFixedWidth(500);
    m_progress->setValue(0);
    // Cancel only asks the worker to stop; the dialog stays up until the thread finishes.
    connect(m_progress.get(), &QProgressDialog::canceled, this, [this] {
        if (m_worker)
            m_worker->cancel();
    });
    m_progress->show();
    m_progress->raise();
    m_progress->activateWindow();

    // Set just before the loop and cleared after the thread has stopped, so isRunning covers the
    // whole job.
    g_running = this;
    QEventLoop loop;
    connect(m_worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    // Quitting the application cancels the worker, so the loop ends through the thread's finished
    // signal.
    const QMetaObject::Connection quitting =
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_worker->cancel(); });
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, &FileCryptor::updateProgressView);
    timer.start(kProgressIntervalMs);
    m_worker->start(QThread::InheritPriority);
    // The local loop keeps the interface and the blocking slots served; wait then makes sure the
    // thread has fully returned.
    loop.exec();
    m_worker->wait();
    timer.stop();
    disconnect(quitting);
    g_running = nullptr;
    m_progress->close();
}

void FileCryptor::updateProgressView()
{
    if (!m_worker || !m_progress)
        return;
    const std::string file = m_worker->currentFile();
    // The label changes only when the worker moves to a different file; an empty name leaves the
    // last one shown.
    if (!file.empty() && file != m_shownFile) {
        m_shownFile = file;
        m_progress->setLabelText(
            (m_worker->mode() == Unvault ? tr("Decrypting %1") : tr("Encrypting %1")).arg(fromUtf8(file)));
    }
    const int total = m_worker->total();
    // With no total yet, the bar is not updated, which avoids a division by zero.
    if (total <= 0)
        return;
    // The dialog stays up to the end: 100 is reached when the worker stops.
    const int value = (m_worker->filesDone() * 100 + m_worker->fileProgress()) / total;
    m_progress->setValue(std::min(value, 99));
}

void FileCryptor::updateProgressD()
{
    // A hidden dialog is shown again when the worker reports a new file.
    if (m_progress && !m_progress->isVisible())
        m_progress->show();
    updateProgressView();
}

void FileCryptor::showOverrideD()
{
    FileCryptorThread& worker = *m_worker;
    const QString target = fromUtf8(worker.currentTarget());
    const QFileInfo info(target);
    // exists() follows links, so isSymLink makes a dangling link at the target count as present;
    // it then goes on to the checks below.
    if (!info.exists() && !info.isSymLink()) {
        worker.conflictDecision = FileCryptorThread::Process;
        return;
    }
    // Two sources of the same name in one job never replace each other.
    if (worker.wasWritten(worker.currentTarget())) {
        worker.conflictDecision = FileCryptorThread::KeepBoth;
        return;
    }
    // An earlier "always" answer is reused without asking; only the three "always" choices set it.
    if (worker.rememberedDecision != FileCryptorThread::Ask) {
        worker.conflictDecision = worker.rememberedDecision;
        return;
    }
    switch (AvOverwriteDialog::ask(QFile(target))) {
    case AvOverwriteDialog::Overwrite:
        worker.conflictDecision = FileCryptorThread::Process;
        break;
    case AvOverwriteDialog::OverwriteAlways:
        worker.conflictDecision = worker.rememberedDecision = FileCryptorThread::Process;
        break;
    case AvOverwriteDialog::NoOverwrite:
        worker.conflictDecision = FileCryptorThread::Skip;
        break;
    case AvOverwriteDialog::NoOverwriteAlways:
        worker.conflictDecision = worker.rememberedDecision = FileCryptorThread::Skip;
        break;
    case AvOverwriteDialog::Copy:
        worker.conflictDecision = FileCryptorThread::KeepBoth;
        break;
    case AvOverwriteDialog::CopyAlways:
        worker.conflictDecision = worker.rememberedDecision = FileCryptorThread::KeepBoth;
        break;
    case AvOverwriteDialog::Cancel:
        worker.conflictDecision = FileCryptorThread::CancelBatch;
        break;
    // Any other answer leaves the decision at Ask.
    default:
        worker.conflictDecision = FileCryptorThread::Ask;
        break;
    }
}

// Compares the login before and after the sign-in. A failed sign-in or being signed out cancels
// the job; the same login leaves retryState as it was; a new login retries the file under that
// login.
void FileCryptor::reactToMissingKey(const QString& file)
{
    FileCryptorThread& worker = *m_worker;
    const std::string before = AvAccountState::loginName();
    const bool signedIn = signInForFile(file);
    const std::string after = AvAccountState::loginName();
    if (!signedIn || !AvAccountState::isSignedIn()) {
        // Declining the sign-in ends the job, with one message rather than
        // one per remaining file.
        showNoAccess();
        worker.retryState = FileCryptorThread::CancelJob;
        return;
    }
    if (after == before) {
        // Nothing changed: trying again would fail the same way for ever.
        showNoAccess();
        return;
    }
    showWarning(tr("Your credentials have been changed for the entire encryption process. Subsequent encryption on "
                   "files will use the new login %1.")
                    .arg(fromByteString(after)),
        tr("Warning"));
    worker.retryState = FileCryptorThread::Retry;
}

void FileCryptor::showErrorD()
{
    FileCryptorThread& worker = *m_worker;
    const std::uint32_t code = worker.resultCode();
    const QString file = fromUtf8(worker.currentFile());
    const QString writtenTo = fromUtf8(worker.currentTarget());
    // The first four codes end without a message; codes the switch does not name fall through to
    // the checks below.
    switch (code) {
    case 0:
    case 0x10000:
    case 0x20050BBA:
    case 0x20050BBB:
        return;
    case 0xA0010005:
    case 0xA0010006:
    case 0xA001000D:
    case 0xA0050005:
        // These four codes go through the sign-in, which may set the worker to retry the file.
        reactToMissingKey(file);
        return;
    case 0xA0010007:
        AV_LOG(AvLog::Error) << "Unexpected End of AVLT File. Error code: " << code;
        showWarning(tr("The file %1 ends before all of its data. It stays vaulted; if it is still being downloaded, "
                       "try again later.")
                        .arg(file),
            tr("Incomplete File"));
        return;
    case 0xA0010008:
        showInvalidFile(QFile(file));
        return;
    case 0xA001000F:
        // The file tools already removed what they had begun to write.
        showNoAccess();
        return;
    case 0xA001001C:
        showCritical(tr("This file has been created with a newer version of Ardentvault. Please install the newest "
                        "version from ")
                + QStringLiteral("<a href=\"https://www.ardentvault.org\">Ardentvault</a>."),
            tr("Incompatible File Version for: %1").arg(file));
        return;
    case 0xA0010BB9:
    case 0xA0050BB9: {
        // In vault mode the plain file failed to open; in unvault mode the
        // file that could not be written is the unvaulted one.
        const bool namesTarget = code == 0xA0050BB9 && worker.mode() == Unvault && !writtenTo.isEmpty();
        // The dialog's answer becomes the worker's retryState directly.
        worker.retryState = AvRetryDialog::ask(QFile(namesTarget ? writtenTo : file));
        return;
    }
    case 0xA0050007:
        showWarning(tr("The file was decrypted successfully. However, the original file seems to be truncated. Not all "
                       "data may have been decrypted. The original file was preserved."),
            tr("Problem while reading file"));
        return;
    case 0xA0050BBD:
        showCritical(tr("Access denied on server"), tr("Writing Shares Failed"));
        return;
    case 0xA0050BBE:
        showCritical(tr("No connection to server. Please check your Internet connection and try again."),
            tr("Writing Shares Failed"));
        return;
    case 0xA0050BBF:
        showCritical(tr("Unknown server error. Please check your Internet connection and try again."),
            tr("Writing Shares Failed"));
        return;
    default:
        break;
    }
    // Any other code whose bits 16 to 26 equal 1 gets the decrypt message: 0xA0010042 >> 16 is
    // 0xA001, and 0xA001 & 0x7FF is 1.
    if (((code >> 16) & 0x7FF) == 1) {
        AV_LOG(AvLog::Error) << "Serious error while reading or decrypting file: \"" << toUtf8String(file)
                             << "\". Error: 0x" << toUtf8String(hex(code));
        showCritical(tr("A serious error occurred (0x%1) while reading and decrypting the file %3. The file was left "
                        "untouched.%2More information was printed into the log.")
                         .arg(hex(code), QStringLiteral("\r\n"), file),
            tr("Error while decrypting file"));
        return;
    }
    // Every remaining code is logged in hex and reported as unknown, together with the file's
    // name.
    AV_LOG(AvLog::Error) << "Unknown Error: 0x" << toUtf8String(hex(code));
    showCritical(tr("An unknown error occurred (0x%1) while processing the file %2.").arg(hex(code), file),
        tr("Unknown error occurred"));
}
