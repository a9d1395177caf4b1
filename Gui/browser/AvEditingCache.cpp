/*
 * Keeps unencrypted copies of vaulted files in the cache folder so that outside editors can change
 * them, and saves each change back into its vaulted file. open() unvaults a file into a folder
 * named from its path, stores the content hashes beside the copy in a record and watches both copy
 * and folder; watcher signals lead to actionCachedFileChanged(), which compares hashes and calls
 * writeBack(), sending the edit to a conflict file when the vaulted file changed meanwhile. Before
 * quitting or emptying the cache, unsaved copies are written back or the user is asked. At start,
 * offerLeftovers() handles copies a killed run left behind, and m_kept lists the paths
 * emptyCacheFolder() must spare.
 */
#include "browser/AvEditingCache.h"

#include "app/AvAccountProcedures.h"
#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "dialogs/AvMessageBox.h"
#include "dialogs/AvUserPrompts.h"

#include "files/FileTools.h"
#include "files/FileToolsCodes.h"
#include "log/AvLog.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A code counts as a failure when every bit of 0xA0000000 is set in it; other codes, success or
// warning, pass.
bool isFailure(std::uint32_t code)
{
    return (code & 0xA0000000u) == 0xA0000000u;
}

QString fromUtf8(const std::string& text)
{
    // The explicit length keeps bytes after an embedded NUL, which c_str() alone would cut off.
    return QString::fromUtf8(text.c_str(), static_cast<int>(text.size()));
}

// Set by the most recently constructed cache and cleared only by that same cache's destructor.
AvEditingCache* g_active = nullptr;

// clearDirectory, sparing the files named in `kept` (absolute, clean paths).
void clearDirectoryExcept(const QString& folder, const QStringList& kept)
{
    // Nothing to spare: the whole folder goes. An empty folder name is also passed straight on.
    if (kept.isEmpty() || folder.isEmpty()) {
        clearDirectory(folder);
        return;
    }
    // Recurses into real subfolders and removes files, and symlinks as entries, that are not in
    // `kept`. Folders themselves stay. `kept` is matched exactly, so its entries must be clean
    // absolute paths like the ones built here.
    const QDir dir(QDir(folder).absolutePath());
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString path = QDir::cleanPath(entry.absoluteFilePath());
        if (entry.isDir() && !entry.isSymLink())
            clearDirectoryExcept(path, kept);
        else if (!kept.contains(path))
            QFile::remove(path);
    }
}

// Records whose copy is gone, and staging files of records a killed run
// was writing, hold nothing anyone needs.
void dropStaleRecords(const QString& cacheFolder)
{
    const QDir root(QDir(cacheFolder).absolutePath());
    const QFileInfoList entries = root.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!AvEditingCopyRecord::isRecordName(name))
            continue;
        // The copy's folder is the record name up to its last ".record", e.g. "3f9a.record" gives
        // folder "3f9a". A name that only resembles a record name (a staging file) fails the
        // endsWith test and is removed.
        const QString folder = root.filePath(name.left(name.lastIndexOf(QStringLiteral(".record"))));
        AvEditingCopyRecord record;
        if (!name.endsWith(QStringLiteral(".record")) || !record.load(folder)
            || !QFileInfo(record.copyPath(folder)).isFile())
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

// The cache most recently constructed and not yet destroyed, or null.
AvEditingCache* AvEditingCache::active()
{
    return g_active;
}

AvEditingCache::AvEditingCache(QObject* parent)
    : QObject(parent)
{
    g_active = this;
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &AvEditingCache::actionCachedFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &AvEditingCache::folderChanged);
}

AvEditingCache::~AvEditingCache()
{
    if (g_active == this)
        g_active = nullptr;
}

bool AvEditingCache::prepareForQuit()
{
    // Once the user has accepted losing changes, later calls agree without asking again.
    if (m_lossAccepted || writeBackPending())
        return true;
    // In quiet mode nobody can be asked, so unsaved changes block quitting.
    if (m_quiet)
        return false;
    m_lossAccepted = askYesNo(tr("The changes to these files could not be saved into the vaulted files:\n%1\n"
                                 "If the cache is emptied now, these changes are lost. Quit anyway?")
                                  .arg(pendingContainers()),
        true, tr("Unsaved Changes"));
    return m_lossAccepted;
}

