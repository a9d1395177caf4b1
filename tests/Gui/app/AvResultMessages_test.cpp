// The messages for results several windows share: keys this computer could
// not keep, an expired mailed code and a throttled request, in English and
// German, and how a recovery page's status line picks them.

#include "app/ArdentvaultApplication.h"
#include "app/AvResultMessages.h"
#include "wizards/QWizardPageExt.h"

#include "AvGuiTest.h"

#include "keyring/AvKeyring.h"
#include "server/AVServerConnector.h"

#include <QLabel>
#include <QTranslator>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using AvResultMessagesTest = AvGuiTest;

// A connector whose key server gives one fixed answer, so that the last
// answer of this thread is a known one.
class AnsweringConnector : public AVServerConnector
{
public:
    explicit AnsweringConnector(std::string answer)
        : AVServerConnector(false)
        , m_answer(std::move(answer))
    {
    }
    std::string PostRequest(const std::string&) override { return m_answer; }

private:
    std::string m_answer;
};

void receive(const char* answer)
{
    AnsweringConnector connector(answer);
    connector.PasswordReset("ann@example.org", "12345678");
}

} // namespace

TEST_F(AvResultMessagesTest, KeysNotStoredNameTheCauseAndNeverThePassword)
{
    const QString full = AvResultMessages::keyRingNotWritten(ENOSPC);
    EXPECT_EQ(full, QStringLiteral("Your keys could not be stored on this computer: the disk is full"));
    const QString denied = AvResultMessages::keyRingNotWritten(EACCES);
    EXPECT_EQ(denied,
        QStringLiteral("Your keys could not be stored on this computer: ")
            + QString::fromLocal8Bit(std::strerror(EACCES)));
    for (const QString& text : { full, denied })
        EXPECT_FALSE(text.contains(QStringLiteral("password"), Qt::CaseInsensitive)) << text.toStdString();

    QTranslator program;
    QTranslator toolkit;
    ArdentvaultApplication::installTranslations(program, toolkit, QStringLiteral("de_DE"));
    EXPECT_EQ(AvResultMessages::keyRingNotWritten(ENOSPC),
        QStringLiteral(
            "Ihre Schlüssel konnten auf diesem Computer nicht gespeichert werden: der Datenträger ist voll"));
    EXPECT_EQ(
        AvResultMessages::codeExpired(), QStringLiteral("Der Code ist abgelaufen. Bitte fordern Sie einen neuen an."));
    EXPECT_EQ(AvResultMessages::tooManyAttempts(15),
        QStringLiteral("Zu viele Versuche, versuchen Sie es in 15 Minuten erneut."));
}

// The status line of a page a code is typed into: the last answer decides.
TEST_F(AvResultMessagesTest, StatusLineTellsExpiredThrottledAndWrongCodesApart)
{
    const QString wrongCode = QStringLiteral("Code not correct.");
    const QString failure = QStringLiteral("No connection.");
    const struct
    {
        const char* answer;
        std::string result;
        bool accepted;
        QString shown;
    } cases[] = {
        { R"({"Result":"Denied","Error":"CodeExpired"})", "Denied", false,
            QStringLiteral("The code has expired. Please ask for a new one.") },
        { R"({"Result":"Denied","Error":"TooManyAttempts","RetryAfterMinutes":15})", "Denied", false,
            QStringLiteral("Too many attempts, try again in 15 minutes.") },
        { R"({"Result":"Denied","Error":"TooManyAttempts","RetryAfterMinutes":1})", "Denied", false,
            QStringLiteral("Too many attempts, try again in 1 minute.") },
        { R"({"Result":"Denied"})", "Denied", false, wrongCode },
        { R"({"Result":"Error"})", "Error", false, failure },
        { R"({"Result":"OK"})", "OK", true, QString() },
    };
    for (const auto& row : cases) {
        receive(row.answer);
        QLabel status;
        EXPECT_EQ(QWizardPageExt::showResult(&status, row.result, wrongCode, failure), row.accepted) << row.answer;
        EXPECT_TRUE(status.text().contains(row.shown)) << row.answer << ": " << status.text().toStdString();
        EXPECT_EQ(status.text().isEmpty(), row.shown.isEmpty()) << row.answer;
    }

    // Keys the server handed out but this computer could not keep.
    receive(R"({"Result":"OK"})");
    QLabel status;
    EXPECT_FALSE(QWizardPageExt::showResult(&status, AvKeyring::KeyRingNotWrittenResult, wrongCode, failure));
    EXPECT_TRUE(status.text().contains(QStringLiteral("Your keys could not be stored on this computer:")))
        << status.text().toStdString();
    EXPECT_FALSE(status.text().contains(wrongCode));
}
