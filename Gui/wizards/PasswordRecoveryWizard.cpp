/*
 * Sets up the password recovery wizard: it creates the line edits the pages share, registers the
 * six pages under their ids and starts at StartPage. runRecovery runs it modally, with a run flag
 * that keeps a second one from opening and with the tray's entries disabled meanwhile. The
 * server's half of the derived key sits in a SecureString and is wiped both on request and when
 * the wizard is destroyed.
 */
#include "wizards/PasswordRecoveryWizard.h"

#include "app/AvGlobalSettings.h"
#include "app/AvTray.h"
#include "dialogs/AvBaseDialog.h"
#include "dialogs/AvUserPrompts.h"
#include "wizards/PasswordRecovery_Cancel.h"
#include "wizards/PasswordRecovery_Final.h"
#include "wizards/PasswordRecovery_NotFound.h"
#include "wizards/PasswordRecovery_Password.h"
#include "wizards/PasswordRecovery_RecoveryCode.h"
#include "wizards/PasswordRecovery_Start.h"

#include "util/AvStrings.h"

#include <QIcon>
#include <QLineEdit>
#include <QShowEvent>

namespace {

QLineEdit* passwordEdit(const char* name, const QString& accessibleName)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setAccessibleName(accessibleName);
    return edit;
}

} // namespace

// The two password fields get masked echo from passwordEdit. The connection error text is prepared
// in red here, ready for the pages to show.
PasswordRecoveryWizard::PasswordRecoveryWizard(QWidget* parent)
    : QWizard(parent)
    , emailEdit(new QLineEdit)
    , newPasswordEdit(passwordEdit("newPasswordEdit", tr("New password")))
    , repeatPasswordEdit(passwordEdit("repeatPasswordEdit", tr("Repeat password")))
    , codeEdit(new QLineEdit)
    , connectionErrorText(redMessage(tr("Could not connect to server! Please check your Internet connectivity and "
                                        "firewall, then click Next to try again.")))
{
    setObjectName(QStringLiteral("PasswordRecoveryWizard"));
    setWindowTitle(tr("Ardentvault Password Recovery"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWizardStyle(QWizard::ClassicStyle);
    emailEdit->setObjectName(QStringLiteral("emailEdit"));
    emailEdit->setPlaceholderText(QStringLiteral("name@example.org"));
    emailEdit->setAccessibleName(tr("Email"));
    codeEdit->setObjectName(QStringLiteral("codeEdit"));
    codeEdit->setAccessibleName(tr("Code"));

    // Each page is built with the wizard, through which it can reach the shared edits and the
    // server half.
    setPage(StartPage, new PasswordRecovery_Start(this));
    setPage(NotFoundPage, new PasswordRecovery_NotFound(this));
    setPage(CodePage, new PasswordRecovery_RecoveryCode(this));
    setPage(PasswordPage, new PasswordRecovery_Password(this));
    setPage(FinalPage, new PasswordRecovery_Final(this));
    setPage(CancelPage, new PasswordRecovery_Cancel(this));
    setStartId(StartPage);
    setMinimumWidth(560);
}

PasswordRecoveryWizard::~PasswordRecoveryWizard()
{
    wipeServerHalf();
}

void PasswordRecoveryWizard::runRecovery()
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    const QString flag = QStringLiteral("PasswordRecoveryWizardOpen");
    // A call made while a recovery is already open returns at once and shows nothing.
    if (settings.getRunFlag(flag, false))
        return;
    settings.setRunFlag(flag, true);
    AvTray::setActionsEnabled(false, 0xffff);
    {
        PasswordRecoveryWizard wizard;
        wizard.exec();
    }
    AvTray::setActionsEnabled(true, 0xffff);
    settings.setRunFlag(flag, false);
}

std::string PasswordRecoveryWizard::userName() const
{
    // The name is read from the first page's edit on each call, so it always reflects the current
    // text.
    return normalizeUserName(toUtf8String(emailEdit->text()));
}

void PasswordRecoveryWizard::keepServerHalf(const std::string& half, const QString& code)
{
    serverHalf.assign(half.data(), half.size());
    serverHalfCode = code;
}

void PasswordRecoveryWizard::wipeServerHalf()
{
    // The whole capacity is wiped, not only the current length, so bytes left over from a longer
    // earlier value are cleared too. The buffer is then released.
    AvSecurity::secureWipe(serverHalf.data(), serverHalf.capacity());
    serverHalf.clear();
    serverHalf.shrink_to_fit();
    serverHalfCode.clear();
}

void PasswordRecoveryWizard::showEvent(QShowEvent* event)
{
    setWindowIcon(QIcon(QStringLiteral(":/trayicon16")));
    // Only a wizard without a parent, as runRecovery creates, is centred on the screen.
    if (!parentWidget())
        centerWidgetOnScreen(this);
    QWizard::showEvent(event);
}
