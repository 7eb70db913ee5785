/*
 * Decides whether an address is public by comparing its bytes with the non-public ranges. Both
 * entry points, one for socket addresses and one for text, reduce their input to bytes in network
 * order and pass them to the IPv4 or IPv6 check. The IPv6 check hands addresses that embed an IPv4
 * one to the IPv4 check.
 */
#include <TavroCore/QXNetworkAddress.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool isPublicIPv4(const unsigned char* a) {
    // Keeps the leading bits and compares them with the network: bytes 172, 20, 1, 5 make
    // 0xAC140105, which a 12-bit mask cuts to 0xAC100000, a private match, while 172, 32 gives
    // 0xAC200000 and does not match.
    auto within = [&](std::uint32_t network, int bits) {
        std::uint32_t address = (std::uint32_t(a[0]) << 24) | (a[1] << 16) | (a[2] << 8) | a[3];
        // Shifting a 32-bit value by 32 is undefined, hence the separate case for zero bits.
        std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
        return (address & mask) == network;
    };
    return !(within(0x00000000, 8) ||  // this network
             within(0x0A000000, 8) ||  // private
             within(0x64400000, 10) || // shared, carrier-grade NAT
             within(0x7F000000, 8) ||  // loopback
             within(0xA9FE0000, 16) || // link-local
             within(0xAC100000, 12) || // private
             within(0xC0000000, 24) || // protocol assignments
             within(0xC0A80000, 16) || // private
             within(0xC6120000, 15) || // benchmarking
             within(0xE0000000, 4) ||  // multicast
             within(0xF0000000, 4));   // reserved, broadcast
}

bool isPublicIPv6(const unsigned char* a) {
    static const unsigned char zeros[16] = {};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const unsigned char nat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(a, zeros, 15) == 0 && (a[15] == 0 || a[15] == 1)) // unspecified, loopback
        return false;
    // Forms that carry an IPv4 address: mapped, compatible, NAT64, 6to4.
    if (std::memcmp(a, mapped, 12) == 0 || std::memcmp(a, zeros, 12) == 0 || std::memcmp(a, nat64, 12) == 0)
        return isPublicIPv4(a + 12);
    // 6to4 carries the IPv4 address right after the 2002 prefix, in bytes 2 to 5, not at the end
    // as the forms above do.
    if (a[0] == 0x20 && a[1] == 0x02)
        return isPublicIPv4(a + 2);
    if ((a[0] & 0xFE) == 0xFC) // unique local
        return false;
    // The top bit of the second byte covers FE80 to FEFF, so both ranges are caught by one test.
    if (a[0] == 0xFE && (a[1] & 0x80) != 0) // link-local, site-local
        return false;
    return a[0] != 0xFF; // multicast
}

} // namespace

bool QXNetworkAddress::isPublic(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        // Copied out rather than cast, which avoids alignment and aliasing trouble; the reference
        // must be backed by a full structure of its family.
        sockaddr_in in;
        std::memcpy(&in, &address, sizeof in);
        return isPublicIPv4(reinterpret_cast<const unsigned char*>(&in.sin_addr));
    }
    if (address.sa_family == AF_INET6) {
        sockaddr_in6 in6;
        std::memcpy(&in6, &address, sizeof in6);
        return isPublicIPv6(in6.sin6_addr.s6_addr);
    }
    // Any other family counts as not public.
    return false;
}

std::optional<bool> QXNetworkAddress::isPublic(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // inet_pton needs a terminated string, which a view does not promise.
    std::string address(text);
    unsigned char bytes[16];
    if (::inet_pton(AF_INET, address.c_str(), bytes) == 1)
        return isPublicIPv4(bytes);
    if (::inet_pton(AF_INET6, address.c_str(), bytes) == 1)
        return isPublicIPv6(bytes);
    // Text that is not a numeric address gives no answer, which callers must tell apart from
    // false.
    return std::nullopt;
}
