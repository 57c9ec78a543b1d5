// Geometry library KsCAL: numeric policy, the common area and the shared records.
//
// Numeric policy (every comparison of the library goes through the predicates below):
// - Two tolerances come from the host at command start (KsCAL_INIT): `eps` bounds
//   lengths and distances, `eps_angle` bounds angle differences. Both lie in [0, 0.1].
// - Two points at most `eps` apart are the same point. A length or radius not above
//   `eps` is degenerate. A point within `eps` of a figure lies on it.
// - A parameter t along a segment of length L (0 at the start, 1 at the end) lies on
//   the segment when -eps/L <= t <= 1 + eps/L, beyond it otherwise.
// - Angles are radians counter-clockwise from +x, kept in [0, 2*pi). Two directions
//   closer than `eps_angle` (modulo 2*pi) are the same direction; two lines whose
//   directions differ by less than `eps_angle` modulo pi are parallel.
// - A direction P1->P2 snaps onto an axis when its coordinate difference across that
//   axis is at most `eps_angle` (for vectors shorter than one unit: `eps_angle` times
//   their length, so that no direction snaps from further than the angle tolerance).
// - The quartic of the ellipse intersections and its on-curve tests work with fixed
//   absolute bounds (kPolyCoefZero, kOnEllipseResidual, ...): they compare
//   dimensionless quantities, not drawing units, so they do not scale with `eps`.
//
// State: one common area per module. The library is linked statically into every
// plug-in and builds with hidden visibility, so each plug-in owns its own copy; the
// area starts zeroed (not initialised) when the module is loaded.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "framework/element_record.h"

// ---------------------------------------------------------------------------------
// Records

// The common area ("図形演算共通エリア"). Texts are Shift-JIS bytes, cut by bytes.
struct KsCALCommon {
    double eps;              // distance tolerance, drawing units
    double eps_angle;        // angle tolerance, radians
    std::int32_t reserved1;  // 0 after a successful initialisation
    std::int32_t reserved2;  // 0 after a successful initialisation
    char marker[40];         // "初期化成功" / "初期化失敗" / empty before the first call
    char err_func[10];       // function that recorded the last error (<= 9 bytes + NUL)
    std::int32_t err_code;   // code of the last error
    char err_msg[62];        // message of the last error (<= 61 bytes + NUL)
};
static_assert(offsetof(KsCALCommon, eps) == 0);
static_assert(offsetof(KsCALCommon, eps_angle) == 8);
static_assert(offsetof(KsCALCommon, reserved1) == 16);
static_assert(offsetof(KsCALCommon, reserved2) == 20);
static_assert(offsetof(KsCALCommon, marker) == 24);
static_assert(offsetof(KsCALCommon, err_func) == 64);
static_assert(offsetof(KsCALCommon, err_code) == 76);
static_assert(offsetof(KsCALCommon, err_msg) == 80);
static_assert(sizeof(KsCALCommon) == 144);

#pragma pack(push, 1)
// One intersection result; arrays of them have a stride of 28 bytes.
struct KsCrossPoint {
    KsPoint pt;         // x and y meaningful; aux undefined
    std::int32_t flag;  // position code of the function that filled it; 99 = empty
};
#pragma pack(pop)
static_assert(sizeof(KsCrossPoint) == 28);
static_assert(offsetof(KsCrossPoint, flag) == 24);

// Record flags of the segment x curve and curve x curve functions.
inline constexpr std::int32_t KS_CROSS_ON = 0;      // crossing point on both figures
inline constexpr std::int32_t KS_CROSS_OFF = 1;     // crossing point beyond the segment / off an arc
inline constexpr std::int32_t KS_TOUCH_ON = 2;      // touching point on both figures
inline constexpr std::int32_t KS_TOUCH_OFF = 3;     // touching point beyond the segment / off an arc
inline constexpr std::int32_t KS_CROSS_EMPTY = 99;  // no point in this slot

// Flags of KsCAL2CLL: where the point of the two lines lies.
inline constexpr std::int32_t KS_CLL_ON_BOTH = 0;
inline constexpr std::int32_t KS_CLL_BEYOND_2 = 1;  // on segment 1, beyond segment 2
inline constexpr std::int32_t KS_CLL_BEYOND_1 = 2;  // beyond segment 1, on segment 2
inline constexpr std::int32_t KS_CLL_BEYOND_BOTH = 3;

