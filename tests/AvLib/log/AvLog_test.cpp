/*
 * Tests the process-wide log. The checks cover the timestamp and level prefix of each line, which
 * messages get composed at all, scope enter and leave lines, and the start banner with its
 * permission check on the data folder. They also cover how a failure to open or write turns the
 * log off. The fixture switches the log off, with an empty path and level 4, before and after each
 * test, so every test that writes enables it through enableLogIn. ScopedUtcTimeZone pins TZ to
 * UTC, so stamps built with at() read as the given time of day.
 */
#include "log/AvLog.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <regex>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// The log is process-wide: every test starts and ends with it switched off.
class AvLogTest : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        resetLog();
    }
    void TearDown() override
    {
        resetLog();
        AvTempHome::TearDown();
    }
    static void resetLog()
    {
        AvLog::setEnabled(false);
        AvLog::setLogPath("");
        AvLog::setLevel(4);
    }
    // Points the log at test.log in the folder and switches it on; the returned path lets the test
    // read what was written.
    std::string enableLogIn(const std::string& folder)
    {
        const std::string path = folder + "/test.log";
        AvLog::setLogPath(path);
        EXPECT_TRUE(AvLog::setEnabled(true));
        return path;
    }
};

class ScopedUtcTimeZone
{
public:
    ScopedUtcTimeZone()
    {
        // Remembers whether TZ was set and its value, so the destructor can restore or unset it.
        // tzset makes the C library read TZ again.
        if (const char* tz = std::getenv("TZ"))
            m_saved = tz, m_had = true;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~ScopedUtcTimeZone()
    {
        if (m_had)
            ::setenv("TZ", m_saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_saved;
    bool m_had = false;
};

// Builds a time point that long after the clock's epoch. Under UTC that is the time of day on the
// epoch's first day, so at(9, 5, 3, 7) reads 09:05:03.007.
Clock::time_point at(int hours, int minutes, int seconds, int millis)
{
    return Clock::time_point(std::chrono::hours(hours) + std::chrono::minutes(minutes) + std::chrono::seconds(seconds)
        + std::chrono::milliseconds(millis));
}

TEST_F(AvLogTest, TimeStampIsTimeOfDayWithThreeDigitMilliseconds)
{
    ScopedUtcTimeZone utc;
    EXPECT_EQ(AvLog::timeStamp(at(9, 5, 3, 7)), "09:05:03.007");
    EXPECT_EQ(AvLog::timeStamp(at(23, 59, 59, 999)), "23:59:59.999");
}

// Level names are padded to a fixed width. The debug levels add tabs after the name, from one for
// Debug1 up to eight for DebugD.
TEST_F(AvLogTest, PrefixCarriesLevelNameAndIndentation)
{
    ScopedUtcTimeZone utc;
    struct Case
    {
        int level;
        const char* afterStamp;
    };
    const Case cases[] = {
        { AvLog::Critical, " CRITICAL" },
        { AvLog::Error, " ERROR   " },
        { AvLog::Warning, " Warning " },
        { AvLog::Info, " Info    " },
        { AvLog::Debug, " Debug   " },
        { AvLog::Debug1, " Debug1  \t" },
        { AvLog::Debug2, " Debug2  \t\t" },
        { AvLog::DebugGA, " DebugGA  \t\t\t\t\t" },
        { AvLog::DebugD, " DebugD  \t\t\t\t\t\t\t\t" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvLog::linePrefix(c.level, at(9, 5, 3, 7)), std::string("09:05:03.007") + c.afterStamp) << c.level;
    // Scope lines indent by the current depth, which starts at 1.
    EXPECT_EQ(AvLog::linePrefix(AvLog::Stack, at(9, 5, 3, 7)), "09:05:03.007 Stack   \t");
}

// Both the stream macro and LogError write one line each: the stamp, the padded level and the
// message.
TEST_F(AvLogTest, ErrorMessageIsOneStampedLine)
{
    const std::string path = enableLogIn(home());
    AV_LOG(AvLog::Error) << "AvKeyring - - failed " << 42;
    AvLog::LogError("second");

    const std::string text = readWholeFile(path);
    EXPECT_TRUE(std::regex_match(text,
        std::regex("[0-9:]+\\.[0-9]{3} ERROR   AvKeyring - - failed 42\n"
                   "[0-9:]+\\.[0-9]{3} ERROR   second\n")))
        << text;
}

// resetLog leaves the level at 4, so Debug is above it and its stream operands are never
// evaluated. At level 0 Error is skipped too, while Critical is still written.
TEST_F(AvLogTest, LevelsAboveSettingAreNotComposed)
{
    const std::string path = enableLogIn(home());
    int evaluated = 0;
    auto sideEffect = [&] { return ++evaluated; };
    AV_LOG(AvLog::Debug) << sideEffect();
    EXPECT_EQ(evaluated, 0);
    AvLog::setLevel(0);
    AV_LOG(AvLog::Error) << sideEffect();
    EXPECT_EQ(evaluated, 0);
    AV_LOG(AvLog::Critical) << sideEffect();
    EXPECT_EQ(evaluated, 1);
    EXPECT_NE(readWholeFile(path).find("CRITICAL1\n"), std::string::npos);
}

// With the log disabled and no path set, nothing is evaluated, no level counts as composed, and
// the home folder stays empty.
TEST_F(AvLogTest, EmptyPathComposesNothingAndTouchesNoFile)
{
    int evaluated = 0;
    AV_LOG(AvLog::Error) << ++evaluated;
    EXPECT_EQ(evaluated, 0);
    EXPECT_FALSE(AvLog::isComposed(AvLog::Critical));
    EXPECT_TRUE(fs::is_empty(home()));
}

// The scope writes ENTER when built and LEAVE, with the set return value, when destroyed. Both
// lines are indented by one tab at depth 1.
TEST_F(AvLogTest, ScopeTracingWritesEnterAndLeave)
{
    ScopedUtcTimeZone utc;
    const std::string path = enableLogIn(home());
    {
        AvLog scope(AvLog::Stack, "Unlock", "AvKeyring.cpp", 12);
        scope.setReturnValue("OK");
    }
    const std::string text = readWholeFile(path);
    EXPECT_TRUE(std::regex_match(text,
        std::regex("[0-9:.]+ Stack   \tENTER 0 \"Unlock\" within \"AvKeyring.cpp\":12\n"
                   "[0-9:.]+ Stack   \tLEAVE 0 \"Unlock\" returns: OK\n")))
        << text;
}

// dataFolder() creates the folder the banner's log goes in. Each banner starts with three newlines
// and a 100-dash rule, so the file itself begins that way and both starts must appear.
TEST_F(AvLogTest, StartBannerSeparatesRunsAndNamesVersionAndPlatform)
{
    dataFolder();
    ASSERT_TRUE(AvLog::writeStartBanner());
    ASSERT_TRUE(AvLog::writeStartBanner());
    const std::string text = readWholeFile(home() + "/Documents/Ardentvault/Ardentvault.log");
    const std::string rule(100, '-');
    const std::regex banner("\n\n\n" + rule
        + "\nArdentvault Start: [0-9:]+\\.[0-9]{3}\n"
          "Version          : 0\\.9\\.1737 OSX\n"
          "Platform         : [A-Za-z]+ [0-9]+\\.[0-9]+\\.[0-9]+\n"
        + rule + "\n\n");
    EXPECT_EQ(text.rfind("\n\n\n" + rule, 0), 0u) << text;
    const auto banners = std::distance(std::sregex_iterator(text.begin(), text.end(), banner), std::sregex_iterator());
    EXPECT_EQ(banners, 2) << text;
}

// The data folder holds the key-ring files and the log: one that others can
// list or read is closed at start, and the log says so once.
TEST_F(AvLogTest, StartClosesADataFolderOthersCanReadAndSaysSo)
{
    // The folder is opened to group and others first. The first start sets it to 0700 and logs the
    // old mode; the second finds it closed and logs nothing.
    const std::string data = dataFolder();
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    ASSERT_TRUE(AvLog::writeStartBanner());
    ASSERT_TRUE(AvLog::writeStartBanner());
    struct stat info = {};
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::string text = readWholeFile(data + "Ardentvault.log");
    const std::string line =
        "The data folder was open to other users (mode 0755); it is now readable by its owner only.";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "said once, not at every start";
}

TEST_F(AvLogTest, UnwritableDataFolderDisablesLogForGood)
{
    // A file where the Documents folder should be makes the data folder
    // impossible to create, even for root.
    ASSERT_TRUE(writeWholeFile(home() + "/Documents", "not a folder"));
    // stderr is captured only to keep the failure message out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AvLog::writeStartBanner());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(AvLog::isEnabled());
    EXPECT_NE(AvLog::lastOpenError(), 0);

    // A later message does not reopen the log.
    AV_LOG(AvLog::Error) << "lost";
    EXPECT_FALSE(AvLog::isEnabled());
}

TEST_F(AvLogTest, FailedWriteDisablesAndKeepsError)
{
    // The log is enabled while its folder exists, then the folder is replaced by a file, so the
    // next write fails with ENOTDIR. The log then turns off, keeps the error, and leaves the
    // file's content as it was.
    const std::string folder = home() + "/logs";
    fs::create_directory(folder);
    enableLogIn(folder);
    fs::remove_all(folder);
    ASSERT_TRUE(writeWholeFile(folder, "now a file"));

    AV_LOG(AvLog::Error) << "lost";
    EXPECT_FALSE(AvLog::isEnabled());
    EXPECT_EQ(AvLog::lastOpenError(), ENOTDIR);
    EXPECT_EQ(readWholeFile(folder), "now a file");
}

} // namespace
