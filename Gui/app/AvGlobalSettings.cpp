/*
 * Keeps the program's settings in QSettings, whose store is chosen by the organization and
 * application names that the singleton's constructor sets, so instance() has to run before any
 * value is read. Offline mode and language are also copied into the library's settings at
 * start-up, offline mode again on each change. Everything under "Cache/" goes together when the
 * cache is cleared, while "General/" and "Flags/" survive; run flags live only in memory. Free
 * helpers check texts, make owner-only folders, empty the cache folder and pick unused file names.
 */
#include "app/AvGlobalSettings.h"

#include "app/AvAccountState.h"
#include "dialogs/AvUserPrompts.h"

#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

#include <sys/stat.h>

namespace {

const QString kOfflineModeKey = QStringLiteral("General/Offlinemode");
const QString kLanguageKey = QStringLiteral("General/Language");
const QString kFlagsGroup = QStringLiteral("Flags/");
const QString kContactsKey = QStringLiteral("Cache/Contacts");
const QString kKnownUsersKey = QStringLiteral("Cache/KnownUsers");
const QString kUnlockedUserKey = QStringLiteral("Cache/UnlockedUser");
const QString kEncryptedFolderPathsKey = QStringLiteral("Cache/EncryptedFolderPaths");
const QString kLastEncryptedFolderPathKey = QStringLiteral("Cache/LastEncryptedFolderPath");
const QString kTempDirKey = QStringLiteral("Cache/TempDir");
const QString kLastAddPathKey = QStringLiteral("Cache/LastAddPath");
const QString kLastSaveToPathKey = QStringLiteral("Cache/LastSaveToPath");
const QString kClearCacheKey = QStringLiteral("Cache/ClearCache");

QString readText(const QString& key)
{
    return QSettings().value(key).toString();
}

void writeValue(const QString& key, const QVariant& value)
{
    QSettings().setValue(key, value);
}

bool wholeTextMatches(const QString& pattern, const QString& text)
{
    // match() finds the pattern anywhere in the text, so the callers anchor it with ^ and $
    // themselves.
    return QRegularExpression(pattern).match(text).hasMatch();
}

// The library's data folder lies inside the user's Documents folder and is
// created one level deep only; a fresh Linux account may have no Documents
// folder, which would leave the program without log and key rings.
void ensureDocumentsFolder()
{
    // Without HOME nothing is made; mkpath also creates any missing folder above Documents and
    // leaves an existing one alone.
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        QDir().mkpath(QFile::decodeName(home) + QStringLiteral("/Documents"));
}

} // namespace

AvGlobalSettings::AvGlobalSettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("ardentvault.org"));
    QCoreApplication::setApplicationName(QStringLiteral("Ardentvault"));
}

AvGlobalSettings& AvGlobalSettings::instance()
{
    static AvGlobalSettings settings;
    return settings;
}

void AvGlobalSettings::initializeOnStartup()
{
    ensureDocumentsFolder();
    AvGlobalLibSettings& lib = AvGlobalLibSettings::instance();
    lib.offlineMode = getOfflineMode();
    lib.language = getLanguage();
}

bool AvGlobalSettings::getOfflineMode() const
{
    return QSettings().value(kOfflineModeKey, false).toBool();
}

void AvGlobalSettings::setOfflineMode(bool offline)
{
    writeValue(kOfflineModeKey, offline);
    AvGlobalLibSettings::instance().offlineMode = offline;
}

std::string AvGlobalSettings::getLanguage()
{
    // A stored language is cached in m_language; with none stored, the system locale name, such as
    // "de_DE", is returned uncached, so the setting is read again on the next call.
    if (!m_language.empty())
        return m_language;
    m_language = toUtf8String(readText(kLanguageKey));
    if (m_language.empty())
        return toUtf8String(QLocale::system().name());
    return m_language;
}

bool AvGlobalSettings::getFlag(const QString& name, bool defaultValue) const
{
    // Flags live under "Flags/", outside the "Cache" group, so clearCache() keeps them:
    // "WasUnlocked" is stored as "Flags/WasUnlocked".
    return QSettings().value(kFlagsGroup + name, defaultValue).toBool();
}

void AvGlobalSettings::setFlag(const QString& name, bool value)
{
    writeValue(kFlagsGroup + name, value);
}

bool AvGlobalSettings::getRunFlag(const QString& name, bool defaultValue) const
{
    // Run flags are kept in m_runFlags only and start from defaultValue in each run.
    return m_runFlags.value(name, defaultValue);
}

void AvGlobalSettings::setRunFlag(const QString& name, bool value)
{
    m_runFlags.insert(name, value);
}

