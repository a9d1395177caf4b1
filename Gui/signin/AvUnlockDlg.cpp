/*
 * Builds the sign-in dialog from its generated form and keeps its OK button enabled only while
 * both a user name and a password are typed. The user field arrives later through setUserField,
 * which connects that field's change signal to updateOkButton, as the constructor does for the
 * password edit. password_lost ends the dialog as a rejection, with a flag the caller reads
 * afterwards.
 */
#include "signin/AvUnlockDlg.h"

#include "ui_UnlockDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

AvUnlockDlg::AvUnlockDlg()
    : m_form(std::make_unique<Ui::UnlockDialog>())
{
    m_form->setupUi(this);
    connect(m_form->buttonbox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_form->buttonbox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_form->buttonbox->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(m_form->passwordedit, &QLineEdit::textChanged, this, &AvUnlockDlg::updateOkButton);
    // No user field is set yet, so the name reads as empty and OK starts disabled.
    updateOkButton();
}

AvUnlockDlg::~AvUnlockDlg() = default;

void AvUnlockDlg::setUserField(QWidget* field)
{
    m_userField = field;
    field->setObjectName(QStringLiteral("userField"));
    field->setAccessibleName(tr("E-Mail / ID"));
    m_form->emailplaceholder->addWidget(field);
    m_form->label->setBuddy(field);
    setTabOrder(field, m_form->passwordedit);
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        connect(edit, &QLineEdit::textChanged, this, &AvUnlockDlg::updateOkButton);
    if (auto* combo = qobject_cast<QComboBox*>(field))
        connect(combo, &QComboBox::currentTextChanged, this, &AvUnlockDlg::updateOkButton);
    updateOkButton();
}

void AvUnlockDlg::password_lost()
{
    passwordLostRequested = true;
    reject();
}

void AvUnlockDlg::showEvent(QShowEvent* event)
{
    AvFormDialog::showEvent(event);
    // The size the layout settled on is frozen once shown, so the user cannot resize the dialog.
    setFixedSize(size());
}

void AvUnlockDlg::updateOkButton()
{
    // Nothing to try without a name and a password; Enter in an empty field
    // would only bring the error back.
    QString name;
    // With no user field, or one that is neither a line edit nor a combo box, the name stays empty
    // and OK stays disabled.
    if (auto* edit = qobject_cast<QLineEdit*>(m_userField))
        name = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(m_userField))
        name = combo->currentText();
    // Only the name is trimmed: a password made of spaces still counts as typed.
    const bool ready = !name.trimmed().isEmpty() && !m_form->passwordedit->text().isEmpty();
    m_form->buttonbox->button(QDialogButtonBox::Ok)->setEnabled(ready);
}
