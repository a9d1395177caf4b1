/*
 * Works out where the library keeps its files and which system it runs on. The data folder comes
 * from HOME, and the cache folder comes from the desktop application's settings file, falling back
 * to a folder inside the data folder. dataFolderPath makes the folder the working directory and
 * creates it when missing, while dataFolderLocation only computes the path. keyRingFilePath goes
 * through dataFolderPath, so every key-ring path lookup also changes the working directory.
 */
#include "settings/AvGlobalLibSettings.h"

#include "util/AvStrings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

void reportIoError(const char* what, int error)
{
    // Flushed at once so the report appears even if the process ends soon after.
    std::fprintf(stderr, "IO Exception in %s: %s\n", what, std::strerror(error));
    std::fflush(stderr);
}

// Reads up to three leading decimal numbers of a release text such as
// "6.1.0-18-amd64"; missing parts stay 0.
void parseVersion(const char* release, unsigned (&parts)[3])
{
    // Trace: "5.15" gives 5, 15, 0, because the loop stops at the end of the text instead of a
    // '.'.
    const char* p = release;
    for (unsigned& part : parts) {
        part = 0;
        if (*p < '0' || *p > '9')
            break;
        while (*p >= '0' && *p <= '9') {
            part = part * 10 + unsigned(*p - '0');
            ++p;
        }
        if (*p != '.')
            break;
        ++p;
    }
}

} // namespace

AvGlobalLibSettings& AvGlobalLibSettings::instance()
{
    static AvGlobalLibSettings settings;
    return settings;
}

std::string AvGlobalLibSettings::dataFolderLocation() const
{
    const char* home = std::getenv("HOME");
    // With HOME unset the result is "/Documents/Ardentvault/".
    return std::string(home ? home : "") + "/Documents" + "/Ardentvault/";
}

std::string AvGlobalLibSettings::cacheFolderLocation() const
{
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset.
    const std::string folder = config && *config ? std::string(config) : std::string(home ? home : "") + "/.config";
    std::ifstream settings(folder + "/ardentvault.org/Ardentvault.conf");
    std::string line;
    bool inCache = false;
    while (std::getline(settings, line)) {
        // Strips the carriage return of files written with CRLF line ends so that section names
        // and keys still match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Only keys between "[Cache]" and the next section header count.
            inCache = line == "[Cache]";
            continue;
        }
        constexpr std::string_view key = "TempDir=";
        if (inCache && line.compare(0, key.size(), key) == 0) {
            std::string value = line.substr(key.size());
            // The value "\"/tmp/x\"" becomes /tmp/x; an empty value is skipped and scanning goes
            // on.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (!value.empty())
                return value;
        }
    }
    // Also reached when the settings file is missing, since the first getline fails.
    return dataFolderLocation() + "Cache";
}

bool AvGlobalLibSettings::tightenDataFolder(unsigned& before) const
{
    const std::string path = dataFolderLocation();
    struct stat info = {};
    // lstat does not follow links, so a symbolic link is not a directory here and is left alone; a
    // mode with no group or other bits needs nothing and also returns false.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 077) == 0)
        return false;
    before = info.st_mode & 07777;
    // Keeps the owner and special bits: 0755 becomes 0700, and `before` is 0755.
    return ::chmod(path.c_str(), info.st_mode & 07700) == 0;
}

std::string AvGlobalLibSettings::dataFolderPath()
{
    std::string path = dataFolderLocation();

    // A successful chdir shows the folder exists, so nothing is created.
    if (::chdir(path.c_str()) == 0)
        return path;
    reportIoError("chdir", errno);
    // Creates one level only; if Documents is missing the failure is reported and the path is
    // still returned.
    if (::mkdir(path.c_str(), 0700) != 0)
        reportIoError("mkdir", errno);
    return path;
}

std::string AvGlobalLibSettings::platformName()
{
    unsigned version[3] = { 0, 0, 0 };
    struct utsname info;
    // If uname fails the version stays 0.0.0.
    if (::uname(&info) == 0)
        parseVersion(info.release, version);
#ifdef __APPLE__
    const char* system = "OSX";
#else
    const char* system = "Linux";
#endif
    platform = std::string(system) + " " + std::to_string(version[0]) + "." + std::to_string(version[1]) + "."
        + std::to_string(version[2]);
    return platform;
}

std::string AvGlobalLibSettings::keyRingFilePath(const std::string& userName)
{
    return dataFolderPath() + "Keys" + "/" + underscoreName(userName) + ".avltkey";
}
