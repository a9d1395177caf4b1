/*
 * Builds translated user messages from operating-system error numbers and key-server results,
 * reading the latest key-ring error and the code-expiry state from their own classes.
 */
#include "app/AvResultMessages.h"

#include "keyring/AvKeyring.h"
#include "server/AVServerConnector.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

QString AvResultMessages::keyRingNotWritten(int error)
{
    // Only ENOSPC gets its own wording; any other number goes through strerror, decoded as local
    // 8-bit text.
    const QString cause = error == ENOSPC ? QCoreApplication::translate("AvResultMessages", "the disk is full")
                                          : QString::fromLocal8Bit(std::strerror(error));
    return QCoreApplication::translate("AvResultMessages", "Your keys could not be stored on this computer: %1")
        .arg(cause);
}

QString AvResultMessages::keyRingNotWritten()
{
    return keyRingNotWritten(AvKeyring::lastKeyRingWriteError());
}

QString AvResultMessages::tooManyAttempts(int minutes)
{
    // The sign-in dialog's wording, translated there already.
    return minutes == 1
        ? QCoreApplication::translate("SignIn", "Too many attempts, try again in 1 minute.")
        : QCoreApplication::translate("SignIn", "Too many attempts, try again in %1 minutes.").arg(minutes);
}

QString AvResultMessages::codeExpired()
{
    return QCoreApplication::translate("AvResultMessages", "The code has expired. Please ask for a new one.");
}

QString AvResultMessages::forCodeResult(const std::string& result, int retryAfterMinutes)
{
    // Only "Denied" can produce a message, and throttling wins over expiry: "Denied" with 5 gives
    // the five-minute wait even if the code also expired, while "Denied" with 0 and no expiry
    // gives empty text.
    if (result != "Denied")
        return {};
    if (retryAfterMinutes > 0)
        return tooManyAttempts(retryAfterMinutes);
    if (AVServerConnector::lastCodeExpired())
        return codeExpired();
    return {};
}
