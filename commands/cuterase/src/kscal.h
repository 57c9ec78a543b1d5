// The geometry library as the cut-erase command uses it, and the two tolerances of the
// running command. Every distance comparison of the command goes through SamePoint or
// the library's own predicates; no other tolerance appears in the command's code.
#pragma once

#include "geometry/geometry.h"

namespace tessil {

// The tolerances the library was initialised with for this command (KsCAL_INIT).
inline double Eps() { return KsCALEps(); }
inline double EpsAngle() { return KsCALEpsAngle(); }

// Two points are the same when the library finds them at most EPS apart.
inline bool SamePoint(KsPoint p, KsPoint q) {
    double d = 0;
    return KsCAL2DPP(p, q, &d) == 0;
}

// Distance, 0 for points that are the same within EPS (the library's convention).
inline double Distance(KsPoint p, KsPoint q) {
    double d = 0;
    KsCAL2DPP(p, q, &d);
    return d;
}

}  // namespace tessil
