// Reflection of single element records, checked against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "geometry/geometry.h"
#include "mirror_record.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Length and angle tolerance handed to KsCAL_INIT by both fixtures, and also the bound for the
// double round trip.
constexpr double kEps = 1e-6;
constexpr double kTol = 1e-9;  // agreement of computed values with the hand results

// The third member is set to zero here; SetXY later reads it back, so on patterned records it
// keeps the pattern bytes instead.
KsPoint P(double x, double y) { return KsPoint{x, y, 0}; }

// Axes used by the cases.
const KsPoint kHorizA = P(0, 1), kHorizB = P(5, 1);       // y = 1:  (x, y) -> (x, 2 - y)
const KsPoint kVertA = P(2, 0), kVertB = P(2, 3);         // x = 2:  (x, y) -> (4 - x, y)
const KsPoint kYAxisA = P(0, 0), kYAxisB = P(0, 1);       // x = 0:  (x, y) -> (-x, y)
const KsPoint kDiagA = P(0, 0), kDiagB = P(1, 1);         // y = x:  (x, y) -> (y, x)
// Example for the anti-diagonal: (1, 2) goes to (4 - 2, 4 - 1) = (2, 3).
const KsPoint kAntiA = P(0, 4), kAntiB = P(4, 0);         // x + y = 4: (x, y) -> (4 - y, 4 - x)

// A record whose every byte carries a pattern, so that a byte written by mistake shows.
KsElement Patterned(std::uint16_t type) {
    // The record is filled byte by byte, so its constructor's values do not matter; only the
    // pattern and the type count.
    KsElement e;
    auto* b = reinterpret_cast<unsigned char*>(&e);
    // The pattern changes from byte to byte, so a write landing on the wrong offset or a copy
    // shifted by a few bytes still shows up as a difference.
    for (std::size_t i = 0; i < sizeof e; ++i) b[i] = static_cast<unsigned char>(0x5A ^ (i * 37));
    // The type is written after the fill, so it is the only header field with a real value;
    // MirrorRecordFields picks its handling from it.
    e.type = type;
    return e;
}

// Sets x and y of a point field; the aux slot keeps its pattern.
void SetXY(KsElement& e, KsField<KsPoint> f, double x, double y) {
    // Reading the whole point first and writing the whole point back keeps the third member's
    // pattern bytes as they were.
    KsPoint p = KsGet(e, f);
    p.x = x;
    p.y = y;
    KsSet(e, f, p);
}

