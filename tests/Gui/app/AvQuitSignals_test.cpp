// A kill ends the real program cleanly: SIGTERM while it waits for the user
// leaves its editing cache empty and the program exits normally.

#include "AvGuiTest.h"

#include "app/AvGlobalSettings.h"
#include "app/AvSingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <filesystem>
#include <signal.h>

namespace fs = std::filesystem;

namespace {

class QuitSignalsTest : public AvGuiTest
{
protected:
    // Waits (serving events) until `done` holds or the program ended.
    static bool waitFor(QProcess& program, const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(60000);
        while (!done() && program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            program.waitForFinished(20);
        }
        return done();
    }
};

TEST_F(QuitSignalsTest, SigtermEmptiesTheCacheAndExitsNormally)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(AV_ARDENTVAULT_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted());

    // The program listens for later starts once its signal handling is in
    // place; it then sits in its first window, waiting for the user.
    const QString socket = AvSingleInstance::defaultSocketPath();
    ASSERT_TRUE(waitFor(program, [&] { return QFileInfo::exists(socket); }));
    const std::string copy = AvGlobalSettings::instance().getTempDir().toStdString() + "/0123456789abcdef/opened.txt";
    fs::create_directories(fs::path(copy).parent_path());
    ASSERT_TRUE(writeWholeFile(copy, "plaintext of an opened file"));

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitFor(program, [&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(fs::exists(copy));
}

} // namespace
