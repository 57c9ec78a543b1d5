// The geometry library functions the export uses.
#pragma once

#include "transform.h"

namespace quarnex::geom {
// The line distance when the foot lies on the segment, otherwise the smaller of the
// line and segment distances; 0 when p lies on the line.
double DistanceToSegmentOrLine(Pt p, Pt a, Pt b);
}  // namespace quarnex::geom
