#pragma once

// AvUnlockDlg: the sign-in dialog, account name and password. The user field
// is made by the sign-in procedure (a line edit, or a combo box of the users a
// file is shared with) and placed into the form's "emailplaceholder" layout.
// Following "I have lost my password" rejects the dialog with
// passwordLostRequested set, so the procedure can start the recovery.

#include "dialogs/AvFormDialog.h"

#include <memory>

namespace Ui {
class UnlockDialog;
}

class QShowEvent;

class AvUnlockDlg : public AvFormDialog
{
    Q_OBJECT

public:
    AvUnlockDlg();
    ~AvUnlockDlg() override;

    Ui::UnlockDialog* form() const { return m_form.get(); }
    // Places the user field before the password in the layout, tab order and
    // the "E-Mail / ID" label's mnemonic.
    void setUserField(QWidget* field);

    bool passwordLostRequested = false;

public slots:
    void password_lost();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateOkButton();

    std::unique_ptr<Ui::UnlockDialog> m_form;
    QWidget* m_userField = nullptr;
};
