/*
 * Checks the field layout against bytes parsed by libuuid, the version and distinctness of created
 * GUIDs, and equality down to the last byte.
 */
#include "compat/guid.h"

#include <gtest/gtest.h>
#include <uuid/uuid.h>

#include <set>
#include <tuple>

TEST(Guid, BytesRoundTripInWindowsLayout) {
    uuid_t raw;
    ASSERT_EQ(0, uuid_parse("00112233-4455-6677-8899-aabbccddeeff", raw));
    GUID g = compat::GuidFromBytes(raw);
    EXPECT_EQ(0x00112233u, g.Data1);
    EXPECT_EQ(0x4455u, g.Data2);
    EXPECT_EQ(0x6677u, g.Data3);
    EXPECT_EQ(0x88, g.Data4[0]);
    EXPECT_EQ(0xff, g.Data4[7]);
    unsigned char back[16];
    compat::GuidToBytes(g, back);
    EXPECT_EQ(0, uuid_compare(raw, back));
}

TEST(Guid, CreatesDistinctRandomVersion4Guids) {
    std::set<std::tuple<uint32_t, uint16_t, uint16_t>> seen;
    for (int i = 0; i < 1000; ++i) {
        GUID g;
        ASSERT_EQ(S_OK, CoCreateGuid(&g));
        // The version is the top four bits of Data3, so a value of the form 0x4xxx shifts down to
        // 4.
        EXPECT_EQ(4, g.Data3 >> 12);
        // Data4 is left out, so the GUIDs must already differ in their first 64 bits.
        seen.insert({g.Data1, g.Data2, g.Data3});
    }
    EXPECT_EQ(1000u, seen.size());
    EXPECT_EQ(E_POINTER, CoCreateGuid(nullptr));
}

TEST(Guid, ComparesFieldByField) {
    GUID a{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    GUID b = a;
    EXPECT_TRUE(a == b);
    b.Data4[7] = 12;
    EXPECT_FALSE(a == b);
}
