// Text box measuring and anchor moves between base-point codes.
#include <gtest/gtest.h>

#include "convert/text_layout.h"
#include "test_records.h"

using namespace quarnex;

namespace {

// Every expected value is a short sum of exact binary fractions, so a tolerance of 1e-12 is
// enough.
constexpr double kTol = 1e-12;

// "ABC": H = 10, width 0.5, spacing 1: t = 5, w = 3·5 + 2·1 = 17, u = 10.
TEST(TextLayout, FromTopLeftCornerToEveryCode) {
    // Codes 1–9 form a grid: the columns sit at x = 0, w/2 = 8.5 and w = 17, the rows at y = 0,
    // −u/2 = −5 and −u = −10; code 10 is the centre of the first character at t/2 = 2.5, and code
    // 11 the centre of the last at w − t/2 = 14.5.
    struct Case {
        int code;
        double x, y;
    } cases[] = {
        {1, 0, 0},     {2, 0, -5},    {3, 0, -10},   {4, 8.5, 0}, {5, 8.5, -5},  {6, 8.5, -10},
        {7, 17, 0},    {8, 17, -5},   {9, 17, -10},  {10, 2.5, -5}, {11, 14.5, -5},
    };
    for (const auto& c : cases) {
        // A fresh record for each case keeps an earlier move from shifting the next one.
        KsElement t = qtest::Text("ABC", 100, 50, 1, 10, 0.5, 1);
        ASSERT_EQ(MoveTextAnchor(t, c.code), 1);
        EXPECT_NEAR(KsGet(t, ksf::text_offset_x), c.x, kTol) << c.code;
        EXPECT_NEAR(KsGet(t, ksf::text_offset_y), c.y, kTol) << c.code;
        EXPECT_EQ(KsGet(t, ksf::text_base_code), c.code);
        // And back again to the corner.
        ASSERT_EQ(MoveTextAnchor(t, 1), 1);
        EXPECT_NEAR(KsGet(t, ksf::text_offset_x), 0, kTol) << c.code;
        EXPECT_NEAR(KsGet(t, ksf::text_offset_y), 0, kTol) << c.code;
    }
}

TEST(TextLayout, CentreToBaselineLeftOfWorkedExample) {
    KsElement t = qtest::Text("ABC", 100, 50, 5, 10, 0.5, 1);
    ASSERT_EQ(MoveTextAnchor(t, 3), 1);
    // From code 5 at (8.5, −5) to code 3 at (0, −10), the offset is the difference: (−8.5, −5).
    EXPECT_NEAR(KsGet(t, ksf::text_offset_x), -8.5, kTol);
    EXPECT_NEAR(KsGet(t, ksf::text_offset_y), -5, kTol);
}

TEST(TextLayout, BoxOfVerticalHalfWidthAndDoubleByteTexts) {
    struct Case {
        const char* chars;
        std::uint16_t flags;
        double w, u;
    } cases[] = {
        {"ABC", 0, 17, 10},
        {"ABC", KS_TEXT_VERTICAL, 5, 3 * 10 + 2 * 1},
        {"ABC", KS_TEXT_HALFWIDTH, 3 * 5 / 2.0 + 2, 10},
        {"a\x82\xa0", 0, 2 * 5 + 1, 10},                       // a + あ: 3 bytes, 2 characters
        {"a\x82\xa0", KS_TEXT_HALFWIDTH, 3 * 5 / 2.0 + 1, 10},
        {"", 0, -1, 10},                                         // C = 0: 0·t + (−1)·S
    };
    for (const auto& c : cases) {
        const TextBox b = MeasureText(qtest::Text(c.chars, 0, 0, 1, 10, 0.5, 1, 0, c.flags));
        // t = height · width = 5 whatever the flags.
        EXPECT_NEAR(b.t, 5, kTol);
        EXPECT_NEAR(b.w, c.w, kTol) << c.chars << " " << c.flags;
        EXPECT_NEAR(b.u, c.u, kTol) << c.chars << " " << c.flags;
    }
}

TEST(TextLayout, VerticalTextMovesToTopCentreOfFirstCharacter) {
    KsElement t = qtest::Text("ABC", 0, 0, 1, 10, 0.5, 1, 0, KS_TEXT_VERTICAL);
    ASSERT_EQ(MoveTextAnchor(t, 4), 1);
    // A vertical text's code 4 is the top centre of the first character, at x = t/2 = 2.5, not the
    // middle of a box.
    EXPECT_NEAR(KsGet(t, ksf::text_offset_x), 2.5, kTol);
    EXPECT_NEAR(KsGet(t, ksf::text_offset_y), 0, kTol);
}

TEST(TextLayout, RefusedMoves) {
    KsElement empty = qtest::Text("", 0, 0, 5, 10, 1, 0);
    // An empty text is refused and its code stays 5.
    EXPECT_EQ(MoveTextAnchor(empty, 3), 0);
    EXPECT_EQ(KsGet(empty, ksf::text_base_code), 5);

    KsElement bad_code = qtest::Text("A", 0, 0, 12, 10, 1, 0);
    // Code 12 is outside 1–11, so nothing is changed.
    EXPECT_EQ(MoveTextAnchor(bad_code, 3), 0);
    EXPECT_EQ(KsGet(bad_code, ksf::text_base_code), 12);
    EXPECT_EQ(KsGet(bad_code, ksf::text_offset_x), 0);

    KsElement bad_target = qtest::Text("A", 0, 0, 5, 10, 1, 0);  // t = w = 10, u = 10
    EXPECT_EQ(MoveTextAnchor(bad_target, 12), 0);
    // The move to code 1 has already been made before target 12 is refused, so the record is left
    // at the corner: from the centre that is −w/2 = −5 and +u/2 = 5.
    EXPECT_EQ(KsGet(bad_target, ksf::text_base_code), 1);
    EXPECT_NEAR(KsGet(bad_target, ksf::text_offset_x), -5, kTol);
    EXPECT_NEAR(KsGet(bad_target, ksf::text_offset_y), 5, kTol);

    KsElement zero_target = qtest::Text("A", 0, 0, 1, 10, 1, 0);
    EXPECT_EQ(MoveTextAnchor(zero_target, 0), 1);
    // Target 0 is accepted and turns into code 10.
    EXPECT_EQ(KsGet(zero_target, ksf::text_base_code), 10);
}

TEST(TextLayout, ClassifyByFirstLeadByte) {
    // The results are −1 for empty, 1 for single bytes only, 2 for a valid pair, and 3 for a lead
    // byte followed by a bad trail byte or by the end.
    EXPECT_EQ(ClassifyText(""), -1);
    EXPECT_EQ(ClassifyText("ABC"), 1);
    EXPECT_EQ(ClassifyText("A\x82\xa0"), 2);
    EXPECT_EQ(ClassifyText("\xe0\x40"), 2);
    EXPECT_EQ(ClassifyText("\x82\x20"), 3);
    EXPECT_EQ(ClassifyText("A\x82"), 3);
    EXPECT_EQ(ClassifyText("\xb1\xb2"), 1);  // half-width katakana are single bytes
}

TEST(TextLayout, CountStopsAfter256Bytes) {
    std::string longer(300, 'x');
    const TextCount n = CountText(longer.c_str());
    // Counting stops at 256 bytes, even though the string is longer.
    EXPECT_EQ(n.bytes, 256u);
    EXPECT_EQ(n.chars, 256u);
    const TextCount j = CountText("\x82\xa0\x82\xa2z");
    EXPECT_EQ(j.bytes, 5u);
    // Two pairs and one z make 5 bytes but 3 characters.
    EXPECT_EQ(j.chars, 3u);
}

}  // namespace