// Byte ranges that a case expects to be rewritten; every other byte must survive.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
// Sixteen bytes from the field's offset cover x and y, two doubles; the third member lies outside
// this range, so the tests require its bytes to be left unchanged.
Ranges XY(KsField<KsPoint> f) { return {{f.offset, f.offset + 16}}; }
template <class T>
Ranges Whole(KsField<T> f) {
    // Covers the full width of the field's type, for example one byte for the uint8 text base
    // code.
    return {{f.offset, f.offset + sizeof(T)}};
}
// Plain concatenation with no merging; overlapping ranges do no harm because the checks only ask
// whether a byte falls in any range.
Ranges operator+(Ranges a, const Ranges& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Same direction, taking 0 and 2*pi as one.
::testing::AssertionResult SameAngle(double got, double want) {
    // The remainder of the absolute difference lies in [0, 2pi); taking the smaller of it and its
    // complement gives the circular distance in [0, pi], so 6.2831853 against 0 counts as close.
    double d = std::fmod(std::fabs(got - want), 2 * kPi);
    d = std::min(d, 2 * kPi - d);
    if (d <= kTol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "angle " << got << " expected " << want;
}

// One parameterised case: the input record, the axis through a and b, the byte ranges that may be
// rewritten, and a check on the reflected values. The name also becomes the test's parameter name.
struct Case {
    std::string name;
    KsElement record;
    KsPoint a, b;
    Ranges changed;
    std::function<void(const KsElement&)> expect;
};

// Only x and y are checked against the hand values; the third member is covered by the byte
// comparisons in the tests.
void ExpectXY(const KsElement& e, KsField<KsPoint> f, double x, double y) {
    const KsPoint p = KsGet(e, f);
    EXPECT_NEAR(p.x, x, kTol);
    EXPECT_NEAR(p.y, y, kTol);
}

// Each block builds one record and then changes fields between push_backs. Case holds the record
// by value, so every earlier case keeps the values it had when it was added.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    {
        KsElement e = Patterned(KS_LINE);
        SetXY(e, ksf::line_p1, 1, 2);
        SetXY(e, ksf::line_p2, 3, 5);
        // About x = 2: (1, 2) -> (3, 2) and (3, 5) -> (1, 5).
        cases.push_back({"line_vertical_axis", e, kVertA, kVertB, XY(ksf::line_p1) + XY(ksf::line_p2),
                         [](const KsElement& r) {
                             ExpectXY(r, ksf::line_p1, 3, 2);  // p1 stays the first end
                             ExpectXY(r, ksf::line_p2, 1, 5);
                         }});
        // About x + y = 4: (1, 2) -> (2, 3) and (3, 5) -> (4 - 5, 4 - 3) = (-1, 1).
        cases.push_back({"line_oblique_axis", e, kAntiA, kAntiB, XY(ksf::line_p1) + XY(ksf::line_p2),
                         [](const KsElement& r) {
                             ExpectXY(r, ksf::line_p1, 2, 3);
                             ExpectXY(r, ksf::line_p2, -1, 1);
                         }});
    }
    {
        KsElement e = Patterned(KS_POINT);
        SetXY(e, ksf::point_pos, 3, 7);
        // About y = 1: (3, 7) -> (3, 2 - 7) = (3, -5).
        cases.push_back({"point_horizontal_axis", e, kHorizA, kHorizB, XY(ksf::point_pos),
                         [](const KsElement& r) { ExpectXY(r, ksf::point_pos, 3, -5); }});
        SetXY(e, ksf::point_pos, 3, 1);
        // A point lying on the axis may be rewritten, since its range is listed as changeable, but
        // its value must come out the same.
        cases.push_back({"point_on_axis", e, kHorizA, kHorizB, XY(ksf::point_pos),
                         [](const KsElement& r) { ExpectXY(r, ksf::point_pos, 3, 1); }});
    }
    {
        KsElement e = Patterned(KS_CIRCLE);
        SetXY(e, ksf::circle_center, 3, 1);
        KsSet(e, ksf::circle_radius, 2.0);
        // About y = x the centre (3, 1) becomes (1, 3). The radius is outside the changeable
        // range, so its bytes must stay exactly as they were.
        cases.push_back({"circle_diagonal_axis", e, kDiagA, kDiagB, XY(ksf::circle_center),
                         [](const KsElement& r) {
                             ExpectXY(r, ksf::circle_center, 1, 3);
                             EXPECT_EQ(KsGet(r, ksf::circle_radius), 2.0);
                         }});
    }
    // The radius may be rewritten provided its value is kept. The reverse flag is not in these
    // ranges, so its bytes must survive unchanged.
    const Ranges arc_fields =
        XY(ksf::arc_center) + Whole(ksf::arc_radius) + Whole(ksf::arc_start) + Whole(ksf::arc_end);
    {
        // Quarter arc from 0 to pi/2 about the y axis: the arc from pi/2 to pi.
        KsElement e = Patterned(KS_ARC);
        SetXY(e, ksf::arc_center, 0, 0);
        KsSet(e, ksf::arc_radius, 10.0);
        KsSet(e, ksf::arc_start, 0.0);
        KsSet(e, ksf::arc_end, kPi / 2);
        KsSet(e, ksf::arc_reverse, std::uint16_t{1});
        // About x = 0 a direction t becomes pi - t and the sweep reverses, so start and end swap
        // roles: start = pi - pi/2 = pi/2, end = pi - 0 = pi.
        cases.push_back({"arc_quarter_y_axis", e, kYAxisA, kYAxisB, arc_fields, [](const KsElement& r) {
                             ExpectXY(r, ksf::arc_center, 0, 0);
                             EXPECT_NEAR(KsGet(r, ksf::arc_radius), 10.0, kTol);
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::arc_start), kPi / 2));
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::arc_end), kPi));
                             EXPECT_EQ(KsGet(r, ksf::arc_reverse), 1);
                         }});
        // The same arc about y = x: centre (2,0) -> (0,2), directions t -> pi/2 - t.
        SetXY(e, ksf::arc_center, 2, 0);
        KsSet(e, ksf::arc_radius, 1.0);
        // Under t -> pi/2 - t with the swap: start = pi/2 - pi/2 = 0 and end = pi/2 - 0 = pi/2.
        // The reverse flag set above is still 1 in this record.
        cases.push_back({"arc_diagonal_axis", e, kDiagA, kDiagB, arc_fields, [](const KsElement& r) {
                             ExpectXY(r, ksf::arc_center, 0, 2);
                             EXPECT_NEAR(KsGet(r, ksf::arc_radius), 1.0, kTol);
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::arc_start), 0));
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::arc_end), kPi / 2));
                         }});
        // An arc through angle 0 (7pi/4 -> pi/4) about y = 1 through its centre: the same arc.
        SetXY(e, ksf::arc_center, 1, 1);
        KsSet(e, ksf::arc_radius, 2.0);
        KsSet(e, ksf::arc_start, 7 * kPi / 4);
        KsSet(e, ksf::arc_end, kPi / 4);
        // About a horizontal axis a direction t becomes -t: the new start is -(pi/4) = 7pi/4 and
        // the new end is -(7pi/4) = pi/4. Because the centre lies on the axis, the arc is the
        // same.
        cases.push_back({"arc_through_zero_horizontal_axis", e, kHorizA, kHorizB, arc_fields,
                         [](const KsElement& r) {
                             ExpectXY(r, ksf::arc_center, 1, 1);
                             EXPECT_NEAR(KsGet(r, ksf::arc_radius), 2.0, kTol);
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::arc_start), 7 * kPi / 4));
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::arc_end), kPi / 4));
                         }});
        // The same arc about x = 0: centre (-1,1), directions t -> pi - t; it now runs
        // from 3pi/4 through pi to 5pi/4.
        cases.push_back({"arc_through_zero_y_axis", e, kYAxisA, kYAxisB, arc_fields, [](const KsElement& r) {
                             ExpectXY(r, ksf::arc_center, -1, 1);
                             EXPECT_NEAR(KsGet(r, ksf::arc_radius), 2.0, kTol);
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::arc_start), 3 * kPi / 4));
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::arc_end), 5 * kPi / 4));
                         }});
    }
    // The text flags are left out of these ranges, so the flag word must come back byte for byte.
    const Ranges text_fields =
        XY(ksf::text_base_point) + Whole(ksf::text_angle) + Whole(ksf::text_base_code);
    {
        KsElement e = Patterned(KS_TEXT);
        SetXY(e, ksf::text_base_point, 1, 1);
        KsSet(e, ksf::text_angle, 0.0);
        KsSet(e, ksf::text_base_code, std::uint8_t{1});
        KsSet(e, ksf::text_flags, std::uint16_t{0});
        // About x = 2: the base point (1, 1) goes to (3, 1), direction 0 goes to pi, and base code
        // 1 goes to 3, as in the MirrorTextBaseCode table.
        cases.push_back({"text_vertical_axis", e, kVertA, kVertB, text_fields, [](const KsElement& r) {
                             ExpectXY(r, ksf::text_base_point, 3, 1);
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::text_angle), kPi));
                             EXPECT_EQ(KsGet(r, ksf::text_base_code), 3);
                         }});
        // About y = 1 the base point lies on the axis and direction 0 stays 0, yet code 1 still
        // becomes 3; the code mapping does not depend on the axis.
        cases.push_back({"text_horizontal_axis", e, kHorizA, kHorizB, text_fields, [](const KsElement& r) {
                             ExpectXY(r, ksf::text_base_point, 1, 1);
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::text_angle), 0));
                             EXPECT_EQ(KsGet(r, ksf::text_base_code), 3);
                         }});
        // Direction pi/6 under (x, y) -> (4 - y, 4 - x): (-sin, -cos)(pi/6), i.e. 4pi/3.
        KsSet(e, ksf::text_angle, kPi / 6);
        KsSet(e, ksf::text_base_code, std::uint8_t{5});
        // The base point (1, 1) goes to (3, 3). Code 5 is among the codes that map to themselves.
        cases.push_back({"text_oblique_axis", e, kAntiA, kAntiB, text_fields, [](const KsElement& r) {
                             ExpectXY(r, ksf::text_base_point, 3, 3);
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::text_angle), 4 * kPi / 3));
                             EXPECT_EQ(KsGet(r, ksf::text_base_code), 5);
                         }});
        // Vertical writing: code 10 becomes 11; the flag word itself stays.
        KsSet(e, ksf::text_base_code, std::uint8_t{10});
        KsSet(e, ksf::text_flags, std::uint16_t{KS_TEXT_VERTICAL | KS_TEXT_HALFWIDTH});
        KsSet(e, ksf::text_angle, 3 * kPi / 2);
        // About y = x a direction t becomes pi/2 - t, so 3pi/2 -> -pi, which is the same as pi.
        // The base point (1, 1) lies on the axis.
        cases.push_back({"text_vertical_writing", e, kDiagA, kDiagB, text_fields, [](const KsElement& r) {
                             ExpectXY(r, ksf::text_base_point, 1, 1);
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::text_angle), kPi));
                             EXPECT_EQ(KsGet(r, ksf::text_base_code), 11);
                         }});
        // Only the half-width bit is left set, so code 10 must stay 10, matching the horizontal
        // column of the table.
        KsSet(e, ksf::text_flags, std::uint16_t{KS_TEXT_HALFWIDTH});
        cases.push_back({"text_horizontal_writing_code_10", e, kDiagA, kDiagB, text_fields,
                         [](const KsElement& r) { EXPECT_EQ(KsGet(r, ksf::text_base_code), 10); }});
    }
    {
        KsElement e = Patterned(KS_ELLIPSE);
        SetXY(e, ksf::ell_center, 1, 0);
        SetXY(e, ksf::ell_axis_end, 4, 0);
        KsSet(e, ksf::ell_ratio, 0.5);
        // About y = x the centre (1, 0) becomes (0, 1) and the axis end (4, 0) becomes (0, 4). The
        // ratio lies outside the ranges and must be bitwise unchanged.
        cases.push_back({"ellipse_diagonal_axis", e, kDiagA, kDiagB, XY(ksf::ell_center) + XY(ksf::ell_axis_end),
                         [](const KsElement& r) {
                             ExpectXY(r, ksf::ell_center, 0, 1);
                             ExpectXY(r, ksf::ell_axis_end, 0, 4);
                             EXPECT_EQ(KsGet(r, ksf::ell_ratio), 0.5);
                         }});
    }
    const Ranges ellarc_fields =
        XY(ksf::ell_center) + XY(ksf::ell_axis_end) + Whole(ksf::ell_start) + Whole(ksf::ell_end);
    {
        // (10,0) and (0,5) about x = 0: (-10,0) and (0,5); the arc runs pi/2 -> pi.
        KsElement e = Patterned(KS_ELLARC);
        SetXY(e, ksf::ell_center, 0, 0);
        SetXY(e, ksf::ell_axis_end, 10, 0);
        KsSet(e, ksf::ell_ratio, 0.5);
        KsSet(e, ksf::ell_start, 0.0);
        KsSet(e, ksf::ell_end, kPi / 2);
        cases.push_back({"elliptic_arc_y_axis", e, kYAxisA, kYAxisB, ellarc_fields, [](const KsElement& r) {
                             ExpectXY(r, ksf::ell_center, 0, 0);
                             ExpectXY(r, ksf::ell_axis_end, -10, 0);
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::ell_start), kPi / 2));
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::ell_end), kPi));
                         }});
        // Right-hand part (7pi/4 -> pi/4) of x^2/16 + y^2/4 = 1 about y = x: the top part of
        // the reflected ellipse, from pi/4 to 3pi/4, major axis now along y.
        SetXY(e, ksf::ell_axis_end, 4, 0);
        KsSet(e, ksf::ell_start, 7 * kPi / 4);
        KsSet(e, ksf::ell_end, kPi / 4);
        cases.push_back({"elliptic_arc_through_zero_diagonal_axis", e, kDiagA, kDiagB, ellarc_fields,
                         [](const KsElement& r) {
                             ExpectXY(r, ksf::ell_center, 0, 0);
                             ExpectXY(r, ksf::ell_axis_end, 0, 4);
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::ell_start), kPi / 4));
                             EXPECT_TRUE(SameAngle(KsGet(r, ksf::ell_end), 3 * kPi / 4));
                         }});
    }
    {
        // Scale and rotation are set to values that are easy to spot; only the placement is in the
        // changeable range.
        KsElement e = Patterned(KS_FGRPREF);
        KsSet(e, ksf::fgrpref_scale, 2.0);
        KsSet(e, ksf::fgrpref_rotation, 0.5);
        SetXY(e, ksf::fgrpref_placement, 5, 5);
        // About y = 1 the placement (5, 5) becomes (5, 2 - 5) = (5, -3), while scale and rotation
        // must keep their exact bytes.
        cases.push_back({"figure_reference_horizontal_axis", e, kHorizA, kHorizB, XY(ksf::fgrpref_placement),
                         [](const KsElement& r) {
                             ExpectXY(r, ksf::fgrpref_placement, 5, -3);
                             EXPECT_EQ(KsGet(r, ksf::fgrpref_scale), 2.0);
                             EXPECT_EQ(KsGet(r, ksf::fgrpref_rotation), 0.5);
                         }});
    }
    return cases;
}