QStringList AvGlobalSettings::appendedIfMissing(QStringList list, const QString& entry, bool& added)
{
    // Case-sensitive: "Bob" and "bob" are both kept. The list arrives by value, so the caller's
    // copy is untouched.
    added = !list.contains(entry, Qt::CaseSensitive);
    if (added)
        list.append(entry);
    return list;
}

QStringList AvGlobalSettings::getContacts() const
{
    return QSettings().value(kContactsKey).toStringList();
}

void AvGlobalSettings::addContact(const QString& contact)
{
    bool added = false;
    const QStringList contacts = appendedIfMissing(getContacts(), contact, added);
    if (added)
        writeValue(kContactsKey, contacts);
}

QStringList AvGlobalSettings::getKnownUsers() const
{
    return QSettings().value(kKnownUsersKey).toStringList();
}

void AvGlobalSettings::addKnownUser(const QString& userName)
{
    bool added = false;
    const QStringList users = appendedIfMissing(getKnownUsers(), userName, added);
    if (added)
        writeValue(kKnownUsersKey, users);
    // Set even for a user already known; this flag makes the next start offer sign-in instead of
    // the setup wizard.
    setFlag(QStringLiteral("WasUnlocked"), true);
}

QString AvGlobalSettings::getUnlockedUser() const
{
    // Older versions stored "<prefix>;<login>"; only the login is wanted.
    const QString stored = readText(kUnlockedUserKey);
    const qsizetype separator = stored.indexOf(QLatin1Char(';'));
    // Stored "x;12345678" gives "12345678"; with the ';' last, as in "x;", or with no ';', the
    // stored text is returned whole.
    if (separator >= 0 && separator != stored.size() - 1)
        return stored.mid(separator + 1);
    return stored;
}

void AvGlobalSettings::setUnlockedUser(const QString& userName)
{
    writeValue(kUnlockedUserKey, userName);
}

QStringList AvGlobalSettings::getEncryptedFolderPaths() const
{
    return QSettings().value(kEncryptedFolderPathsKey).toStringList();
}

void AvGlobalSettings::addEncryptedFolderPath(const QString& path)
{
    bool added = false;
    writeValue(kEncryptedFolderPathsKey, appendedIfMissing(getEncryptedFolderPaths(), path, added));
}

QString AvGlobalSettings::getLastEncryptedFolderPath() const
{
    return readText(kLastEncryptedFolderPathKey);
}

void AvGlobalSettings::setLastEncryptedFolderPath(const QString& path)
{
    writeValue(kLastEncryptedFolderPathKey, path);
}

QString AvGlobalSettings::getTempDir()
{
    const QString stored = readText(kTempDirKey);
    if (!stored.isEmpty())
        return stored;
    // Nothing stored yet: the default is the data folder path with "Cache" appended, stored
    // through setTempDir() so the folder is made as well.
    const QString defaultFolder =
        QFile::decodeName(AvGlobalLibSettings::instance().dataFolderPath().c_str()) + QStringLiteral("Cache");
    setTempDir(defaultFolder);
    return defaultFolder;
}

void AvGlobalSettings::setTempDir(const QString& path)
{
    // A folder that cannot be made is only logged; the path is stored all the same.
    if (!makeUserFolder(path)) {
        AV_LOG(AvLog::Error) << " Error creating Temp directory: " << toUtf8String(path);
    }
    writeValue(kTempDirKey, path);
}

QString AvGlobalSettings::getLastAddPath() const
{
    return readText(kLastAddPathKey);
}

void AvGlobalSettings::setLastAddPath(const QString& path)
{
    writeValue(kLastAddPathKey, path);
}

QString AvGlobalSettings::getLastSaveToPath() const
{
    return readText(kLastSaveToPathKey);
}

void AvGlobalSettings::setLastSaveToPath(const QString& path)
{
    writeValue(kLastSaveToPathKey, path);
}

bool AvGlobalSettings::getClearCacheOnQuit() const
{
    return QSettings().value(kClearCacheKey, true).toBool();
}

void AvGlobalSettings::setClearCacheOnQuit(bool clear)
{
    writeValue(kClearCacheKey, clear);
}

bool AvGlobalSettings::clearCache(bool ask)
{
    // Declining the question returns false with nothing changed; without asking, the cache is
    // always cleared.
    if (ask
        && !askYesNo(tr("Do you want to clear the Ardentvault cache, stored passwords and login credentials?"), false,
            tr("Ardentvault")))
        return false;
    // Sign-out comes first, then the whole "Cache" group goes, including the known users, the
    // unlocked user and the temp folder setting; files on disk are not touched here.
    AvAccountState::signOut();
    QSettings settings;
    settings.remove(QStringLiteral("Cache"));
    // Written by older versions only.
    settings.remove(QStringLiteral("Account"));
    return true;
}

