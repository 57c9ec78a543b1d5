/*
 * Builds and composes 2D affine frames and carries element records through them. TransformElement
 * starts from a zeroed record and copies type, reserved and layer. It then works per type: points
 * go through Apply, lengths scale by the square root of the absolute determinant, and angles turn
 * by mapping their unit direction. When the determinant is not positive, it also flips arc sense
 * and text base codes. A frame with |det| below 1e-15 counts as singular: points and angles become
 * 0 and lengths scale by 0.
 */
#include "transform.h"

#include <cmath>
#include <cstring>

namespace quarnex {

namespace {

bool Finite(double v) { return std::isfinite(v); }

// Uniform length scale sqrt(|det|); Scaling(2) has det 4 and gives 2. A NaN determinant fails the
// negated test and gives 0, which callers take as singular. Above 1e100 (infinity included) the
// result is capped at 1e50, which is sqrt(1e100), so it is never infinite.
double ScaleFactor(const Frame& T) {
    const double det = T.a * T.d - T.b * T.c;
    const double m = std::fabs(det);
    if (!(m >= 1e-15)) return 0.0;  // also a non-number determinant
    if (m > 1e100) return 1e50;
    return std::sqrt(m);
}

// A mapped point; x and y stay 0 (and the third slot is 0) when the mapping meets a
// non-number or a singular transform.
KsPoint MapPoint(const Frame& T, const KsPoint& p, bool singular) {
    KsPoint out{0, 0, 0};
    if (singular) return out;
    const Pt q = Apply(T, Pt{p.x, p.y});
    // A non-finite x or y drops both coordinates, so a point is never half mapped.
    if (Finite(q.x) && Finite(q.y)) {
        out.x = q.x;
        out.y = q.y;
    }
    return out;
}

// Maps the unit vector (cos φ, sin φ) through the linear part only, since translation does not
// move directions, then takes its angle. Scaling(-1) maps 0 to atan2(0, -1) = π; a degenerate or
// non-finite image gives 0.
double MapDirection(const Frame& T, double phi, bool singular) {
    if (singular) return 0.0;
    const double x = T.a * std::cos(phi) + T.b * std::sin(phi);
    const double y = T.c * std::cos(phi) + T.d * std::sin(phi);
    if (!Finite(x) || !Finite(y) || (x == 0 && y == 0)) return 0.0;
    return Direction(x, y);
}

// Raw copy between the same offsets of both records, for bytes carried unchanged; offset + count
// must stay within the 156-byte record.
void CopyBytes(KsElement& to, const KsElement& from, std::size_t offset, std::size_t count) {
    std::memcpy(reinterpret_cast<unsigned char*>(&to) + offset,
                reinterpret_cast<const unsigned char*>(&from) + offset, count);
}

// Text does not use this, because its fields overlay these header bytes from offset 8 onward.
void CopyLineHeader(KsElement& to, const KsElement& from) {
    to.color = from.color;
    to.linetype = from.linetype;
    to.aux_attr = from.aux_attr;
    to.term_start = from.term_start;
    to.term_end = from.term_end;
}

// For a zero or negative determinant, 0 and 1 swap, since a mirror reverses the sweep sense.
std::uint16_t MirroredReverse(std::uint16_t reverse, double det) {
    return det > 0 ? reverse : static_cast<std::uint16_t>(1 - reverse);
}

// Swaps 1-3 with 7-9 (2 becomes 8) and 10 with 11; every other code is returned as given.
std::uint8_t MirroredBaseCode(std::uint8_t code) {
    if (code >= 1 && code <= 3) return static_cast<std::uint8_t>(code + 6);
    if (code >= 7 && code <= 9) return static_cast<std::uint8_t>(code - 6);
    if (code == 10) return 11;
    if (code == 11) return 10;
    return code;
}

}  // namespace

Frame Translation(double tx, double ty) {
    Frame t;
    t.e = tx;
    t.f = ty;
    return t;
}

// Counter-clockwise by theta radians: (1, 0) maps to (cos θ, sin θ).
Frame Rotation(double theta) {
    Frame t;
    t.a = std::cos(theta);
    t.b = -std::sin(theta);
    t.c = std::sin(theta);
    t.d = std::cos(theta);
    return t;
}

Frame Scaling(double s) {
    Frame t;
    t.a = s;
    t.d = s;
    return t;
}

// B's translation passes through A's linear part before A's translation is added;
// Compose(Translation(1, 0), Scaling(2)) maps (1, 0) to (3, 0).
Frame Compose(const Frame& A, const Frame& B) {
    Frame r;
    r.a = A.a * B.a + A.b * B.c;
    r.b = A.a * B.b + A.b * B.d;
    r.c = A.c * B.a + A.d * B.c;
    r.d = A.c * B.b + A.d * B.d;
    r.e = A.a * B.e + A.b * B.f + A.e;
    r.f = A.c * B.e + A.d * B.f + A.f;
    return r;
}

Pt Apply(const Frame& T, Pt p) { return Pt{T.a * p.x + T.b * p.y + T.e, T.c * p.x + T.d * p.y + T.f}; }

// The determinant is computed only when all six entries are finite; otherwise ok stays false. A
// finite product can still overflow to infinity, hence the second finiteness test.
InverseFrame Inverse(const Frame& T) {
    InverseFrame inverse;
    inverse.T = T;
    const double entries[6] = {T.a, T.b, T.c, T.d, T.e, T.f};
    for (double v : entries)
        if (!Finite(v)) return inverse;
    inverse.det = T.a * T.d - T.b * T.c;
    inverse.ok = inverse.det != 0 && Finite(inverse.det);
    return inverse;
}

// Re-checks T on every call; for many points, call Inverse once and use the InverseFrame overload.
bool ApplyInverse(const Frame& T, Pt p, Pt& out) { return ApplyInverse(Inverse(T), p, out); }

// The translation runs first, so origin maps to (0, 0), and the rotation by -angle then lays that
// direction on the x axis.
Frame FrameAt(Pt origin, double angle) { return Compose(Rotation(-angle), Translation(-origin.x, -origin.y)); }

// Only one step: -3π becomes -π, still negative; exactly 2π stays 2π.
double NormalizeOnce(double angle) {
    if (angle < 0) return angle + kTwoPi;
    if (angle > kTwoPi) return angle - kTwoPi;
    return angle;
}

// atan2 gives [-π, π]; a tiny negative plus 2π can round to exactly 2π, which the second test
// brings back to 0.
double Direction(double x, double y) {
    double a = std::atan2(y, x);
    if (a < 0) a += kTwoPi;
    if (a >= kTwoPi) a -= kTwoPi;
    return a;
}

KsElement TransformElement(const KsElement& src, const Frame& T) {
    KsElement r = KsZeroElement();
    r.type = src.type;
    r.reserved = src.reserved;
    r.layer = src.layer;
    // Kept apart from k because k drops the sign, and the sign decides mirroring.
    const double det = T.a * T.d - T.b * T.c;
    const double k = ScaleFactor(T);
    const bool singular = k == 0.0;
    switch (src.type) {
    case KS_LINE:
        CopyLineHeader(r, src);
        KsSet(r, ksf::line_p1, MapPoint(T, KsGet(src, ksf::line_p1), singular));
        KsSet(r, ksf::line_p2, MapPoint(T, KsGet(src, ksf::line_p2), singular));
        break;
    case KS_POINT:
        CopyLineHeader(r, src);
        KsSet(r, ksf::point_pos, MapPoint(T, KsGet(src, ksf::point_pos), singular));
        break;
    case KS_CIRCLE:
        CopyLineHeader(r, src);
        KsSet(r, ksf::circle_center, MapPoint(T, KsGet(src, ksf::circle_center), singular));
        // The single factor k keeps a circle a circle under non-uniform frames: a = 4, d = 1 gives
        // k = 2.
        KsSet(r, ksf::circle_radius, KsGet(src, ksf::circle_radius) * k);
        break;
    case KS_ARC:
        CopyLineHeader(r, src);
        KsSet(r, ksf::arc_center, MapPoint(T, KsGet(src, ksf::arc_center), singular));
        KsSet(r, ksf::arc_radius, KsGet(src, ksf::arc_radius) * k);
        KsSet(r, ksf::arc_start, MapDirection(T, KsGet(src, ksf::arc_start), singular));
        KsSet(r, ksf::arc_end, MapDirection(T, KsGet(src, ksf::arc_end), singular));
        KsSet(r, ksf::arc_reverse, MirroredReverse(KsGet(src, ksf::arc_reverse), det));
        break;
    // Only the colour is copied from the header, because base_code and the double fields begin at
    // byte 8 and overlap the line attributes.
    case KS_TEXT: {
        r.color = src.color;
        KsSet(r, ksf::text_offset_x, KsGet(src, ksf::text_offset_x) * k);
        KsSet(r, ksf::text_offset_y, KsGet(src, ksf::text_offset_y) * k);
        KsSet(r, ksf::text_height, KsGet(src, ksf::text_height) * k);
        KsSet(r, ksf::text_spacing, KsGet(src, ksf::text_spacing) * k);
        double angle = MapDirection(T, KsGet(src, ksf::text_angle), singular);
        KsSet(r, ksf::text_slant, KsGet(src, ksf::text_slant));
        KsSet(r, ksf::text_width, KsGet(src, ksf::text_width));
        KsSet(r, ksf::text_flags, KsGet(src, ksf::text_flags));
        // Only the 32-bit address is copied, so the result points at the same characters as src.
        KsSet(r, ksf::text_chars, KsGet(src, ksf::text_chars));
        CopyBytes(r, src, ksf::text_extra_offset, ksf::text_extra_size);
        KsSet(r, ksf::text_base_point, MapPoint(T, KsGet(src, ksf::text_base_point), singular));
        std::uint8_t code = KsGet(src, ksf::text_base_code);
        // Also taken for det 0 or NaN, because the test is negated.
        if (!(det > 0)) {
            code = MirroredBaseCode(code);
            angle = angle == 0.0 ? 0.0 : kTwoPi - angle;  // the negated direction, kept in [0, 2π)
        }
        KsSet(r, ksf::text_base_code, code);
        KsSet(r, ksf::text_angle, angle);
        break;
    }
    case KS_ELLIPSE:
    case KS_ELLARC:
        CopyLineHeader(r, src);
        KsSet(r, ksf::ell_center, MapPoint(T, KsGet(src, ksf::ell_center), singular));
        KsSet(r, ksf::ell_axis_end, MapPoint(T, KsGet(src, ksf::ell_axis_end), singular));
        CopyBytes(r, src, ksf::ell_ratio.offset, 12);  // ratio and the 4 bytes after it
        if (src.type == KS_ELLARC) {
            KsSet(r, ksf::ell_start, MapDirection(T, KsGet(src, ksf::ell_start), singular));
            KsSet(r, ksf::ell_end, MapDirection(T, KsGet(src, ksf::ell_end), singular));
            KsSet(r, ksf::ell_reverse, MirroredReverse(KsGet(src, ksf::ell_reverse), det));
        }
        break;
    case KS_FGRPREF: {
        // The first 52 bytes (header through the end of placement) are copied whole, then scale,
        // rotation and placement are overwritten.
        CopyBytes(r, src, 0, 52);
        KsSet(r, ksf::fgrpref_scale, KsGet(src, ksf::fgrpref_scale) * k);
        // The turn is the angle of the image of the x unit vector (a, c); the sum is not
        // normalised and may leave [0, 2π).
        const double turn = singular ? 0.0 : std::atan2(T.c, T.a);
        KsSet(r, ksf::fgrpref_rotation, KsGet(src, ksf::fgrpref_rotation) + turn);
        KsSet(r, ksf::fgrpref_placement, MapPoint(T, KsGet(src, ksf::fgrpref_placement), singular));
        break;
    }
    // Groups, definitions and unknown types keep only type, reserved and layer; the rest stays
    // zero.
    default:
        break;
    }
    return r;
}

}  // namespace quarnex