class MirrorRecordTest : public ::testing::TestWithParam<Case> {
protected:
    // Sets both tolerances to kEps before each case, in the same order as the eps and eps_angle
    // pair in the MirrorArcAngles rows. Any return other than 1 stops the test.
    void SetUp() override {
        const double tol[2] = {kEps, kEps};
        ASSERT_EQ(KsCAL_INIT(tol), 1);
    }
};

TEST_P(MirrorRecordTest, ReflectsNamedFieldsOnly) {
    const Case& c = GetParam();
    // The output starts as a copy of the input, so every byte the function leaves alone matches;
    // the loop below then requires this for every byte outside c.changed.
    KsElement out = c.record;
    ASSERT_TRUE(MirrorRecordFields(c.record, out, c.a, c.b));
    c.expect(out);
    const auto* before = reinterpret_cast<const unsigned char*>(&c.record);
    const auto* after = reinterpret_cast<const unsigned char*>(&out);
    for (std::size_t i = 0; i < sizeof(KsElement); ++i) {
        bool may_change = false;
        // The ranges are half-open: lo is included and hi is excluded.
        for (const auto& [lo, hi] : c.changed) may_change |= (i >= lo && i < hi);
        if (!may_change) {
            EXPECT_EQ(before[i], after[i]) << "byte " << i << " was rewritten";
        }
    }
}

