// Accuracy of the intersection functions against a 256-bit MPFR reference.
//
// For each family, random well-conditioned cases (transversal crossings, points well
// inside the segments) are solved by the library and by an independent computation at
// 256 bits: closed forms for segments and circles, a quadratic in the ellipse's frame
// for segment x ellipse, and for curve pairs with an ellipse a scan of one curve's
// parameter for sign changes of the other's implicit equation, refined by bisection.
// Relative error of a point: |p - p_ref| / max(|p_ref|, S), S the largest radius or
// segment length of the pair. Reported: max and median, plus points missed or extra.
// Near-tangent configurations follow, one table per family, showing what the
// tolerances decide at each gap.
#include <mpfr.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cases.h"

namespace {

// Working precision of every Mp value. Each constructor initialises at this precision, so all
// reference arithmetic runs at 256 bits whatever the inputs.
constexpr mpfr_prec_t kBits = 256;

// Wrapper that owns one mpfr_t: every constructor calls mpfr_init2 and the destructor calls
// mpfr_clear. The free operators below build a fresh Mp for each result, rounded to nearest.
class Mp {
public:
    // Starts at +0 rather than NaN, which is what mpfr_init2 alone leaves.
    Mp() { mpfr_init2(v_, kBits), mpfr_set_zero(v_, 1); }
    // A double converts exactly, since its 53 bits fit in 256. So ToMp and literals such as
    // Mp(0.5) carry their values without loss.
    Mp(double d) { mpfr_init2(v_, kBits), mpfr_set_d(v_, d, MPFR_RNDN); }  // NOLINT: implicit on purpose
    Mp(const Mp& o) { mpfr_init2(v_, kBits), mpfr_set(v_, o.v_, MPFR_RNDN); }
    // Reuses the already initialised v_ and copies the value into it, instead of initialising
    // again.
    Mp& operator=(const Mp& o) {
        mpfr_set(v_, o.v_, MPFR_RNDN);
        return *this;
    }
    ~Mp() { mpfr_clear(v_); }
    // Rounds to the nearest double. Used for reporting and for the crossing-angle threshold, never
    // inside a reference computation.
    double D() const { return mpfr_get_d(v_, MPFR_RNDN); }
    mpfr_ptr P() { return v_; }
    mpfr_srcptr P() const { return v_; }

private:
    mpfr_t v_;
};

// Each operator rounds once at kBits and returns by value, so every step of a long expression is
// its own Mp temporary.
Mp operator+(const Mp& a, const Mp& b) { Mp r; mpfr_add(r.P(), a.P(), b.P(), MPFR_RNDN); return r; }
Mp operator-(const Mp& a, const Mp& b) { Mp r; mpfr_sub(r.P(), a.P(), b.P(), MPFR_RNDN); return r; }
Mp operator*(const Mp& a, const Mp& b) { Mp r; mpfr_mul(r.P(), a.P(), b.P(), MPFR_RNDN); return r; }
Mp operator/(const Mp& a, const Mp& b) { Mp r; mpfr_div(r.P(), a.P(), b.P(), MPFR_RNDN); return r; }
Mp operator-(const Mp& a) { Mp r; mpfr_neg(r.P(), a.P(), MPFR_RNDN); return r; }
Mp Sqrt(const Mp& a) { Mp r; mpfr_sqrt(r.P(), a.P(), MPFR_RNDN); return r; }
Mp Sin(const Mp& a) { Mp r; mpfr_sin(r.P(), a.P(), MPFR_RNDN); return r; }
Mp Cos(const Mp& a) { Mp r; mpfr_cos(r.P(), a.P(), MPFR_RNDN); return r; }
Mp Abs(const Mp& a) { Mp r; mpfr_abs(r.P(), a.P(), MPFR_RNDN); return r; }
int Sign(const Mp& a) { return mpfr_sgn(a.P()); }
// mpfr_less_p is false when either operand is NaN.
bool Less(const Mp& a, const Mp& b) { return mpfr_less_p(a.P(), b.P()) != 0; }
// 2π taken from MPFR's own π at 256 bits, not from bench::kPi, so the scan's period carries no
// double rounding.
Mp TwoPi() { Mp r; mpfr_const_pi(r.P(), MPFR_RNDN); return r * Mp(2.0); }

struct MpPoint {
    Mp x, y;
};

// Only x and y enter the references; z is dropped.
MpPoint ToMp(KsPoint p) { return {Mp(p.x), Mp(p.y)}; }

// Distance from a library point (gx, gy) to the 256-bit reference, divided by the larger of |ref|
// and scale. The floor keeps points near the origin from inflating the ratio. Example: ref (0.001,
// 0), library x off by 1e-12, scale 40 give 1e-12 / 40 = 2.5e-14 instead of 1e-9.
double RelativeError(double gx, double gy, const MpPoint& ref, double scale) {
    const Mp dx = Mp(gx) - ref.x;
    const Mp dy = Mp(gy) - ref.y;
    // The difference is formed at 256 bits and rounded only at the end, so subtracting gx - ref.x
    // loses nothing to cancellation.
    const double err = Sqrt(dx * dx + dy * dy).D();
    const double norm = Sqrt(ref.x * ref.x + ref.y * ref.y).D();
    return err / std::max(norm, scale);
}

// Per-family tally filled by Compare and printed once. errs holds one relative error for each
// matched point.
struct Stats {
    explicit Stats(const char* n) : name(n) {}
    const char* name;
    std::vector<double> errs;
    // Raised once per Compare call; each family loop runs until it reaches its target.
    int cases = 0;
    int missed = 0;  // reference points without a library point (count mismatch)
    int extra = 0;   // library points beyond the reference count

