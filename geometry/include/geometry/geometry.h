// Geometry library KsCAL: tolerance-based plane geometry on points, segments, circles,
// arcs, ellipses and elliptic arcs. One copy of its state per module; a command calls
// KsCAL_INIT with the host's tolerances at its start, then any function below.
#pragma once

#include "geometry/tolerance.h"      // numeric policy, common area, error record
#include "geometry/core.h"           // points and segments
#include "geometry/segment_curve.h"  // segment x circle, arc, ellipse, elliptic arc
#include "geometry/curve_curve.h"    // circle, arc, ellipse, elliptic arc pairs
#include "geometry/arc_ellipse.h"    // arc and ellipse parameters, point-on-arc tests
