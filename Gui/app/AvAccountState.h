#pragma once

// AvAccountState: the user interface's one window onto the key ring's
// sign-in state. Windows ask here whether an account is signed in, under which
// login, and sign it out, instead of reaching into the key ring themselves, so
// that the state has a single source and the shell can be built and tested
// while the key ring evolves underneath. Every change of the state is
// announced once through signInStateChanged() of notifier(): the tray, the
// main window and the preferences follow that one signal.

#include <QObject>

#include <string>

class AvCredentials;
class SecureString;

class AvAccountState : public QObject
{
    Q_OBJECT

public:
    // The object whose signal announces sign-in and sign-out.
    static AvAccountState* notifier();
    // Announces a change made elsewhere (a sign-in through the key ring).
    static void notifyChanged();

    // True when the key ring is unlocked for an account.
    static bool isSignedIn();
    // The signed-in account's login (numeric ID or e-mail address); empty when
    // nobody is signed in.
    static std::string loginName();
    // The normalized user name of the key ring's credentials, also while locked.
    static std::string userName();
    static std::string firstName();
    static std::string lastName();
    // Locks the key ring: the account and its keys are forgotten in memory.
    static void signOut();
    // A local account (numeric ID, known only to this computer).
    static bool isLocalAccount();
    // Whether the signed-in account keeps the recovery half of its password.
    static bool passwordRecoveryEnabled();
    // Changes the signed-in account's password; the key ring's result text
    // ("OK", "Denied", "Error", "Offlinemode", ...).
    static std::string changePassword(
        const SecureString& oldPassword, const SecureString& newPassword, bool passwordRecovery);
    // Changes the password of the account signed in with `oldCredentials`
    // (rebuilt from the recovery halves, say).
    static std::string changePasswordFrom(
        const AvCredentials& oldCredentials, const SecureString& newPassword, bool passwordRecovery);
    // Signs in with the credentials; the key ring's result text. Safe to run
    // on a worker thread while the user-interface thread waits: it announces
    // nothing (the caller does, on its own thread).
    static std::string unlock(const AvCredentials& credentials);
    static std::string unlockWithPassword(const std::string& name, const SecureString& password);
    // After a sign-in refused with "Denied": the whole minutes the key server
    // asked to wait because of too many failed attempts; 0 when it judged the
    // password.
    static int signInRetryAfterMinutes();
    // True when `password` is the signed-in account's password; nobody is
    // signed out by a wrong one.
    static bool passwordMatches(const SecureString& password);
    // A new local account, signed in; its six-digit id, empty on failure.
    static std::string createLocalAccount(const SecureString& password);
    // "UpdateAccount" with the two names; on "OK" the key ring keeps them.
    static std::string updateAccountNames(const std::string& firstName, const std::string& lastName);

signals:
    void signInStateChanged();

private:
    AvAccountState() = default;
};
