/*
 * Writes and reads the record of an editing copy as one compact JSON object holding the container
 * path, the copy's name and both SHA-256 hashes in hex. save() fills a staging file, flushes it,
 * renames it over "<folder>.record" and then flushes the folder. load() takes a record only when
 * every field is present and well formed.
 */
#include "browser/AvEditingCopyRecord.h"

#include "util/FileHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRecordSuffix = QStringLiteral(".record");
// Staging files have their own suffix, and isRecordName() matches it too, so one that a killed run
// left behind is told apart from copies.
const QString kStagingSuffix = QStringLiteral(".record.new");
constexpr qsizetype kHashSize = 32;
// A record is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxRecordSize = 64 * 1024;

QByteArray hashFrom(const QJsonValue& value)
{
    // A missing or malformed value decodes to the wrong size and gives an empty array, which
    // load() rejects: 62 hex digits, for instance, give 31 bytes, not 32.
    const QByteArray hash = QByteArray::fromHex(value.toString().toLatin1());
    return hash.size() == kHashSize ? hash : QByteArray();
}

void syncFolder(const QString& folder)
{
    // Flushing the opened folder makes the rename itself durable; a folder that cannot be opened
    // is skipped.
    FileHandle handle = FileHandle::open(QFile::encodeName(folder).toStdString(), O_RDONLY | O_DIRECTORY);
    if (handle.isOpen())
        ::fsync(handle.fd());
}

} // namespace

QString AvEditingCopyRecord::pathFor(const QString& copyFolder)
{
    return QDir::cleanPath(copyFolder) + kRecordSuffix;
}

bool AvEditingCopyRecord::isRecordName(const QString& fileName)
{
    return fileName.endsWith(kRecordSuffix) || fileName.endsWith(kStagingSuffix);
}

QString AvEditingCopyRecord::copyPath(const QString& copyFolder) const
{
    return QDir::cleanPath(copyFolder) + QLatin1Char('/') + copyName;
}

bool AvEditingCopyRecord::save(const QString& copyFolder) const
{
    const QJsonObject fields{
        { QStringLiteral("container"), container },
        { QStringLiteral("copy"), copyName },
        { QStringLiteral("containerSha256"), QString::fromLatin1(containerHash.toHex()) },
        { QStringLiteral("copySha256"), QString::fromLatin1(contentHash.toHex()) },
    };
    const QByteArray bytes = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    const std::string target = QFile::encodeName(pathFor(copyFolder)).toStdString();
    // Swaps the record suffix for the staging one, so "/cache/abc.record" becomes
    // "/cache/abc.record.new".
    const std::string staging = target.substr(0, target.size() - kRecordSuffix.size()) + kStagingSuffix.toStdString();

    // Staged beside the record and renamed over it: a crash leaves the old
    // record or the new one, never half of one.
    FileHandle file = FileHandle::open(staging, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    // A staging file a killed run left behind may have another mode.
    const bool written = file.isOpen() && ::fchmod(file.fd(), 0600) == 0
        && file.writeAll(bytes.constData(), std::size_t(bytes.size())) && ::fsync(file.fd()) == 0 && file.close();
    // On any failure the staging file is removed and the old record stays in place.
    if (!written || ::rename(staging.c_str(), target.c_str()) != 0) {
        ::unlink(staging.c_str());
        return false;
    }
    syncFolder(QFileInfo(pathFor(copyFolder)).path());
    return true;
}

bool AvEditingCopyRecord::load(const QString& copyFolder)
{
    QFile file(pathFor(copyFolder));
    // A record that is a symbolic link, or larger than the cap, is refused before its content is
    // read.
    if (QFileInfo(file.fileName()).isSymLink() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordSize)
        return false;
    // Text that is not a JSON object gives an empty object here, and its missing fields then fail
    // the checks below.
    const QJsonObject fields = QJsonDocument::fromJson(file.readAll()).object();
    const QString readContainer = fields.value(QStringLiteral("container")).toString();
    const QString readCopy = fields.value(QStringLiteral("copy")).toString();
    const QByteArray readContainerHash = hashFrom(fields.value(QStringLiteral("containerSha256")));
    const QByteArray readContentHash = hashFrom(fields.value(QStringLiteral("copySha256")));
    // The copy must be a plain name inside its folder: a record never
    // points the write-back or the deletion anywhere else.
    if (readContainer.isEmpty() || QDir::isRelativePath(readContainer) || readCopy.isEmpty()
        || readCopy.contains(QLatin1Char('/')) || readCopy == QLatin1String(".") || readCopy == QLatin1String("..")
        || readContainerHash.isEmpty() || readContentHash.isEmpty())
        return false;
    // The members change only once every field has passed, so a failed load leaves this record as
    // it was.
    container = readContainer;
    copyName = readCopy;
    containerHash = readContainerHash;
    contentHash = readContentHash;
    return true;
}
