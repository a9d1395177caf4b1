/*
 * Builds the path lists for batch jobs and turns the paths a user chose into the files a job works
 * on. expand() feeds every given path through one Walk, which drops missing paths and links,
 * leaves out protected folders, applies the block list and walks folders with FolderWalk. It then
 * keeps only the files whose ending suits the mode, each with its path relative to the parent of
 * the path it was found under. The Walk holds the caller's Lists by reference, so the lists must
 * outlive it; inside expand() they always do.
 */
#include "batch/FileCryptorPaths.h"

#include "app/AvGlobalSettings.h"

#include "files/FolderWalk.h"
#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Turns native separators into '/' and removes "." parts and doubled separators, so "/x/./y//z"
// becomes "/x/y/z"; every list entry and walked path is compared in this form.
QString cleaned(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// Collects the items of one expand() call; `items` and `skippedProtected` are read by expand()
// after the last add().
class Walk
{
public:
    Walk(FileCryptorPaths::Mode mode, const FileCryptorPaths::Lists& lists)
        : m_mode(mode)
        , m_lists(lists)
    {
        // Converted to UTF-8 once here, because FolderWalk takes std::string paths.
        for (const QString& folder : lists.protectedFolders)
            m_protectedFolders.push_back(toUtf8String(folder));
    }

    void add(const QString& given)
    {
        // Absolute, so that every file found below it is spelled absolute too.
        const QString path = cleaned(QFileInfo(cleaned(given)).absoluteFilePath());
        const QFileInfo info(path);
        // A link is left alone: vaulting it with the sources removed would
        // shred what it points to.
        if (!info.exists() || info.isSymLink())
            return;
        const std::string utf8 = toUtf8String(path);
        // A non-empty result is the protected folder that holds the path; the path is then left
        // out whatever the allow list says.
        const std::string inside = FolderWalk::protectedFolderOf(utf8, m_protectedFolders);
        if (!inside.empty()) {
            leftOutProtected(inside);
            return;
        }
        // Only exact matches of the cleaned path are blocked: choosing the home folder itself is
        // refused, but a folder below it is not.
        if (isBlocked(path))
            return;
        // The parent of the given path is the base of every relative path: choosing "/h/docs"
        // turns "/h/docs/a/b.txt" into "docs/a/b.txt", and choosing "/h/x.txt" gives "x.txt".
        const QString base = info.absolutePath();
        if (info.isDir()) {
            // The library's walk: name order, no links followed, the program's
            // own folders never entered; the block list is asked about every
            // folder and file met on the way.
            const FolderWalk::Result walked = FolderWalk::walk(utf8, m_protectedFolders,
                [this](const std::string& found, bool) { return isBlocked(fromUtf8(found)); });
            // Protected folders met during the walk set the same flag as a protected path given
            // directly.
            for (const std::string& folder : walked.protectedSkipped)
                leftOutProtected(folder);
            for (const std::string& folder : walked.unreadable) {
                AV_LOG(AvLog::Warning) << "FileCryptor - Could not read the folder " << folder;
            }
            for (const std::string& file : walked.files)
                keepFile(fromUtf8(file), base);
        } else if (info.isFile()) {
            keepFile(path, base);
        }
    }

    std::vector<FileCryptorPaths::Item> items;
    bool skippedProtected = false;

private:
    static QString fromUtf8(const std::string& path)
    {
        return QString::fromUtf8(path.c_str(), static_cast<int>(path.size()));
    }

    void keepFile(const QString& path, const QString& base)
    {
        // Vault mode keeps only names without ".avlt", Unvault mode only names with it; every
        // other file is dropped silently.
        const bool vaulted = FileCryptorPaths::isVaultedName(path);
        if (vaulted != (m_mode == FileCryptorPaths::Unvault))
            return;
        QString relative = QDir(base).relativeFilePath(path);
        // A path that is not below the base falls back to its bare name, so a result can never
        // climb out of a target folder.
        if (relative.startsWith(QLatin1String("..")))
            relative = QFileInfo(path).fileName();
        items.push_back({ toUtf8String(path), toUtf8String(relative) });
    }

    void leftOutProtected(const std::string& folder)
    {
        // Only the first protected folder is logged; the flag stays set for all later ones.
        if (!skippedProtected) {
            AV_LOG(AvLog::Warning) << "FileCryptor - Left out the program's own folder " << folder;
        }
        skippedProtected = true;
    }

    // An allow entry lifts a block only when it is the very same cleaned path.
    bool isBlocked(const QString& path) const { return m_lists.block.contains(path) && !m_lists.allow.contains(path); }

    FileCryptorPaths::Mode m_mode;
    const FileCryptorPaths::Lists& m_lists;
    std::vector<std::string> m_protectedFolders;
};

} // namespace

bool FileCryptorPaths::isVaultedName(const QString& path)
{
    // "a.AVLT" counts as vaulted, but "a.avlt.txt" does not.
    return path.endsWith(QLatin1String(".avlt"), Qt::CaseInsensitive);
}

QStringList FileCryptorPaths::readListFile(const QString& path)
{
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // Lines are split on '\n'; trimming then also removes a '\r' left by CRLF endings, and
    // backslashes become '/' before cleaning.
    const QList<QByteArray> rawLines = file.readAll().split('\n');
    for (const QByteArray& raw : rawLines) {
        QString line = QString::fromUtf8(raw).trimmed();
        line.replace(QLatin1Char('\\'), QLatin1Char('/'));
        lines.append(line.isEmpty() ? line : cleaned(line));
    }
    // A closing newline leaves one empty element at the end; only that one is dropped, and empty
    // lines in the middle stay as empty strings.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

FileCryptorPaths::Lists FileCryptorPaths::standardLists()
{
    Lists lists;
    // Cleaned like walked paths, so that the exact comparisons in isBlocked match.
    lists.block << QStringLiteral("/") << cleaned(QDir::tempPath()) << cleaned(QDir::homePath());
    for (auto location : { QStandardPaths::DesktopLocation, QStandardPaths::ApplicationsLocation }) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty())
            lists.block << cleaned(folder);
    }
    // The list file names are appended without a separator, so the data folder path is used as a
    // prefix exactly as the settings give it.
    const QString dataFolder = QFile::decodeName(AvGlobalLibSettings::instance().dataFolderPath().c_str());
    lists.block << readListFile(dataFolder + QStringLiteral("blacklist.txt"));
    lists.allow = readListFile(dataFolder + QStringLiteral("whitelist.txt"));
    // The library's own folders, and the cache folder as this program holds
    // it now (a change in the preferences may not be on disk yet).
    for (const std::string& folder : FolderWalk::protectedFolders())
        lists.protectedFolders << QString::fromUtf8(folder.c_str(), static_cast<int>(folder.size()));
    // Added only when absent, so the list holds the cache folder once.
    const QString cache = cleaned(AvGlobalSettings::instance().getTempDir());
    if (!lists.protectedFolders.contains(cache))
        lists.protectedFolders << cache;
    return lists;
}

std::vector<FileCryptorPaths::Item> FileCryptorPaths::expand(
    const QStringList& paths, Mode mode, const Lists& lists, bool* skippedProtected)
{
    Walk walk(mode, lists);
    for (const QString& path : paths)
        walk.add(path);
    // The flag is optional: a null pointer skips reporting it.
    if (skippedProtected)
        *skippedProtected = walk.skippedProtected;
    return std::move(walk.items);
}
