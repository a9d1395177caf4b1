/*
 * Implements the application's prompts on top of AvMessageBox and AvFormDialog. The generic boxes
 * and fixed messages all go through runBox, which builds a parentless box so each one is centred
 * on the primary screen, and returns the pressed button. changePasswordDialog builds its form in
 * code and guards itself with a run flag held for its whole life. It reruns the same dialog until
 * the server accepts the change or the user cancels, and reads the password texts into wiping
 * strings only after each run.
 */
#include "dialogs/AvUserPrompts.h"

#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "dialogs/AvFormDialog.h"
#include "dialogs/AvMessageBox.h"

#include "crypto/SecureString.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

int runBox(QMessageBox::Icon icon, const QString& text, const QString& title, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    // The box has no parent, so AvMessageBox centres it itself when it is shown.
    AvMessageBox box(title, text, buttons, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setIcon(icon);
    // NoButton leaves the choice of default to QMessageBox.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // exec() returns the StandardButton that was pressed, and askYesNo compares it against Yes.
    return box.exec();
}

QString errorMessage(const QString& text)
{
    // Produces HTML, so a label shows the text in red in its own paragraph.
    return QStringLiteral("<P><font color='red'>") + text + QStringLiteral("</font>");
}

// The typed password as UTF-8 in a wiping string; the intermediate bytes are
// wiped as well.
SecureString passwordOf(const QLineEdit* edit)
{
    QByteArray bytes = edit->text().toUtf8();
    SecureString password(bytes.constData(), std::size_t(bytes.size()));
    // Zeroes the UTF-8 buffer before it is released, so the bytes do not linger in freed memory.
    std::fill(bytes.begin(), bytes.end(), '\0');
    return password;
}

// Keeps the run flag set while the password dialog is open, on every way out.
class AuthenticationDialogFlag
{
public:
    // The object is constructed and destroyed in one scope, so the flag is cleared on every return
    // or exception that leaves that scope.
    AuthenticationDialogFlag() { AvGlobalSettings::instance().setRunFlag(name(), true); }
    ~AuthenticationDialogFlag() { AvGlobalSettings::instance().setRunFlag(name(), false); }
    static QString name() { return QStringLiteral("AuthenticationDialogOpen"); }
};

} // namespace

void showInformation(const QString& text, const QString& title)
{
    runBox(QMessageBox::Information, text, title, QMessageBox::Ok);
}

void showWarning(const QString& text, const QString& title)
{
    runBox(QMessageBox::Warning, text, title, QMessageBox::Ok);
}

void showCritical(const QString& text, const QString& title)
{
    runBox(QMessageBox::Critical, text, title, QMessageBox::Ok);
}

bool askYesNo(const QString& text, bool boxChoosesDefault, const QString& title)
{
    return runBox(QMessageBox::Question, text, title, QMessageBox::Yes | QMessageBox::No,
               boxChoosesDefault ? QMessageBox::NoButton : QMessageBox::Yes)
        == QMessageBox::Yes;
}

