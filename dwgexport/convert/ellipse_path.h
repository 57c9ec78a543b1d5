// Vertices of the polyline that stands for a host ellipse or elliptic arc.
#pragma once

#include <vector>

#include "framework/element_record.h"
#include "transform.h"

namespace quarnex {

// Chord tolerance: EPS × 500, × 50 or × 10 for a/b up to 5, up to 10, beyond.
double ChordTolerance(double a, double b, double eps);

double FirstStep(double a, double b, double t);
double NextStep(double prevProposed, double prevAccepted);
struct Refined {
    double u = 0;   // parameter of the deepest point of the last chord
    double t2 = 0;  // accepted end parameter
};
Refined RefineStep(double a, double b, double t, double s, double tol);

// Vertices for an ellipse (type 6) or an elliptic arc (type 7) whose `reverse` is 0
// (the caller exchanges the angles first). eps is the host's length tolerance.
std::vector<Pt> EllipseVertices(const KsElement& element, double eps);

// Point of the ellipse of `element` in the polar direction phi (drawing coordinates).
Pt EllipsePointAt(const KsElement& element, double phi);

}  // namespace quarnex