TEST_P(MirrorRecordTest, ReflectingTwiceGivesTheOriginal) {
    const Case& c = GetParam();
    KsElement once = c.record;
    // The second reflection takes the first result as its input, so the test exercises both the
    // forward and the reverse reading of every field.
    ASSERT_TRUE(MirrorRecordFields(c.record, once, c.a, c.b));
    KsElement twice = once;
    ASSERT_TRUE(MirrorRecordFields(once, twice, c.a, c.b));
    // Byte ranges that hold doubles are compared within EPS (angles modulo 2*pi);
    // every other byte exactly.
    const auto* orig = reinterpret_cast<const unsigned char*>(&c.record);
    const auto* back = reinterpret_cast<const unsigned char*>(&twice);
    for (const auto& [lo, hi] : c.changed) {
        // Walks each range in steps of 8 bytes, one double at a time; a 16-byte XY range gives two
        // steps, and a one-byte range such as the base code gives none.
        for (std::size_t off = lo; off + 8 <= hi; off += 8) {
            double x = 0, y = 0;
            std::memcpy(&x, orig + off, 8);
            std::memcpy(&y, back + off, 8);
            // For arcs and elliptic arcs, every changed double at or after the start field's
            // offset is treated as an angle and compared modulo 2pi; the remaining doubles are
            // compared within kEps.
            const bool is_angle = (c.record.type == KS_TEXT && off == ksf::text_angle.offset) ||
                                  (c.record.type == KS_ARC && off >= ksf::arc_start.offset) ||
                                  (c.record.type == KS_ELLARC && off >= ksf::ell_start.offset);
            if (is_angle)
                EXPECT_TRUE(SameAngle(y, x)) << "offset " << off;
            else
                EXPECT_NEAR(y, x, kEps) << "offset " << off;
        }
    }
    for (std::size_t i = 0; i < sizeof(KsElement); ++i) {
        bool is_double = false;
        // Ranges of at least 8 bytes were already compared as doubles above. Shorter ranges, and
        // all bytes outside any range, must match exactly.
        for (const auto& [lo, hi] : c.changed) is_double |= (i >= lo && i < hi && hi - lo >= 8);
        if (!is_double) {
            EXPECT_EQ(orig[i], back[i]) << "byte " << i;
        }
    }
}