bool askYesNoDefaultNo(const QString& text, const QString& title)
{
    AvMessageBox box(
        title, text, QMessageBox::Yes | QMessageBox::No, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setIcon(QMessageBox::Question);
    box.setDefaultButton(QMessageBox::No);
    // Escape and the window's close button both answer No.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

SecureString typedPassword(const QLineEdit* edit)
{
    return passwordOf(edit);
}

QString redMessage(const QString& text)
{
    return errorMessage(text);
}

bool askOnlineMode()
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    if (!settings.getOfflineMode())
        return true;
    if (!askYesNo(
            QCoreApplication::translate("AvUserPrompts", "This action requires a connection to the Ardentvault server.")
                + QStringLiteral("<P>")
                + QCoreApplication::translate("AvUserPrompts", "Do you want to activate Online Mode now?"),
            true, QCoreApplication::translate("AvUserPrompts", "Online Mode Required")))
        return false;
    // Only a Yes reaches this line; offline mode is switched off before returning true.
    settings.setOfflineMode(false);
    return true;
}

void showUnlockRequired()
{
    runBox(QMessageBox::NoIcon, QCoreApplication::translate("AvUserPrompts", "Please sign in your account to proceed."),
        QCoreApplication::translate("AvUserPrompts", "Unlock Required"), QMessageBox::Ok);
}

void showNoAccess()
{
    // With a session, the text quotes the signed-in login name; without one, the user is asked to
    // sign in.
    const QString text = AvAccountState::isSignedIn()
        ? QCoreApplication::translate(
            "AvUserPrompts", "You are logged in as '%1'. This account does not have access to the file.")
              .arg(QString::fromUtf8(AvAccountState::loginName().c_str()))
        : QCoreApplication::translate("AvUserPrompts", "No access to the file. Please sign in to proceed.");
    showWarning(text, QCoreApplication::translate("AvUserPrompts", "No Access"));
}

void showInvalidFile(const QFile& file)
{
    runBox(QMessageBox::NoIcon,
        QCoreApplication::translate("AvUserPrompts", "The file %1 cannot be read.").arg(file.fileName()),
        QCoreApplication::translate("AvUserPrompts", "Invalid File"), QMessageBox::Ok);
}

int showConnectionFailed()
{
    runBox(QMessageBox::Warning,
        QCoreApplication::translate("AvUserPrompts",
            "A connection to the Ardentvault Server failed. Please check your Internet connectivity and firewall "
            "and unlock your Account again."),
        QCoreApplication::translate("AvUserPrompts", "Connection Failed"), QMessageBox::Cancel, QMessageBox::Cancel);
    // The box's only button is Cancel, so the result carries no choice and 0 is returned
    // unconditionally.
    return 0;
}

void changePasswordDialog()
{
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    // An open password dialog sets this flag, so a second call while one is shown returns at once.
    if (settings.getRunFlag(AuthenticationDialogFlag::name(), false))
        return;
    if (!AvAccountState::isSignedIn()) {
        showUnlockRequired();
        return;
    }
    // The flag is set only after both checks pass, so an early return never touches it.
    const AuthenticationDialogFlag openFlag;

    AvFormDialog dialog;
    dialog.setWindowTitle(QCoreApplication::translate("AvUserPrompts", "Change Password"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(25, 20, 25, 11);

    auto* intro = new QLabel(QCoreApplication::translate("AvUserPrompts", "Please enter your old and new password"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* fields = new QFormLayout;
    const auto addPasswordRow = [&](const QString& label, const char* name) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QLatin1String(name));
        edit->setEchoMode(QLineEdit::Password);
        fields->addRow(label, edit);
        return edit;
    };
    QLineEdit* oldEdit =
        addPasswordRow(QCoreApplication::translate("AvUserPrompts", "Old password"), "oldPasswordEdit");
    QLineEdit* newEdit =
        addPasswordRow(QCoreApplication::translate("AvUserPrompts", "New password"), "newPasswordEdit");
    QLineEdit* repeatEdit =
        addPasswordRow(QCoreApplication::translate("AvUserPrompts", "Repeat new password"), "repeatPasswordEdit");
    layout->addLayout(fields);

    // Local accounts get no recovery checkbox; recoveryBox then stays null and recovery is always
    // false.
    const bool localAccount = AvAccountState::isLocalAccount();
    QCheckBox* recoveryBox = nullptr;
    if (!localAccount) {
        recoveryBox =
            new QCheckBox(QCoreApplication::translate("AvUserPrompts", "Enable Ardentvault password recovery"));
        recoveryBox->setObjectName(QStringLiteral("recoveryBox"));
        recoveryBox->setChecked(AvAccountState::passwordRecoveryEnabled());
        layout->addWidget(recoveryBox);
    }

    // Holds the error from the last attempt and keeps that text across reruns until it is
    // replaced.
    auto* message = new QLabel;
    message->setObjectName(QStringLiteral("messageLabel"));
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addSpacing(40);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // An empty password would give a verifier anyone can compute: OK waits
    // for a new password.
    QPushButton* okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setDefault(true);
    okButton->setEnabled(false);
    // OK tracks only the new-password field, so the old and repeated fields may still be empty
    // when OK is pressed.
    QObject::connect(newEdit, &QLineEdit::textChanged, okButton,
        [okButton](const QString& text) { okButton->setEnabled(!text.isEmpty()); });

    // Each pass reruns the same dialog, so the typed passwords and the last message stay in place.
    // Apart from the breaks, only Cancel, Escape or closing the window ends the loop.
    while (dialog.execFixedSize() != QDialog::Rejected) {
        // Each pass reads the fields fresh into wiping strings, which are destroyed at the end of
        // that pass.
        const SecureString oldPassword = passwordOf(oldEdit);
        const SecureString newPassword = passwordOf(newEdit);
        const SecureString repeatedPassword = passwordOf(repeatEdit);
        const bool recovery = recoveryBox && recoveryBox->isChecked();

        // A mismatch is caught here and never sent to the server.
        if (repeatedPassword != newPassword) {
            message->setText(errorMessage(
                QCoreApplication::translate("AvUserPrompts", "New password and repeated new password don't match")));
            continue;
        }
        const std::string result = AvAccountState::changePassword(oldPassword, newPassword, recovery);
        // OK ends the dialog, and Denied and Error set their messages. Offlinemode is handled
        // below, and any other string reruns the dialog with the previous message left as it was.
        if (result == "OK")
            break;
        if (result == "Denied") {
            message->setText(errorMessage(QCoreApplication::translate("AvUserPrompts", "Access denied")));
        } else if (result == "Error") {
            message->setText(errorMessage(QCoreApplication::translate(
                "AvUserPrompts", "Connection failed. Please check your Internet connection and try again.")));
        } else if (result == "Offlinemode") {
            // When offline, the change is retried once after the user agrees to go online. A
            // refusal or a second failure reruns the dialog without a new message.
            if (askOnlineMode() && AvAccountState::changePassword(oldPassword, newPassword, recovery) == "OK")
                break;
        }
    }
}
