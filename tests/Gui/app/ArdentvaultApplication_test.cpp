/*
 * Builds a real ArdentvaultApplication for each test in the temporary home, with the sign-in and
 * setup-wizard procedures replaced by recorders of what start-up showed and when. The tests check
 * the start-up steps, the log banner and main-window setup, and how file paths from an event or
 * the command line arrive. They also check how Exit, closing, signals and logout treat the cache
 * folder and the delete-cache question. Questions are answered by an AvNextDialog armed before the
 * call that opens them; each test that starts more than once destroys the application between
 * starts.
 */
#include "app/ArdentvaultApplication.h"

#include "app/AvAccountProcedures.h"
#include "app/AvGlobalSettings.h"
#include "app/AvTray.h"
#include "browser/ArdentvaultPortable.h"

#include "AvGuiTest.h"

#include "keyring/AvKeyring.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileOpenEvent>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the start-up showed, in order, with the state of the main window and
// the tray icon at that moment.
struct StartupStep
{
    std::string procedure;
    // Whether the main window and the tray icon were visible when the procedure ran.
    bool mainWindowVisible;
    bool trayIconVisible;
};

// Returns false while no main window exists yet.
bool mainWindowVisible()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<ArdentvaultPortable*>(widget))
            return widget->isVisible();
    }
    return false;
}

class ArdentvaultApplicationTest : public AvGuiTest
{
protected:
    // The fixture builds its own application in start, so the base class must not make one.
    bool needsApplication() const override { return false; }

    void SetUp() override
    {
        AvGuiTest::SetUp();
        // The tray is checked for null, because a procedure can run before the tray exists.
        const auto record = [this](const char* procedure) {
            m_steps.push_back(
                { procedure, mainWindowVisible(), AvTray::instance() && AvTray::instance()->trayIcon()->isVisible() });
        };
        AvAccountProcedures::replaceForTests(
            [=] {
                record("sign-in");
                // The replacement sign-in succeeds only when the keyring is already unlocked, as
                // signInAs leaves it; otherwise it returns false and nobody is signed in.
                return AvKeyring::instance().unlocked();
            },
            [=] { record("setup wizard"); });
    }
    void TearDown() override
    {
        // The application is destroyed before the procedures are cleared and before the base class
        // removes the temporary home.
        m_application.reset();
        AvAccountProcedures::replaceForTests({}, {});
        AvGuiTest::TearDown();
    }

