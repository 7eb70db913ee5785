/*
 * Checks a table of IPv4 and IPv6 addresses, written as text, against the answer whether each is
 * public, and that a host name gets no answer.
 */
#include <TavroCore/QXNetworkAddress.h>

#include <gtest/gtest.h>

#include <vector>

TEST(NetworkAddressTest, TellsPublicAddressesFromThisMachineAndPrivateNetworks) {
    struct Case {
        const char* address;
        bool isPublic;
    };
    for (auto c : std::vector<Case>{{"93.184.216.34", true},
                                    {"203.0.113.9", true},
                                    {"2606:4700::1111", true},
                                    {"127.0.0.1", false},
                                    {"127.8.9.10", false},
                                    {"0.0.0.0", false},
                                    {"10.1.2.3", false},
                                    {"172.16.0.1", false},
                                    {"172.31.255.255", false},
                                    {"172.32.0.1", true},
                                    {"192.168.1.1", false},
                                    {"169.254.169.254", false},
                                    {"100.64.0.1", false},
                                    {"224.0.0.1", false},
                                    {"255.255.255.255", false},
                                    {"::1", false},
                                    {"[::1]", false},
                                    {"::", false},
                                    {"::ffff:127.0.0.1", false},
                                    {"::ffff:8.8.8.8", true},
                                    {"64:ff9b::10.0.0.1", false},
                                    {"2002:c0a8:0101::1", false},
                                    {"fd00::1", false},
                                    {"fe80::1", false},
                                    {"ff02::1", false}}) {
        EXPECT_EQ(QXNetworkAddress::isPublic(std::string_view(c.address)), c.isPublic) << c.address;
    }
    // A name is not resolved here. The empty result differs from false, so a caller has to handle
    // three outcomes.
    EXPECT_EQ(QXNetworkAddress::isPublic(std::string_view("localhost")), std::nullopt);
}