// gtest uses each Case's name as the parameter name, so the names must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Elements, MirrorRecordTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param_info) { return param_info.param.name; });

class MirrorRecordRefusal : public ::testing::Test {
protected:
    void SetUp() override {
        const double tol[2] = {kEps, kEps};
        // Same tolerance set-up as MirrorRecordTest, done again before each test.
        ASSERT_EQ(KsCAL_INIT(tol), 1);
    }
};

// Whatever is refused leaves the record exactly as it was.
TEST_F(MirrorRecordRefusal, LeavesRecordUnchanged) {
    struct Refused {
        const char* what;
        KsElement record;
        KsPoint a, b;
    };
    std::vector<Refused> refused;
    KsElement line = Patterned(KS_LINE);
    SetXY(line, ksf::line_p1, 1, 2);
    SetXY(line, ksf::line_p2, 3, 4);
    refused.push_back({"axis of coinciding points", line, P(1, 1), P(1, 1)});
    // The axis length here is kEps/2, just below the length tolerance set in SetUp.
    refused.push_back({"axis shorter than EPS", line, P(1, 1), P(1 + kEps / 2, 1)});
    // Besides the three named kinds, the raw type value 9 is listed; each of these records is
    // patterned and has no geometry set.
    for (std::uint16_t type : {std::uint16_t{KS_GROUP}, std::uint16_t{KS_DIMGROUP}, std::uint16_t{KS_FGRPDEF}, std::uint16_t{9}})
        refused.push_back({"type without a reflected form", Patterned(type), kVertA, kVertB});

    for (const auto& r : refused) {
        KsElement out = r.record;
        EXPECT_FALSE(MirrorRecordFields(r.record, out, r.a, r.b)) << r.what;
        // The whole record, including its pattern bytes, must be identical after a false return.
        EXPECT_EQ(std::memcmp(&out, &r.record, sizeof out), 0) << r.what;
    }
}