// Position codes of KsCALChkSegment, KsCALChkCircle and KsCALChkEllipse.
inline constexpr std::int32_t KS_POS_OFF = 0;       // not on the line / curve
inline constexpr std::int32_t KS_POS_INSIDE = 1;    // inside the segment / arc
inline constexpr std::int32_t KS_POS_AT_START = 2;  // at the start point
inline constexpr std::int32_t KS_POS_AT_END = 3;    // at the end point
inline constexpr std::int32_t KS_POS_BEYOND = 4;    // on the line / curve, outside the segment / arc
inline constexpr std::int32_t KS_POS_NONE = 99;     // not computed

// Sides of KsCAL2JPL.
inline constexpr std::int32_t KS_SIDE_LEFT = 0;
inline constexpr std::int32_t KS_SIDE_RIGHT = 1;
inline constexpr std::int32_t KS_SIDE_ON = 2;
inline constexpr std::int32_t KS_SIDE_NONE = -1;

// Result of an intersection function that refused its arguments (or runs uninitialised).
inline constexpr int KS_CAL_REFUSED = -1;

// Record counts of the intersection functions.
inline constexpr int KS_CAL_SEGMENT_CURVE_POINTS = 2;  // segment x curve, circle/arc pairs
inline constexpr int KS_CAL_CURVE_POINTS = 4;          // every pair that involves an ellipse

// Longest point list of KsCAL2ROT and KsCAL2MIR.
inline constexpr int KS_CAL_MAX_POINTS = 8191;

// ---------------------------------------------------------------------------------
// Initialisation, error record and the module's current tolerances

// Initialise this module's library: tol[0] the distance tolerance, tol[1] the angle
// tolerance, each accepted in [0, 0.1]. 1 accepted, 0 refused (the library is then
// disabled until the next accepted call).
int KsCAL_INIT(const double* tol);

// Record an error: the name cut to 9 bytes, the message cut to 61 bytes.
void KsCALSetError(const char* func, int code, const char* msg);

// Read access to this module's common area (tolerances, marker, last error).
const KsCALCommon& KsCALCommonArea() noexcept;
// The current tolerances of this module (0 before the first accepted KsCAL_INIT).
double KsCALEps() noexcept;
double KsCALEpsAngle() noexcept;
// True after an accepted KsCAL_INIT (the marker reads "初期化成功").
bool KsCALReady() noexcept;

// ---------------------------------------------------------------------------------
// Named predicates and fixed bounds

namespace ks::cal {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

// Largest accepted tolerance, distance and angle alike.
inline constexpr double kMaxTolerance = 0.1;

// Fixed absolute bounds of the ellipse intersections. They compare dimensionless
// values (polynomial coefficients of a normalised equation, x^2/a^2 + y^2/b^2 - 1),
// so they stay fixed whatever the drawing units.
inline constexpr double kPolyCoefZero = 1e-9;       // a coefficient this small is zero
inline constexpr double kSqrtArgZero = 1e-15;       // sqrt of a value below this is 0
inline constexpr double kOnEllipseResidual = 1e-9;  // |1 - x^2/a^2 - y^2/b^2| below this: on it
inline constexpr double kSameEllipseBound = 1e-9;   // centres, radii, sin/cos of rotations
// Two points of a segment x ellipse solution closer than this (x and y, absolute
// drawing units) are one touching point.
inline constexpr double kTouchPointBound = 1e-7;

struct Tolerance {
    double eps;
    double eps_angle;
};

// The current tolerances of this module.
inline Tolerance CurrentTolerance() noexcept { return {KsCALEps(), KsCALEpsAngle()}; }

// A length, distance or radius not above eps is degenerate (points coincide).
constexpr bool IsDegenerateLength(double length, double eps) { return length <= eps; }
// Two points whose distance is not above eps are the same point.
inline bool SamePoint(double x1, double y1, double x2, double y2, double eps) {
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    return IsDegenerateLength(std::sqrt(dx * dx + dy * dy), eps);
}
// Two lengths (a distance and a radius, say) within eps of each other are the same.
constexpr bool SameLength(double a, double b, double eps) {
    return (a - b <= eps) && (b - a <= eps);
}
// Parameter t along a segment of length L lies on it: -eps/L <= t <= 1 + eps/L.
constexpr bool OnSegmentParam(double t, double length, double eps) {
    return t >= -eps / length && t <= 1.0 + eps / length;
}
// An angle difference (already reduced to [0, 2*pi)) counts as zero: at most eps_angle
// from 0 or from a full turn.
constexpr bool AngleDiffIsZero(double d, double eps_angle) {
    const double ad = d < 0 ? -d : d;
    return ad <= eps_angle || ad >= kTwoPi - eps_angle;
}

}  // namespace ks::cal
