// Frame transforms and the general affine transform of an element record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/element_record.h"

namespace quarnex {

struct Pt {
    double x = 0, y = 0;
};

#pragma pack(push, 1)
// Maps (x, y) to (a x + b y + e, c x + d y + f).
struct Frame {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    std::int32_t zero = 0;
};
#pragma pack(pop)
static_assert(sizeof(Frame) == 52);

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

Frame Translation(double tx, double ty);
Frame Rotation(double theta);
Frame Scaling(double s);
// A∘B: B applied first.
Frame Compose(const Frame& A, const Frame& B);
Pt Apply(const Frame& T, Pt p);
// The inverse mapping of a point; false when T cannot be inverted (determinant 0 or a
// non-number entry).
bool ApplyInverse(const Frame& T, Pt p, Pt& out);

// The inverse of one frame checked once, for carrying many points back.
struct InverseFrame {
    Frame T;
    double det = 1;
    bool ok = false;  // false when T cannot be inverted
};
InverseFrame Inverse(const Frame& T);
// Same result as ApplyInverse(T, p, out) for the T of `inverse`.
inline bool ApplyInverse(const InverseFrame& inverse, Pt p, Pt& out) {
    if (!inverse.ok) return false;
    const Frame& T = inverse.T;
    const double dx = p.x - T.e, dy = p.y - T.f;
    out.x = (T.d * dx - T.b * dy) / inverse.det;
    out.y = (-T.c * dx + T.a * dy) / inverse.det;
    return true;
}

// The frame that maps a drawing point p to R(-angle)·(p - origin).
Frame FrameAt(Pt origin, double angle);

// One normalisation step into [0, 2π]: below 0 gets 2π added, above 2π gets 2π
// subtracted.
double NormalizeOnce(double angle);
// Direction of a vector in [0, 2π).
double Direction(double x, double y);

// A fresh record: the element carried through T (see the per-type rules in the
// source). Bytes the transform does not know are zero in the result.
KsElement TransformElement(const KsElement& element, const Frame& T);

}  // namespace quarnex
