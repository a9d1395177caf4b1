/*
 * Prepares each GUI test in a temporary home: native settings, the log and the keyring are pointed
 * at or reset for that home, and one QApplication is made for the whole process when the fixture
 * asks for it. signInAs and signOut change the keyring directly, with no window or server
 * involved. AvNextDialog watches the event loop for the first visible modal window, records its
 * title and any message-box text, and answers it once. clickButton and clickStandardButton are the
 * usual answers it is given.
 */
#include "AvGuiTest.h"

#include "app/AvGlobalSettings.h"

#include "crypto/AvCredentials.h"
#include "crypto/SecureString.h"
#include "keyring/AvKeyring.h"
#include "log/AvLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <memory>

namespace {

// QApplication keeps the argc and argv it is handed for as long as it lives, so they sit at
// namespace scope instead of on a function's stack; argv ends with a null pointer, as C expects.
int g_argc = 1;
char g_programName[] = "test_gui";
char* g_argv[] = { g_programName, nullptr };

// Enough rounds of the event loop for any dialog to come up; a missing dialog
// then ends the polling instead of spinning for ever.
constexpr int kMaxPolls = 2000;

} // namespace

// The application is not deleted here, so every later test in the process reuses the first one
// made.
void ensureApplication()
{
    if (!QApplication::instance())
        new QApplication(g_argc, g_argv);
}

void AvGuiTest::SetUp()
{
    AvTempHome::SetUp();
    AvGlobalSettings::instance();
    // Native user settings go to the temporary home's .config folder, so a test never touches the
    // real user's settings where those are files.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(home() + "/.config"));
    createDocumentsFolder();
    AvLog::setLogPath(dataFolder() + "Ardentvault.log");
    AvLog::setEnabled(true);
    AvKeyring::instance().Reset();
    // Fixtures that build their own application override needsApplication to return false.
    if (needsApplication())
        ensureApplication();
}

void AvGuiTest::TearDown()
{
    AvKeyring::instance().Reset();
    AvLog::setEnabled(false);
    AvTempHome::TearDown();
}

void AvGuiTest::signInAs(const std::string& login)
{
    AvKeyring& keyring = AvKeyring::instance();
    // Reset first, so credentials left by an earlier sign-in are dropped before the fixed test
    // password is set.
    keyring.Reset();
    keyring.setCredentials(AvCredentials(login, SecureString("Secret-Pass1"), 0));
    keyring.setUnlocked(true);
}

void AvGuiTest::signOut()
{
    AvKeyring::instance().Reset();
}

AvNextDialog::AvNextDialog(std::function<void(QWidget*)> answer)
    : m_answer(std::move(answer))
{
    // The first poll is queued and only runs once the test enters an event loop, for instance
    // inside a dialog's exec.
    QTimer::singleShot(0, this, [this] { poll(); });
}

void AvNextDialog::poll()
{
    QWidget* window = QApplication::activeModalWidget();
    if (!window || !window->isVisible()) {
        // Polling stops after kMaxPolls empty rounds and answered stays false; after one answer
        // nothing is re-queued.
        if (++m_polls < kMaxPolls)
            QTimer::singleShot(0, this, [this] { poll(); });
        return;
    }
    m_answered = true;
    m_title = window->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(window))
        m_text = box->text();
    m_answer(window);
}

void clickButton(QWidget* window, const QString& nameOrText)
{
    // The first button that matches, in findChildren order, is the one clicked.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->objectName() == nameOrText || button->text() == nameOrText) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << nameOrText.toStdString() << " in " << window->windowTitle().toStdString();
}

void clickStandardButton(QWidget* messageBox, int standardButton)
{
    auto* box = qobject_cast<QMessageBox*>(messageBox);
    // ASSERT in a void helper returns from this helper only; the test itself carries on.
    ASSERT_NE(box, nullptr);
    QAbstractButton* button = box->button(QMessageBox::StandardButton(standardButton));
    ASSERT_NE(button, nullptr);
    button->click();
}
