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

}  // namespace ks::cal
