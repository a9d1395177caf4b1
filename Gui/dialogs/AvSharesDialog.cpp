/*
 * Implements the shares editor. The constructor fills m_shares either from the container's share
 * list or with the signed-in name alone, mirrors the list into the widget, and locks the editing
 * controls when loading failed. After that, the add and remove slots change m_shares and the list
 * widget together, row for row, so getChosenSharesByUserID returns exactly what is shown. Known
 * contacts feed a case-insensitive completer on the input line, and each added entry is stored
 * back as a contact.
 */
#include "dialogs/AvSharesDialog.h"

#include "ui_SharesDialog.h"

#include "app/AvGlobalSettings.h"

#include "container/CCryptFile.h"
#include "keyring/AvKeyring.h"
#include "log/AvLog.h"
#include "util/AvStrings.h"

#include <QCompleter>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>

#include <cstdio>

namespace {

// Formats a status code as lowercase hex for the log; the 16 bytes hold the at most eight digits
// plus the terminator.
std::string hexCode(std::uint32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", code);
    return text;
}

bool isFailure(std::uint32_t code)
{
    // A code fails when every bit of the mask is set: 0xA0000001 fails, 0x80000001 does not.
    return (code & 0xA0000000u) == 0xA0000000u;
}

} // namespace

AvSharesDialog::AvSharesDialog(QFile* file)
    : m_form(std::make_unique<Ui::SharesDialog>())
{
    m_form->setupUi(this);
    m_form->error_lbl->hide();
    m_contacts = AvGlobalSettings::instance().getContacts();

    if (file && file->exists())
        loadShares(file);
    else
        m_shares.append(fromByteString(AvKeyring::instance().userName()));
    m_form->addeduser_lstwidget->addItems(m_shares);

    if (!m_sharesReadable) {
        m_form->error_lbl->setText(tr("The list of people who can open this file could not be read. "
                                      "It cannot be changed."));
        m_form->error_lbl->show();
        m_form->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
        m_form->inserteduserid_lEdit->setEnabled(false);
        m_form->adduser_btn->setEnabled(false);
    }

    // Unfiltered popup mode lists every contact in the popup with the likeliest one made current,
    // and matching ignores case.
    m_completer = new QCompleter(m_contacts, this);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_form->inserteduserid_lEdit->setCompleter(m_completer);

    connect(m_form->adduser_btn, &QPushButton::clicked, this, &AvSharesDialog::addContactToShares);
    connect(m_form->removeuser_btn, &QPushButton::clicked, this, &AvSharesDialog::removeContactFromShares);
    connect(m_form->addeduser_lstwidget, &QListWidget::itemSelectionChanged, this, &AvSharesDialog::setRemoveBtn);
    connect(m_form->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_form->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_form->inserteduserid_lEdit->setFocus();
}

AvSharesDialog::~AvSharesDialog() = default;

void AvSharesDialog::loadShares(QFile* file)
{
    const std::string name = toUtf8String(file->fileName());
    std::uint32_t code = 0;
    // Opens the container read-only; the outcome comes back in code and is checked before any
    // share is read.
    CCryptFile container(name, CCryptFile::ReadOnly, 0, code);
    if (isFailure(code)) {
        AV_LOG(AvLog::Error) << "Could not open \"" << name << "\" to get shares. Error code: " << hexCode(code);
        m_sharesReadable = false;
        return;
    }
    ShareNameList shares;
    code = container.GetShares(shares);
    if (isFailure(code)) {
        AV_LOG(AvLog::Error) << "Could not load file to get shared: \"" << name << "\". Error code: " << hexCode(code);
        m_sharesReadable = false;
        return;
    }
    const AvKeyring& keyring = AvKeyring::instance();
    const bool serverAccount = keyring.AccountKind() == AvKeyring::ServerAccount;
    for (const auto& share : shares) {
        // For a server account, the user's own numeric id is shown as the account name instead.
        // Every other entry, and every entry for other account kinds, stays as stored.
        const std::string& entry = serverAccount && share.first == keyring.userId() ? keyring.userName() : share.first;
        m_shares.append(fromByteString(entry));
    }
    // A container always has its owner's share; none at all means the list
    // was not what the file holds.
    if (m_shares.isEmpty())
        m_sharesReadable = false;
}

QStringList AvSharesDialog::getChosenSharesByUserID() const
{
    return m_shares;
}

void AvSharesDialog::addContactToShares()
{
    if (!m_sharesReadable)
        return;
    const QString text = m_form->inserteduserid_lEdit->text();
    const std::string bytes = toUtf8String(text);
    // Only non-empty text that is a numeric id or an e-mail address is taken; anything else is
    // silently dropped.
    if (text.isEmpty() || (!isNumericId(bytes) && !isEmailAddress(text)))
        return;
    const QString entry = QString::fromUtf8(compactNumericId(bytes));
    const QString trimmed = QString::fromUtf8(trimSpaces(toUtf8String(entry)));
    // A duplicate, compared without regard to case, leaves the list unchanged.
    for (const QString& share : m_shares) {
        if (share.compare(trimmed, Qt::CaseInsensitive) == 0)
            return;
    }
    m_shares.append(entry);
    m_form->addeduser_lstwidget->addItem(entry);
    AvGlobalSettings::instance().addContact(entry);
}

void AvSharesDialog::removeContactFromShares()
{
    QListWidget* list = m_form->addeduser_lstwidget;
    // Nothing is removed when there is no current item or only one entry is left, so the list
    // never becomes empty.
    if (!list->currentItem() || list->count() < 2)
        return;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    // The row of the item checked is the row removed, from the list and the
    // widget alike, so what is returned is always what is shown.
    const int row = list->row(selected.first());
    if (row < 0 || row >= m_shares.size())
        return;
    m_shares.removeAt(row);
    delete list->takeItem(row);
}

void AvSharesDialog::setRemoveBtn()
{
    if (!m_form->addeduser_lstwidget->selectedItems().isEmpty())
        m_form->removeuser_btn->setEnabled(true);
}

void AvSharesDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The input line is checked first, so Enter there never reaches the default button and never
    // closes the dialog.
    if (enter && focusWidget() == m_form->inserteduserid_lEdit) {
        addContactToShares();
        return;
    }
    if (event->key() == Qt::Key_Delete && focusWidget() == m_form->addeduser_lstwidget) {
        removeContactFromShares();
        return;
    }
    AvFormDialog::keyPressEvent(event);
}
