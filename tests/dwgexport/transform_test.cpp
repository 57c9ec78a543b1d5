// Frame transforms and the element transform.
#include <gtest/gtest.h>

#include <cmath>

#include "test_records.h"
#include "transform.h"

using namespace quarnex;

namespace {

// Trigonometry at kPi/2 leaves residues near 1e-16, far below this tolerance.
constexpr double kTol = 1e-9;

TEST(Transform, FigureGroupPlacementMapsDefinitionLine) {
    // translation(100, 0) ∘ rotation(π/2) ∘ scale(2) ∘ translation(−10, −10)
    const Frame T = Compose(Translation(100, 0), Compose(Rotation(kPi / 2), Compose(Scaling(2), Translation(-10, -10))));
    // Compose applies its right-hand frame first: (10,10) goes to (0,0), and then stays at (0,0)
    // through the scale and the turn before moving to (100,0); (20,10) goes to (10,0), (20,0),
    // (0,20) and then (100,20).
    const KsElement r = TransformElement(qtest::Line(10, 10, 20, 10), T);
    const KsPoint p1 = KsGet(r, ksf::line_p1), p2 = KsGet(r, ksf::line_p2);
    EXPECT_NEAR(p1.x, 100, kTol);
    EXPECT_NEAR(p1.y, 0, kTol);
    EXPECT_NEAR(p2.x, 100, kTol);
    EXPECT_NEAR(p2.y, 20, kTol);
}

TEST(Transform, MirrorTurnsArcsAndSwapsTextBaseCodes) {
    Frame mirror;  // x -> -x
    // Only a is changed from the default frame, which the test takes to be the identity.
    mirror.a = -1;
    KsElement arc = qtest::Arc(0, 0, 5, 0.5, 1.0, 0);
    const KsElement m = TransformElement(arc, mirror);
    // The mirror flips the arc's turning direction, so the reverse flag is set, the start 0.5
    // becomes π − 0.5 and the radius stays 5.
    EXPECT_EQ(KsGet(m, ksf::arc_reverse), 1);
    EXPECT_NEAR(KsGet(m, ksf::arc_start), kPi - 0.5, kTol);
    EXPECT_NEAR(KsGet(m, ksf::arc_radius), 5, kTol);

    // Codes 1–3 swap with 7–9, codes 4–6 stay, and 10 swaps with 11; index 0 is unused.
    const int swapped[12] = {0, 7, 8, 9, 4, 5, 6, 1, 2, 3, 11, 10};
    for (int code = 1; code <= 11; ++code) {
        const KsElement t = TransformElement(qtest::Text("A", 1, 2, code, 10, 1, 0, 0.25), mirror);
        EXPECT_EQ(KsGet(t, ksf::text_base_code), swapped[code]) << code;
        // The direction 0.25 mirrored is π − 0.25; negated it is π + 0.25.
        EXPECT_NEAR(KsGet(t, ksf::text_angle), kPi + 0.25, kTol) << code;
    }
    const KsElement kept = TransformElement(qtest::Text("A", 1, 2, 3, 10, 1, 0), Rotation(1.0));
    // A pure rotation leaves the base code alone.
    EXPECT_EQ(KsGet(kept, ksf::text_base_code), 3);
}

TEST(Transform, ScaleMultipliesLengthsAndKeepsTextCharacters) {
    KsElement t = qtest::Text("ABC", 1, 1, 5, 10, 0.5, 1);
    KsSet(t, ksf::text_offset_x, 2.0);
    std::memcpy(reinterpret_cast<unsigned char*>(&t) + ksf::text_extra_offset, "extra", 6);
    const KsElement r = TransformElement(t, Scaling(3));
    EXPECT_NEAR(KsGet(r, ksf::text_height), 30, kTol);
    EXPECT_NEAR(KsGet(r, ksf::text_spacing), 3, kTol);
    EXPECT_NEAR(KsGet(r, ksf::text_offset_x), 6, kTol);
    // Height, spacing and offset scale by 3 (10→30, 1→3, 2→6), while the width ratio stays 0.5.
    EXPECT_NEAR(KsGet(r, ksf::text_width), 0.5, kTol);  // a ratio: not scaled
    EXPECT_EQ(KsGet(r, ksf::text_chars), KsGet(t, ksf::text_chars));
    // Bytes at text_extra_offset are carried over unchanged, and the characters keep the same
    // arena address.
    EXPECT_STREQ(reinterpret_cast<const char*>(&r) + ksf::text_extra_offset, "extra");
    // Bytes the transform does not know stay zero.
    for (std::size_t i = 127; i < sizeof(KsElement); ++i)
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(&r)[i], 0) << i;
}

TEST(Transform, SingularFrameGivesZeroPointsAndCannotBeInverted) {
    Frame flat;  // everything onto the x axis
    // With d = 0 the determinant is zero.
    flat.d = 0;
    KsElement c = KsZeroElement();
    c.type = KS_CIRCLE;
    KsSet(c, ksf::circle_center, KsPoint{3, 4, 7});
    KsSet(c, ksf::circle_radius, 2.0);
    const KsElement r = TransformElement(c, flat);
    const KsPoint p = KsGet(r, ksf::circle_center);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    // On a singular frame the transform gives zero points and a zero radius instead of a flattened
    // image.
    EXPECT_EQ(KsGet(r, ksf::circle_radius), 0);
    Pt out;
    EXPECT_FALSE(ApplyInverse(flat, Pt{1, 1}, out));
    Frame nan_frame;
    nan_frame.e = std::nan("");
    // A NaN entry also makes the inverse fail.
    EXPECT_FALSE(ApplyInverse(nan_frame, Pt{1, 1}, out));
}

TEST(Transform, FigureGroupReferenceGetsScaleTurnAndPlacement) {
    KsElement ref = KsZeroElement();
    ref.type = KS_FGRPREF;
    KsSet(ref, ksf::fgrpref_scale, 1.5);
    KsSet(ref, ksf::fgrpref_rotation, 0.25);
    KsSet(ref, ksf::fgrpref_placement, KsPoint{1, 0, 0});
    const Frame T = Compose(Translation(10, 0), Compose(Rotation(kPi / 2), Scaling(2)));
    const KsElement r = TransformElement(ref, T);
    // The scale multiplies 1.5·2 = 3, the turn adds π/2, and the placement (1,0) goes to (2,0),
    // then (0,2), then (10,2).
    EXPECT_NEAR(KsGet(r, ksf::fgrpref_scale), 3, kTol);
    EXPECT_NEAR(KsGet(r, ksf::fgrpref_rotation), 0.25 + kPi / 2, kTol);
    EXPECT_NEAR(KsGet(r, ksf::fgrpref_placement).x, 10, kTol);
    EXPECT_NEAR(KsGet(r, ksf::fgrpref_placement).y, 2, kTol);
}

}  // namespace
