#pragma once

// PreferencesDialog: the user's settings in two tabs. "General": clearing the
// cache, the log folder, emptying the cache on quit, the folder for unvaulted
// copies. "Account": signing in, the account's names (sent to the key server
// with Apply or OK), the upgrade of a local account, the password, the
// key-ring folder. One instance lives with the tray; while it is shown the
// tray's account entries stay disabled.

#include "dialogs/AvBaseDialog.h"

#include <memory>

namespace Ui {
class PreferencesDialog;
}

class QShowEvent;

class PreferencesDialog : public AvBaseDialog
{
    Q_OBJECT

public:
    PreferencesDialog();
    ~PreferencesDialog() override;

    Ui::PreferencesDialog* form() const { return m_form.get(); }

    // The account tab as the key ring stands: its details, or the sign-in page.
    void refreshAccountTab();
    void fillAccountPage();
    void showSignInPage();

    // The folder the program makes and owns for its unvaulted copies inside
    // the folder the user chose; empty when it cannot be used (not empty, or
    // cannot be made), with the reason in `reason`.
    static QString ownedCacheFolder(const QString& chosenFolder, QString& reason);
    // Makes `folder` the cache folder. Pending edits are written back (or
    // given up only when the user agrees) first; false when the user keeps
    // them, and nothing changed then.
    bool moveCacheTo(const QString& folder);

public slots:
    void applyButtonClicked();
    void clearCacheClicked();
    void openLogFileClicked();
    void openKeysClicked();
    void unlockClicked();
    void changePSWClicked();
    void emptyErrorMsgSlot();
    void upgradeID();
    void changeTempDirClicked();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::PreferencesDialog> m_form;
    bool m_entriesDisabled = false;
};