// Suppresses messages only for this write-back, then restores the earlier mode so a caller already
// quiet stays quiet.
bool AvEditingCache::writeBackPendingQuietly()
{
    const bool wasQuiet = m_quiet;
    m_quiet = true;
    const bool done = writeBackPending();
    m_quiet = wasQuiet;
    return done;
}

// Lasts for the rest of the run: write-back failures stay silent, and prepareForQuit() refuses
// instead of asking.
void AvEditingCache::stopAsking()
{
    m_quiet = true;
}

// Unlike prepareForQuit(), the answer is not remembered; every emptying asks again.
bool AvEditingCache::prepareForEmptying()
{
    if (writeBackPending())
        return true;
    // "No" by default: an unconsidered Enter must not throw edits away.
    return askYesNoDefaultNo(tr("The changes to these files could not be saved into the vaulted files:\n%1\n"
                                "If the cache is emptied now, these changes are lost. Empty it anyway?")
                                 .arg(pendingContainers()),
        tr("Unsaved Changes"));
}

// The vaulted files of the unsaved copies, one per line, for the warning texts. The keys come from
// pendingCopies(), so the lookup adds no entries.
QString AvEditingCache::pendingContainers()
{
    QStringList containers;
    for (const QString& copyPath : pendingCopies())
        containers.append(m_copies[copyPath].container);
    return containers.join(QLatin1Char('\n'));
}

void AvEditingCache::retireFolder(const QString& folder)
{
    // The trailing slash stops "/cache/ab" from matching copies under "/cache/abc".
    const QString prefix = QDir(folder).absolutePath() + QLatin1Char('/');
    for (const auto& [copyPath, copy] : m_copies) {
        if (QDir(copyPath).absolutePath().startsWith(prefix)) {
            // A folder that still holds a tracked copy is only noted here, for
            // emptyRetiredFolders() to clear later.
            if (!m_retiredFolders.contains(folder))
                m_retiredFolders.append(folder);
            return;
        }
    }
    clearDirectory(folder);
}

void AvEditingCache::emptyRetiredFolders()
{
    for (const QString& folder : std::as_const(m_retiredFolders))
        clearDirectory(folder);
    m_retiredFolders.clear();
}

// SHA-256 of the file's content. An empty array means the file could not be opened or read, and
// callers take that as not comparable.
QByteArray AvEditingCache::hashOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

