#pragma once

// AvEditingCopyRecord: what the program must know about an editing copy to
// write it back after a run that ended without emptying the cache (a kill, a
// crash, a power cut): the container it came from, the hash of that
// container as last read or written (to tell that someone else changed it
// meanwhile) and the hash of the copy's content as last unvaulted or written
// back (to tell whether it holds changes). It lives beside the copy's folder
// in the cache, "<folder>.record", so the editor that has the copy open never
// sees it. It is written whole or not at all, readable by the user only, and
// holds no plaintext: emptying the cache removes it with the copies.

#include <QByteArray>
#include <QString>

class AvEditingCopyRecord
{
public:
    QString container; // absolute path of the vaulted file
    QString copyName; // the copy's file name inside its folder
    QByteArray containerHash; // SHA-256 of the container as last read or written
    QByteArray contentHash; // SHA-256 of the copy as last unvaulted or written back

    // Where the record of the copies in `copyFolder` lives.
    static QString pathFor(const QString& copyFolder);
    // True for the names records and their staging files have.
    static bool isRecordName(const QString& fileName);

    // Replaces the record of `copyFolder` by this one (0600, flushed to disk
    // before it takes the old one's place). False when it could not be written.
    bool save(const QString& copyFolder) const;
    // Reads the record of `copyFolder`; false when there is none or it is
    // damaged (a copy without record is then one whose container is unknown).
    bool load(const QString& copyFolder);
    // The copy this record speaks for.
    QString copyPath(const QString& copyFolder) const;
};
