/*
 * Exercises the tray icon controller under a GUI test fixture: the menu's contents and order,
 * enabling entries by bit mask, what single, double and middle clicks do in each sign-in state,
 * the ID entry and the exit flow that can empty the cache. Before the tray is built, the fixture
 * swaps the account sign-in and account wizard procedures for counters, so triggered entries can
 * be checked without real dialogs. At teardown the tray is destroyed before those procedures are
 * cleared. AvOpenedUrls catches URLs handed to the desktop, and AvNextDialog objects, made before
 * the action that raises a dialog, answer that dialog.
 */
#include "app/AvTray.h"

#include "app/AvAccountProcedures.h"
#include "app/AvGlobalSettings.h"

#include "AvGuiTest.h"

#include "keyring/AvKeyring.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Receives what the program hands to the desktop to open.
class AvOpenedUrls : public QObject
{
    Q_OBJECT

public:
    // Makes this object's "open" slot the desktop handler for file and https URLs, so opening such
    // a URL is recorded here instead of starting another program; other schemes are not caught.
    AvOpenedUrls()
    {
        for (const char* scheme : { "file", "https" })
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // Unregisters both schemes, so the capture lasts only for this object's lifetime; create it
    // before triggering the action under test.
    ~AvOpenedUrls() override
    {
        for (const char* scheme : { "file", "https" })
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    // URLs in the order they arrive; empty means nothing of either scheme was handed to the
    // desktop.
    QList<QUrl> urls;

public slots:
    // Qt calls this slot by the name given to setUrlHandler, so it must stay named "open".
    void open(const QUrl& url) { urls << url; }
};

class AvTrayTest : public AvGuiTest
{
protected:
    // The procedures are replaced before the tray exists, so no tray action can reach the real
    // ones.
    void SetUp() override
    {
        AvGuiTest::SetUp();
        // The sign-in replacement counts calls and succeeds exactly when the keyring is already
        // unlocked, so the test's own signInAs state decides the outcome; the second replacement
        // only counts wizard runs.
        AvAccountProcedures::replaceForTests(
            [this] {
                ++m_signIns;
                return AvKeyring::instance().unlocked();
            },
            [this] { ++m_wizardRuns; });
        m_tray = std::make_unique<AvTray>();
    }
    void TearDown() override
    {
        // The tray goes first, while the replacements that capture this fixture are still
        // installed.
        m_tray.reset();
        AvAccountProcedures::replaceForTests({}, {});
        AvGuiTest::TearDown();
    }

    // Finds a menu entry by object name; an unknown name yields null and the test crashes at the
    // call.
    QAction* action(const char* name) const { return m_tray->menu()->findChild<QAction*>(QLatin1String(name)); }

    std::unique_ptr<AvTray> m_tray;
    int m_signIns = 0;
    int m_wizardRuns = 0;
};

TEST_F(AvTrayTest, MenuOrder)
{
    QStringList texts;
    // Separators are recorded as "--", so their positions are checked along with the texts; the
    // leading entry has empty text.
    for (const QAction* entry : m_tray->menu()->actions())
        texts << (entry->isSeparator() ? QStringLiteral("--") : entry->text());
    EXPECT_EQ(texts,
        (QStringList{ QString(), QStringLiteral("Sign out"), QStringLiteral("Sign in"), QStringLiteral("--"),
            QStringLiteral("Preferences"), QStringLiteral("Create account"), QStringLiteral("First steps"),
            QStringLiteral("Help center"), QStringLiteral("About Ardentvault"), QStringLiteral("--"),
            QStringLiteral("Exit") }));
    // The static helpers used below act on whatever instance() returns, so it must be this tray.
    EXPECT_EQ(AvTray::instance(), m_tray.get());
    EXPECT_EQ(m_tray->trayIcon()->toolTip(), QStringLiteral("Ardentvault"));
    EXPECT_TRUE(m_tray->trayIcon()->isVisible());
    EXPECT_FALSE(m_tray->trayIcon()->icon().isNull()) << "the embedded :/trayicon16";
}

TEST_F(AvTrayTest, SetActionsEnabledMaskBits)
{
    // Each case pairs a mask bit with its entry; the bits are sparse, four in the low word and
    // four in the upper half.
    const struct
    {
        quint32 bit;
        const char* entry;
    } cases[] = {
        { 0x1, "signOutAction" },
        { 0x2, "signInAction" },
        { 0x4, "preferencesAction" },
        { 0x8, "createAccountAction" },
        { 0x10000, "firstStepsAction" },
        { 0x20000, "helpCenterAction" },
        { 0x40000, "aboutAction" },
        { 0x400000, "exitAction" },
    };
    // Disabling one bit at a time must disable only its own entry; it is enabled again before the
    // next case so the cases stay independent.
    for (const auto& c : cases) {
        AvTray::setActionsEnabled(false, c.bit);
        for (const auto& other : cases)
            EXPECT_EQ(action(other.entry)->isEnabled(), other.bit != c.bit) << c.entry << " / " << other.entry;
        AvTray::setActionsEnabled(true, c.bit);
    }

    // Bits without an entry change nothing, the icon included.
    AvTray::setActionsEnabled(false, 0x10 | 0x8000 | 0x800000);
    for (const auto& c : cases)
        EXPECT_TRUE(action(c.entry)->isEnabled()) << c.entry;
    EXPECT_TRUE(m_tray->trayIcon()->isVisible());

    // 0xffff covers all four low bits, so sign in is disabled while first steps (0x10000) stays
    // enabled: the mask is tested bit by bit, not as a range.
    AvTray::setActionsEnabled(false, 0xffff);
    EXPECT_FALSE(action("signInAction")->isEnabled());
    EXPECT_TRUE(action("firstStepsAction")->isEnabled());
    AvTray::setActionsEnabled(true, 0xffff);

    // A zero mask touches no entry but hides the tray icon, and enabling with zero shows it again.
    AvTray::setActionsEnabled(false, 0);
    EXPECT_FALSE(m_tray->trayIcon()->isVisible());
    AvTray::setActionsEnabled(true, 0);
    EXPECT_TRUE(m_tray->trayIcon()->isVisible());
}

TEST_F(AvTrayTest, ClickShowsEntriesForTheSignInState)
{
    // Signed out, only sign in and create account show; signed in, only the ID and sign out show.
    for (const bool signedIn : { false, true }) {
        if (signedIn)
            signInAs("123456");
        m_tray->iconActivated(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(m_tray->menu()->isVisible());
        EXPECT_EQ(action("idAction")->isVisible(), signedIn);
        EXPECT_EQ(action("signOutAction")->isVisible(), signedIn);
        EXPECT_EQ(action("signInAction")->isVisible(), !signedIn);
        EXPECT_EQ(action("createAccountAction")->isVisible(), !signedIn);
        // Closed so the next round checks that a click opens it again.
        m_tray->menu()->close();
    }
}

// A double click runs the sign-in procedure only while signed out; a middle click neither signs in
// nor opens the menu.
TEST_F(AvTrayTest, DoubleClickSignsInOnlyWhenSignedOut)
{
    m_tray->iconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(m_signIns, 1);
    signInAs("123456");
    m_tray->iconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(m_signIns, 1);
    m_tray->iconActivated(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(m_signIns, 1);
    EXPECT_FALSE(m_tray->menu()->isVisible());
}

TEST_F(AvTrayTest, IdEntryGroupsANumericIdAndCopiesIt)
{
    // A numeric ID is grouped by threes: "123456789" is shown as "ID: 123 456 789" and copied as
    // "123 456 789"; a non-numeric ID is shown and copied unchanged, without the prefix.
    signInAs("123456789");
    AvTray::updateIdAction();
    EXPECT_TRUE(action("idAction")->isVisible());
    EXPECT_EQ(action("idAction")->text(), QStringLiteral("ID: 123 456 789"));
    action("idAction")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("123 456 789"));

    signInAs("alice@example.com");
    AvTray::updateIdAction();
    EXPECT_EQ(action("idAction")->text(), QStringLiteral("alice@example.com"));
    action("idAction")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alice@example.com"));

    // After sign out the stale entry copies nothing, and it is hidden only once updateIdAction
    // runs.
    signOut();
    QApplication::clipboard()->setText(QStringLiteral("unchanged"));
    action("idAction")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("unchanged"));
    AvTray::updateIdAction();
    EXPECT_FALSE(action("idAction")->isVisible());
}

TEST_F(AvTrayTest, SignOutForgetsTheAccountAndHidesTheId)
{
    signInAs("123456");
    AvTray::updateIdAction();
    // Sign out locks the keyring and hides the ID with no explicit updateIdAction call.
    action("signOutAction")->trigger();
    EXPECT_FALSE(AvKeyring::instance().unlocked());
    EXPECT_FALSE(action("idAction")->isVisible());
}

TEST_F(AvTrayTest, SignInAndCreateAccountRunTheirProcedures)
{
    action("signInAction")->trigger();
    EXPECT_EQ(m_signIns, 1);
    action("createAccountAction")->trigger();
    EXPECT_EQ(m_wizardRuns, 1);
}

TEST_F(AvTrayTest, FirstStepsShowsThePathAndOpensAnInstalledDocument)
{
    AvOpenedUrls opened;
    // Answers the next dialog with Ok and keeps its title and text for the checks below.
    AvNextDialog answer([](QWidget* box) { clickStandardButton(box, QMessageBox::Ok); });
    action("firstStepsAction")->trigger();
    EXPECT_EQ(answer.title(), QStringLiteral("Ardentvault"));
    EXPECT_EQ(answer.text(), QStringLiteral("PDFPATH: ") + firstStepsDocumentPath());
    // Not installed: nothing is handed to the desktop.
    EXPECT_TRUE(opened.urls.isEmpty());

    // Creating the document is what counts as installed; the next trigger hands it to the desktop
    // as a local file URL.
    ASSERT_TRUE(writeWholeFile(firstStepsDocumentPath().toStdString(), "%PDF-1.4"));
    // A second answerer for the second message box.
    AvNextDialog again([](QWidget* box) { clickStandardButton(box, QMessageBox::Ok); });
    action("firstStepsAction")->trigger();
    EXPECT_EQ(opened.urls, QList<QUrl>{ QUrl::fromLocalFile(firstStepsDocumentPath()) });
}

TEST_F(AvTrayTest, HelpCenterOpensTheSupportPage)
{
    // Only the scheme is checked, not the address.
    AvOpenedUrls opened;
    action("helpCenterAction")->trigger();
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.front().scheme(), QStringLiteral("https"));
}

// Adds a cache folder in the data folder holding a nested file, for the tests of the exit
// question.
class AvTrayQuitTest : public AvTrayTest
{
protected:
    void SetUp() override
    {
        AvTrayTest::SetUp();
        m_cache = dataFolder() + "Cache";
        AvGlobalSettings::instance().getTempDir();
        fs::create_directories(m_cache + "/sub");
        ASSERT_TRUE(writeWholeFile(m_cache + "/sub/opened.txt", "plain"));
    }
    // Emptied means the file is gone while its subfolder remains, so emptying removes files but
    // keeps folders.
    bool cacheEmptied() const { return !fs::exists(m_cache + "/sub/opened.txt") && fs::is_directory(m_cache + "/sub"); }
    // Answers the delete-cache question; `button` null closes it.
    std::unique_ptr<AvNextDialog> answerQuestion(QDialogButtonBox::StandardButton button, bool dontAskAgain)
    {
        // Sets the checkbox first, then rejects the window when button is NoButton (as closing it
        // would) or clicks the given button.
        return std::make_unique<AvNextDialog>([=](QWidget* window) {
            window->findChild<QCheckBox*>(QStringLiteral("showAgain_chkBox"))->setChecked(dontAskAgain);
            if (button == QDialogButtonBox::NoButton)
                static_cast<QDialog*>(window)->reject();
            else
                window->findChild<QDialogButtonBox*>()->button(button)->click();
        });
    }