    // m_arguments owns the strings and m_argv points into them, so both must outlive the
    // application. argv ends with a null pointer, and argc counts only the real arguments: start()
    // with no arguments gives argc 1.
    ArdentvaultApplication& start(const std::vector<std::string>& arguments = {})
    {
        m_arguments = { "ardentvault" };
        m_arguments.insert(m_arguments.end(), arguments.begin(), arguments.end());
        m_argv.clear();
        for (std::string& argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
        m_argc = int(m_arguments.size());
        m_application = std::make_unique<ArdentvaultApplication>(m_argc, m_argv.data());
        return *m_application;
    }

    std::unique_ptr<AvNextDialog> answerWith(QDialogButtonBox::StandardButton button)
    {
        // Clicks the given standard button in the question's button box.
        return std::make_unique<AvNextDialog>(
            [button](QWidget* window) { window->findChild<QDialogButtonBox*>()->button(button)->click(); });
    }

    std::unique_ptr<AvNextDialog> answerDeleteCacheQuestion()
    {
        return std::make_unique<AvNextDialog>(
            [](QWidget* window) { window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click(); });
    }

    std::vector<StartupStep> m_steps;
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    int m_argc = 0;
    std::unique_ptr<ArdentvaultApplication> m_application;
};

TEST_F(ArdentvaultApplicationTest, FirstRunRunsTheSetupWizardBeforeTheMainWindowShows)
{
    ArdentvaultApplication& app = start();
    ASSERT_EQ(m_steps.size(), 1u);
    EXPECT_EQ(m_steps[0].procedure, "setup wizard");
    EXPECT_FALSE(m_steps[0].mainWindowVisible);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_TRUE(app.tray()->trayIcon()->isVisible());
}

TEST_F(ArdentvaultApplicationTest, LaterRunHidesTheTrayIconAroundSignIn)
{
    // Once this flag is set, start-up goes to sign-in; the icon is hidden while it runs. The
    // action still says "Sign in" because the replaced sign-in returned false.
    AvGlobalSettings::instance().setFlag(QStringLiteral("WasUnlocked"), true);
    ArdentvaultApplication& app = start();
    ASSERT_EQ(m_steps.size(), 1u);
    EXPECT_EQ(m_steps[0].procedure, "sign-in");
    EXPECT_FALSE(m_steps[0].trayIconVisible);
    EXPECT_FALSE(m_steps[0].mainWindowVisible);
    EXPECT_TRUE(app.tray()->trayIcon()->isVisible());
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_EQ(app.mainWindow()->signInAction()->text(), QStringLiteral("Sign in"));
}

TEST_F(ArdentvaultApplicationTest, SignedInRunAsksNothingAndShowsTheAccount)
{
    signInAs("123456789");
    ArdentvaultApplication& app = start();
    EXPECT_TRUE(m_steps.empty());
    const QAction* id = app.tray()->menu()->findChild<QAction*>(QStringLiteral("idAction"));
    // The ID shown is split into groups of three digits: "123456789" becomes "ID: 123 456 789".
    EXPECT_EQ(id->text(), QStringLiteral("ID: 123 456 789"));
    EXPECT_EQ(app.mainWindow()->signInAction()->text(), QStringLiteral("Sign out"));
}

TEST_F(ArdentvaultApplicationTest, StartWritesTheBannerAndShowsThePlainMainWindow)
{
    ArdentvaultApplication& app = start();
    const std::string log = readWholeFile(home() + "/Documents/Ardentvault/Ardentvault.log");
    EXPECT_NE(log.find("Ardentvault Start: "), std::string::npos) << log;
    EXPECT_NE(log.find("Version          : 0.9.1737 OSX"), std::string::npos) << log;
    EXPECT_EQ(app.mainWindow()->windowTitle(), QStringLiteral("Ardentvault"));
    EXPECT_EQ(app.mainWindow()->size(), QSize(800, 600));
    EXPECT_EQ(app.mainWindow()->minimumSize(), QSize(800, 600));
    EXPECT_TRUE(app.quitOnLastWindowClosed());
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("ardentvault.org"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Ardentvault"));
}

TEST_F(ArdentvaultApplicationTest, FileOpenEventIsKeptAndHandled)
{
    ArdentvaultApplication& app = start();
    QFileOpenEvent event(QStringLiteral("/data/report.pdf.avlt"));
    // sendEvent returning true means the application accepted the event and kept the path as
    // pending.
    EXPECT_TRUE(QCoreApplication::sendEvent(&app, &event));
    EXPECT_EQ(app.pendingOpenFile(), QStringLiteral("/data/report.pdf.avlt"));
}

TEST_F(ArdentvaultApplicationTest, CommandLinePathArrivesAsFileOpenAgainstTheStartFolder)
{
    // The relative path is resolved against the working folder, set to home here. It is not
    // pending during construction and arrives only once queued events are processed.
    fs::current_path(home());
    ArdentvaultApplication& app = start({ "docs/report.pdf.avlt" });
    EXPECT_TRUE(app.pendingOpenFile().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(app.pendingOpenFile(), QString::fromStdString(home() + "/docs/report.pdf.avlt"));
}

TEST_F(ArdentvaultApplicationTest, ExitEndsTheEventLoopAfterEmptyingTheCache)
{
    ArdentvaultApplication& app = start();
    const std::string cache = AvGlobalSettings::instance().getTempDir().toStdString();
    ASSERT_TRUE(writeWholeFile(cache + "/opened.txt", "plain"));

    auto answer = answerDeleteCacheQuestion();
    QTimer::singleShot(0, app.tray()->exitAction(), &QAction::trigger);
    EXPECT_EQ(app.exec(), 0);
    EXPECT_TRUE(answer->answered());
    EXPECT_FALSE(fs::exists(cache + "/opened.txt"));
    // Only what the cache holds is deleted; the folder itself stays.
    EXPECT_TRUE(fs::is_directory(cache));
}

TEST_F(ArdentvaultApplicationTest, CloseEventAndClosingTheMainWindowQuitThroughExit)
{
    ArdentvaultApplication& app = start();
    const std::string cache = AvGlobalSettings::instance().getTempDir().toStdString();

    ASSERT_TRUE(writeWholeFile(cache + "/a.txt", "plain"));
    auto first = answerDeleteCacheQuestion();
    QEvent close(QEvent::Close);
    // sendEvent runs the Close handling synchronously, and the question is answered inside it
    // before sendEvent returns.
    EXPECT_TRUE(QCoreApplication::sendEvent(&app, &close));
    EXPECT_TRUE(first->answered());
    EXPECT_FALSE(fs::exists(cache + "/a.txt"));

    ASSERT_TRUE(writeWholeFile(cache + "/b.txt", "plain"));
    auto second = answerDeleteCacheQuestion();
    QTimer::singleShot(0, app.mainWindow(), &QWidget::close);
    EXPECT_EQ(app.exec(), 0);
    EXPECT_TRUE(second->answered());
    EXPECT_FALSE(fs::exists(cache + "/b.txt"));
}

// Every folder the command-line tool and the application make below the data
// folder is the user's alone, whatever the umask lets others see: a cache
// or key folder readable by others would hand them plaintext copies or key
// rings the moment the data folder itself is opened up.
TEST_F(ArdentvaultApplicationTest, EveryFolderInTheDataFolderIsTheUsersAloneAfterAccountCreationAndOneRun)
{
    // With umask 022, a folder made with mode 0777 gets 0755; the checks below require 0700
    // anyway.
    const mode_t savedUmask = ::umask(022);
    fs::remove_all(home() + "/Documents");

    // The command-line tool creates a local account offline in the same home, with the password
    // taken from the environment and PATH kept to system folders.
    QProcess avlt;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home()));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("AVLT_PASSWORD"), QStringLiteral("correct horse battery"));
    // Refuses connections: the account is created offline.
    environment.insert(QStringLiteral("ARDENTVAULT_SERVER_URL"), QStringLiteral("https://127.0.0.1:9"));
    avlt.setProcessEnvironment(environment);
    avlt.setWorkingDirectory(QString::fromStdString(home()));
    avlt.start(QStringLiteral(AVLT_BINARY),
        { QStringLiteral("--offline"), QStringLiteral("account"), QStringLiteral("create-local") });
    ASSERT_TRUE(avlt.waitForFinished(60000));
    ASSERT_EQ(avlt.exitCode(), 0) << avlt.readAllStandardError().toStdString();

