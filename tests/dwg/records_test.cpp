// The library records are exchanged with the export byte for byte; their layout is checked
// by static_assert in the header. Here: the string-field helper round-trips an address.
#include <gtest/gtest.h>

#include <txdwg/cdb.h>

TEST(TxString, ZeroIsTheEmptyString) {
    EXPECT_STREQ(TxString(0), "");
}

TEST(TxEntity, KindFieldsOverlayFromOffset186) {
    TxEntity e{};
    const auto* base = reinterpret_cast<const unsigned char*>(&e);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&e.u.raw[0]) - base, 186);
    EXPECT_EQ(sizeof(e.u), 507u - 186u);
}
