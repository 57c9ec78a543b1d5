/*
 * The tests check the byte layout of the packed element record and the decimal parser for
 * parameter text. Each setter must write its value at a fixed offset, and these offsets are often
 * odd. Copying a record and then writing one field back with its own value must leave every byte
 * the same. A figure-group base point must share bytes with the header. A temporary line must
 * carry its layer, colour and end point.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "framework/decimal.h"
#include "framework/element_record.h"
#include "framework/events.h"

namespace {

TEST(ElementRecord, TextFieldsSitAtTheirOddOffsets) {
    KsElement e = KsZeroElement();
    e.type = KS_TEXT;
    KsSet(e, ksf::text_base_code, std::uint8_t{7});
    KsSet(e, ksf::text_offset_x, 1.5);
    KsSet(e, ksf::text_height, 2.5);
    KsSet(e, ksf::text_flags, std::uint16_t{0x20 | 0x80});
    KsSet(e, ksf::text_chars, std::uint32_t{0x12345678});
    const auto* b = reinterpret_cast<const unsigned char*>(&e);
    EXPECT_EQ(b[8], 7);
    double x;
    std::memcpy(&x, b + 9, 8);
    EXPECT_EQ(x, 1.5);
    std::memcpy(&x, b + 41, 8);
    EXPECT_EQ(x, 2.5);
    // The flags are 0x20 | 0x80 = 0xA0, stored low byte first: byte 97 holds 0xA0 and byte 98
    // holds 0x00.
    EXPECT_EQ(b[97], 0xA0);
    EXPECT_EQ(b[98], 0x00);
    // 0x12345678 is stored little-endian across bytes 123 to 126, so the first byte holds 0x78 and
    // the last holds 0x12.
    EXPECT_EQ(b[123], 0x78);
    EXPECT_EQ(b[126], 0x12);
    // The base-code byte is the line-type byte of the header.
    EXPECT_EQ(e.linetype, 7);
}

TEST(ElementRecord, CopyKeepsEveryByte) {
    KsElement e;
    auto* b = reinterpret_cast<unsigned char*>(&e);
    // Every byte gets a different value (i * 37 + 11, wrapping at 256), padding included, so any
    // byte that a copy or a round trip through a field changes shows up in the memcmp.
    for (std::size_t i = 0; i < sizeof e; ++i) b[i] = static_cast<unsigned char>(i * 37 + 11);
    KsElement copy = e;
    KsSet(copy, ksf::arc_radius, KsGet(copy, ksf::arc_radius));
    EXPECT_EQ(std::memcmp(&e, &copy, sizeof e), 0);
}

TEST(ElementRecord, FigureGroupBaseOverlaysColour) {
    KsElement e = KsZeroElement();
    e.type = KS_FGRPDEF;
    KsSet(e, ksf::fgrpdef_base, KsPoint{3.0, 4.0, 0});
    double x;
    std::memcpy(&x, reinterpret_cast<const unsigned char*>(&e) + 6, 8);
    EXPECT_EQ(x, 3.0);
}

TEST(ElementRecord, TemporaryOutlineRecord) {
    // The test checks only some of the arguments: 1 as the layer, 3 as the colour and 4 as the y
    // of the end point, whose aux comes out 0.
    KsElement e = KsTempLine(1, 2, 3, 4);
    EXPECT_EQ(e.type, KS_LINE);
    EXPECT_EQ(e.layer, 1);
    EXPECT_EQ(e.color, 3);
    EXPECT_EQ(KsGet(e, ksf::line_p2).y, 4.0);
    EXPECT_EQ(KsGet(e, ksf::line_p2).aux, 0u);
}

TEST(ParameterText, DecimalConversion) {
    struct Case { const char* text; std::int32_t value; };
    // "4294967297" is 2^32 + 1 and is expected to give 1, so overflow wraps modulo 2^32. Leading
    // blanks and a sign are accepted, reading stops at the first non-digit ("  -12x" gives -12, "1
    // 2" gives 1), and text with no digits gives 0.
    const std::array cases{
        Case{"0", 0}, Case{"2", 2}, Case{"  -12x", -12}, Case{"+7", 7}, Case{"abc", 0},
        Case{"", 0}, Case{"1 2", 1}, Case{"4294967297", 1}, Case{"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(KsParseDecimal(c.text), c.value) << c.text;
}

}  // namespace
