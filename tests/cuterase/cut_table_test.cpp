// Cutting as a table of cases: every element type against a rectangle and a concave
// polygon. The expected pieces are worked out by hand (the comment of each row gives
// the reasoning); none comes from running the code under test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cut.h"
#include "test_support.h"

namespace {

using namespace tessil_test;
using tessil::CutOutcome;

enum class Shape { Rect, U };

// An expected piece: a line (x1, y1, x2, y2), or an arc / elliptic arc (start, end) on
// the curve of the element that was cut.
struct Piece {
    std::uint16_t type;
    std::array<double, 4> g;
    std::uint16_t reverse = 0;
};

Piece L(double x1, double y1, double x2, double y2) { return Piece{KS_LINE, {x1, y1, x2, y2}}; }
Piece A(double s, double e, std::uint16_t rev = 0) { return Piece{KS_ARC, {s, e, 0, 0}, rev}; }
Piece EA(double s, double e, std::uint16_t rev = 0) { return Piece{KS_ELLARC, {s, e, 0, 0}, rev}; }

struct CutCase {
    const char* name;
    Shape shape;
    KsElement element;
    CutOutcome outcome;
    std::vector<Piece> pieces;
    // Coordinates and angles come out of the library's closed-form intersections;
    // ellipse crossings go through a rotated quadratic and carry more rounding.
    double tol;
};

const double kT = 1e-9;
const double kTE = 1e-7;
// Circle (5, 7), r 1.5 against the sides x = 4 and x = 6 of the notch: cos θ = 1/1.5.
const double kNotchCircle = std::atan2(std::sqrt(1.5 * 1.5 - 1.0), 1.0);
// Arc (5, 6), r 3 against x = 6: the point (6, 6 + √8).
const double kNotchArc = std::atan2(std::sqrt(8.0), 1.0);
// Ellipse (5, 7), major 1.5 upright, minor 1.2, against x = 6: y − 7 = ±1.5·√(1 − 1/1.44).
const double kNotchEllipse = std::atan2(1.5 * std::sqrt(1.0 - 1.0 / 1.44), 1.0);

std::vector<CutCase> Cases() {
    return {
        // Lines. Pieces run from the point nearest p1; pieces inside are dropped.
        {"LineCrossingOnce", Shape::Rect, Line(5, 5, 15, 5), CutOutcome::Cut, {L(10, 5, 15, 5)}, kT},
        {"LineCrossingTwice", Shape::Rect, Line(-5, 5, 15, 5), CutOutcome::Cut, {L(-5, 5, 0, 5), L(10, 5, 15, 5)}, kT},
        // Through the corner (0, 10) from outside to outside: both halves stay, so the line does.
        {"LineTouchingCorner", Shape::Rect, Line(-5, 5, 5, 15), CutOutcome::Unchanged, {}, kT},
        {"LineOnBorder", Shape::Rect, Line(2, 0, 8, 0), CutOutcome::Unchanged, {}, kT},
        // Along the bottom side and beyond it at both ends: nothing of it is inside.
        {"LineAlongBorderBeyond", Shape::Rect, Line(-5, 0, 15, 0), CutOutcome::Unchanged, {}, kT},
        {"LineInside", Shape::Rect, Line(2, 2, 8, 8), CutOutcome::Erased, {}, kT},
        {"LineOutside", Shape::Rect, Line(12, 0, 12, 10), CutOutcome::Unchanged, {}, kT},
        // Both ends on the border, the middle inside.
        {"LineEndsOnBorder", Shape::Rect, Line(0, 5, 10, 5), CutOutcome::Erased, {}, kT},
        // Left arm inside, notch 4..6 outside, right arm inside.
        {"LineThroughNotch", Shape::U, Line(2, 6, 8, 6), CutOutcome::Cut, {L(4, 6, 6, 6)}, kT},
        // Through the inner vertex (6, 4), from the notch into the body.
        {"LineThroughVertex", Shape::U, Line(5, 6, 7, 2), CutOutcome::Cut, {L(5, 6, 6, 4)}, kT},
        // Touches the inner vertex (6, 4) from inside: inside on both sides of it.
        {"LineTouchingInnerVertex", Shape::U, Line(5, 2, 7, 6), CutOutcome::Erased, {}, kT},
        // In the notch: inside the bounding rectangle, outside the outline.
        {"LineInNotch", Shape::U, Line(5, 6, 5, 9), CutOutcome::Unchanged, {}, kT},
        {"LineCrossingOnceU", Shape::U, Line(5, -5, 5, 2), CutOutcome::Cut, {L(5, -5, 5, 0)}, kT},
        // From the body up through the notch's floor and out through the open top.
        {"LineIntoNotch", Shape::U, Line(5, 2, 5, 12), CutOutcome::Cut, {L(5, 4, 5, 12)}, kT},
        // From the notch's right side (an end on the border) out across the notch and on
        // into the left arm: cut where it enters the arm.
        {"LineFromBorderOutThenIn", Shape::U, Line(6, 7, 2, 7), CutOutcome::Cut, {L(6, 7, 4, 7)}, kT},
        // The same, ending on the left side x = 0: its end is the third crossing in the
        // outline's order (right side of the notch, left side of the notch, outer left side).
        {"LineEndOnThirdCrossing", Shape::U, Line(6, 8, 0, 8), CutOutcome::Cut, {L(6, 8, 4, 8)}, kT},

        // Circles become arcs of the same centre and radius.
        // Crossed by x = 10 at 90° and 270°: the right half stays, wrapping through 0.
        {"CircleCrossingSide", Shape::Rect, Circle(10, 5, 2), CutOutcome::Cut, {A(3 * kPi / 2, kPi / 2)}, kT},
        // Around the corner (10, 10): crossings (8, 10) at 180° and (10, 8) at 270°.
        {"CircleCrossingCorner", Shape::Rect, Circle(10, 10, 2), CutOutcome::Cut, {A(3 * kPi / 2, kPi)}, kT},
        {"CircleEnclosingRegion", Shape::Rect, Circle(5, 5, 10), CutOutcome::Unchanged, {}, kT},
        {"CircleInside", Shape::Rect, Circle(5, 5, 2), CutOutcome::Erased, {}, kT},
        // Touching x = 10 at one point: inside exactly when the centre is.
        {"CircleTouchingFromOutside", Shape::Rect, Circle(12, 5, 2), CutOutcome::Unchanged, {}, kT},
        {"CircleTouchingFromInside", Shape::Rect, Circle(8, 5, 2), CutOutcome::Erased, {}, kT},
        // Through the corner (10, 10) only, centre (12, 12) outside.
        {"CircleThroughCorner", Shape::Rect, Circle(12, 12, std::sqrt(8.0)), CutOutcome::Unchanged, {}, kT},
        // In the notch: the parts over the arms go, the top and bottom arcs stay.
        {"CircleInNotch", Shape::U, Circle(5, 7, 1.5), CutOutcome::Cut,
         {A(kNotchCircle, kPi - kNotchCircle), A(kPi + kNotchCircle, 2 * kPi - kNotchCircle)}, kT},
        {"CircleEnclosingU", Shape::U, Circle(5, 5, 10), CutOutcome::Unchanged, {}, kT},
        // Around the rectangle through its four corners: outside everywhere but there.
        {"CircleThroughAllCorners", Shape::Rect, Circle(5, 5, std::sqrt(50.0)), CutOutcome::Unchanged, {}, kT},

        // Arcs, counter-clockwise from start to end.
        // 300°..60° around (5, 10), crossed by the top side at 0° (8, 10): 0°..60° stays.
        {"ArcThroughZero", Shape::Rect, Arc(5, 10, 3, 5 * kPi / 3, kPi / 3), CutOutcome::Cut, {A(0, kPi / 3)}, kT},
        // The same arc stored reversed (start 60°, end 300°, reverse 1): it draws the same
        // curve, and its piece is stored reversed too.
        {"ArcReversedThroughZero", Shape::Rect, Arc(5, 10, 3, kPi / 3, 5 * kPi / 3, 1), CutOutcome::Cut,
         {A(kPi / 3, 0, 1)}, kT},
        {"ArcEndsOnBorder", Shape::Rect, Arc(5, 0, 3, 0, kPi), CutOutcome::Erased, {}, kT},
        {"ArcInside", Shape::Rect, Arc(5, 5, 2, 0, kPi), CutOutcome::Erased, {}, kT},
        // Upper half around (10, 5): from (12, 5) outside to (8, 5) inside, crossing at (10, 7).
        {"ArcCrossingOnce", Shape::Rect, Arc(10, 5, 2, 0, kPi), CutOutcome::Cut, {A(0, kPi / 2)}, kT},
        // #7: radius 1000 around (10, −995); it ends at 90° − 5e-6, 0.005 short of the side
        // x = 10 that its circle crosses at 90°. Every point of it has x ≥ 10.005. (Against
        // the U: a rectangle would settle it by extents alone.)
        {"LargeArcEndingNearBorder", Shape::U, Arc(10, -995, 1000, kPi / 2 - 0.3, kPi / 2 - 5e-6),
         CutOutcome::Unchanged, {}, kT},
        // Upper half around (5, 6), r 3: over the right arm, the notch, the left arm.
        {"ArcThroughNotch", Shape::U, Arc(5, 6, 3, 0, kPi), CutOutcome::Cut, {A(kNotchArc, kPi - kNotchArc)}, kT},
        // Starts on the notch's right side (6, 8 + √1.25), runs over the notch (outside)
        // and into the left arm at (4, 8 + √1.25): the part in the arm goes.
        {"ArcFromBorderOutThenIn", Shape::U, Arc(5, 8, 1.5, kNotchCircle, kPi + 0.5), CutOutcome::Cut,
         {A(kNotchCircle, kPi - kNotchCircle)}, kT},

        // Ellipses become elliptic arcs; angles are directions seen from the centre.
        // Major axis 3 along x, minor 1.5; x = 10 crosses it at (10, 6.5) and (10, 3.5).
        {"EllipseCrossingSide", Shape::Rect, Ellipse(10, 5, 13, 5, 0.5), CutOutcome::Cut, {EA(3 * kPi / 2, kPi / 2)},
         kTE},
        {"EllArcThroughZero", Shape::Rect, EllArc(5, 10, 8, 10, 0.5, 5 * kPi / 3, kPi / 3), CutOutcome::Cut,
         {EA(0, kPi / 3)}, kTE},
        {"EllArcReversedThroughZero", Shape::Rect, EllArc(5, 10, 8, 10, 0.5, kPi / 3, 5 * kPi / 3, 1),
         CutOutcome::Cut, {EA(kPi / 3, 0, 1)}, kTE},
        {"EllipseEnclosingRegion", Shape::Rect, Ellipse(5, 5, 25, 5, 0.9), CutOutcome::Unchanged, {}, kTE},
        {"EllipseInside", Shape::Rect, Ellipse(5, 5, 8, 5, 0.5), CutOutcome::Erased, {}, kTE},
        // Upright ellipse in the notch (major 1.5 along y, minor 1.2).
        {"EllipseInNotch", Shape::U, Ellipse(5, 7, 5, 8.5, 0.8), CutOutcome::Cut,
         {EA(kNotchEllipse, kPi - kNotchEllipse), EA(kPi + kNotchEllipse, 2 * kPi - kNotchEllipse)}, kTE},
    };
}

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// Difference of two directions, modulo a full turn.
double AngleGap(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 2 * kPi);
    return std::min(d, 2 * kPi - d);
}

