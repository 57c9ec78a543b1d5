// A stand-in for a plug-in: links the geometry library and exports two probes.
#include "geometry/geometry.h"

extern "C" __attribute__((visibility("default"))) int probe_init(double eps) {
    const double tol[2] = {eps, 0.01};
    return KsCAL_INIT(tol);
}

extern "C" __attribute__((visibility("default"))) double probe_eps() {
    return KsCALReady() ? KsCALEps() : -1.0;
}
