// Geometry library KsCAL: intersections between circles, arcs, ellipses and elliptic
// arcs.
//
// Figures as in segment_curve.h. Circle and arc pairs are solved in closed form and
// fill at most 2 records; every pair that involves an ellipse goes through the
// intersection of two full ellipses (a circle is an ellipse of ratio 1) and fills at
// most 4 records. Every function first sets the count to 0 and all its flags to 99.
//
// Flags: KS_CROSS_ON (on both figures), KS_CROSS_OFF (off one of the arcs), and for
// circle and arc pairs only KS_TOUCH_ON / KS_TOUCH_OFF (tangent circles, one point).
// Results: KsCAL2CCC and KsCAL2CEE return the number of points; the arc and ellipse
// variants the number of points on both figures; KS_CAL_REFUSED (-1) for a refused
// argument or no initialisation.
#pragma once

#include "geometry/tolerance.h"

int KsCAL2CCC(KsPoint c1, double r1, KsPoint c2, double r2, KsCrossPoint rec[2], int* count);

int KsCAL2CCA(KsPoint c1, double r1, KsPoint c2, double r2, double s2, double e2,
              KsCrossPoint rec[2], int* count);

int KsCAL2CAA(KsPoint c1, double r1, double s1, double e1, KsPoint c2, double r2, double s2,
              double e2, KsCrossPoint rec[2], int* count);

int KsCAL2CEE(KsPoint e1, KsPoint m1, double k1, KsPoint e2, KsPoint m2, double k2,
              KsCrossPoint rec[4], int* count);

int KsCAL2CCE(KsPoint c, double r, KsPoint e, KsPoint m, double k, KsCrossPoint rec[4],
              int* count);

int KsCAL2CCD(KsPoint c, double r, KsPoint e, KsPoint m, double k, double s, double en,
              KsCrossPoint rec[4], int* count);

int KsCAL2CAE(KsPoint c, double r, double s, double en, KsPoint e, KsPoint m, double k,
              KsCrossPoint rec[4], int* count);

int KsCAL2CAD(KsPoint c, double r, double s, double en, KsPoint e, KsPoint m, double k,
              double s2, double e2, KsCrossPoint rec[4], int* count);

int KsCAL2CED(KsPoint e1, KsPoint m1, double k1, KsPoint e2, KsPoint m2, double k2, double s2,
              double en2, KsCrossPoint rec[4], int* count);

int KsCAL2CDD(KsPoint e1, KsPoint m1, double k1, double s1, double en1, KsPoint e2,
              KsPoint m2, double k2, double s2, double en2, KsCrossPoint rec[4], int* count);
