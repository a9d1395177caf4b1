#pragma once

// AvSharesDialog: edits the list of people who may open one vaulted file.
// It shows the file's current shares (the signed-in server account by its
// e-mail address rather than its numeric id), adds people by e-mail address
// or account id (spaces in an id compacted, duplicates ignored whatever their
// case), removes them (never the last one) and hands the complete list back;
// writing it into the file is the caller's job. A share list that cannot be
// read is not offered for editing: accepting an empty list would take every
// person, the owner included, off the file.

#include "dialogs/AvFormDialog.h"

#include <QStringList>

#include <memory>

class QCompleter;
class QFile;
class QKeyEvent;

namespace Ui {
class SharesDialog;
}

class AvSharesDialog : public AvFormDialog
{
    Q_OBJECT

public:
    // `file` may be null: the list then holds the signed-in account alone.
    explicit AvSharesDialog(QFile* file);
    ~AvSharesDialog() override;

    // The list as shown, in order; read it after the dialog was accepted.
    QStringList getChosenSharesByUserID() const;
    // False when the file's share list could not be read; OK is then disabled.
    bool sharesReadable() const { return m_sharesReadable; }

public slots:
    void addContactToShares();
    void removeContactFromShares();
    void setRemoveBtn();

protected:
    // Enter in the input line adds the entry instead of accepting the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void loadShares(QFile* file);

    std::unique_ptr<Ui::SharesDialog> m_form;
    QStringList m_shares;
    QStringList m_contacts;
    QCompleter* m_completer = nullptr;
    bool m_sharesReadable = true;
};
