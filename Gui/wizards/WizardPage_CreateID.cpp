/*
 * Collects a new local account's password twice and keeps Next disabled until the mandatory fields
 * are filled and both entries agree. It then creates the local account, records it as both the
 * unlocked user and a known user, and announces the change. Fields and signal connections are set
 * up on the first initialization only, while the warning labels and the save-password box are
 * hidden on every entry. A successful validation leads straight to the completion page.
 */
#include "wizards/WizardPage_CreateID.h"

#include "wizards/SetupWizard2.h"

#include "app/AvAccountState.h"
#include "app/AvGlobalSettings.h"
#include "dialogs/AvUserPrompts.h"

#include "ui_SetupWizard2.h"

#include "crypto/SecureString.h"
#include "log/AvLog.h"

WizardPage_CreateID::WizardPage_CreateID(QWidget* parent)
    : QWizardPageExt(parent)
{
}

void WizardPage_CreateID::initializePage()
{
    QWizardPageExt::initializePage();
    // Done once only: connecting again on a later visit would run each slot twice per edit.
    if (firstInitialization()) {
        registerField(QStringLiteral("SM_Password*"), ui->lineEdit_SM_Password);
        registerField(QStringLiteral("SM_PasswordRepeat*"), ui->lineEdit_SM_PasswordRepeat);
        registerField(QStringLiteral("SM_SavePassword"), ui->checkBox_SM_SavePassword);
        // The weakness and mismatch warnings are checked when a field loses focus or Enter is
        // pressed, not on every keystroke.
        connect(
            ui->lineEdit_SM_Password, &QLineEdit::editingFinished, this, &WizardPage_CreateID::onValidateLoginPassword);
        connect(ui->lineEdit_SM_PasswordRepeat, &QLineEdit::editingFinished, this,
            &WizardPage_CreateID::onValidateLoginPasswordRepeat);
        // The repetition decides completeness as much as the mandatory fields.
        connect(ui->lineEdit_SM_PasswordRepeat, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
        connect(ui->lineEdit_SM_Password, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    }
    // Hidden on each entry, so a warning left from an earlier visit stays away until the slots
    // check the fields again.
    ui->label_SM_WeakPassword->hide();
    ui->label_SM_MismatchPasswords->hide();
    ui->checkBox_SM_SavePassword->hide();
}

void WizardPage_CreateID::cleanupPage()
{
    QWizardPageExt::cleanupPage();
}

void WizardPage_CreateID::onValidateLoginPassword()
{
    const QString password = ui->lineEdit_SM_Password->text();
    // An empty field shows no weakness warning; isStrongPassword judges any other text.
    ui->label_SM_WeakPassword->setVisible(!password.isEmpty() && !isStrongPassword(password));
}

void WizardPage_CreateID::onValidateLoginPasswordRepeat()
{
    const QString password = ui->lineEdit_SM_Password->text();
    // For example, "abc" against "ab" shows the label, while an empty first field never shows it.
    ui->label_SM_MismatchPasswords->setVisible(
        !password.isEmpty() && password != ui->lineEdit_SM_PasswordRepeat->text());
}

bool WizardPage_CreateID::isComplete() const
{
    // ui is tested because this can run before the form is fetched. Two empty fields compare
    // equal, so the base check of the mandatory fields is what rejects that case.
    return QWizardPageExt::isComplete() && ui
        && ui->lineEdit_SM_Password->text() == ui->lineEdit_SM_PasswordRepeat->text();
}

bool WizardPage_CreateID::validatePage()
{
    // The checks are repeated here because this is the step that creates the account, and it must
    // not run on empty or mismatching input.
    if (!QWizardPageExt::validatePage() || ui->lineEdit_SM_Password->text().isEmpty()
        || ui->lineEdit_SM_Password->text() != ui->lineEdit_SM_PasswordRepeat->text())
        return false;
    // An empty id is the only failure signal; the page then stays, and the user is told to restart
    // the wizard.
    const std::string id = AvAccountState::createLocalAccount(typedPassword(ui->lineEdit_SM_Password));
    if (id.empty()) {
        AV_LOG(AvLog::Error) << "PortableMainWindow - Local account could not be created";
        showCritical(
            tr("Your local account could not be created. Please restart the setup wizard."), tr("Ardentvault Error"));
        return false;
    }
    // The new id becomes both the unlocked and a known user before notifyChanged, so whatever
    // reacts to the change reads both settings already updated.
    AvGlobalSettings& settings = AvGlobalSettings::instance();
    settings.setUnlockedUser(QString::fromStdString(id));
    settings.addKnownUser(QString::fromStdString(id));
    AvAccountState::notifyChanged();
    return true;
}

int WizardPage_CreateID::nextId() const
{
    return SetupWizard2::CompletionPage;
}
