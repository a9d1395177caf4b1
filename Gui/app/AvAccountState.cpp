/*
 * Forwards each query and action to the AvKeyring singleton; the one notifier object carries the
 * change signal, emitted by notifyChanged() and by signOut() only when somebody was actually
 * signed out, while unlock() and unlockWithPassword() emit nothing.
 */
#include "app/AvAccountState.h"

#include "keyring/AvKeyring.h"
#include "server/AVServerConnector.h"

AvAccountState* AvAccountState::notifier()
{
    // Created on first use and never deleted, so every caller connects to the same object for the
    // whole run.
    static AvAccountState* state = new AvAccountState;
    return state;
}

void AvAccountState::notifyChanged()
{
    emit notifier()->signInStateChanged();
}

bool AvAccountState::isSignedIn()
{
    return AvKeyring::instance().unlocked();
}

std::string AvAccountState::loginName()
{
    const AvKeyring& keyring = AvKeyring::instance();
    // Empty while locked, unlike userName(), which reads the key ring's name either way.
    return keyring.unlocked() ? keyring.userName() : std::string();
}

std::string AvAccountState::userName()
{
    return AvKeyring::instance().userName();
}

std::string AvAccountState::firstName()
{
    return AvKeyring::instance().firstName();
}

std::string AvAccountState::lastName()
{
    return AvKeyring::instance().lastName();
}

void AvAccountState::signOut()
{
    // Read before Reset(), since afterwards the key ring is locked; signing out when nobody is
    // signed in emits nothing.
    const bool wasSignedIn = isSignedIn();
    AvKeyring::instance().Reset();
    if (wasSignedIn)
        notifyChanged();
}

bool AvAccountState::isLocalAccount()
{
    return AvKeyring::instance().AccountKind() == AvKeyring::LocalAccount;
}

bool AvAccountState::passwordRecoveryEnabled()
{
    return AvKeyring::instance().usePasswordRecovery();
}

std::string AvAccountState::changePassword(
    const SecureString& oldPassword, const SecureString& newPassword, bool passwordRecovery)
{
    return AvKeyring::instance().ChangePassword(oldPassword, newPassword, passwordRecovery);
}

std::string AvAccountState::changePasswordFrom(
    const AvCredentials& oldCredentials, const SecureString& newPassword, bool passwordRecovery)
{
    return AvKeyring::instance().ChangePassword(oldCredentials, newPassword, passwordRecovery);
}

std::string AvAccountState::unlock(const AvCredentials& credentials)
{
    return AvKeyring::instance().Unlock(credentials);
}

std::string AvAccountState::unlockWithPassword(const std::string& name, const SecureString& password)
{
    return AvKeyring::instance().UnlockWithPassword(name, password);
}

int AvAccountState::signInRetryAfterMinutes()
{
    return AvKeyring::instance().retryAfterMinutes();
}

bool AvAccountState::passwordMatches(const SecureString& password)
{
    const AvKeyring& keyring = AvKeyring::instance();
    // Also false when the key ring is unlocked but holds no credentials.
    if (!keyring.unlocked() || !keyring.credentials())
        return false;
    // Builds credentials for the same user from the typed password and compares only their server
    // password texts, so the check never unlocks or resets the key ring.
    const AvCredentials typed(keyring.userName(), password, 0);
    return typed.serverPasswordText() == keyring.credentials()->serverPasswordText();
}

std::string AvAccountState::createLocalAccount(const SecureString& password)
{
    return AvKeyring::instance().CreateLocalAccount(password);
}

std::string AvAccountState::updateAccountNames(const std::string& firstName, const std::string& lastName)
{
    std::string first = firstName;
    std::string last = lastName;
    AVServerConnector connector(&AvKeyring::instance(), true);
    return connector.UpdateAccount(first, last);
}
