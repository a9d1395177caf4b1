#pragma once

// Issues a code for an account and mails it to the account's address, within
// the mail rate limits per account and per client address. The mail says
// what the code is for and how long it lasts; the code stands alone on its
// own line so that people and scripts can pick it out.

#include "AccountStore.h"
#include "CommandResult.h"
#include "Mailer.h"
#include "OneTimeCodes.h"
#include "RateLimiter.h"

#include <string>

namespace keyserver {

class CodeMailer
{
public:
    CodeMailer(OneTimeCodes& codes, Mailer& mailer, const Clock& clock, const ServerPolicy& policy);

    // Failure::None when the code went out; TooManyRequests, MailFailed or ServerError otherwise.
    Failure sendCode(const Account& account, CodePurpose purpose, const std::string& clientAddress);

    // The two halves of sendCode, for a caller that must know the mail may
    // go out before it writes anything (a registration inserts no account
    // it cannot mail): takes one mail from the limits of the address and of
    // the client, or none (TooManyRequests) ...
    Failure reserve(const std::string& email, const std::string& clientAddress);
    // ... and issues and mails the code under that reservation.
    Failure sendReserved(const Account& account, CodePurpose purpose);

    // Subject and body of the mail carrying `code`.
    static std::string subjectFor(CodePurpose purpose);
    static std::string bodyFor(CodePurpose purpose, const std::string& code, std::chrono::seconds lifetime);

private:
    OneTimeCodes& m_codes;
    Mailer& m_mailer;
    RateLimiter m_perAccount;
    RateLimiter m_perAddress;
};

} // namespace keyserver
