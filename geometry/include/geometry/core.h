// Geometry library KsCAL: point and segment primitives.
//
// Every function begins with the initialisation check: before an accepted KsCAL_INIT
// it records error 100 and returns its failure value after clearing its outputs.
// Points are passed by value; point outputs get only x and y written (aux stays).
// Results: 1 success / yes, 0 failure / no unless stated.
#pragma once

#include "geometry/tolerance.h"

// Distance P1-P2 into *d. 1 when it exceeds eps; else 0 with *d = 0 (error 101).
int KsCAL2DPP(KsPoint p1, KsPoint p2, double* d);

// Direction angle of P1->P2 in [0, 2*pi) into *a. Coordinate differences not above
// eps_angle (scaled by the length below one unit) count as zero: the direction snaps
// to an axis. 0 when P1, P2 coincide.
int KsCAL2APP(KsPoint p1, KsPoint p2, double* a);

// Unit vector u[2] = {ux, uy} of P1->P2 and its length *len. 0 (all 0) when degenerate.
int KsCAL2DVL(KsPoint p1, KsPoint p2, double u[2], double* len);

// Intersection of segment P1-P2 with segment P3-P4.
// *r gets the point of the two lines and a KS_CLL_* flag; *n = 1 when a point exists.
// Result: 1 when the point lies on both segments, 0 otherwise (also parallel, n = 0,
// flag 99, error 103), -1 for a degenerate segment or no initialisation.
int KsCAL2CLL(KsPoint p1, KsPoint p2, KsPoint p3, KsPoint p4, KsCrossPoint* r, int* n);

// Distance from P to the line and to the segment A-B.
// dist[2] = {to the line, to the segment}; pts[2] = {foot F, nearest point N};
// *flag = 0 when the foot lies on the segment, 1 beyond an end (99 not computed).
// Result 1; 0 when A, B coincide, no foot exists, or P lies on the line within eps;
// in that last case F = P, N = P between the ends or else the nearer end, and
// dist = {0, 0} (callers take 0 as "P is on the line").
int KsCAL2DPL(KsPoint p, KsPoint a, KsPoint b, double dist[2], KsPoint pts[2], int* flag);

// Side of P relative to the directed line A->B: KS_SIDE_LEFT, KS_SIDE_RIGHT, KS_SIDE_ON.
int KsCAL2JPL(KsPoint a, KsPoint b, KsPoint p, int* side);

// Position of P against the segment A-B: KS_POS_OFF, _INSIDE, _AT_START (A),
// _AT_END (B), _BEYOND (on the line outside the segment).
int KsCALChkSegment(KsPoint a, KsPoint b, KsPoint p, int* pos);

// Rotate n points (1..8191) about C by theta (radians, ccw) into dst (x, y written).
// src and dst may be the same array (not partly overlapping).
int KsCAL2ROT(const KsPoint* src, int n, KsPoint c, double theta, KsPoint* dst);

// Reflect n points (1..8191) about the line A-B into dst (x, y written); points on the
// axis come out unchanged. src and dst may be the same array (not partly overlapping).
// Result 1 whatever the single points gave.
int KsCAL2MIR(KsPoint a, KsPoint b, const KsPoint* src, int n, KsPoint* dst);

// The same direction as an angle in [0, 2*pi). Needs no initialisation.
double NormalizeAngle(double a);
