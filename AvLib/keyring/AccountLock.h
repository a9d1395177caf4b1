#pragma once

// AccountLock: serialises the operations that rewrite key-ring files (sign-in
// with newer keys, password change, recovery, account creation) among every
// avlt run and the desktop application of this computer. Two password changes
// at once would otherwise both report success while only the last one's
// password opens the keys. It is an exclusive flock on the data folder, held
// from the sign-in that starts the operation until the operation has written
// the file; it goes with the object (or the process).

#include <string>

class AccountLock
{
public:
    enum class Wait { No, Yes };

    // Takes the lock of `dataFolder`; with Wait::No it gives up at once when
    // someone else holds it (held() false, busy() true).
    AccountLock(const std::string& dataFolder, Wait wait);
    ~AccountLock();
    AccountLock(const AccountLock&) = delete;
    AccountLock& operator=(const AccountLock&) = delete;

    bool held() const { return m_held; }
    // Another process (or another lock object) holds it.
    bool busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_busy = false;
};