QString AvEditingCache::copyPathFor(const QString& container) const
{
    const QString absolute = QFileInfo(container).absoluteFilePath();
    // The folder name is the first 16 hex digits of the SHA-256 of the vaulted file's absolute
    // path, so each vaulted file gets its own folder and reopening finds the same copy. The copy's
    // name drops the last extension: "/docs/plan.txt.vlt" gives "plan.txt".
    const QString folder =
        QString::fromLatin1(QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    return QDir::cleanPath(QDir(AvGlobalSettings::instance().getTempDir()).absolutePath() + QLatin1Char('/') + folder
        + QLatin1Char('/') + QFileInfo(container).completeBaseName());
}

void AvEditingCache::watch(const QString& copyPath)
{
    // QFileSystemWatcher stops watching a file that is replaced or removed, so the path is added
    // again whenever it is missing. The folder watch reports an editor's rename into place.
    if (!m_watcher.files().contains(copyPath))
        m_watcher.addPath(copyPath);
    const QString folder = QFileInfo(copyPath).path();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
}

std::uint32_t AvEditingCache::open(const QString& container)
{
    // Without a cache folder there is nowhere to unvault; the returned code is a failure by
    // isFailure().
    if (AvGlobalSettings::instance().getTempDir().isEmpty())
        return 0xA0050BB9;
    const QString absolute = QFileInfo(container).absoluteFilePath();
    const QString copyPath = copyPathFor(absolute);
    const auto known = m_copies.find(copyPath);
    bool unsaved = false;
    // A copy on disk may hold edits that are not yet in the vaulted file; unvaulting again would
    // overwrite them.
    if (QFileInfo::exists(copyPath)) {
        // A copy an earlier run left and the user kept counts as changed
        // when nothing tells otherwise.
        if (known != m_copies.end())
            unsaved = known->second.failed || hashOf(copyPath) != known->second.contentHash;
        else
            unsaved = m_kept.contains(copyPath);
    }
    if (unsaved) {
        if (!askYesNo(tr("The opened copy of %1 has changes that were not saved into the vaulted file. Replace "
                         "them with the content of the vaulted file?")
                          .arg(absolute),
                true, tr("Unsaved Changes"))) {
            // Declining opens the existing copy unchanged and reports success.
            QDesktopServices::openUrl(QUrl::fromLocalFile(copyPath));
            return 0;
        }
    }

    // Creates the cache folder and the copy's folder, owner-only. The chmod also tightens a folder
    // that already existed; mkdir failures on existing folders are ignored.
    const QString folder = QFileInfo(copyPath).path();
    ::mkdir(QFile::encodeName(QFileInfo(folder).path()).constData(), 0700);
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // The unvaulting replaces the file; the watch follows it afterwards.
    m_watcher.removePath(copyPath);
    const std::uint32_t code =
        FileTools::DecryptFile(toUtf8String(absolute), toUtf8String(copyPath), nullptr, nullptr, false);
    // On failure nothing is recorded or watched.
    if (isFailure(code))
        return code;
    ::chmod(QFile::encodeName(copyPath).constData(), 0600);

    // Fresh hashes of both files mark the copy as unchanged and give writeBack() its base for
    // spotting conflicts. Removing the copy and its record from m_kept lets emptying the cache
    // delete them again.
    Copy& copy = m_copies[copyPath];
    copy.container = absolute;
    copy.contentHash = hashOf(copyPath);
    copy.containerHash = hashOf(absolute);
    copy.failed = false;
    copy.kept = false;
    m_kept.removeAll(copyPath);
    m_kept.removeAll(AvEditingCopyRecord::pathFor(folder));
    saveRecord(copyPath, copy);
    watch(copyPath);
    QDesktopServices::openUrl(QUrl::fromLocalFile(copyPath));
    return code;
}

void AvEditingCache::actionCachedFileChanged(const QString& copyPath)
{
    // Unknown paths and copies kept from an earlier run are never written back.
    const auto found = m_copies.find(copyPath);
    if (found == m_copies.end() || found->second.kept)
        return;
    // A change reported while writeBack() runs is queued and handled after that write-back ends.
    if (m_writing) {
        if (!m_recheck.contains(copyPath))
            m_recheck.append(copyPath);
        return;
    }
    // While an editor renames its new file into place the path is briefly
    // missing; the folder watch brings it back.
    if (!QFileInfo(copyPath).isFile())
        return;
    watch(copyPath);
    const QByteArray hash = hashOf(copyPath);
    // Same hash, e.g. a save without edits or a touch: nothing to write. An unreadable copy is
    // skipped as well.
    if (hash.isEmpty() || hash == found->second.contentHash)
        return;
    writeBack(copyPath, found->second);
    // Replays the changes queued during the write-back; each may write back again and queue more.
    while (!m_recheck.isEmpty())
        actionCachedFileChanged(m_recheck.takeFirst());
}

// Handles an editor that saves by renaming a new file over the copy, which ends the file watch:
// each existing copy in the changed folder is checked as if it had changed.
void AvEditingCache::folderChanged(const QString& folder)
{
    for (const auto& [copyPath, copy] : m_copies) {
        if (QFileInfo(copyPath).path() == folder && QFileInfo(copyPath).isFile())
            actionCachedFileChanged(copyPath);
    }
}

bool AvEditingCache::writeBack(const QString& copyPath, Copy& copy)
{
    m_writing = true;
    // The hash is taken before writing, so edits saved during the write-back differ from it and
    // are caught on the next check.
    const QByteArray hash = hashOf(copyPath);
    const std::string plain = toUtf8String(copyPath);
    std::vector<std::string> missing;
    std::uint32_t code = 0;
    const QString original = copy.container;
    QString written = copy.container;
    // The vaulted file no longer matches the hash recorded at the last open or write, so someone
    // else changed it.
    bool conflict = hashOf(copy.container) != copy.containerHash;
    if (conflict) {
        // Someone else changed the container: both versions are kept, and
        // later saves go to the conflict copy.
        written = uniqueFileName(copy.container, tr("Conflict") + QLatin1Char(' '));
    }
    // The old vaulted file is always the source of the shares, also when writing to a conflict
    // file.
    code = replaceContainerContent(plain, toUtf8String(original), toUtf8String(written), missing);
    // The vaulted file changed while being written: the edit goes to a conflict file instead, with
    // the missing-key list started afresh.
    if (!conflict && code == FileToolsCode::ChangedMeanwhile) {
        conflict = true;
        written = uniqueFileName(copy.container, tr("Conflict") + QLatin1Char(' '));
        missing.clear();
        code = replaceContainerContent(plain, toUtf8String(original), toUtf8String(written), missing);
    }
    const bool failed = isFailure(code);
    // A failed copy stays pending even when its hash no longer changes, so quitting and emptying
    // still see it.
    copy.failed = failed;
    // Only a success moves the copy to the file written, so after a conflict later saves update
    // the conflict file.
    if (!failed) {
        copy.container = written;
        copy.contentHash = hash;
        copy.containerHash = hashOf(written);
        saveRecord(copyPath, copy);
    }
    m_writing = false;

    if (failed) {
        AV_LOG(AvLog::Error) << "Error Encrypt the edited file: " << code;
        if (m_quiet)
            return false;
        // Names the people whose keys were not found, so the user can fix the sharing.
        if (code == RecipientKeyMissing) {
            QStringList names;
            for (const std::string& name : missing)
                names.append(fromUtf8(name));
            showCritical(tr("The changes to %1 were not saved into the vaulted file: the keys of these people could "
                            "not be found: %2. Share the file with them anew or take them off, then save again. "
                            "The edited copy is kept.")
                             .arg(original, names.join(QStringLiteral(", "))),
                tr("Saving Changes Failed"));
        } else {
            showCritical(tr("The changes to %1 could not be saved into the vaulted file (error 0x%2). The edited copy "
                            "is kept.")
                             .arg(original, QString::number(code, 16)),
                tr("Saving Changes Failed"));
        }
        return false;
    }
    if (conflict && !m_quiet) {
        showWarning(tr("%1 was changed by someone else while you edited it. Your version was saved beside it as %2.")
                        .arg(original, written),
            tr("Conflicting Changes"));
    }
    // Reports the file actually written, which after a conflict is the conflict file.
    emit containerWritten(written);
    return true;
}

QStringList AvEditingCache::pendingCopies() const
{
    QStringList pending;
    for (const auto& [copyPath, copy] : m_copies) {
        // Deleted copies and kept leftovers do not count. A copy counts when its last write-back
        // failed or its content differs from what was last written.
        if (!copy.kept && QFileInfo(copyPath).isFile() && (copy.failed || hashOf(copyPath) != copy.contentHash))
            pending.append(copyPath);
    }
    return pending;
}

bool AvEditingCache::writeBackPending()
{
    // Each pending copy is tried once; the result is true only when none is still pending.
    for (const QString& copyPath : pendingCopies())
        writeBack(copyPath, m_copies[copyPath]);
    return pendingCopies().isEmpty();
}

// Stops every watch and drops the tracking and the kept list; the files on disk stay.
void AvEditingCache::forgetAll()
{
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_copies.clear();
    m_kept.clear();
}

void AvEditingCache::saveRecord(const QString& copyPath, const Copy& copy)
{
    AvEditingCopyRecord record;
    record.container = copy.container;
    record.copyName = QFileInfo(copyPath).fileName();
    record.containerHash = copy.containerHash;
    record.contentHash = copy.contentHash;
    // A record that cannot be saved is only logged; editing in this run goes on.
    if (!record.save(QFileInfo(copyPath).path())) {
        AV_LOG(AvLog::Warning) << "PortableMainWindow - Could not record the vaulted file of the opened copy: "
                               << toUtf8String(copyPath);
    }
}

bool AvEditingCache::Leftover::containerExists() const
{
    return QFileInfo(record.container).isFile();
}

// Each file inside a top-level folder becomes a leftover, but only the file the folder's record
// names gets hasRecord, so an editor's backup beside it is never written back. A loose top-level
// file other than a record is a leftover without a record. Name order keeps the list stable.
std::vector<AvEditingCache::Leftover> AvEditingCache::findLeftovers(const QString& cacheFolder)
{
    std::vector<Leftover> found;
    const QDir root(QDir(cacheFolder).absolutePath());
    const QFileInfoList entries =
        root.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = QDir::cleanPath(entry.absoluteFilePath());
        if (entry.isDir() && !entry.isSymLink()) {
            AvEditingCopyRecord record;
            const bool hasRecord = record.load(path);
            QDirIterator files(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = QDir::cleanPath(files.next());
                // Other files beside the copy (an editor's backup or lock
                // file) are not what the record speaks for.
                found.push_back({ file, path, hasRecord && file == record.copyPath(path), record });
            }
        } else if (!AvEditingCopyRecord::isRecordName(entry.fileName())) {
            found.push_back({ path, QString(), false, {} });
        }
    }
    return found;
}

