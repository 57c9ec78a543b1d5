// Real roots of polynomials up to degree four, in closed form, in a fixed order that
// the ellipse intersection keeps in its output. Coefficients at most kPolyCoefZero in
// size count as zero (the ellipse intersection builds them from normalised terms).
#pragma once

namespace ks::cal {

// a*x^2 + b*x + c. Order: (-b + sqrt(D)) / 2a, then (-b - sqrt(D)) / 2a; a discriminant
// within kPolyCoefZero of 0 gives the one root -b / 2a.
int SolveQuadratic(double a, double b, double c, double roots[2]);

// a*x^3 + b*x^2 + c*x + d (trigonometric form for three real roots, Cardano's for one).
int SolveCubic(double a, double b, double c, double d, double roots[3]);

// Roots of a quartic: the real ones in the solver's order, and the real parts of the
// complex-conjugate pairs (where a near-double root has split by rounding or by a tiny
// gap, these are the nearest real candidates).
struct QuarticRoots {
    double real[4];
    int n_real;
    double near[4];
    int n_near;
};

// c4*u^4 + c3*u^3 + c2*u^2 + c1*u + c0: cubic when c4 vanishes, biquadratic when c3 and
// c1 vanish, Ferrari's resolvent otherwise.
QuarticRoots SolveQuartic(double c4, double c3, double c2, double c1, double c0);

}  // namespace ks::cal
