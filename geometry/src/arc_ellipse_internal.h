// Building blocks of the arc and ellipse functions, shared with the intersections.
#pragma once

#include "primitives.h"

namespace ks::cal {

// Point of the ellipse (centre, radii a and b, rotation) whose direction seen from the
// centre is phi.
Vec2 EllipsePointInDirection(Vec2 center, double a, double b, double rotation, double phi);

// Where direction p lies against the arc from s to e (ccw); all three already reduced
// to one turn. KS_POS_AT_START / _AT_END within eps_angle, else _INSIDE or _BEYOND.
int ClassifyOnArcAngles(double s, double e, double p, double eps_angle);

// An arc whose given sweep (e - s, as passed) is within eps_angle of 0 or of a full
// turn is the whole curve.
bool IsFullTurn(double span_as_given, double eps_angle);

// The checks of KsCAL2PAR without its end points: records KsCAL2PAR's error and answers
// false when the arc is refused (library initialised, checked by the caller).
bool ValidateArc(double r, double s, double e);

// An arc's angles prepared once for testing many points against it.
struct CircleArc {
    Vec2 center;
    double r;
    bool full;       // the whole circle
    double s_norm;   // start direction in (0, 2*pi]
    double e_norm;   // end direction in (0, 2*pi]
};
CircleArc PrepareCircleArc(KsPoint c, double r, double s, double e, double eps_angle);

// Position code of P against a prepared arc (radius already accepted).
int PositionOnCircleArc(const CircleArc& arc, KsPoint p, double eps, double eps_angle);

// Position on the arc is 1, 2 or 3 (inside, at its start, at its end).
constexpr bool OnArcPosition(int pos) {
    return pos == KS_POS_INSIDE || pos == KS_POS_AT_START || pos == KS_POS_AT_END;
}

}  // namespace ks::cal