std::string toUtf8String(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString fromByteString(const std::string& bytes)
{
    // Latin-1: each byte becomes one character with no UTF-8 decoding, so the bytes C3 A9 give two
    // characters.
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

bool isStrongPassword(const QString& password)
{
    // Requires at least 10 characters with an ASCII digit, a lowercase and an uppercase letter:
    // "Abcdefgh12" passes, "abcdefgh12" fails for lack of an uppercase letter.
    return wholeTextMatches(QStringLiteral("^.*(?=.{%1,})(?=.*\\d)(?=.*[a-z])(?=.*[A-Z]).*$").arg(10), password);
}

bool isEmailAddress(const QString& text)
{
    return !text.isEmpty() && wholeTextMatches(QStringLiteral("^.+@.+\\..+$"), text);
}

bool isUserId(const QString& text)
{
    QString compact = text;
    // Spaces are dropped first, so "123 456" passes with its six digits while "12345" and a run of
    // 31 digits fail.
    compact.remove(QLatin1Char(' '));
    // ASCII digits only, as the library's own test for numeric IDs.
    return !compact.isEmpty() && wholeTextMatches(QStringLiteral("^[0-9]{6,30}$"), compact);
}

bool makeUserFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString absolute = QDir(folder).absolutePath();
    if (QFileInfo(absolute).isDir())
        return true;
    // Plaintext copies and key rings live in these folders: made without
    // the umask's read and search rights for others from the start, not
    // tightened afterwards.
    const QString parent = QFileInfo(absolute).path();
    // Missing parents are made first by recursion, each with the same owner-only mode; comparing
    // with itself stops at the root, whose parent is the root.
    if (parent != absolute && !makeUserFolder(parent))
        return false;
    // The umask can only take rights away from 0700. A failed mkdir still counts when the folder
    // exists now, as when it appeared after the check above.
    return ::mkdir(QFile::encodeName(absolute).constData(), 0700) == 0 || QFileInfo(absolute).isDir();
}

bool clearDirectory(const QString& folder)
{
    // An empty name would mean the working directory, which is the data
    // folder with the key rings in it.
    if (folder.isEmpty())
        return true;
    const QDir dir(QDir(folder).absolutePath());
    // Hidden entries too: a cached copy may start with a dot. System lists
    // dangling links so that they go as well.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // A link is removed itself: following it would delete files outside
        // the cache, and a link to a parent would never end.
        if (entry.isDir() && !entry.isSymLink())
            clearDirectory(entry.absoluteFilePath());
        else
            QFile::remove(entry.absoluteFilePath());
    }
    // The result is true whatever the removals did. Folders are emptied but stay in place,
    // subfolders included.
    return true;
}

QString uniqueFileName(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();

    const auto splitExtension = [](const QString& name, QString& extension) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        extension = dot < 0 ? QString() : name.mid(dot);
        return dot < 0 ? name : name.left(dot);
    };
    QString lastExtension;
    QString innerExtension;
    // Two extensions are split off: "report.tar.gz" gives stem "report", inner ".tar" and last
    // ".gz"; "notes.txt" gives stem "notes", no inner extension and ".txt".
    const QString stem = splitExtension(splitExtension(fileName, lastExtension), innerExtension);

    const QDir folder = info.dir();
    // Counts up from 1 until a name is free: with suffix "copy " the first try is "report (copy
    // 1).tar.gz", then "report (copy 2).tar.gz".
    for (int number = 1;; ++number) {
        const QString candidate =
            QStringLiteral("%1 (%2%3)%4%5").arg(stem, suffix, QString::number(number), innerExtension, lastExtension);
        const QString candidatePath = folder.filePath(candidate);
        if (!QFileInfo::exists(candidatePath))
            return candidatePath;
    }
}

QString pathInFolder(const QString& path, const QString& folder)
{
    // Only the file name is kept: "/a/b/c.txt" with "/out" gives "/out/c.txt".
    return QDir(folder).filePath(QFileInfo(path).fileName());
}

QString firstStepsDocumentPath()
{
    const QString assets =
        QFile::decodeName(AvGlobalLibSettings::instance().dataFolderPath().c_str()) + QStringLiteral("Assets");
    makeUserFolder(assets);
    // The file name passes through translation, so each language can name its own document;
    // whether the file exists is not checked.
    return assets + QLatin1Char('/') + QCoreApplication::translate("AvGlobalSettings", "First Steps.pdf");
}
