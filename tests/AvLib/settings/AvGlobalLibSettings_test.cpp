/*
 * Checks the settings singleton against the fixture's temporary home. The tests cover the data
 * folder, which the first dataFolderPath call creates for the owner only and then enters, and the
 * chdir and mkdir failures it writes to standard error while still returning the path. They also
 * cover key-ring file names, the platform name, and the cache folder read from the desktop
 * settings file. dataFolderLocation only computes the path and creates nothing.
 */
#include "settings/AvGlobalLibSettings.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class AvGlobalLibSettingsTest : public AvTempHome
{
};

TEST_F(AvGlobalLibSettingsTest, FirstCallCreatesFolderPrivatelyAndSecondEntersIt)
{
    // Documents exists but the data folder does not, so the first call's chdir fails and is
    // reported, and mkdir then succeeds silently.
    createDocumentsFolder();
    const std::string expected = home() + "/Documents/Ardentvault/";

    testing::internal::CaptureStderr();
    EXPECT_EQ(AvGlobalLibSettings::instance().dataFolderPath(), expected);
    const std::string firstErr = testing::internal::GetCapturedStderr();
    // rfind at position 0 tests that the text starts with the chdir message.
    EXPECT_EQ(firstErr.rfind("IO Exception in chdir: ", 0), 0u) << firstErr;
    EXPECT_EQ(firstErr.find("mkdir"), std::string::npos);

    struct stat info
    {
    };
    ASSERT_EQ(::stat(expected.c_str(), &info), 0);
    // Only the permission bits are compared: owner read, write and search, and nothing for group
    // or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    testing::internal::CaptureStderr();
    EXPECT_EQ(AvGlobalLibSettings::instance().dataFolderPath(), expected);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The second call finds the folder, prints nothing and leaves the working directory inside it.
    // equivalent ignores the trailing slash.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), expected));
}

// Without Documents, mkdir cannot make both levels, so both failures are printed and the path is
// still returned, yet nothing is created.
TEST_F(AvGlobalLibSettingsTest, MissingDocumentsFolderReportsBothAndStillReturnsPath)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(AvGlobalLibSettings::instance().dataFolderPath(), home() + "/Documents/Ardentvault/");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("IO Exception in chdir: "), std::string::npos);
    EXPECT_NE(err.find("IO Exception in mkdir: "), std::string::npos);
    EXPECT_FALSE(fs::exists(home() + "/Documents"));
}

TEST_F(AvGlobalLibSettingsTest, KeyRingFilePathUnderscoresName)
{
    dataFolder();
    // Both '.' and '@' in "a.b@c" become underscores, giving a_b_c.avltkey under Keys.
    EXPECT_EQ(
        AvGlobalLibSettings::instance().keyRingFilePath("a.b@c"), home() + "/Documents/Ardentvault/Keys/a_b_c.avltkey");
}

TEST(AvGlobalLibSettings, PlatformNameHasThreeNumbersAndIsStored)
{
    auto& settings = AvGlobalLibSettings::instance();
    const std::string name = settings.platformName();
#ifdef __APPLE__
    EXPECT_TRUE(std::regex_match(name, std::regex("OSX [0-9]+\\.[0-9]+\\.[0-9]+"))) << name;
#else
    EXPECT_TRUE(std::regex_match(name, std::regex("Linux [0-9]+\\.[0-9]+\\.[0-9]+"))) << name;
#endif
    // platformName also stores its result in the public platform member.
    EXPECT_EQ(settings.platform, name);
}

// The folder walks keep out of the cache folder wherever the preferences put
// it; the desktop application's settings file is read without the toolkit.
TEST_F(AvGlobalLibSettingsTest, CacheFolderComesFromTheDesktopSettingsOrDefaultsToTheDataFolder)
{
    AvGlobalLibSettings& settings = AvGlobalLibSettings::instance();
    const std::string data = home() + "/Documents/Ardentvault/";
    EXPECT_EQ(settings.dataFolderLocation(), data);
    EXPECT_FALSE(fs::exists(data)) << "telling the location creates nothing";
    EXPECT_EQ(settings.cacheFolderLocation(), data + "Cache");

    // The variable is removed so the settings file is looked up under the temporary home's
    // .config. Its value is copied first, because unsetenv may invalidate the pointer getenv
    // returned.
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved ? saved : "";
    ::unsetenv("XDG_CONFIG_HOME");
    fs::create_directories(home() + "/.config/ardentvault.org");
    // The [General] TempDir must be ignored. The [Cache] section has CRLF lines and a quoted value
    // with a space, which comes back without quotes or carriage return.
    std::ofstream(home() + "/.config/ardentvault.org/Ardentvault.conf")
        << "[General]\nTempDir=/not/this\n\n[Cache]\r\nClearCache=true\r\nTempDir=\"/srv/my cache\"\r\n";
    EXPECT_EQ(settings.cacheFolderLocation(), "/srv/my cache");
    // The variable is restored only when it was set before; if it was unset it stays unset.
    if (saved)
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
}

} // namespace