AvEditingCache::LeftoverChoice AvEditingCache::askAboutLeftovers(
    const QString& cacheFolder, const std::vector<Leftover>& leftovers)
{
    QStringList lines;
    bool canWriteBack = false;
    for (const Leftover& leftover : leftovers) {
        const QString name = QFileInfo(leftover.path).fileName();
        if (!leftover.hasRecord)
            lines.append(tr("%1: its vaulted file is not known").arg(name));
        else if (!leftover.containerExists())
            lines.append(tr("%1: its vaulted file %2 is gone").arg(name, leftover.record.container));
        else if (hashOf(leftover.path) == leftover.record.contentHash)
            lines.append(tr("%1: unchanged copy of %2").arg(name, leftover.record.container));
        else
            lines.append(tr("%1: changes not saved into %2").arg(name, leftover.record.container));
        // The Write Back button appears when at least one leftover can be written back.
        canWriteBack = canWriteBack || leftover.canWriteBack();
    }
    // %n selects the plural form from the number of leftovers.
    const QString text = tr("The cache folder %1 still holds %n file(s) from an earlier run that did not end "
                            "normally. These copies are not encrypted.",
                             nullptr, int(leftovers.size()))
                             .arg(cacheFolder)
        + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n")
        + (canWriteBack ? tr("Write Back saves the changes into their vaulted files (beside them where a vaulted file "
                             "was changed meanwhile). Delete removes the copies. Keep leaves them as they are until "
                             "the next start.")
                        : tr("Delete removes the copies. Keep leaves them as they are until the next start."));

    AvMessageBox box(tr("Files Left in the Cache"), text, QMessageBox::NoButton);
    box.setIcon(QMessageBox::Question);
    QPushButton* writeBackButton = nullptr;
    if (canWriteBack) {
        writeBackButton = box.addButton(tr("Write Back"), QMessageBox::AcceptRole);
        writeBackButton->setObjectName(QStringLiteral("writeBackButton"));
    }
    QPushButton* deleteButton = box.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    QPushButton* keepButton = box.addButton(tr("Keep"), QMessageBox::RejectRole);
    keepButton->setObjectName(QStringLiteral("keepButton"));
    // Keeping is the safe way for an unconsidered Enter or Escape.
    box.setDefaultButton(keepButton);
    box.setEscapeButton(keepButton);
    box.exec();
    // Write Back, Delete, and anything else, including Escape or closing the box, means Keep.
    if (writeBackButton && box.clickedButton() == writeBackButton)
        return LeftoverChoice::WriteBack;
    if (box.clickedButton() == deleteButton)
        return LeftoverChoice::Delete;
    return LeftoverChoice::Keep;
}

