// Geometry library KsCAL: a segment A-B against a circle, an arc, an ellipse and an
// elliptic arc.
//
// Figures: circle (centre C, radius r); arc (C, r, start s, end e, ccw from s to e);
// ellipse (centre E, axis point M = end of its first semi-axis, ratio k = b/a);
// elliptic arc (ellipse plus s, e: directions seen from the centre, from +x).
//
// Output: rec[2] and *count. Both flags are set to 99 and the count to 0 first; records
// are filled from the first. Flags: KS_CROSS_ON, KS_CROSS_OFF (beyond the segment or
// off the arc), KS_TOUCH_ON, KS_TOUCH_OFF (tangent line: one point), 99 empty.
// Points on both figures come first.
// Result: the number of returned points on both figures (0..2), KS_CAL_REFUSED (-1)
// for a refused argument or no initialisation.
#pragma once

#include "geometry/tolerance.h"

int KsCAL2CLC(KsPoint a, KsPoint b, KsPoint c, double r, KsCrossPoint rec[2], int* count);

int KsCAL2CLA(KsPoint a, KsPoint b, KsPoint c, double r, double s, double e,
              KsCrossPoint rec[2], int* count);

int KsCAL2CLE(KsPoint a, KsPoint b, KsPoint center, KsPoint axis, double k,
              KsCrossPoint rec[2], int* count);

int KsCAL2CLD(KsPoint a, KsPoint b, KsPoint center, KsPoint axis, double k, double s,
              double e, KsCrossPoint rec[2], int* count);
