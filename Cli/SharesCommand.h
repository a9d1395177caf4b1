#pragma once

// "avlt shares FILE.avlt" lists the users a container is shared with, one per
// line, without signing in. With "--set A,B,..." it signs in and replaces the
// users by exactly that list; every user's public key must be known.

#include "CliCommand.h"

#include <cstdint>
#include <string>

class SharesCommand : public CliCommand
{
public:
    using CliCommand::CliCommand;
    int run(const CliOptions& options);

private:
    int list(const std::string& path);
    int replace(const std::string& path, const CliOptions& options);
    // What stopped a share change, named: the user, the server, the disk.
    static std::string cause(const std::string& path, std::uint32_t code, const std::string& user, bool offline);
};