    // Sorts errs in place, so call it once, after all cases. The median is errs[size / 2], the
    // upper middle for an even count (four errors give the third smallest). The verdict is "ok"
    // only with max at most 1e-12 and no missed or extra point. An empty errs prints 0 for both
    // figures.
    void Print() {
        std::sort(errs.begin(), errs.end());
        const double max = errs.empty() ? 0 : errs.back();
        const double med = errs.empty() ? 0 : errs[errs.size() / 2];
        std::printf("  %-26s cases %5d  points %5zu  max %.3e  median %.3e  missed %d  extra %d  %s\n", name, cases,
                    errs.size(), max, med, missed, extra, max <= 1e-12 && missed == 0 && extra == 0 ? "ok" : "CHECK");
    }
};

// Matches library records to reference points (nearest first) and books the errors.
void Compare(Stats& st, const KsCrossPoint* rec, int count, const std::vector<MpPoint>& ref, double scale) {
    // Greedy matching: each reference point in turn takes the nearest record not yet taken, so the
    // pairing depends on the order of ref. With two close reference points, the first may take the
    // record nearer the second.
    ++st.cases;
    std::vector<bool> used(static_cast<std::size_t>(count), false);
    for (const MpPoint& r : ref) {
        int best = -1;
        double best_err = 0;
        for (int i = 0; i < count; ++i) {
            if (used[static_cast<std::size_t>(i)]) continue;
            const double e = RelativeError(rec[i].pt.x, rec[i].pt.y, r, scale);
            if (best < 0 || e < best_err) best = i, best_err = e;
        }
        // No record is left for this reference point, so it is counted as missed and adds no
        // error.
        if (best < 0) {
            ++st.missed;
            continue;
        }
        used[static_cast<std::size_t>(best)] = true;
        st.errs.push_back(best_err);
    }
    // Surplus records are counted per case. With equal counts nothing is extra, even if a pairing
    // is poor; that shows in max instead.
    if (count > static_cast<int>(ref.size())) st.extra += count - static_cast<int>(ref.size());
}

// The point dist from c in direction ang; a negative dist goes the opposite way.
KsPoint Along(KsPoint c, double dist, double ang) { return bench::Polar(c, dist, ang); }

// ---------------------------------------------------------------------------------
// Families with closed-form references

void SegmentSegment(int n) {
    Stats st{"segment x segment (CLL)"};
    bench::Random rnd(11);
    // Compare raises st.cases once per pass, so exactly n cases run.
    while (st.cases < n) {
        const KsPoint x = rnd.Point(-100, 100);
        const double a1 = rnd.Uniform(0, bench::kPi);
        const double a2 = a1 + rnd.Uniform(0.1, bench::kPi - 0.1);  // at least 0.1 rad apart
        const double l1 = rnd.Uniform(1, 100), l2 = rnd.Uniform(1, 100);
        // The crossing x lies at fraction f1 along segment one and f2 along segment two. Both
        // fractions stay 5% from either end, so x is inside both segments.
        const double f1 = rnd.Uniform(0.05, 0.95), f2 = rnd.Uniform(0.05, 0.95);
        const KsPoint p1 = Along(x, -f1 * l1, a1), p2 = Along(x, (1 - f1) * l1, a1);
        const KsPoint p3 = Along(x, -f2 * l2, a2), p4 = Along(x, (1 - f2) * l2, a2);
        // Reference: P1 + t (P2 - P1) on the line P3-P4, from the (rounded) end points.
        const MpPoint m1 = ToMp(p1), m2 = ToMp(p2), m3 = ToMp(p3), m4 = ToMp(p4);
        // Line-line formula: t = cross(W, D2) / cross(D1, D2). Example: P1 (0,0), P2 (2,0), P3
        // (1,-1), P4 (1,1) give D1 (2,0), D2 (0,2), W (1,-1), so t = 2 / 4 = 0.5 and the point is
        // (1, 0). The 0.1 rad minimum angle keeps the denominator away from zero.
        const Mp d1x = m2.x - m1.x, d1y = m2.y - m1.y, d2x = m4.x - m3.x, d2y = m4.y - m3.y;
        const Mp wx = m3.x - m1.x, wy = m3.y - m1.y;
        const Mp t = (wx * d2y - wy * d2x) / (d1x * d2y - d1y * d2x);
        const std::vector<MpPoint> ref = {{m1.x + t * d1x, m1.y + t * d1y}};
        KsCrossPoint r;
        int cnt;
        KsCAL2CLL(p1, p2, p3, p4, &r, &cnt);
        Compare(st, &r, cnt, ref, std::max(l1, l2));
    }
    st.Print();
}

void SegmentCircle(int n) {
    Stats st{"segment x circle (CLC)"};
    bench::Random rnd(12);
    while (st.cases < n) {
        const KsPoint c = rnd.Point(-20, 20);
        const double r = rnd.Uniform(5, 40);
        const double ang = rnd.Uniform(0, 2 * bench::kPi);
        // The foot of the perpendicular lies within 0.8 r of c. The line is therefore at most 0.8
        // r from the centre and meets the circle twice.
        const KsPoint foot = Along(c, rnd.Uniform(-0.8, 0.8) * r, ang + bench::kPi / 2);
        // Each end lies 1.2 r to 2 r from the foot, beyond the half chord (at most r), so both
        // crossings fall inside the segment. The segment is at most 4 r long, the scale passed to
        // Compare.
        const KsPoint a = Along(foot, -rnd.Uniform(1.2, 2) * r, ang), b = Along(foot, rnd.Uniform(1.2, 2) * r, ang);
        // Reference: |A + t D - C|^2 = r^2.
        const MpPoint ma = ToMp(a), mb = ToMp(b), mc = ToMp(c);
        const Mp dx = mb.x - ma.x, dy = mb.y - ma.y, wx = ma.x - mc.x, wy = ma.y - mc.y;
        // Half-b form of |W + t D|^2 = r^2: qa t^2 + 2 qb t + qc = 0, so t = (-qb ± sqrt(qb^2 - qa
        // qc)) / qa. The construction above keeps the discriminant positive.
        const Mp qa = dx * dx + dy * dy, qb = dx * wx + dy * wy, qc = wx * wx + wy * wy - Mp(r) * Mp(r);
        const Mp sq = Sqrt(qb * qb - qa * qc);
        std::vector<MpPoint> ref;
        // Reference points in increasing t, from a towards b.
        for (const Mp& t : {(-qb - sq) / qa, (-qb + sq) / qa}) ref.push_back({ma.x + t * dx, ma.y + t * dy});
        KsCrossPoint rec[2];
        int cnt;
        KsCAL2CLC(a, b, c, r, rec, &cnt);
        Compare(st, rec, cnt, ref, 4 * r);
    }
    st.Print();
}

void SegmentEllipse(int n) {
    Stats st{"segment x ellipse (CLE)"};
    bench::Random rnd(13);
    while (st.cases < n) {
        const bench::Ellipse el = bench::RandomEllipse(rnd, rnd.Point(-20, 20), 2, 30);
        // ra is the first radius, the distance from E to M; th is its direction.
        const double ra = std::hypot(el.m.x - el.e.x, el.m.y - el.e.y);
        const double th = std::atan2(el.m.y - el.e.y, el.m.x - el.e.x);
        // A line through a point well inside the ellipse, reaching beyond it both ways.
        const double u = rnd.Uniform(-0.5, 0.5) * ra, v = rnd.Uniform(-0.5, 0.5) * ra * el.k;
        const KsPoint q{el.e.x + u * std::cos(th) - v * std::sin(th), el.e.y + u * std::sin(th) + v * std::cos(th), 0};
        const double ang = rnd.Uniform(0, 2 * bench::kPi);
        // No point of the ellipse is farther than ra from E, and q is nearer than that, so ends
        // 2.5 ra from q lie outside. The segment is 5 ra long, the scale used.
        const KsPoint a = Along(q, -2.5 * ra, ang), b = Along(q, 2.5 * ra, ang);
        // Reference in the ellipse's frame: cos and sin of the rotation from M - E.
        const MpPoint me = ToMp(el.e), mm = ToMp(el.m), ma = ToMp(a), mb = ToMp(b);
        const Mp ax = mm.x - me.x, ay = mm.y - me.y;
        const Mp a_len = Sqrt(ax * ax + ay * ay);
        const Mp co = ax / a_len, si = ay / a_len, b_len = a_len * Mp(el.k);
        // A and the direction B - A are rotated by -th and divided by the radii, which maps the
        // ellipse onto the unit circle. Here qx and qy are the mapped direction, not the point q
        // above.
        const Mp px = ((ma.x - me.x) * co + (ma.y - me.y) * si) / a_len;
        const Mp py = (-(ma.x - me.x) * si + (ma.y - me.y) * co) / b_len;
        const Mp qx = ((mb.x - ma.x) * co + (mb.y - ma.y) * si) / a_len;
        const Mp qy = (-(mb.x - ma.x) * si + (mb.y - ma.y) * co) / b_len;
        // The same half-b quadratic as for the circle, with radius 1. Its t holds on the original
        // segment because the map is affine.
        const Mp qa = qx * qx + qy * qy, qb = px * qx + py * qy, qc = px * px + py * py - Mp(1.0);
        const Mp sq = Sqrt(qb * qb - qa * qc);
        std::vector<MpPoint> ref;
        for (const Mp& t : {(-qb - sq) / qa, (-qb + sq) / qa})
            ref.push_back({ma.x + t * (mb.x - ma.x), ma.y + t * (mb.y - ma.y)});
        KsCrossPoint rec[2];
        int cnt;
        KsCAL2CLE(a, b, el.e, el.m, el.k, rec, &cnt);
        Compare(st, rec, cnt, ref, 5 * ra);
    }
    st.Print();
}

void CircleCircle(int n) {
    Stats st{"circle x circle (CCC)"};
    bench::Random rnd(14);
    while (st.cases < n) {
        const KsPoint c1 = rnd.Point(-20, 20);
        const double r1 = rnd.Uniform(5, 40), r2 = rnd.Uniform(5, 40);
        // The centre distance stays 0.2 min(r1, r2) away from internal tangency |r1 - r2| and
        // external tangency r1 + r2, so the circles always cross twice. Example: r1 10, r2 5 give
        // d in [6, 14].
        const double lo = std::fabs(r1 - r2) + 0.2 * std::min(r1, r2), hi = r1 + r2 - 0.2 * std::min(r1, r2);
        const KsPoint c2 = Along(c1, rnd.Uniform(lo, hi), rnd.Uniform(0, 2 * bench::kPi));
        const MpPoint m1 = ToMp(c1), m2 = ToMp(c2);
        const Mp dx = m2.x - m1.x, dy = m2.y - m1.y;
        const Mp d = Sqrt(dx * dx + dy * dy);
        // a is the distance from c1 to the chord's midpoint along the centre line, and h is the
        // half chord. Example: r1 = r2 = 5, d = 8 give a = (64 + 25 - 25) / 16 = 4 and h = 3.
        const Mp a = (d * d + Mp(r1) * Mp(r1) - Mp(r2) * Mp(r2)) / (Mp(2.0) * d);
        const Mp h = Sqrt(Mp(r1) * Mp(r1) - a * a);
        const Mp ux = dx / d, uy = dy / d;
        const MpPoint mid{m1.x + a * ux, m1.y + a * uy};
        // The midpoint is moved by ±h along the perpendicular (uy, -ux).
        const std::vector<MpPoint> ref = {{mid.x + h * uy, mid.y - h * ux}, {mid.x - h * uy, mid.y + h * ux}};
        KsCrossPoint rec[2];
        int cnt;
        KsCAL2CCC(c1, r1, c2, r2, rec, &cnt);
        Compare(st, rec, cnt, ref, std::max(r1, r2));
    }
    st.Print();
}

// ---------------------------------------------------------------------------------
// Curve pairs with an ellipse: scan and bisection at 256 bits

struct MpEllipse {
    MpPoint e;
    Mp a, b, co, si;  // radii, cos and sin of the rotation
};

// Reads centre e and axis point m as first radius a = |m - e| in direction (co, si), with second
// radius b = a k. With k 1 this is a circle of radius a, as CurvePairs builds one.
MpEllipse ToMpEllipse(KsPoint e, KsPoint m, double k) {
    MpEllipse r{ToMp(e), {}, {}, {}, {}};
    const Mp ax = Mp(m.x) - r.e.x, ay = Mp(m.y) - r.e.y;
    r.a = Sqrt(ax * ax + ay * ay);
    r.b = r.a * Mp(k);
    r.co = ax / r.a;
    r.si = ay / r.a;
    return r;
}

// Takes (a cos t, b sin t) in the frame, rotates it by (co, si) and moves it to e. As t runs over
// [0, 2π) the point goes once round the curve.
MpPoint PointAt(const MpEllipse& el, const Mp& t) {
    const Mp x = el.a * Cos(t), y = el.b * Sin(t);
    return {el.e.x + x * el.co - y * el.si, el.e.y + x * el.si + y * el.co};
}

// Inverts PointAt's map: negative inside, zero on the curve, positive outside. Its sign along
// another curve flips where the two cross.
Mp Implicit(const MpEllipse& el, const MpPoint& p) {
    const Mp dx = p.x - el.e.x, dy = p.y - el.e.y;
    const Mp u = (dx * el.co + dy * el.si) / el.a, v = (-dx * el.si + dy * el.co) / el.b;
    return u * u + v * v - Mp(1.0);
}

// Sine of the crossing angle at parameter t of `curve` on `other`.
double CrossingSine(const MpEllipse& curve, const MpEllipse& other, const Mp& t) {
    const MpPoint p = PointAt(curve, t);
    const Mp tx = -curve.a * Sin(t), ty = curve.b * Cos(t);  // tangent in the curve's frame
    const Mp wx = tx * curve.co - ty * curve.si, wy = tx * curve.si + ty * curve.co;
    const Mp dx = p.x - other.e.x, dy = p.y - other.e.y;
    // Frame coordinates divided by a^2 and b^2 give the halved gradient of Implicit in the frame;
    // gx and gy rotate it back to world axes.
    const Mp u = (dx * other.co + dy * other.si) / (other.a * other.a);
    const Mp v = (-dx * other.si + dy * other.co) / (other.b * other.b);
    const Mp gx = u * other.co - v * other.si, gy = u * other.si + v * other.co;  // gradient / 2
    // |g·w| / (|g| |w|) is the cosine between the other curve's normal and this tangent, i.e. the
    // sine of the crossing angle. It is 1 for a right-angle crossing and 0 at tangency.
    const double dot = std::fabs((gx * wx + gy * wy).D());
    return dot / (std::hypot(gx.D(), gy.D()) * std::hypot(wx.D(), wy.D()));
}

// Roots of `other`'s implicit equation along `curve`; false when a root is not cleanly
// transversal (sine of the crossing angle below 0.2) or two roots lie close together.
bool ReferenceRoots(const MpEllipse& curve, const MpEllipse& other, std::vector<MpPoint>* out) {
    // Steps of 0.5 degree of parameter. Two roots inside one step give no sign change, and neither
    // is found.
    constexpr int kSamples = 720;
    const Mp two_pi = TwoPi();
    std::vector<Mp> roots;
    Mp t0(0.0);
    Mp f0 = Implicit(other, PointAt(curve, t0));
    for (int i = 1; i <= kSamples; ++i) {
        const Mp t1 = two_pi * Mp(double(i) / kSamples);
        const Mp f1 = Implicit(other, PointAt(curve, t1));
        // A sample lying exactly on a root makes the function return at once, before out is
        // filled.
        if (Sign(f0) == 0) return false;  // a sample on a root: treat as special
        if (Sign(f0) != Sign(f1)) {
            // Invariant: lo keeps flo's sign and hi the opposite one, so the root stays bracketed.
            // 200 halvings shrink the step by 2^200.
            Mp lo = t0, hi = t1, flo = f0;
            for (int k = 0; k < 200; ++k) {
                const Mp mid = (lo + hi) * Mp(0.5);
                const Mp fm = Implicit(other, PointAt(curve, mid));
                if (Sign(fm) == Sign(flo)) {
                    lo = mid;
                    flo = fm;
                } else {
                    hi = mid;
                }
            }
            roots.push_back((lo + hi) * Mp(0.5));
        }
        t0 = t1;
        f0 = f1;
    }
    bool clean = true;
    // Every root is appended to out even when the result is false.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (CrossingSine(curve, other, roots[i]) < 0.2) clean = false;
        // Gap to the next root, wrapping from the last root to the first. two_pi - gap measures
        // the other way round, so roots near 0 and near 2π count as close. A single root is never
        // tested against itself.
        const Mp gap = Abs(roots[(i + 1) % roots.size()] - roots[i]);
        if (roots.size() > 1 && (Less(gap, Mp(0.05)) || Less(two_pi - gap, Mp(0.05)))) clean = false;
        out->push_back(PointAt(curve, roots[i]));
    }
    return clean;
}

