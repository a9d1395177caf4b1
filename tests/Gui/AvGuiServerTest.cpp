/*
 * Provides a GUI test fixture that runs against a real key server process started in the test's
 * home. SetUp saves the server URL and CA file variables, points them at that process, installs a
 * key server client and leaves offline mode. TearDown undoes each step in reverse order. Helpers
 * register and validate an account using the code the server issued, sign in, vault and unvault
 * text, and count the requests the server logged for one command.
 */
#include "AvGuiServerTest.h"

#include "AvTestEnvironment.h"

#include "app/AvGlobalSettings.h"

#include "crypto/AvCredentials.h"
#include "crypto/SecureString.h"
#include "files/FileTools.h"
#include "files/FileToolsCodes.h"
#include "keyring/AvKeyring.h"
#include "server/AVServerConnector.h"
#include "server/AvKeyServerClient.h"
#include "server/AvServerAccount.h"
#include "settings/AvGlobalLibSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

void AvGuiServerTest::SetUp()
{
    AvGuiTest::SetUp();
    // Saved so that TearDown can restore the values another test environment had set.
    m_savedUrl = readVariable(AVServerConnector::kServerUrlVariable);
    m_savedCaFile = readVariable(AVServerConnector::kCaFileVariable);
    m_server = std::make_unique<KeyServerProcess>(home() + "/keyserver");
    ASSERT_TRUE(m_server->start()) << m_server->output();
    ::setenv(AVServerConnector::kServerUrlVariable, m_server->url().c_str(), 1);
    ::setenv(AVServerConnector::kCaFileVariable, m_server->caFile().c_str(), 1);
    installKeyServerClient();
    AvGlobalSettings::instance().setOfflineMode(false);
}

void AvGuiServerTest::TearDown()
{
    removeKeyServerClient();
    AvKeyring::instance().Reset();
    AvCredentials::clearUserIdCache();
    AvGlobalLibSettings::instance().offlineMode = false;
    m_server.reset();
    restoreVariable(AVServerConnector::kServerUrlVariable, m_savedUrl);
    restoreVariable(AVServerConnector::kCaFileVariable, m_savedCaFile);
    AvGuiTest::TearDown();
}

void AvGuiServerTest::registerAccount(const std::string& email, const char* password)
{
    std::string loginId;
    bool validationRequired = false;
    ASSERT_EQ(AvServerAccount::RegisterAccount(email, "Ann", "Example", loginId, validationRequired), "OK");
    // The validation code is taken from the server process itself, since no mail goes out.
    std::string code = m_server->nextCodeFor(email);
    ASSERT_FALSE(code.empty());
    ASSERT_EQ(AvServerAccount::ValidateAccount(email, loginId, code, SecureString(password), true), "OK");
    AvKeyring::instance().Reset();
}

bool AvGuiServerTest::signInWith(const std::string& user, const char* password)
{
    return AvKeyring::instance().UnlockWithPassword(user, SecureString(password)) == "OK";
}

std::string AvGuiServerTest::vaultText(const std::string& name, const std::string& text)
{
    const std::string plain = dataFolder() + name;
    EXPECT_TRUE(writeWholeFile(plain, text));
    const std::string container = plain + ".avlt";
    // Passing true removes the plain file, so DoneRemoved is expected.
    EXPECT_EQ(FileTools::EncryptFile(plain, container, nullptr, nullptr, true), FileToolsCode::DoneRemoved);
    return container;
}

std::optional<std::string> AvGuiServerTest::unvaultText(const std::string& container)
{
    const std::string target = container + ".plain";
    // Removes any earlier output first, so a stale file cannot pass for a successful decrypt.
    std::remove(target.c_str());
    if (FileTools::DecryptFile(container, target, nullptr, nullptr, false) != FileToolsCode::DoneKept)
        return std::nullopt;
    return readWholeFile(target);
}

int AvGuiServerTest::stopServerAndCount(const std::string& command)
{
    m_server->stop();
    std::istringstream lines(m_server->output());
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        count += line.find(" 127.0.0.1 " + command + " ") != std::string::npos ? 1 : 0;
    return count;
}
