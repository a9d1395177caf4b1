/*
 * Mails one-time codes within two limiters, one keyed by the recipient's address and one by the
 * client's address. reserve takes a slot from both or from neither. sendReserved gets a code from
 * OneTimeCodes and gives the Mailer a subject and body built from it. sendCode runs these two in
 * that order. A reservation stays used even when issuing or mailing fails after it.
 */
#include "CodeMailer.h"

namespace keyserver {

namespace {

std::string describeLifetime(std::chrono::seconds lifetime)
{
    // Seconds are truncated to whole minutes.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(lifetime).count();
    // Whole hours from two hours up: 7200 s gives "2 hours", while 5400 s gives "90 minutes" and
    // 3600 s gives "60 minutes".
    if (minutes >= 120 && minutes % 60 == 0)
        return std::to_string(minutes / 60) + " hours";
    return std::to_string(minutes) + " minutes";
}

} // namespace

CodeMailer::CodeMailer(OneTimeCodes& codes, Mailer& mailer, const Clock& clock, const ServerPolicy& policy)
    : m_codes(codes)
    , m_mailer(mailer)
    , m_perAccount(policy.mailsPerAccount, clock)
    , m_perAddress(policy.mailsPerAddress, clock)
{
}

std::string CodeMailer::subjectFor(CodePurpose purpose)
{
    switch (purpose) {
    case CodePurpose::Verification:
        return "Your Ardentvault verification code";
    case CodePurpose::Recovery:
        return "Your Ardentvault password recovery code";
    case CodePurpose::Reset:
        return "Your Ardentvault password reset code";
    }
    // Reached only for a value outside the three cases.
    return "Your Ardentvault code";
}

std::string CodeMailer::bodyFor(CodePurpose purpose, const std::string& code, std::chrono::seconds lifetime)
{
    std::string intro;
    std::string notice;
    // A purpose outside these cases leaves intro and notice empty.
    switch (purpose) {
    case CodePurpose::Verification:
        intro = "please enter this verification code in Ardentvault to confirm your e-mail address:";
        notice = "If you did not create an Ardentvault account, you can ignore this mail.";
        break;
    case CodePurpose::Recovery:
        intro = "please enter this recovery code in Ardentvault to recover your password:";
        notice = "If you did not ask to recover your password, you can ignore this mail.";
        break;
    case CodePurpose::Reset:
        intro = "please enter this reset code in Ardentvault to set a new password:";
        notice = "A reset gives your account new keys: files vaulted for your old keys can no longer be opened.\n"
                 "If you did not ask for a reset, you can ignore this mail.";
        break;
    }
    return "Hello,\n\n" + intro + "\n\n" + code + "\n\nThe code is valid for " + describeLifetime(lifetime)
        + " and can be used once.\n" + notice + "\n";
}

Failure CodeMailer::reserve(const std::string& email, const std::string& clientAddress)
{
    // Keyed by the address mailed to, so the limit holds before an account
    // (and its login id) exists.
    const std::string mailKey = "mail:" + email;
    if (!m_perAccount.tryRecord(mailKey))
        return Failure::TooManyRequests;
    if (!m_perAddress.tryRecord(clientAddress)) {
        // The recipient's slot just taken is given back, so a refusal by the client limit costs
        // nothing against that address.
        m_perAccount.forgetNewest(mailKey);
        return Failure::TooManyRequests;
    }
    return Failure::None;
}

Failure CodeMailer::sendReserved(const Account& account, CodePurpose purpose)
{
    // A verification code carries the names given with its registration.
    const std::string code =
        m_codes.issue(account.loginId, purpose, purpose == CodePurpose::Verification ? &account : nullptr);
    // An empty code means issuing failed. No mail is sent, but the reservation stays used.
    if (code.empty())
        return Failure::ServerError;
    if (!m_mailer.send(account.email, subjectFor(purpose), bodyFor(purpose, code, m_codes.lifetime(purpose))))
        return Failure::MailFailed;
    return Failure::None;
}

Failure CodeMailer::sendCode(const Account& account, CodePurpose purpose, const std::string& clientAddress)
{
    const Failure reserved = reserve(account.email, clientAddress);
    // A refused reservation is passed on as is, and no code is issued.
    return reserved == Failure::None ? sendReserved(account, purpose) : reserved;
}

} // namespace keyserver