    std::string m_cache;
};

// Yes empties the cache and stores clear-on-quit as true; the flag not to ask again stays false
// because the box was left unticked.
TEST_F(AvTrayQuitTest, ExitAsksAndEmptiesTheCacheOnYes)
{
    auto answer = answerQuestion(QDialogButtonBox::Yes, false);
    m_tray->exitAction()->trigger();
    EXPECT_EQ(answer->title(), QStringLiteral("Clear cache"));
    EXPECT_TRUE(cacheEmptied());
    EXPECT_TRUE(AvGlobalSettings::instance().getClearCacheOnQuit());
    EXPECT_FALSE(AvGlobalSettings::instance().getFlag(QStringLiteral("NotShowDeleteCacheWarning"), false));
}

TEST_F(AvTrayQuitTest, NoOrClosingKeepsTheCacheAndIsRemembered)
{
    // Both No and closing the window keep the cache and store false under Cache/ClearCache;
    // answered() shows the question really appeared.
    for (const auto button : { QDialogButtonBox::No, QDialogButtonBox::NoButton }) {
        auto answer = answerQuestion(button, false);
        m_tray->exitAction()->trigger();
        EXPECT_TRUE(answer->answered());
        EXPECT_FALSE(cacheEmptied());
        EXPECT_FALSE(QSettings().value(QStringLiteral("Cache/ClearCache")).toBool());
    }
}

// With the box ticked, the flag is stored and the next exit asks nothing, reusing the stored No;
// setting clear-on-quit to true then empties the cache, still without asking.
TEST_F(AvTrayQuitTest, DontShowAgainSkipsTheQuestionNextTime)
{
    auto first = answerQuestion(QDialogButtonBox::No, true);
    m_tray->exitAction()->trigger();
    EXPECT_TRUE(AvGlobalSettings::instance().getFlag(QStringLiteral("NotShowDeleteCacheWarning"), false));

    // The remembered "No" holds: nothing asked, nothing deleted.
    auto second = answerQuestion(QDialogButtonBox::Yes, false);
    m_tray->exitAction()->trigger();
    EXPECT_FALSE(second->answered());
    EXPECT_FALSE(cacheEmptied());

    AvGlobalSettings::instance().setClearCacheOnQuit(true);
    m_tray->exitAction()->trigger();
    EXPECT_TRUE(cacheEmptied());
}

} // namespace

#include "AvTray_test.moc"