// The first figure is a circle (an ellipse with k 1) or a random ellipse; the second is a random
// ellipse. Only clean cases go to st and count towards n; the rest go to rough, which can hold any
// number.
void CurvePairs(int n, const char* name, bool circle_first, unsigned seed) {
    Stats st{name};
    Stats rough{circle_first ? "  (not clean, same run)" : "  (not clean, same run) "};
    bench::Random rnd(seed);
    // Pairs with no reference root are not compared. empty counts them and empty_extra sums the
    // library points reported on them.
    int empty = 0, empty_extra = 0;
    while (st.cases < n) {
        bench::Ellipse e1;
        double r = 0;
        KsPoint c{};
        if (circle_first) {
            c = rnd.Point(-10, 10);
            r = rnd.Uniform(2, 20);
            // The axis point lies r to the right of c, so ToMpEllipse gives radius r and no
            // rotation.
            e1 = {c, KsPoint{c.x + r, c.y, 0}, 1.0};
        } else {
            e1 = bench::RandomEllipse(rnd, rnd.Point(-10, 10), 2, 20);
        }
        const bench::Ellipse e2 = bench::RandomEllipse(rnd, rnd.Point(-10, 10), 2, 20);
        const MpEllipse m1 = ToMpEllipse(e1.e, e1.m, e1.k), m2 = ToMpEllipse(e2.e, e2.m, e2.k);
        std::vector<MpPoint> ref;
        // The scan runs along m2 and tests the sign of m1's implicit equation.
        const bool clean = ReferenceRoots(m2, m1, &ref);
        // Room for four points, the most two conics share.
        KsCrossPoint rec[4];
        int cnt;
        if (circle_first)
            KsCAL2CCE(c, r, e2.e, e2.m, e2.k, rec, &cnt);
        else
            KsCAL2CEE(e1.e, e1.m, e1.k, e2.e, e2.m, e2.k, rec, &cnt);
        // The larger first radius, which is the major one since RandomEllipse keeps k below 1.
        const double scale = std::max(m1.a.D(), m2.a.D());
        if (ref.empty()) {
            ++empty;
            empty_extra += cnt;
            continue;
        }
        Compare(clean ? st : rough, rec, cnt, ref, scale);
    }
    st.Print();
    rough.Print();
    std::printf("  %-26s pairs that do not meet: %d, library points on them: %d\n", "", empty, empty_extra);
}

