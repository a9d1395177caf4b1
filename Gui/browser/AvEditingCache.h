#pragma once

// AvEditingCache: vaulted files opened for reading or editing. Each opened
// container is unvaulted into a folder of its own below the cache folder (two
// report.pdf from different folders never share a copy), the copy is handed
// to the desktop's application for its type and watched. When the copy is
// saved with new content it is written back into the container it came from
// (not into whatever folder the window shows by then): as a new container
// with a fresh file key that keeps the people the file is shared with, which
// replaces the old one only once it is complete. A container that someone
// else (a sync client) changed in the meantime is not overwritten: the edit
// goes beside it as a conflict copy. Editors that save by writing a new file
// and renaming it over the old one are followed through the folder watch.
// Every copy remembers its own content hash (SHA-256), so saving unchanged
// content, or the unvaulting itself, writes nothing back. The same facts go
// into a record beside the copy's folder (AvEditingCopyRecord), so copies a
// killed run left behind can still be written back at the next start.

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include "browser/AvEditingCopyRecord.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class AvEditingCache : public QObject
{
    Q_OBJECT

public:
    // A recipient's key could not be had: nothing was written.
    static constexpr std::uint32_t RecipientKeyMissing = 0xA0050BC6; // FileToolsCode::RecipientKeyUnavailable

    explicit AvEditingCache(QObject* parent = nullptr);
    ~AvEditingCache() override;

    // Unvaults `container` into its copy and opens the copy on the desktop.
    // Returns the unvaulting's result code (not a failure when opened).
    std::uint32_t open(const QString& container);

    // Where the copy of `container` lives.
    QString copyPathFor(const QString& container) const;
    // Copies whose content has not reached their container.
    QStringList pendingCopies() const;
    // Tries to write back every pending copy; true when none is left.
    bool writeBackPending();
    // Forgets every copy and stops watching (after the cache was emptied).
    void forgetAll();
    // Before the cache is emptied (quitting): writes back what it can and
    // asks before changes that could not be written back are lost. True when
    // the cache may be emptied.
    bool prepareForQuit();
    // The same when nobody can answer (a kill, the session ending): writes
    // back what it can without showing anything. True when nothing is left
    // pending, so the cache may be emptied; otherwise the copies stay for the
    // next start to offer.
    bool writeBackPendingQuietly();
    // A kill or logout came while quitting asked something: from now on
    // failures go to the log only and nothing is asked (prepareForQuit()
    // then gives up nothing that could not be written back).
    void stopAsking();
    // Before the cache is emptied while the program goes on (clearing it, or
    // moving it to another folder): the same, but asked anew each time.
    bool prepareForEmptying();
    // The cache moved away from `folder`: it is emptied now when none of
    // the copies lives there, otherwise by emptyRetiredFolders(), once the
    // copies are given up (quitting), so an editor still holding one keeps
    // saving into a watched copy.
    void retireFolder(const QString& folder);
    void emptyRetiredFolders();

    // At start: the copies a run that did not end normally left in the cache
    // folder are offered for writing back (those whose container is known
    // and still there), for deletion, or for keeping; nothing is deleted
    // unasked. Copies written back are watched as if opened in this run;
    // kept ones stay as they are when this run empties the cache, to be
    // offered again at the next start.
    void offerLeftovers();
    // Empties the cache folder, sparing the copies kept at start.
    void emptyCacheFolder();

    // The editing cache of the main window, if one exists.
    static AvEditingCache* active();

    // Gives `container` the content of `plainPath` as a new container with a
    // fresh file key, shared with exactly the people the old one was shared
    // with, each through the public key its share already names. The old
    // container is replaced only when the new one is complete. When a
    // person's key cannot be had, nothing changes and their names are put in
    // `missingRecipients` (RecipientKeyMissing).
    // `sharesFrom` names the container whose share list is carried over
    // (usually `container` itself).
    // The one place that writes new content into a container (the file
    // tools' ReplaceContent, or VaultWithSharesOf for a conflict copy).
    static std::uint32_t replaceContainerContent(const std::string& plainPath, const std::string& sharesFrom,
        const std::string& container, std::vector<std::string>& missingRecipients);

public slots:
    // Checks one copy and writes it back when its content changed.
    void actionCachedFileChanged(const QString& copyPath);

signals:
    // A container was replaced by its edited copy (or a conflict copy written).
    void containerWritten(const QString& container);

private slots:
    void folderChanged(const QString& folder);

private:
    struct Copy
    {
        QString container;
        QByteArray contentHash; // of the copy as last unvaulted or written back
        QByteArray containerHash; // of the container as last read or written
        bool failed = false; // the last write-back did not succeed
        bool kept = false; // left by an earlier run, kept at start: not written back, not watched
    };

    // A file an earlier run left in the cache folder.
    struct Leftover
    {
        QString path;
        QString folder; // the folder of its record
        bool hasRecord = false; // the record speaks for this very file
        AvEditingCopyRecord record;

        bool containerExists() const;
        bool canWriteBack() const { return hasRecord && containerExists(); }
    };
    enum class LeftoverChoice { WriteBack, Delete, Keep };
    static std::vector<Leftover> findLeftovers(const QString& cacheFolder);
    static LeftoverChoice askAboutLeftovers(const QString& cacheFolder, const std::vector<Leftover>& leftovers);
    // Takes a leftover on as a copy of this run and writes it back when it
    // holds changes; false when that failed (it is then not taken on).
    bool adoptAndWriteBack(const Leftover& leftover);
    // Kept leftovers are neither written back nor watched, and emptying
    // the cache spares them; release() undoes that for one.
    void keepLeftovers(const std::vector<Leftover>& leftovers);
    void release(const Leftover& leftover);
    void saveRecord(const QString& copyPath, const Copy& copy);

    bool writeBack(const QString& copyPath, Copy& copy);
    void watch(const QString& copyPath);
    static QByteArray hashOf(const QString& path);
    QString pendingContainers();

    std::map<QString, Copy> m_copies;
    QFileSystemWatcher m_watcher;
    // A message shown during a write-back runs the event loop, and with it
    // the watcher: changes reported meanwhile are checked afterwards.
    bool m_writing = false;
    QStringList m_recheck;
    bool m_lossAccepted = false;
    // Failures and conflicts go to the log only.
    bool m_quiet = false;
    QStringList m_retiredFolders;
    // Files (copies and their records) kept at start, spared by emptying.
    QStringList m_kept;
};
