// One program per user: a second start of the real executable hands its file
// to the first one over the socket and exits, leaving the first one's editing
// copies alone; a socket left by a program that died does not block a start.

#include "AvGuiTest.h"

#include "app/AvGlobalSettings.h"
#include "app/AvSingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class SingleInstanceTest : public AvGuiTest
{
protected:
    // Runs the real program as a second start; its exit code.
    int secondStart(const QStringList& arguments)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(AV_ARDENTVAULT_EXECUTABLE), arguments);
        // The program hands over and exits while this thread serves the
        // socket, so the events are processed while waiting.
        QDeadlineTimer deadline(60000);
        while (program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            program.waitForFinished(20);
        }
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
            return -1;
        }
        return program.exitCode();
    }
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsFileOverAndExits)
{
    AvSingleInstance first;
    ASSERT_TRUE(first.listen());
    struct stat info = {};
    ASSERT_EQ(::stat(AvSingleInstance::defaultSocketPath().toUtf8().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "the socket is the user's alone";

    QStringList received;
    QObject::connect(&first, &AvSingleInstance::fileReceived, [&](const QString& file) { received.append(file); });

    // An editing copy of the first program.
    const QString cache = AvGlobalSettings::instance().getTempDir();
    const std::string copy = cache.toStdString() + "/0123456789abcdef/report.pdf";
    fs::create_directories(fs::path(copy).parent_path());
    ASSERT_TRUE(writeWholeFile(copy, "edits not yet written back"));

    const std::string file = home() + "/report.pdf.avlt";
    ASSERT_TRUE(writeWholeFile(file, "x"));
    EXPECT_EQ(secondStart({ QString::fromStdString(file) }), 0);
    EXPECT_EQ(received, QStringList{ QString::fromStdString(file) });
    EXPECT_EQ(readWholeFile(copy), "edits not yet written back");
}

TEST_F(SingleInstanceTest, AStaleSocketDoesNotBlockTheNextStart)
{
    const QString path = AvSingleInstance::defaultSocketPath();
    {
        // A program that died leaves its socket file behind.
        QLocalServer dead;
        dead.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(dead.listen(path));
        dead.close();
        ASSERT_TRUE(writeWholeFile(path.toStdString(), ""));
    }
    EXPECT_FALSE(AvSingleInstance::handOver(QStringLiteral("/nothing")));
    AvSingleInstance next;
    EXPECT_TRUE(next.listen());
}

} // namespace
