#pragma once

// The sign-in procedure: whenever the program needs the user's keys and
// nobody is signed in, SignIn asks for account and password in AvUnlockDlg,
// unlocks the key ring on a worker thread while the user-interface thread
// waits, shows why a sign-in failed and asks again until it succeeds or the
// user gives up. On a computer where nobody has signed in yet it starts the
// setup wizard first; the dialog's lost-password link starts the recovery.

#include <QString>

#include <string>

class AvCredentials;

// `file`: a vaulted file about to be opened (or empty); its share list is
// offered as the accounts to choose from. With `reportSavePassword` set,
// `savePassword` (if given) receives the "Remember password" state after a
// success, which is always false. True when an account is signed in at the end.
bool SignIn(const QString& file = QString(), bool reportSavePassword = false, bool* savePassword = nullptr);

// The unlock as it runs on the worker thread: the key ring's result text.
std::string UnlockInBackground(const AvCredentials& credentials);
