#pragma once

// What the rate limits count a client by: its exact address, and the block
// it belongs to. An IPv6 subscriber usually holds a whole /64 and can pick
// a new address in it for every request, so for IPv6 the block is the /64;
// for IPv4 (and anything unparsable) it is the address itself.

#include <string>

namespace keyserver {

class ClientAddress
{
public:
    // "2001:db8:1:2::/64" for any address in that /64; IPv4 unchanged.
    static std::string blockOf(const std::string& address);
};

} // namespace keyserver
