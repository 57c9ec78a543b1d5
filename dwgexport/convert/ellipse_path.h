// Vertices of the polyline that stands for a host ellipse or elliptic arc.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/element_record.h"
#include "transform.h"

namespace quarnex {

// Chord tolerance: EPS × 500, × 50 or × 10 for a/b up to 5, up to 10, beyond.
double ChordTolerance(double a, double b, double eps);

// The tolerance a curve is stepped with: the chord tolerance, but never finer than this
// fraction of the major radius, so that a tiny EPS does not turn one ellipse into
// thousands of vertices (1e-4 of the radius is far below what a plot shows).
inline constexpr double kChordFraction = 1e-4;
double CurveTolerance(double a, double b, double eps);
// At most this many vertices per curve. The tolerance's floor keeps a whole ellipse to
// 228 vertices at most; this limit only guards against rounding in absurd sizes.
inline constexpr std::size_t kMaxCurveVertices = 4096;

// Vertices for an ellipse (type 6) or an elliptic arc (type 7) whose `reverse` is 0
// (the caller exchanges the angles first). eps is the host's length tolerance. Every chord
// keeps within CurveTolerance of the curve: the vertices are stepped on the eccentric angle,
// where the deepest point of a chord is the middle of its angle range, each step as long as
// the tolerance allows there, and the ends of both axes are vertices. An arc runs from its start to its end angle (polar directions
// from the major axis end, in the ellipse's frame); a whole ellipse starts at the axis end
// and ends on its first vertex again. Empty for a degenerate or non-finite curve.
std::vector<Pt> EllipseVertices(const KsElement& element, double eps);
// The same into `out` (emptied first), which keeps its room from one curve to the next.
void EllipseVertices(const KsElement& element, double eps, std::vector<Pt>& out);

// Point of the ellipse of `element` in the polar direction phi (drawing coordinates).
Pt EllipsePointAt(const KsElement& element, double phi);

}  // namespace quarnex
