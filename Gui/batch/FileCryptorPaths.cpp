#include "batch/FileCryptorPaths.h"

#include "app/AvGlobalSettings.h"

#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString cleaned(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

class Walk
{
public:
    Walk(FileCryptorPaths::Mode mode, const FileCryptorPaths::Lists& lists)
        : m_mode(mode)
        , m_lists(lists)
    {
    }

    void add(const QString& given)
    {
        const QString path = cleaned(given);
        const QFileInfo info(path);
        // A link is left alone: vaulting it with the sources removed would
        // shred what it points to.
        if (!info.exists() || info.isSymLink())
            return;
        if (isProtected(path) || isBlocked(path))
            return;
        const QString base = info.absolutePath();
        if (info.isDir())
            walk(path, base);
        else if (info.isFile())
            keepFile(path, base);
    }

    std::vector<FileCryptorPaths::Item> items;
    bool skippedProtected = false;

private:
    void walk(const QString& folder, const QString& base)
    {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString path = cleaned(entry.absoluteFilePath());
            // A link is neither walked nor vaulted: its target lies elsewhere,
            // and a link back up the tree would never end.
            if (entry.isSymLink())
                continue;
            if (isProtected(path))
                continue;
            if (entry.isDir()) {
                if (!isBlocked(path))
                    walk(path, base);
            } else if (entry.isFile() && !isBlocked(path)) {
                keepFile(path, base);
            }
        }
    }

    void keepFile(const QString& path, const QString& base)
    {
        const bool vaulted = FileCryptorPaths::isVaultedName(path);
        if (vaulted != (m_mode == FileCryptorPaths::Unvault))
            return;
        QString relative = QDir(base).relativeFilePath(path);
        if (relative.startsWith(QLatin1String("..")))
            relative = QFileInfo(path).fileName();
        items.push_back({ toUtf8String(path), toUtf8String(relative) });
    }

    bool isProtected(const QString& path)
    {
        for (const QString& folder : m_lists.protectedFolders) {
            if (isInside(path, folder)) {
                if (!skippedProtected) {
                    AV_LOG(AvLog::Warning)
                        << "FileCryptor - Left out the program's own folder " << toUtf8String(folder);
                }
                skippedProtected = true;
                return true;
            }
        }
        return false;
    }

    bool isBlocked(const QString& path) const { return m_lists.block.contains(path) && !m_lists.allow.contains(path); }

    FileCryptorPaths::Mode m_mode;
    const FileCryptorPaths::Lists& m_lists;
};

} // namespace

bool FileCryptorPaths::isVaultedName(const QString& path)
{
    return path.endsWith(QLatin1String(".avlt"), Qt::CaseInsensitive);
}

QStringList FileCryptorPaths::readListFile(const QString& path)
{
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QList<QByteArray> rawLines = file.readAll().split('\n');
    for (const QByteArray& raw : rawLines) {
        QString line = QString::fromUtf8(raw).trimmed();
        line.replace(QLatin1Char('\\'), QLatin1Char('/'));
        lines.append(line.isEmpty() ? line : cleaned(line));
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

FileCryptorPaths::Lists FileCryptorPaths::standardLists()
{
    Lists lists;
    lists.block << QStringLiteral("/") << cleaned(QDir::tempPath()) << cleaned(QDir::homePath());
    for (auto location : { QStandardPaths::DesktopLocation, QStandardPaths::ApplicationsLocation }) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty())
            lists.block << cleaned(folder);
    }
    const QString dataFolder = QFile::decodeName(AvGlobalLibSettings::instance().dataFolderPath().c_str());
    lists.block << readListFile(dataFolder + QStringLiteral("blacklist.txt"));
    lists.allow = readListFile(dataFolder + QStringLiteral("whitelist.txt"));
    lists.protectedFolders << cleaned(dataFolder) << cleaned(AvGlobalSettings::instance().getTempDir());
    return lists;
}

std::vector<FileCryptorPaths::Item> FileCryptorPaths::expand(
    const QStringList& paths, Mode mode, const Lists& lists, bool* skippedProtected)
{
    Walk walk(mode, lists);
    for (const QString& path : paths)
        walk.add(path);
    if (skippedProtected)
        *skippedProtected = walk.skippedProtected;
    return std::move(walk.items);
}
