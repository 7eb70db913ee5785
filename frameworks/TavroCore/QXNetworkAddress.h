#pragma once

#include <optional>
#include <string_view>

struct sockaddr;

// Whether an address lies on the public internet, rather than on this machine or a private
// network: loopback, the private and shared ranges, link-local, unspecified, multicast and
// reserved addresses are not public, in IPv4-mapped, NAT64 and 6to4 forms too.
struct QXNetworkAddress {
    static bool isPublic(const sockaddr& address);
    // The same for an address written out ("10.0.0.1", "::1", "[::1]"); nothing for a name.
    static std::optional<bool> isPublic(std::string_view text);
};
