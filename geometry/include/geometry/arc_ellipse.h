// Geometry library KsCAL: arc and ellipse parameters and point-on-arc tests.
//
// Arc: centre C, radius r, start s, end e (radians, ccw from s to e; e < s passes
// through angle 0). Ellipse: centre E, axis point M (end of the first semi-axis),
// ratio k; elliptic-arc angles are directions seen from the centre, from +x.
// Point outputs get only x and y written. Results 1 / 0.
#pragma once

#include "geometry/tolerance.h"

// End points of an arc, validating it (radius > eps, angles within
// [-eps_angle, 2*pi + eps_angle], a sweep above eps_angle when s <= e).
int KsCAL2PAR(KsPoint c, double r, double s, double e, KsPoint* start, KsPoint* end);

// Arc from its centre and two points: *radius and angles[2] = {start, end} in [0, 2*pi).
// Equal directions give a full turn.
int KsCAL2AAR(KsPoint c, KsPoint s, KsPoint p, double* radius, double angles[2]);

// Point of the ellipse (E, M, k) in the direction phi seen from E.
// 0 (point not written) when E, M coincide.
int KsCALEllAngPoint2(KsPoint e, KsPoint m, double k, double phi, KsPoint* pt);

// As KsCALEllAngPoint2 with the first radius a and the rotation rho given. Always 1.
int KsCALEllPolarPoint(KsPoint e, double a, double k, double rho, double phi, KsPoint* pt);

// Position of P against an arc: KS_POS_OFF, _INSIDE (also every point of a full
// turn), _AT_START, _AT_END, _BEYOND; KS_POS_NONE (99) when not computed.
int KsCALChkCircle(KsPoint c, double r, double s, double e, KsPoint p, int* pos);

// Position of P against an elliptic arc (codes as KsCALChkCircle; the centre is off).
int KsCALChkEllipse(KsPoint e, KsPoint m, double k, double s, double en, KsPoint p, int* pos);