void AvEditingCache::offerLeftovers()
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    const QString folder = settings.getTempDir();
    // A user who keeps the cache between runs expects to find it full.
    if (folder.isEmpty() || !settings.getClearCacheOnQuit())
        return;
    // Removes records whose copy is gone before the leftovers are listed.
    dropStaleRecords(folder);
    std::vector<Leftover> leftovers = findLeftovers(folder);
    // Until the user decides, a kill or logout that empties the cache spares
    // them: the question then ends unanswered, which keeps them.
    keepLeftovers(leftovers);
    while (!leftovers.empty()) {
        switch (askAboutLeftovers(folder, leftovers)) {
        case LeftoverChoice::Keep:
            return;
        case LeftoverChoice::Delete:
            for (const Leftover& leftover : leftovers) {
                // Released first, so the copy is no longer spared or tracked as kept.
                release(leftover);
                QFile::remove(leftover.path);
            }
            // Deleting the copies leaves their records without a copy; this sweeps them away.
            dropStaleRecords(folder);
            return;
        case LeftoverChoice::WriteBack: {
            // Only someone the files are shared with can write them back;
            // without a sign-in the question comes again.
            if (!AvAccountState::isSignedIn() && !AvAccountProcedures::signIn())
                break;
            // What could not be written back is asked about once more,
            // with only the choices left for it.
            std::vector<Leftover> left;
            for (const Leftover& leftover : leftovers) {
                // Leftovers that cannot be written back, or whose write-back fails, stay for the
                // next question; the loop ends once none are left.
                if (!leftover.canWriteBack() || !adoptAndWriteBack(leftover))
                    left.push_back(leftover);
            }
            leftovers = std::move(left);
            break;
        }
        }
    }
}