class CutTable : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override { InitTolerances(); }
};

TEST_P(CutTable, KeepsTheOutsidePieces) {
    const CutCase& c = GetParam();
    const tessil::Region region(c.shape == Shape::Rect ? RectOutline(0, 0, 10, 10) : UOutline());
    const tessil::CutResult r = tessil::CutElement(c.element, region);
    if (c.shape == Shape::Rect) {
        // The general tests give the same pieces as the rectangle fast path.
        const tessil::CutResult g = tessil::CutElement(c.element, tessil::Region(RectOutline(0, 0, 10, 10), false));
        ASSERT_EQ(g.outcome, r.outcome);
        ASSERT_EQ(g.pieces.size(), r.pieces.size());
        for (std::size_t i = 0; i < g.pieces.size(); ++i)
            EXPECT_EQ(0, std::memcmp(&g.pieces[i], &r.pieces[i], sizeof(KsElement))) << "piece " << i;
    }
    ASSERT_EQ(r.outcome, c.outcome);
    ASSERT_EQ(r.pieces.size(), c.pieces.size());
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        const KsElement& got = r.pieces[i];
        const Piece& want = c.pieces[i];
        ASSERT_EQ(got.type, want.type);
        // Every header byte but the type is the cut element's.
        EXPECT_EQ(0, std::memcmp(reinterpret_cast<const char*>(&got) + 2, reinterpret_cast<const char*>(&c.element) + 2, 10));
        if (want.type == KS_LINE) {
            const KsPoint p1 = KsGet(got, ksf::line_p1);
            const KsPoint p2 = KsGet(got, ksf::line_p2);
            EXPECT_NEAR(p1.x, want.g[0], c.tol);
            EXPECT_NEAR(p1.y, want.g[1], c.tol);
            EXPECT_NEAR(p2.x, want.g[2], c.tol);
            EXPECT_NEAR(p2.y, want.g[3], c.tol);
            EXPECT_EQ(p1.aux, 0x1111u);
            EXPECT_EQ(p2.aux, 0x2222u);
        } else if (want.type == KS_ARC) {
            EXPECT_EQ(KsGet(got, ksf::arc_center).x, KsGet(c.element, ksf::arc_center).x);
            EXPECT_EQ(KsGet(got, ksf::arc_center).y, KsGet(c.element, ksf::arc_center).y);
            EXPECT_EQ(KsGet(got, ksf::arc_radius), KsGet(c.element, ksf::arc_radius));
            const double s = KsGet(got, ksf::arc_start);
            const double e = KsGet(got, ksf::arc_end);
            EXPECT_GE(s, 0);
            EXPECT_LT(s, 2 * kPi);
            EXPECT_GE(e, 0);
            EXPECT_LT(e, 2 * kPi);
            EXPECT_LT(AngleGap(s, want.g[0]), c.tol) << s;
            EXPECT_LT(AngleGap(e, want.g[1]), c.tol) << e;
            EXPECT_EQ(KsGet(got, ksf::arc_reverse), want.reverse);
        } else {
            EXPECT_EQ(0, std::memcmp(reinterpret_cast<const char*>(&got) + 12,
                                     reinterpret_cast<const char*>(&c.element) + 12, 56));  // centre, axis end, ratio
            const double s = KsGet(got, ksf::ell_start);
            const double e = KsGet(got, ksf::ell_end);
            EXPECT_LT(AngleGap(s, want.g[0]), c.tol) << s;
            EXPECT_LT(AngleGap(e, want.g[1]), c.tol) << e;
            EXPECT_EQ(KsGet(got, ksf::ell_reverse), want.reverse);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CutTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

// Pieces that must never be appended, and records that are fine.
TEST(DegeneratePiece, RefusesWhatDrawsNothing) {
    InitTolerances();
    struct Row {
        const char* name;
        KsElement e;
        bool degenerate;
    };
    KsElement text = Header(KS_TEXT);
    KsSet(text, ksf::text_height, 2.5);  // no characters at all
    KsElement group = Header(KS_GROUP);
    KsElement point = Header(KS_POINT);
    const std::vector<Row> rows{
        {"line at EPS", Line(0, 0, 0.001, 0), true},
        {"line just longer", Line(0, 0, 0.0011, 0), false},
        {"arc zero radius", Arc(0, 0, 0.0005, 0, 1), true},
        {"arc empty sweep", Arc(0, 0, 5, 1, 1.0005), true},
        {"arc through 0", Arc(0, 0, 5, 6, 0.1), false},
        {"circle", Circle(0, 0, 1), false},
        {"flat ellipse", Ellipse(0, 0, 5, 0, 0.0005), true},
        {"ellipse no axis", Ellipse(1, 1, 1, 1.0005, 0.5), true},
        {"elliptic arc empty sweep", EllArc(0, 0, 5, 0, 0.5, 2, 2), true},
        {"elliptic arc", EllArc(0, 0, 5, 0, 0.5, 2, 3), false},
        {"text without characters", text, true},
        {"point", point, false},
        {"group record", group, true},
    };
    for (const Row& r : rows) EXPECT_EQ(tessil::IsDegeneratePiece(r.e), r.degenerate) << r.name;
}

}  // namespace
