#pragma once

// AvGuiServerTest: a GUI test against the real key server, started on
// 127.0.0.1 for the test with its data (and the outbox of mailed codes) in
// the test's temporary HOME. The program's connector is pointed at it and
// online mode is on. Helpers make the accounts a test starts from through the
// library, so the windows under test are the only ones driven.

#include "AvGuiTest.h"
#include "KeyServerProcess.h"

#include <memory>
#include <optional>
#include <string>

class AvGuiServerTest : public AvGuiTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers and verifies a server account (password recovery on); nobody
    // is signed in afterwards and this computer keeps no key-ring file for it.
    void registerAccount(const std::string& email, const char* password);
    // Signs in through the library, which writes the account's key-ring file.
    static bool signInWith(const std::string& user, const char* password);
    // Vaults `text` into the data folder as `name`; the container's path.
    std::string vaultText(const std::string& name, const std::string& text);
    // The text of a container, unvaulted with the signed-in account's keys.
    static std::optional<std::string> unvaultText(const std::string& container);
    // How often the server logged `command`; stops the server to be sure
    // every line is read.
    int stopServerAndCount(const std::string& command);

    std::unique_ptr<KeyServerProcess> m_server;

private:
    std::optional<std::string> m_savedUrl;
    std::optional<std::string> m_savedCaFile;
};