// Arcs that an end-point rebuild of the reflected arc used to refuse, leaving them where
// they were while the rest of the selection moved: every one is reflected, and the arc
// and the elliptic arc of the same shape give the same angles.
TEST(MirrorArcAngles, EveryArcIsReflectedWithItsSweep) {
    struct Row {
        const char* what;
        double eps, eps_angle;
        double cx, cy, r, start, end;
        KsPoint a, b;
    };
    // At coordinates this large the gap between neighbouring doubles is far above 1e-9, which is
    // why the centre checks below scale their tolerance.
    const double big = 1e10;
    // Each row gives the tolerances for KsCAL_INIT, the arc's centre, radius and angles, and the
    // axis. The first row's gap between start and end, 0.005, is below its angle tolerance of
    // 0.01.
    const Row rows[] = {
        {"gap below the angle tolerance", 1e-6, 0.01, 3, 4, 10, 1.0, 0.995, kVertA, kVertB},
        {"gap below the default angle tolerance", 1e-6, 1e-6, 3, 4, 10, 0.25, 0.25 - 5e-7, kDiagA, kDiagB},
        {"start equals end", 1e-6, 1e-6, 3, 4, 10, 2.0, 2.0, kAntiA, kAntiB},
        {"tolerances 0", 0, 0, 3, 4, 10, 0.5, 2.5, kHorizA, kHorizB},
        {"tolerances 0, oblique axis", 0, 0, -7.25, 1.5, 0.3, 5.5, 0.75, P(0.1, 0.2), P(3.7, -1.9)},
        {"coordinates about 1e10", 1e-6, 1e-6, big, big, 1.0, 0.5, 2.5, P(big - 3, 0), P(big - 3, 1)},
        {"radius 0", 1e-6, 1e-6, 3, 4, 0, 0.5, 2.5, kVertA, kVertB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const double tol[2] = {row.eps, row.eps_angle};
        ASSERT_EQ(KsCAL_INIT(tol), 1);
        // Independent reflection: about the line through a with unit direction d.
        const double dx = row.b.x - row.a.x, dy = row.b.y - row.a.y, len = std::hypot(dx, dy);
        const double ux = dx / len, uy = dy / len, phi = std::atan2(dy, dx);
        // Projects the point onto the axis to get the foot f = a + t u, then returns 2f - p. For
        // example, about x = 2 the point (3, 4) has t = 4 and f = (2, 4), so it becomes (1, 4).
        const auto reflect = [&](double x, double y) {
            const double t = (x - row.a.x) * ux + (y - row.a.y) * uy;
            const double fx = row.a.x + t * ux, fy = row.a.y + t * uy;
            return std::pair<double, double>{2 * fx - x, 2 * fy - y};
        };
        // The reflected centre computed independently, used as the reference for the arc's centre.
        const auto [cx, cy] = reflect(row.cx, row.cy);

        KsElement arc = Patterned(KS_ARC);
        SetXY(arc, ksf::arc_center, row.cx, row.cy);
        KsSet(arc, ksf::arc_radius, row.r);
        KsSet(arc, ksf::arc_start, row.start);
        KsSet(arc, ksf::arc_end, row.end);
        KsElement arc_out = arc;
        ASSERT_TRUE(MirrorRecordFields(arc, arc_out, row.a, row.b));
        const KsPoint c = KsGet(arc_out, ksf::arc_center);
        // The tolerance grows with the size of the coordinate, so that the rows near 1e10 are held
        // to a relative bound rather than an impossible absolute one.
        EXPECT_NEAR(c.x, cx, 1e-9 * std::max(1.0, std::abs(cx)));
        EXPECT_NEAR(c.y, cy, 1e-9 * std::max(1.0, std::abs(cy)));
        EXPECT_EQ(KsGet(arc_out, ksf::arc_radius), row.r);
        // A direction t reflects to 2phi - t and the sweep reverses, so the new start comes from
        // the old end. About x = 2 (phi = pi/2), the first row gives start pi - 0.995 and end pi -
        // 1.0.
        EXPECT_TRUE(SameAngle(KsGet(arc_out, ksf::arc_start), 2 * phi - row.end));
        EXPECT_TRUE(SameAngle(KsGet(arc_out, ksf::arc_end), 2 * phi - row.start));

        KsElement ell = Patterned(KS_ELLARC);
        SetXY(ell, ksf::ell_center, row.cx, row.cy);
        // The major axis end lies on the x axis, r + 1 from the centre, so it stays distinct from
        // the centre even in the radius-0 row.
        SetXY(ell, ksf::ell_axis_end, row.cx + row.r + 1, row.cy);
        KsSet(ell, ksf::ell_ratio, 0.5);
        KsSet(ell, ksf::ell_start, row.start);
        KsSet(ell, ksf::ell_end, row.end);
        KsElement ell_out = ell;
        ASSERT_TRUE(MirrorRecordFields(ell, ell_out, row.a, row.b));
        // EXPECT_EQ on doubles requires the elliptic arc's angles to be bitwise equal to the
        // circular arc's, not merely close.
        EXPECT_EQ(KsGet(ell_out, ksf::ell_start), KsGet(arc_out, ksf::arc_start));
        EXPECT_EQ(KsGet(ell_out, ksf::ell_end), KsGet(arc_out, ksf::arc_end));
    }
}

TEST(MirrorTextBaseCode, MapsEveryCode) {
    // code, horizontal result, vertical-writing result
    const int table[][3] = {{1, 3, 3}, {2, 2, 2}, {3, 1, 1},   {4, 6, 6},   {5, 5, 5},  {6, 4, 4}, {7, 9, 9},
                            {8, 8, 8}, {9, 7, 7}, {10, 10, 11}, {11, 11, 10}, {0, 0, 0}, {12, 12, 12}};
    // Codes 1 to 9 swap in groups of three: 1 with 3, 4 with 6, 7 with 9, and the middle code of
    // each group stays. Codes 10 and 11 swap only when the vertical flag is set. Codes 0 and 12
    // come back unchanged.
    for (const auto& row : table) {
        EXPECT_EQ(MirrorTextBaseCode(static_cast<std::uint8_t>(row[0]), 0), row[1]) << row[0];
        EXPECT_EQ(MirrorTextBaseCode(static_cast<std::uint8_t>(row[0]), KS_TEXT_VERTICAL), row[2]) << row[0];
    }
}

}  // namespace
