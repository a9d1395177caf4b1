#pragma once

// PasswordRecoveryWizard: a lost password, handled on a computer that holds
// the account's key-ring file. Recovery: the key-ring file keeps the first
// half of the account's derived key; after the user proves the address with a
// mailed code the key server hands out the second half, the account is signed
// in with the rebuilt credentials and given a new password, and every file
// stays readable. Reset (no recovery half here): a mailed code lets the user
// set a new password with new keys; files vaulted for the old keys are lost.
// The pages share the wizard's line edits and the server half.

#include "crypto/SecureString.h"

#include <QString>
#include <QWizard>

class QLineEdit;
class QShowEvent;

class PasswordRecoveryWizard : public QWizard
{
    Q_OBJECT

public:
    enum PageId { StartPage = 0, NotFoundPage = 1, CodePage = 2, PasswordPage = 3, FinalPage = 4, CancelPage = 5 };

    explicit PasswordRecoveryWizard(QWidget* parent = nullptr);
    ~PasswordRecoveryWizard() override;

    // Runs the wizard modally unless one is open already.
    static void runRecovery();

    // The normalized account name typed on the first page.
    std::string userName() const;
    // The half of the derived key the key server released for the code, with
    // the code it was released for; wiped once used.
    void keepServerHalf(const std::string& half, const QString& code);
    void wipeServerHalf();

    QLineEdit* emailEdit;
    QLineEdit* newPasswordEdit;
    QLineEdit* repeatPasswordEdit;
    QLineEdit* codeEdit;
    QString connectionErrorText;
    bool recoveryKeyFound = true;
    SecureString serverHalf;
    QString serverHalfCode;

protected:
    void showEvent(QShowEvent* event) override;
};
