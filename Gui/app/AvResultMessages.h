#pragma once

// AvResultMessages: the user's wording of key server and key ring results
// that several windows show alike (the sign-in dialog, the setup wizard and
// the recovery wizard), so that each says the same thing in every place.

#include <QString>

#include <string>

class AvResultMessages
{
public:
    // The keys came from the key server but could not be written to this
    // computer: names the cause (`error` is the operating system's error
    // number, ENOSPC for a full disk). Never a wrong password.
    static QString keyRingNotWritten(int error);
    // The same for the latest key-ring write of this process.
    static QString keyRingNotWritten();
    // The key server refuses further attempts for `minutes` minutes.
    static QString tooManyAttempts(int minutes);
    // The mailed code was right but has expired.
    static QString codeExpired();
    // The message for a result a mailed code was sent with, read on the
    // thread that sent it: an expired code or a throttled request; empty
    // for any other result.
    static QString forCodeResult(const std::string& result, int retryAfterMinutes);
};