bool AvEditingCache::adoptAndWriteBack(const Leftover& leftover)
{
    // Release drops the kept entry, so the lookup below starts a copy tracked as this run's own.
    release(leftover);
    // Taken on before the write-back: should a kill interrupt it, the
    // quiet quit tries again and keeps the copy when that fails.
    Copy& copy = m_copies[leftover.path];
    copy.container = leftover.record.container;
    copy.contentHash = leftover.record.contentHash;
    copy.containerHash = leftover.record.containerHash;
    // A copy unchanged since its record needs no writing. A failed write puts it back among the
    // kept leftovers.
    if (hashOf(leftover.path) != copy.contentHash && !writeBack(leftover.path, copy)) {
        keepLeftovers({ leftover });
        return false;
    }
    // An editor of the killed run may still have it open: later saves go
    // where this run's own copies go.
    watch(leftover.path);
    return true;
}

// Adds each leftover, and for recorded ones its record file, to m_kept so emptyCacheFolder()
// spares them. Recorded leftovers are tracked as kept copies, which change events and
// pendingCopies() skip. Unrecorded ones are only in m_kept, which open() reads as unsaved changes.
void AvEditingCache::keepLeftovers(const std::vector<Leftover>& leftovers)
{
    const auto keep = [this](const QString& path) {
        if (!m_kept.contains(path))
            m_kept.append(path);
    };
    for (const Leftover& leftover : leftovers) {
        keep(leftover.path);
        if (!leftover.hasRecord)
            continue;
        keep(AvEditingCopyRecord::pathFor(leftover.folder));
        Copy& copy = m_copies[leftover.path];
        copy.container = leftover.record.container;
        copy.contentHash = leftover.record.contentHash;
        copy.containerHash = leftover.record.containerHash;
        copy.failed = false;
        copy.kept = true;
    }
}

// Undoes keepLeftovers(). The copy entry is erased only while it is marked kept, so a copy opened
// or adopted in this run stays tracked.
void AvEditingCache::release(const Leftover& leftover)
{
    m_kept.removeAll(leftover.path);
    if (leftover.hasRecord)
        m_kept.removeAll(AvEditingCopyRecord::pathFor(leftover.folder));
    const auto known = m_copies.find(leftover.path);
    if (known != m_copies.end() && known->second.kept)
        m_copies.erase(known);
}

void AvEditingCache::emptyCacheFolder()
{
    // Empties the cache folder except the leftovers the user chose to keep.
    clearDirectoryExcept(AvGlobalSettings::instance().getTempDir(), m_kept);
}

std::uint32_t AvEditingCache::replaceContainerContent(const std::string& plainPath, const std::string& sharesFrom,
    const std::string& container, std::vector<std::string>& missingRecipients)
{
    // A new container under a fresh file key, shared through the keys the
    // old shares name, swapped in only when complete and only while the old
    // one is still the one read.
    if (sharesFrom == container)
        return FileTools::ReplaceContent(plainPath, container, nullptr, nullptr, false, &missingRecipients);
    return FileTools::VaultWithSharesOf(plainPath, sharesFrom, container, nullptr, nullptr, &missingRecipients);
}