// ---------------------------------------------------------------------------------
// Near-tangent configurations

void NearTangent(double eps) {
    // Each line prints the result code, the point count and the first point's flag, with 99
    // standing for no point.
    std::printf("\nNear-tangent cases (eps = %g): gap > 0 means apart / outside\n", eps);
    // Gaps in units of eps on both sides of zero, plus ±1e-9 just beside it.
    const double gaps[] = {-2 * eps, -eps, -0.5 * eps, -1e-9, 0, 1e-9, 0.5 * eps, eps, 1.5 * eps, 2 * eps};

    std::printf("  circle x circle, r1 = r2 = 5, centre distance 10 + gap (touching when |gap| <= eps):\n");
    for (double g : gaps) {
        KsCrossPoint rec[2];
        int cnt;
        // Radius-5 circles touch at (5, 0) when the centre distance is 10; a negative g makes them
        // overlap.
        const int res = KsCAL2CCC(KsPoint{0, 0, 0}, 5, KsPoint{10 + g, 0, 0}, 5, rec, &cnt);
        std::printf("    gap %+.2e  result %d  count %d  flag %d\n", g, res, cnt, cnt > 0 ? int(rec[0].flag) : 99);
    }
    std::printf("  segment x circle r = 5, line at distance 5 + gap (touching when |gap| <= eps):\n");
    for (double g : gaps) {
        KsCrossPoint rec[2];
        int cnt;
        // The line y = 5 + g from x = -10 to 10 touches the circle at (0, 5) when g = 0; a
        // negative g cuts it.
        const int res = KsCAL2CLC(KsPoint{-10, 5 + g, 0}, KsPoint{10, 5 + g, 0}, KsPoint{0, 0, 0}, 5, rec, &cnt);
        std::printf("    gap %+.2e  result %d  count %d  flag %d\n", g, res, cnt, cnt > 0 ? int(rec[0].flag) : 99);
    }
    std::printf("  segment x ellipse (a 10, b 5), line y = 5 + gap, oblique frame (touching only when the two\n"
                "  roots coincide within 1e-7; a discriminant negative by rounding alone counts as touching):\n");
    // rot turns the figure by 0.7 rad, so the tangency is not aligned with the axes.
    const double th = 0.7;
    const auto rot = [&](double x, double y) {
        return KsPoint{x * std::cos(th) - y * std::sin(th), x * std::sin(th) + y * std::cos(th), 0};
    };
    for (double g : {-1e-6, -1e-10, -1e-14, 0.0, 1e-14, 1e-10, 1e-6}) {
        KsCrossPoint rec[2];
        int cnt;
        // Centre at the origin, axis point rot(10, 0) and k 0.5 give radii 10 and 5. The line y =
        // 5 + g in that frame touches the top vertex at g = 0.
        const int res = KsCAL2CLE(rot(-20, 5 + g), rot(20, 5 + g), KsPoint{0, 0, 0}, rot(10, 0), 0.5, rec, &cnt);
        std::printf("    gap %+.2e  result %d  count %d  flags %d %d\n", g, res, cnt, cnt > 0 ? int(rec[0].flag) : 99,
                    cnt > 1 ? int(rec[1].flag) : 99);
    }
    std::printf("  circle r = 5 x ellipse (a 10, b 5 + gap), touching at (0, +-5) (points are kept when\n"
                "  |1 - x^2/a^2 - y^2/b^2| <= 1e-9 on both curves; copies closer than eps merge):\n");
    for (double g : {-1e-3, -1e-6, -1e-8, -1e-9, -1e-10, 0.0, 1e-10, 1e-9, 1e-8, 1e-6}) {
        KsCrossPoint rec[4];
        int cnt;
        // A common centre with radii 10 and 5 + g. For g < 0 the vertices (0, ±(5+g)) lie inside
        // the circle and (±10, 0) outside, so the curves cross four times. For g > 0 the ellipse
        // encloses the circle.
        const int res = KsCAL2CCE(KsPoint{0, 0, 0}, 5, KsPoint{0, 0, 0}, KsPoint{10, 0, 0}, (5 + g) / 10, rec, &cnt);
        std::printf("    gap %+.2e  result %d  count %d\n", g, res, cnt);
    }
    std::printf("  ellipse (a 10, b 4) x ellipse (a 6, b 4 + gap), same centre, touching at (0, +-4):\n");
    for (double g : {-1e-3, -1e-6, -1e-9, 0.0, 1e-9, 1e-6}) {
        KsCrossPoint rec[4];
        int cnt;
        // Radii 10 and 4 against 6 and 4 + g about one centre. For g < 0 the second ellipse lies
        // inside the first; at g = 0 they touch at (0, ±4).
        const int res = KsCAL2CEE(KsPoint{0, 0, 0}, KsPoint{10, 0, 0}, 0.4, KsPoint{0, 0, 0}, KsPoint{6, 0, 0},
                                  (4 + g) / 6, rec, &cnt);
        std::printf("    gap %+.2e  result %d  count %d\n", g, res, cnt);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Cases per family come from the first argument, default 2000; each curve-pair family runs n /
    // 4.
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    const double eps = 1e-6;
    // The same eps is the library's tolerance and the unit of NearTangent's gaps, so those tables
    // sit around the library's own threshold.
    bench::InitLibrary(eps, 1e-6);
    std::printf("Accuracy against MPFR (%d bits), eps = eps_angle = %g, %d well-conditioned cases per family\n",
                int(kBits), eps, n);
    SegmentSegment(n);
    SegmentCircle(n);
    SegmentEllipse(n);
    CircleCircle(n);
    CurvePairs(n / 4, "circle x ellipse (CCE)", true, 15);
    CurvePairs(n / 4, "ellipse x ellipse (CEE)", false, 16);
    std::printf("  (arc and elliptic-arc variants return the points of these full-curve functions)\n");
    NearTangent(eps);
    return 0;
}