    ArdentvaultApplication& app = start();
    auto answer = answerDeleteCacheQuestion();
    QTimer::singleShot(0, app.tray()->exitAction(), &QAction::trigger);
    EXPECT_EQ(app.exec(), 0);
    EXPECT_TRUE(answer->answered());
    // The application is destroyed before the modes are read, so folders made during shutdown are
    // checked as well.
    m_application.reset();
    ::umask(savedUmask);

    const fs::path data = home() + "/Documents/Ardentvault";
    std::vector<fs::path> folders{ data };
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data)) {
        // Symlinks are skipped, and lstat below does not follow them either.
        if (entry.is_directory() && !entry.is_symlink())
            folders.push_back(entry.path());
    }
    EXPECT_GE(folders.size(), 3u) << "the data folder, its key folder and the cache";
    for (const fs::path& folder : folders) {
        struct stat info = {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
        // The 07777 mask keeps the setuid, setgid and sticky bits, so those must be clear as well.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
}

// A kill, a hang-up and the session's logout (which ends the event loop
// without "Exit") all empty the cache, and ask nothing: nobody is there to
// answer, and a question would keep the plaintext until the session kills.
TEST_F(ArdentvaultApplicationTest, KillHangUpAndLogoutEmptyTheCacheWithoutAsking)
{
    const struct
    {
        const char* name;
        std::function<void()> end;
    } endings[] = {
        { "SIGTERM", [] { std::raise(SIGTERM); } },
        { "SIGHUP", [] { std::raise(SIGHUP); } },
        { "logout", [] { QCoreApplication::exit(0); } },
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        // Each ending gets a fresh application, which is reset at the end of the loop body, so
        // only one exists at a time.
        ArdentvaultApplication& app = start();
        const std::string cache = AvGlobalSettings::instance().getTempDir().toStdString();
        fs::create_directories(cache + "/0123456789abcdef");
        ASSERT_TRUE(writeWholeFile(cache + "/0123456789abcdef/opened.txt", "plain"));
        // Any question would be answered with "keep the cache".
        auto question = answerWith(QDialogButtonBox::No);
        QTimer::singleShot(0, &app, ending.end);
        EXPECT_EQ(app.exec(), 0);
        // AvNextDialog would have recorded any modal window, so answered staying false proves
        // nothing was asked.
        EXPECT_FALSE(question->answered()) << question->text().toStdString();
        EXPECT_FALSE(fs::exists(cache + "/0123456789abcdef/opened.txt"));
        EXPECT_TRUE(fs::is_directory(cache));
        m_application.reset();
    }
}

// A kill while "Exit" asks whether to empty the cache: the question ends
// unanswered, and what its window showed (here "do not ask again" ticked)
// is nobody's choice. The kill's own way applies: the cache is emptied.
TEST_F(ArdentvaultApplicationTest, KillWhileExitAsksEmptiesTheCacheAndStoresNothingOfTheQuestion)
{
    ArdentvaultApplication& app = start();
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    const std::string cache = settings.getTempDir().toStdString();
    fs::create_directories(cache + "/0123456789abcdef");
    ASSERT_TRUE(writeWholeFile(cache + "/0123456789abcdef/opened.txt", "plain"));

    // The answer ticks the box and raises SIGTERM while the question is still open. Afterwards the
    // clear-cache setting must still be true, and no "do not show" flag may have been stored.
    AvNextDialog question([](QWidget* window) {
        window->findChild<QCheckBox*>(QStringLiteral("showAgain_chkBox"))->setChecked(true);
        std::raise(SIGTERM);
    });
    QTimer::singleShot(0, app.tray()->exitAction(), &QAction::trigger);
    EXPECT_EQ(app.exec(), 0);
    EXPECT_TRUE(question.answered());
    EXPECT_FALSE(fs::exists(cache + "/0123456789abcdef/opened.txt"));
    EXPECT_TRUE(settings.getClearCacheOnQuit());
    EXPECT_FALSE(settings.getFlag(QStringLiteral("NotShowDeleteCacheWarning"), false));
    EXPECT_TRUE(app.terminated());
}

// Copies left by a run that was killed are offered at the next start: kept
// unless the user says to delete them. A copy whose vaulted file is not known
// cannot be written back, so that is not offered. A kept copy outlives this
// run's emptying of the cache, even on a kill; a kill while the question is
// open decides nothing either.
TEST_F(ArdentvaultApplicationTest, LeftoverCacheIsOfferedAndDeletedOnlyWhenTheUserSaysSo)
{
    const struct
    {
        const char* button;
        bool deleted;
    } cases[] = { { "keepButton", false }, { "deleteButton", true }, { "SIGTERM", false } };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.button);
        const std::string cache = AvGlobalSettings::instance().getTempDir().toStdString();
        const std::string copy = cache + "/0123456789abcdef/.report.txt";
        fs::create_directories(fs::path(copy).parent_path());
        ASSERT_TRUE(writeWholeFile(copy, "edits of a killed run"));

        bool writeBackOffered = true;
        // Armed before start, because the leftover question comes up while the application is
        // being constructed. The copy has no record beside it, so no write-back button may appear.
        AvNextDialog question([&](QWidget* window) {
            writeBackOffered = window->findChild<QPushButton*>(QStringLiteral("writeBackButton")) != nullptr;
            if (testCase.button == std::string("SIGTERM"))
                std::raise(SIGTERM);
            else
                clickButton(window, QString::fromLatin1(testCase.button));
        });
        ArdentvaultApplication& app = start();
        EXPECT_TRUE(question.answered());
        EXPECT_EQ(app.terminated(), testCase.button == std::string("SIGTERM"));
        EXPECT_FALSE(writeBackOffered);
        EXPECT_TRUE(question.text().contains(QStringLiteral("still holds 1 file(s) from an earlier run")))
            << question.text().toStdString();
        EXPECT_EQ(fs::exists(copy), !testCase.deleted);

        // A second copy is made after the question. The kill must delete it while leaving the
        // first copy as the case decided.
        const std::string opened = cache + "/fedcba9876543210/opened.txt";
        fs::create_directories(fs::path(opened).parent_path());
        ASSERT_TRUE(writeWholeFile(opened, "plain"));
        QTimer::singleShot(0, &app, [] { std::raise(SIGTERM); });
        EXPECT_EQ(app.exec(), 0);
        EXPECT_FALSE(fs::exists(opened));
        EXPECT_EQ(fs::exists(copy), !testCase.deleted);
        m_application.reset();
    }
}

} // namespace
