/*
 * Checks how a list of addresses and ranges is parsed and then asked about single peers. Parse
 * either gives a list or throws EExData naming the bad entry, and Trusts answers false for text
 * that is no address.
 */
#include "om/Exceptions.h"
#include "om/TrustedProxies.h"

#include <gtest/gtest.h>

TEST(TrustedProxies, TrustsTheNamedAddressesAndRangesOnly)
{
    const auto proxies = TOmTrustedProxies::Parse(" 127.0.0.1, 10.1.0.0/16  fd00::/8,::1 192.168.7.5/31");
    struct Case {
        const char* Address;
        bool Trusted;
    };
    for (const Case& c : {
             Case{"127.0.0.1", true},
             Case{"::ffff:127.0.0.1", true},  // the same IPv4 peer on a dual-stack socket
             Case{"127.0.0.2", false},
             Case{"10.1.255.3", true},
             Case{"10.2.0.1", false},
             Case{"fd12::5", true},
             Case{"fe80::1", false},
             Case{"::1", true},
             Case{"192.168.7.4", true},
             Case{"192.168.7.6", false},
             Case{"", false},
             Case{"unknown", false},
         })
        EXPECT_EQ(proxies.Trusts(c.Address), c.Trusted) << c.Address;
}

TEST(TrustedProxies, AnEmptyListTrustsNobody)
{
    const auto proxies = TOmTrustedProxies::Parse(" , ");
    EXPECT_TRUE(proxies.Empty());
    EXPECT_FALSE(proxies.Trusts("127.0.0.1"));
}

// The bad entry follows a good one, so the message must quote the entry at fault, and it names the
// setting too. 33 and 129 are one more than the bits of an IPv4 and an IPv6 address.
TEST(TrustedProxies, AnEntryThatIsNoAddressIsRefusedByName)
{
    for (const char* bad : {"localhost", "10.0.0.0/33", "::1/129", "10.0.0.1/", "10.0.0.1/x", "1.2.3"}) {
        try {
            TOmTrustedProxies::Parse(std::string("127.0.0.1,") + bad);
            ADD_FAILURE() << bad;
        } catch (const EExData& error) {
            EXPECT_NE(std::string(error.Message()).find(std::string("\"") + bad + "\""), std::string::npos)
                << error.Message();
            EXPECT_NE(std::string(error.Message()).find("Network\\TrustedProxies"), std::string::npos);
        }
    }
}
