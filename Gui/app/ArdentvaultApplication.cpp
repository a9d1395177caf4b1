/*
 * Brings the program up once per user: a start that finds another instance hands its command-line
 * file over and builds nothing more. Otherwise the constructor wires the quit signals and the
 * instance listener, loads settings and translations, builds tray and main window, picks the first
 * account step and queues the command-line file. File-open requests from every source arrive as
 * queued QFileOpenEvent objects in event(), which hands them to the main window.
 */
#include "app/ArdentvaultApplication.h"

#include "app/AvAccountProcedures.h"
#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "app/AvQuitSignals.h"
#include "app/AvSingleInstance.h"
#include "app/AvTray.h"
#include "browser/ArdentvaultPortable.h"
#include "browser/AvEditingCache.h"

#include "log/AvLog.h"

#include <QAction>
#include <QDir>
#include <QFileOpenEvent>
#include <QIcon>
#include <QLocale>
#include <QThread>
#include <QTranslator>

ArdentvaultApplication::ArdentvaultApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // The library moves the working directory into the data folder.
    const QString startFolder = QDir::currentPath();

    // One program per user: a second one quitting would empty the first
    // one's editing cache. A later start hands its file over and ends.
    if (AvSingleInstance::handOver(commandLineFile(startFolder))) {
        // After a hand-over every member pointer stays null, which is why event() and the other
        // handlers check m_tray and m_mainWindow before using them.
        m_handedOver = true;
        return;
    }
    m_quitSignals = std::make_unique<AvQuitSignals>();
    connect(m_quitSignals.get(), &AvQuitSignals::received, this, &ArdentvaultApplication::terminate);
    m_instance = std::make_unique<AvSingleInstance>();
    m_instance->listen();
    // The file is queued rather than opened here, so it reaches the window through event(); an
    // empty path only raises the existing window, which may not be built yet while the constructor
    // runs.
    connect(m_instance.get(), &AvSingleInstance::fileReceived, this, [this](const QString& file) {
        if (!file.isEmpty())
            postEvent(this, new QFileOpenEvent(file));
        if (m_mainWindow) {
            m_mainWindow->show();
            m_mainWindow->raise();
            m_mainWindow->activateWindow();
        }
    });

    // Comes before the start banner: it creates the Documents folder that holds the library's data
    // folder with its log.
    AvGlobalSettings::instance().initializeOnStartup();
    AvLog::writeStartBanner();

    QTranslator programTexts;
    QTranslator toolkitTexts;
    installTranslations(programTexts, toolkitTexts, QLocale::system().name());

    m_tray = std::make_unique<AvTray>();
    // The session's logout ends the event loop without "Exit".
    connect(this, &QCoreApplication::aboutToQuit, m_tray.get(), &AvTray::quitQuietly);
    // The tray is built first because the window is given its pointer.
    m_mainWindow = std::make_unique<ArdentvaultPortable>(m_tray.get());

    chooseFirstInteraction();
    // Checked after chooseFirstInteraction(), since the wizard or the sign-in may have signed
    // someone in.
    if (AvAccountState::isSignedIn())
        AvTray::updateIdAction();
    // Files a killed run left in the cache, offered once somebody is signed
    // in who can write them back.
    m_mainWindow->editingCache()->offerLeftovers();

    setWindowIcon(QIcon());
    setQuitOnLastWindowClosed(true);
    m_mainWindow->setUnifiedTitleAndToolBarOnMac(true);
    m_mainWindow->updateSignInAction();
    m_mainWindow->show();

    // Posted last, so the request is handled once the event loop runs and finds the main window
    // already shown.
    postCommandLineFile(startFolder);
}

ArdentvaultApplication::~ArdentvaultApplication()
{
    // The quit signals go first, so terminate() cannot run while the window or the tray is being
    // destroyed.
    m_quitSignals.reset();
    // The main window refers to the tray.
    m_mainWindow.reset();
    m_tray.reset();
}

void ArdentvaultApplication::terminate()
{
    m_terminated = true;
    if (m_tray)
        m_tray->quitQuietly();
    // Ends the main loop and any dialog's loop as well.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void ArdentvaultApplication::chooseFirstInteraction()
{
    if (AvAccountState::isSignedIn())
        return;
    // The WasUnlocked flag is set whenever a known user is recorded, so only a computer where
    // nobody has ever signed in gets the setup wizard; the others get the sign-in procedure with
    // the tray's actions disabled while it runs.
    if (!AvGlobalSettings::instance().getFlag(QStringLiteral("WasUnlocked"), false)) {
        AvAccountProcedures::runSetupWizard();
        return;
    }
    AvTray::setActionsEnabled(false, 0);
    AvAccountProcedures::signIn();
    AvTray::setActionsEnabled(true, 0);
}

void ArdentvaultApplication::installTranslations(
    QTranslator& programTexts, QTranslator& toolkitTexts, const QString& localeName)
{
    const QString folder = applicationDirPath();
    const auto install = [&](QTranslator& translator, const QString& name) {
        // For locale "de_DE" the first name becomes ":/ArdentvaultPortable/app_portable_de_DE"; a
        // translator that loads but holds no messages is not installed.
        if (translator.load(name.arg(localeName), folder) && !translator.isEmpty())
            installTranslator(&translator);
    };
    install(programTexts, QStringLiteral(":/ArdentvaultPortable/app_portable_%1"));
    install(toolkitTexts, QStringLiteral(":/ArdentvaultPortable/qt_%1"));
}

QString ArdentvaultApplication::commandLineFile(const QString& startFolder)
{
    const QStringList arguments = QCoreApplication::arguments();
    // Index 0 is the program itself; empty arguments and options starting with '-' are skipped.
    // Started in /home/u with "-v notes.av", the result is "/home/u/notes.av"; an absolute
    // argument stays as it is.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        return QDir(startFolder).absoluteFilePath(argument);
    }
    return QString();
}

void ArdentvaultApplication::postCommandLineFile(const QString& startFolder)
{
    const QString file = commandLineFile(startFolder);
    if (!file.isEmpty())
        postEvent(this, new QFileOpenEvent(file));
}

bool ArdentvaultApplication::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Close:
        if (m_tray)
            m_tray->exitAction()->trigger();
        return true;
    case QEvent::FileOpen:
        // Stored even without a main window, so pendingOpenFile() still reports the request.
        m_pendingOpenFile = static_cast<QFileOpenEvent*>(event)->file();
        if (m_mainWindow)
            m_mainWindow->openFile(m_pendingOpenFile);
        return true;
    default:
        return QApplication::event(event);
    }
}
