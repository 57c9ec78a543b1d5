/*
 * Wraps the geometry library's point-to-line distance. A failed call gives 0; flag 0 takes the
 * first distance, and any other flag takes the smaller of the two.
 */
#include "geometry_calls.h"

#include "geometry/core.h"

namespace quarnex::geom {

namespace {
KsPoint K(Pt p) { return KsPoint{p.x, p.y, 0}; }
}  // namespace

double DistanceToSegmentOrLine(Pt p, Pt a, Pt b) {
    double dist[2] = {0, 0};
    KsPoint pts[2] = {};
    int flag = 0;
    if (KsCAL2DPL(K(p), K(a), K(b), dist, pts, &flag) != 1) return 0.0;
    if (flag == 0) return dist[0];
    return dist[0] < dist[1] ? dist[0] : dist[1];
}

}  // namespace quarnex::geom
