// GCC 12 reports a null dereference inside nlohmann::json's inlined type checks: a false
// positive of the optimiser's analysis (as in e2e_test.cpp).
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "reference.h"

#include <geos_c.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>

namespace tessil_ref {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * kPi;

// Brings any angle into [0, 2π). std::fmod keeps the sign of its first argument, so a negative
// remainder is shifted up by a turn: −π/2 gives 3π/2, and 5π gives π.
double Wrap(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// The whole file as bytes. A file that cannot be opened yields an empty string, which the callers'
// non-throwing json::parse turns into a discarded value instead of an object or array.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- GEOS, through its reentrant C API ----

class Geos {
public:
    // Owns one reentrant GEOS context, which every other call here takes. Copying is deleted so
    // the context is finished exactly once, and it must outlive every Geom and prepared geometry
    // made with it.
    Geos() : h_(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(h_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;
    GEOSContextHandle_t h() const { return h_; }

private:
    GEOSContextHandle_t h_;
};

// Carries the context handle so each geometry is destroyed with the context that made it. A null
// pointer is skipped, so the result of a failed GEOS call can be wrapped too.
struct GeomDeleter {
    GEOSContextHandle_t h;
    void operator()(GEOSGeometry* g) const {
        if (g != nullptr) GEOSGeom_destroy_r(h, g);
    }
};
using Geom = std::unique_ptr<GEOSGeometry, GeomDeleter>;

Geom Own(const Geos& g, GEOSGeometry* p) { return Geom(p, GeomDeleter{g.h()}); }

Geom MakePoint(const Geos& g, Pt p) { return Own(g, GEOSGeom_createPointFromXY_r(g.h(), p.x, p.y)); }

// Two-point line string. The coordinate sequence is handed over to the new geometry and is not
// freed here.
Geom MakeLine(const Geos& g, Pt a, Pt b) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(g.h(), 2, 2);
    GEOSCoordSeq_setXY_r(g.h(), s, 0, a.x, a.y);
    GEOSCoordSeq_setXY_r(g.h(), s, 1, b.x, b.y);
    return Own(g, GEOSGeom_createLineString_r(g.h(), s));
}

// Closes the ring by writing n + 1 coordinates, the last one being v[0] again through i % n. For
// example, four corners give five coordinates. The ring passes to the polygon, which has no holes.
Geom MakePolygon(const Geos& g, const std::vector<Pt>& v) {
    const auto n = static_cast<unsigned>(v.size());
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(g.h(), n + 1, 2);
    for (unsigned i = 0; i <= n; ++i) GEOSCoordSeq_setXY_r(g.h(), s, i, v[i % n].x, v[i % n].y);
    GEOSGeometry* ring = GEOSGeom_createLinearRing_r(g.h(), s);
    return Own(g, GEOSGeom_createPolygon_r(g.h(), ring, nullptr, 0));
}

// Stays 0 if GEOS cannot measure the geometry.
double Length(const Geos& g, const GEOSGeometry* geom) {
    double l = 0;
    GEOSLength_r(g.h(), geom, &l);
    return l;
}

// Total length of the linear parts of `geom` (lines merged where they join) that are
// longer than `min_len`.
double SolidLength(const Geos& g, const GEOSGeometry* geom, double min_len) {
    // A null geometry, such as the result of a failed overlay, counts as zero.
    if (geom == nullptr) return 0;
    // Merging joins segments that meet end to end, so a run split at vertices is tested against
    // min_len as one piece. If the merge fails, the unmerged geometry is measured.
    Geom merged = Own(g, GEOSLineMerge_r(g.h(), geom));
    const GEOSGeometry* m = merged ? merged.get() : geom;
    double total = 0;
    const int n = GEOSGetNumGeometries_r(g.h(), m);
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* part = GEOSGetGeometryN_r(g.h(), m, i);
        const int type = GEOSGeomTypeId_r(g.h(), part);
        // Collections are searched recursively. Points, and anything else that is not a line
        // string, add nothing, so an overlay that only touches at a point contributes no length.
        if (type == GEOS_GEOMETRYCOLLECTION || type == GEOS_MULTILINESTRING) {
            total += SolidLength(g, part, min_len);
            continue;
        }
        if (type != GEOS_LINESTRING) continue;
        const double l = Length(g, part);
        if (l > min_len) total += l;
    }
    return total;
}

// The region in GEOS: the polygon, its border, and prepared forms for point tests.
struct GeosRegion {
    // Borrowed context, which must outlive the region.
    const Geos& g;
    Geom polygon;
    Geom boundary;
    // Freed in the destructor body, which runs before the members are destroyed, so the prepared
    // form never outlives the polygon it refers to.
    const GEOSPreparedGeometry* prepared = nullptr;

    // The initialiser list relies on polygon being declared before boundary, because boundary is
    // built from polygon.
    GeosRegion(const Geos& geos, const std::vector<Pt>& v)
        : g(geos), polygon(MakePolygon(geos, v)), boundary(Own(geos, GEOSBoundary_r(geos.h(), polygon.get()))) {
        prepared = GEOSPrepare_r(g.h(), polygon.get());
    }
    ~GeosRegion() { GEOSPreparedGeom_destroy_r(g.h(), prepared); }
    GeosRegion(const GeosRegion&) = delete;
    GeosRegion& operator=(const GeosRegion&) = delete;

    // Contains is false for points on the border, so border points count as outside.
    bool Inside(Pt p) const {
        Geom q = MakePoint(g, p);
        return GEOSPreparedContains_r(g.h(), prepared, q.get()) == 1;
    }
    // Measured to the boundary lines rather than to the polygon, so a point inside gives its depth
    // rather than 0.
    double ToBorder(Pt p) const {
        Geom q = MakePoint(g, p);
        double d = 0;
        GEOSDistance_r(g.h(), q.get(), boundary.get(), &d);
        return d;
    }
};

// ---- the elements as plane figures ----

// A line, or a curve x(t) = c + a·cos t·u + b·sin t·v (u at angle theta, v at theta + π/2)
// whose part from polar direction lo to hi (counter-clockwise, as seen from c) is drawn.
struct Shape {
    // With line set, only p1 and p2 are used; otherwise the curve fields below are used.
    bool line = false;
    Pt p1{}, p2{};
    Pt c{};
    // Semi-axis lengths and the rotation of u from the x axis. A circle has a == b and theta == 0.
    double a = 0, b = 0, theta = 0;
    // lo is in [0, 2π) and hi may go past 2π, so a range through angle 0 stays increasing.
    double lo = 0, hi = kTwoPi;  // hi - lo in (0, 2π]
    // A full circle or ellipse; lo and hi keep their full-turn defaults.
    bool closed = false;

    // Turns a polar direction seen from c into the curve parameter t. A point at t has local
    // coordinates (a cos t, b sin t), so tan f = (b/a) tan t, and atan2(a sin f, b cos f) picks t
    // in the same quadrant as f. The result is in (−π, π]. For a circle, t equals f.
    double Param(double polar) const {
        const double f = polar - theta;
        return std::atan2(a * std::sin(f), b * std::cos(f));
    }
    // Local ellipse point, rotated by theta and moved to c.
    Pt AtParam(double t) const {
        const double x = a * std::cos(t), y = b * std::sin(t);
        const double ct = std::cos(theta), st = std::sin(theta);
        return Pt{c.x + x * ct - y * st, c.y + x * st + y * ct};
    }
    Pt AtPolar(double polar) const { return AtParam(Param(polar)); }
    // Measured from the world x axis, the same reference that Param takes before subtracting
    // theta.
    double Polar(Pt p) const { return Wrap(std::atan2(p.y - c.y, p.x - c.x)); }

    // Length of the curve from polar direction u to w (w >= u, at most a full turn).
    double CurveLength(double u, double w) const {
        // An empty or inverted range has length 0. A circle's length is exact: radius times angle.
        if (w - u <= 0) return 0;
        if (a == b) return a * (w - u);
        // The parameter span is the wrapped difference, which would read 0 for a full turn, so a
        // full turn is forced to 2π. A polar span under π/2 cannot map to more than π in the
        // parameter, so a wrapped span above π there comes from rounding and is treated as empty.
        double t0 = Param(u);
        double dt = Wrap(Param(w) - t0);
        if (w - u >= kTwoPi - 1e-12) dt = kTwoPi;
        else if (dt > kPi && w - u < kPi / 2) dt = 0;  // rounding just below the start
        // Composite Gauss-Legendre, 5 points per panel.
        static constexpr std::array<double, 5> kX{0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                                                  0.9061798459386640};
        // Gauss–Legendre nodes and weights on [−1, 1]; the weights add up to 2.
        static constexpr std::array<double, 5> kW{0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                                  0.2369268850561891, 0.2369268850561891};
        // Between 8 and 72 panels, depending on the span. For example, dt = π gives 8 + 32 = 40
        // panels.
        const int panels = 8 + static_cast<int>(64 * dt / kTwoPi);
        const double h = dt / panels;
        double sum = 0;
        // Integrates the speed |x′(t)| = hypot(a sin t, b cos t); rotation does not change it. The
        // factor h/2 maps [−1, 1] onto each panel.
        for (int p = 0; p < panels; ++p) {
            const double mid = t0 + (p + 0.5) * h;
            for (std::size_t i = 0; i < 5; ++i) {
                const double t = mid + kX[i] * h / 2;
                sum += kW[i] * std::hypot(a * std::sin(t), b * std::cos(t)) * h / 2;
            }
        }
        return sum;
    }
    double TotalLength() const {
        if (line) return std::hypot(p2.x - p1.x, p2.y - p1.y);
        return CurveLength(lo, hi);
    }
    // The largest semi-axis, which scales the depth a curve piece may reach inside. Lines return
    // 0.
    double Size() const { return line ? 0 : std::max(a, b); }
};

// at() throws when the array has fewer than two entries.
Pt JsonPt(const json& j) { return Pt{j.at(0).get<double>(), j.at(1).get<double>()}; }

// The figure of a drawing element, as drawn (an arc stored with reverse = 1 runs from
// its end angle counter-clockwise to its start angle).
bool ShapeOf(const json& e, Shape& s) {
    // A record without "type" throws.
    const std::string type = e.at("type").get<std::string>();
    if (type == "line") {
        s.line = true;
        s.p1 = JsonPt(e.at("p1"));
        s.p2 = JsonPt(e.at("p2"));
        return true;
    }
    // reverse = 1 swaps the ends, so the figure always runs counter-clockwise from lo. Equal
    // angles modulo 2π mean a full turn. For example, start 5π/3 and end π/3 give lo = 5π/3, sweep
    // Wrap(−4π/3) = 2π/3, and hi = 7π/3.
    auto angles = [&](double start, double end, int reverse) {
        if (reverse == 1) std::swap(start, end);
        s.lo = Wrap(start);
        double sweep = Wrap(Wrap(end) - s.lo);
        if (sweep == 0) sweep = kTwoPi;
        s.hi = s.lo + sweep;
    };
    if (type == "circle" || type == "arc") {
        s.c = JsonPt(e.at("center"));
        s.a = s.b = e.at("radius").get<double>();
        if (type == "circle") {
            s.closed = true;
            return true;
        }
        angles(e.at("start").get<double>(), e.at("end").get<double>(), e.value("reverse", 0));
        return true;
    }
    if (type == "ellipse" || type == "ellarc") {
        s.c = JsonPt(e.at("center"));
        // a is the distance from the centre to axis_end, and b is a times ratio. Neither is
        // assumed to be the larger.
        const Pt m = JsonPt(e.at("axis_end"));
        s.a = std::hypot(m.x - s.c.x, m.y - s.c.y);
        s.b = s.a * e.at("ratio").get<double>();
        s.theta = std::atan2(m.y - s.c.y, m.x - s.c.x);
        if (type == "ellipse") {
            s.closed = true;
            return true;
        }
        angles(e.at("start").get<double>(), e.at("end").get<double>(), e.value("reverse", 0));
        return true;
    }
    // Any other type, such as text or a group, has no figure here, and CompareElement skips it.
    return false;
}

// Polar directions (from the centre) where the full curve meets the polygon's sides,
// taking each side `reach` longer at both ends (a curve through a corner meets the two
// sides there within rounding; an extra cut only splits a part in two).
std::vector<double> CurveCrossings(const Shape& s, const std::vector<Pt>& poly, double reach) {
    // For each side with unit normal n, the curve meets the side's line where n·(x(t) − A) = 0.
    // This is α cos t + β sin t = −γ, that is r cos(t − base) = −γ with base = atan2(β, α). So no
    // crossing exists when |q| > 1. A tangent (|q| = 1) gives the same t twice. The results are
    // unordered and may repeat.
    std::vector<double> out;
    const double ct = std::cos(s.theta), st = std::sin(s.theta);
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Pt A = poly[i], B = poly[(i + 1) % poly.size()];
        const double ex = B.x - A.x, ey = B.y - A.y;
        const double len = std::hypot(ex, ey);
        const double nx = -ey / len, ny = ex / len;
        // n·(x(t) − A) = 0  ⇔  α cos t + β sin t = −γ
        const double alpha = s.a * (nx * ct + ny * st);
        const double beta = s.b * (-nx * st + ny * ct);
        const double gamma = nx * (s.c.x - A.x) + ny * (s.c.y - A.y);
        const double r = std::hypot(alpha, beta);
        if (r == 0) continue;
        const double q = -gamma / r;
        if (std::abs(q) > 1) continue;
        const double base = std::atan2(beta, alpha);
        const double delta = std::acos(q);
        for (double t : {base + delta, base - delta}) {
            const Pt p = s.AtParam(t);
            // Position of the crossing along the side: 0 at A and 1 at B. Because reach is a
            // length, it is divided by len to extend the side by the same distance at both ends.
            const double u = ((p.x - A.x) * ex + (p.y - A.y) * ey) / (len * len);
            if (u < -reach / len || u > 1 + reach / len) continue;
            // Stored as a polar direction, because CurveBounds splits the drawn range by polar
            // angle.
            out.push_back(s.Polar(p));
        }
    }
    return out;
}

// What the reference allows for one element.
struct Bounds {
    // Length of the original element.
    double total = 0;
    double keep_at_least = 0;  // solid outside parts (and parts along the border)
    double keep_at_most = 0;   // everything but the solid inside parts
};

// band = 2·EPS. Parts deeper than band inside (inside the polygon shrunk by band) must go. Parts
// farther than band outside (outside the polygon grown by band) must stay, and so must runs lying
// on the border that are longer than 2·band. Anything in between may go either way. For example,
// the line (−50, 50)–(150, 50) across the rectangle 0..100 with EPS 0.001 has far = 2 × 49.998, so
// keep_at_least = 99.996 and keep_at_most = 200 − 99.996 = 100.004.
Bounds LineBounds(const Geos& g, const GeosRegion& region, const Shape& s, double eps) {
    Bounds b;
    b.total = s.TotalLength();
    const Geom line = MakeLine(g, s.p1, s.p2);
    const double band = 2 * eps;
    const Geom shrunk = Own(g, GEOSBuffer_r(g.h(), region.polygon.get(), -band, 16));
    const Geom grown = Own(g, GEOSBuffer_r(g.h(), region.polygon.get(), band, 16));
    const Geom deep = Own(g, GEOSIntersection_r(g.h(), line.get(), shrunk.get()));
    const Geom far = Own(g, GEOSDifference_r(g.h(), line.get(), grown.get()));
    const Geom along = Own(g, GEOSIntersection_r(g.h(), line.get(), region.boundary.get()));
    b.keep_at_least = SolidLength(g, far.get(), band) + SolidLength(g, along.get(), 2 * band);
    b.keep_at_most = b.total - SolidLength(g, deep.get(), band);
    return b;
}

Bounds CurveBounds(const GeosRegion& region, const std::vector<Pt>& poly, const Shape& s, double eps) {
    Bounds b;
    b.total = s.TotalLength();
    std::vector<double> cuts;
    for (double x : CurveCrossings(s, poly, 2 * eps)) {
        // Each crossing is moved into [lo, lo + 2π). An open curve keeps only the crossings before
        // hi. For the arc 5π/3..7π/3, the crossing at 0 becomes 2π and is kept.
        const double u = s.lo + Wrap(x - s.lo);
        if (s.closed || u < s.hi) cuts.push_back(u);
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::pair<double, double>> parts;
    // A closed curve is split between consecutive cuts, with the last part wrapping to the first
    // cut plus 2π; with no cuts it is one full turn. An open curve runs from lo through each cut
    // to hi.
    if (s.closed) {
        if (cuts.empty()) parts.push_back({0, kTwoPi});
        for (std::size_t i = 0; i < cuts.size(); ++i)
            parts.push_back({cuts[i], i + 1 < cuts.size() ? cuts[i + 1] : cuts[0] + kTwoPi});
    } else {
        double from = s.lo;
        for (double u : cuts) {
            parts.push_back({from, u});
            from = u;
        }
        parts.push_back({from, s.hi});
    }
    const double band = 2 * eps;
    double solid_in = 0, solid_out = 0;
    for (const auto& [u, w] : parts) {
        const double sweep = w - u;
        const double len = s.CurveLength(u, w);
        // Slivers no longer than band in sweep or length are left out of both sums, so they may be
        // kept or erased.
        if (sweep <= band || len <= band) continue;
        // The side of a part is taken from its midpoint. Parts whose 15 inner samples all stay
        // within band of the border are also left uncounted.
        const bool inside = region.Inside(s.AtPolar(u + sweep / 2));
        double reach = 0;
        for (int k = 1; k < 16; ++k) reach = std::max(reach, region.ToBorder(s.AtPolar(u + sweep * k / 16)));
        if (reach <= band) continue;
        (inside ? solid_in : solid_out) += len;
    }
    b.keep_at_least = solid_out;
    b.keep_at_most = b.total - solid_in;
    return b;
}

// Whether two element records are the same figure, field by field.
bool SameGeometry(const json& a, const json& b) {
    // Compares only the figure keys, with exact JSON equality, so any change of a coordinate
    // counts. A key absent from both records matches. Colour, tag and the other fields are not
    // compared.
    for (const char* key : {"type", "p1", "p2", "center", "radius", "start", "end", "reverse", "axis_end", "ratio"}) {
        if (a.contains(key) != b.contains(key)) return false;
        if (a.contains(key) && a.at(key) != b.at(key)) return false;
    }
    return true;
}

// Projection clamped to the segment. A zero-length segment measures to a.
double DistanceToSegment(Pt p, Pt a, Pt b) {
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double l2 = ex * ex + ey * ey;
    double t = l2 > 0 ? ((p.x - a.x) * ex + (p.y - a.y) * ey) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * ex), p.y - (a.y + t * ey));
}

// Nine significant digits, for the finding texts.
std::string Num(double v) {
    std::ostringstream ss;
    ss.precision(9);
    ss << v;
    return ss.str();
}

void CompareElement(const Geos& g, const GeosRegion& region, const std::vector<Pt>& poly, const json& original,
                    const json* kept_whole, const std::vector<json>& pieces, double eps, CaseResult& r) {
    // Throws if the original has no string id. Types without a figure return before any counter is
    // raised.
    const std::string id = original.at("id").get<std::string>();
    Shape s;
    if (!ShapeOf(original, s)) return;
    const Bounds b = s.line ? LineBounds(g, region, s, eps) : CurveBounds(region, poly, s, eps);
    // Length tolerance: one millionth of the length, and never less than 1e-6.
    const double tol = 1e-6 * std::max(b.total, 1.0);
    auto note = [&](const std::string& what) { r.findings.push_back(Finding{id, what}); };

    // A whole kept element counts its full length, and any pieces found with its tag are added on
    // top.
    double kept = 0;
    if (kept_whole != nullptr) {
        ++r.unchanged;
        if (!pieces.empty()) note("kept under its handle and also cut into pieces");
        if (!SameGeometry(original, *kept_whole)) note("kept under its handle but changed");
        kept = b.total;
    } else if (pieces.empty()) {
        ++r.erased;
    } else {
        ++r.cut;
    }
    // Every kept piece lies on the element, outside the region or within the tolerance of
    // its border (a curve crossed over less than EPS radians may reach r·EPS inside).
    const double allowed = 2 * eps + (s.line ? 0 : 2 * eps * s.Size()) + 1e-9;
    for (const json& piece : pieces) {
        Shape p;
        // A piece of the wrong kind is reported, and its length is not added to kept.
        if (!ShapeOf(piece, p) || p.line != s.line) {
            note("piece of another type: " + piece.dump());
            continue;
        }
        kept += p.TotalLength();
        if (p.line) {
            // Both ends of a line piece must lie within EPS of the original segment.
            const double off = std::max(DistanceToSegment(p.p1, s.p1, s.p2), DistanceToSegment(p.p2, s.p1, s.p2));
            if (off > eps + 1e-9) note("piece leaves the line by " + Num(off));
        } else if (p.c.x != s.c.x || p.c.y != s.c.y || p.a != s.a || p.b != s.b || p.theta != s.theta) {
            note("piece on another curve: " + piece.dump());
        }
        // 17 samples including both ends. Only samples inside the region are measured, and the
        // first one found too deep is reported.
        for (int k = 0; k <= 16; ++k) {
            Pt q;
            if (p.line)
                q = Pt{p.p1.x + (p.p2.x - p.p1.x) * k / 16, p.p1.y + (p.p2.y - p.p1.y) * k / 16};
            else
                q = p.AtPolar(p.lo + (p.hi - p.lo) * k / 16);
            if (!region.Inside(q)) continue;
            const double depth = region.ToBorder(q);
            if (depth > allowed) {
                note("kept piece reaches " + Num(depth) + " inside the region at (" + Num(q.x) + ", " + Num(q.y) +
                     ")");
                break;
            }
        }
    }
    if (kept < b.keep_at_least - tol)
        note("kept " + Num(kept) + " of " + Num(b.total) + ", but " + Num(b.keep_at_least) + " lies outside");
    if (kept > b.keep_at_most + tol)
        note("kept " + Num(kept) + " of " + Num(b.total) + ", but " + Num(b.total - b.keep_at_most) +
             " lies inside");
    // An element whose whole length must stay has to be kept under its handle, even if its pieces
    // add up to its full length.
    if (kept_whole == nullptr && b.keep_at_most >= b.total - tol && b.keep_at_least >= b.total - tol)
        note("wholly outside, but replaced");
}

json PtJson(Pt p) { return json::array({p.x, p.y}); }

}  // namespace

// Two opposite corners become four vertices in the order a, (b.x, a.y), b, (a.x, b.y). The turning
// direction depends on which corners were given; (0, 0) and (100, 100) give counter-clockwise.
std::vector<Pt> RegionSpec::Polygon() const {
    if (!rectangle) return points;
    const Pt a = points.at(0), b = points.at(1);
    return {a, Pt{b.x, a.y}, b, Pt{a.x, b.y}};
}

// Polygon mode is chosen through box 11 with value 2. The polygon is closed by repeating its first
// point exactly, then the commit is confirmed and the command ended. A rectangle sends only its
// two corners.
json RegionSpec::Events() const {
    json ev = json::array();
    if (!rectangle) ev.push_back({{"pbox", {{"id", 11}, {"value", 2}}}});
    for (const Pt& p : points) ev.push_back({{"point", PtJson(p)}});
    if (!rectangle) ev.push_back({{"point", PtJson(points.at(0))}});
    ev.push_back({{"answer", "yes"}});
    ev.push_back("back");
    return ev;
}

// Only a leading pbox event marks a polygon. Points are read until a point exactly equal to the
// first one, or until two points for a rectangle; a closing point that is only near the first is
// taken as a vertex.
RegionSpec RegionSpec::FromEvents(const json& events) {
    RegionSpec r;
    r.rectangle = !(events.at(0).is_object() && events.at(0).contains("pbox"));
    for (const json& e : events) {
        if (!e.is_object() || !e.contains("point")) continue;
        const Pt p = JsonPt(e.at("point"));
        if (!r.rectangle && !r.points.empty() && p.x == r.points[0].x && p.y == r.points[0].y) break;
        r.points.push_back(p);
        if (r.rectangle && r.points.size() == 2) break;
    }
    return r;
}

// The result depends only on the seed: rejected tries keep drawing from the same generator.
RegionSpec RandomRegion(unsigned long long seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const Geos g;
    for (;;) {
        RegionSpec r;
        // 0 is a rectangle; 1 is a convex polygon of 3 to 12 points on an ellipse around (50, 50);
        // 2 is a star-shaped polygon of 4 to 12 points, each at 0.2 to 1 of the ellipse's
        // distance, which may be concave.
        const int kind = static_cast<int>(rng() % 3);
        if (kind == 0) {
            r.rectangle = true;
            // One corner lies in 10..45 and the other in 55..90, so each side is at least 10 long.
            const Pt a{10 + 35 * unit(rng), 10 + 35 * unit(rng)};
            const Pt b{55 + 35 * unit(rng), 55 + 35 * unit(rng)};
            // Any corner first: both orientations, and both diagonals.
            const bool flip_x = rng() % 2 == 1, flip_y = rng() % 2 == 1;
            r.points = {Pt{flip_x ? b.x : a.x, flip_y ? b.y : a.y}, Pt{flip_x ? a.x : b.x, flip_y ? a.y : b.y}};
            return r;
        }
        const int n = kind == 1 ? 3 + static_cast<int>(rng() % 10) : 4 + static_cast<int>(rng() % 9);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i) angles.push_back(kTwoPi * unit(rng));
        // Sorted angles around one centre give a simple polygon, counter-clockwise unless reversed
        // below.
        std::sort(angles.begin(), angles.end());
        const double rx = 20 + 30 * unit(rng), ry = 20 + 30 * unit(rng);
        const bool snap = rng() % 2 == 0;  // vertices on a half-unit grid: sides along the axes, exact corners
        for (double t : angles) {
            const double k = kind == 1 ? 1.0 : 0.2 + 0.8 * unit(rng);
            Pt p{50 + k * rx * std::cos(t), 50 + k * ry * std::sin(t)};
            if (snap) p = Pt{std::round(2 * p.x) / 2, std::round(2 * p.y) / 2};
            r.points.push_back(p);
        }
        if (rng() % 2 == 1) std::reverse(r.points.begin(), r.points.end());
        // Snapping can merge or nearly merge vertices; points closer than 1 reject the try.
        bool spaced = true;
        for (std::size_t i = 0; i < r.points.size(); ++i)
            for (std::size_t j = i + 1; j < r.points.size(); ++j)
                spaced = spaced && std::hypot(r.points[i].x - r.points[j].x, r.points[i].y - r.points[j].y) > 1;
        if (!spaced) continue;
        const Geom poly = MakePolygon(g, r.points);
        // Rejects rings that snapping made self-touching or crossing, and regions under 50 in
        // area.
        if (GEOSisValid_r(g.h(), poly.get()) != 1) continue;
        double area = 0;
        GEOSArea_r(g.h(), poly.get(), &area);
        if (area < 50) continue;
        // Convex regions must really be convex after snapping to the grid.
        if (kind == 1) {
            Geom hull = Own(g, GEOSConvexHull_r(g.h(), poly.get()));
            double hull_area = 0;
            GEOSArea_r(g.h(), hull.get(), &hull_area);
            // Snapping can dent a convex ring; a hull larger than the ring rejects the try.
            if (hull_area > area * (1 + 1e-12)) continue;
        }
        return r;
    }
}

json RandomDrawing(unsigned long long seed, const RegionSpec& region, int count) {
    // The seed is XORed with a fixed constant so the drawing's random stream differs from
    // RandomRegion's for the same seed.
    std::mt19937_64 rng(seed ^ 0x5eed5eedULL);
    std::uniform_real_distribution<double> unit(0, 1);
    const std::vector<Pt> poly = region.Polygon();
    // Free points lie in −30..130 on both axes, around and beyond the region.
    const auto any = [&] { return Pt{-30 + 160 * unit(rng), -30 + 160 * unit(rng)}; };
    const auto corner = [&] { return poly[rng() % poly.size()]; };
    const auto on_edge = [&](double t) {
        const std::size_t i = rng() % poly.size();
        const Pt a = poly[i], b = poly[(i + 1) % poly.size()];
        return Pt{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    };
    const auto border = [&] { return on_edge(unit(rng)); };
    // Curve centres are a corner, a border point or a free point, one third each.
    const auto centre = [&] {
        switch (rng() % 3) {
        case 0: return corner();
        case 1: return border();
        default: return any();
        }
    };
    const auto angle = [&] { return kTwoPi * unit(rng); };
    json elements = json::array();
    for (int i = 0; i < count; ++i) {
        // The tags i + 1 are distinct, which RunAndCompare relies on when it matches pieces to
        // originals by tag.
        json e{{"id", "e" + std::to_string(i)}, {"layer", 1}, {"color", 1 + i % 15}, {"tag", i + 1}};
        // Half the elements are lines (kinds 0..5). Kind 6 is a circle and 7..8 are arcs, with 8
        // forcing start > end so the arc passes angle 0. Kind 9 is an ellipse and 10..11 are
        // elliptic arcs, with 11 also passing angle 0.
        const int kind = static_cast<int>(rng() % 12);
        if (kind <= 5) {
            Pt a, b;
            switch (kind) {
            case 0: a = any(), b = any(); break;
            case 1: a = border(), b = any(); break;  // an end on the border
            case 2: a = corner(), b = rng() % 2 ? any() : corner(); break;  // an end on a corner
            case 3: {  // along a side, partly or beyond its ends
                const std::size_t k = rng() % poly.size();
                const Pt p = poly[k], q = poly[(k + 1) % poly.size()];
                // t in −0.5..1.5 lets the line run up to half a side past either end of the side;
                // one time in three it is exactly the side.
                const double t0 = -0.5 + 2 * unit(rng), t1 = -0.5 + 2 * unit(rng);
                a = Pt{p.x + t0 * (q.x - p.x), p.y + t0 * (q.y - p.y)};
                b = Pt{p.x + t1 * (q.x - p.x), p.y + t1 * (q.y - p.y)};
                if (rng() % 3 == 0) a = p, b = q;
                break;
            }
            case 4: a = border(), b = border(); break;
            default: {  // short, from the border
                a = border();
                const double d = angle(), l = 1 + 30 * unit(rng);
                b = Pt{a.x + l * std::cos(d), a.y + l * std::sin(d)};
            }
            }
            if (rng() % 2) std::swap(a, b);
            // A near-zero line is replaced by one 5 across and 3 up.
            if (std::hypot(a.x - b.x, a.y - b.y) < 0.01) b = Pt{a.x + 5, a.y + 3};
            e["type"] = "line";
            e["p1"] = PtJson(a);
            e["p2"] = PtJson(b);
        } else if (kind <= 8) {
            const Pt c = centre();
            double r = 0.5 + 60 * unit(rng);
            if (rng() % 4 == 0) {  // through a corner
                const Pt k = corner();
                // The radius is at least 0.5, even when the centre is the corner itself.
                r = std::max(0.5, std::hypot(k.x - c.x, k.y - c.y));
            }
            e["center"] = PtJson(c);
            e["radius"] = r;
            if (kind == 6) {
                e["type"] = "circle";
            } else {
                e["type"] = "arc";
                double s = angle(), t = angle();
                if (kind == 8 && s < t) std::swap(s, t);  // through angle 0
                // Angles less than 0.01 apart are pushed a radian apart.
                if (std::abs(s - t) < 0.01) t = Wrap(s + 1);
                e["start"] = s;
                e["end"] = t;
                e["reverse"] = rng() % 3 == 0 ? 1 : 0;
            }
        } else {
            const Pt c = centre();
            // The axis lies along x one time in four, and its length is 1 to 51.
            const double d = rng() % 4 == 0 ? 0.0 : angle(), a = 1 + 50 * unit(rng);
            e["center"] = PtJson(c);
            e["axis_end"] = PtJson(Pt{c.x + a * std::cos(d), c.y + a * std::sin(d)});
            e["ratio"] = 0.2 + 0.8 * unit(rng);
            if (kind == 9) {
                e["type"] = "ellipse";
            } else {
                e["type"] = "ellarc";
                double s = angle(), t = angle();
                if (kind == 11 && s < t) std::swap(s, t);
                if (std::abs(s - t) < 0.01) t = Wrap(s + 1);
                e["start"] = s;
                e["end"] = t;
                e["reverse"] = rng() % 3 == 0 ? 1 : 0;
            }
        }
        elements.push_back(e);
    }
    return json{{"format", "orvel-drawing"},
                {"version", 1},
                {"header", {{"sheet", {420, 297}}, {"frame", {420, 297}}, {"scale", 1}, {"title", "cut-erase"}}},
                {"elements", elements}};
}

CaseResult RunAndCompare(const json& drawing, const RegionSpec& region, const Tolerances& tol,
                         const fs::path& work_dir) {
    CaseResult r;
    fs::create_directories(work_dir);
    // The state folder is cleared so a mode stored by an earlier case does not change this case's
    // first step, and the old result is removed so it cannot be read as this run's.
    fs::remove_all(work_dir / "state");
    fs::remove(work_dir / "result.json");
    std::ofstream(work_dir / "drawing.json") << drawing.dump(1);
    std::ofstream(work_dir / "script.json") << json{{"language", "en"}, {"events", region.Events()}}.dump(1);
    std::ostringstream cmd;
    // Seventeen digits pass the tolerances to kshost without rounding.
    cmd.precision(17);
    const char* plugin = std::getenv("TESSIL_REFERENCE_PLUGIN");  // another build of the plug-in
    // All paths are relative to work_dir, which the command changes into.
    cmd << KSHOST_PATH << " " << (plugin != nullptr && *plugin != '\0' ? plugin : TESSIL_PATH) << " -d drawing.json -s script.json -o result.json -t transcript.json"
        << " --state state --eps " << tol.eps << " --eps-angle " << tol.eps_angle << " --aperture 0.01";
    r.command = "cd " + work_dir.string() + " && " + cmd.str();
    // kshost's line on what it did is kept with the case, not printed by the thousand.
    const int raw = std::system((r.command + " > stdout.txt 2> stderr.txt").c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const json out = json::parse(ReadFile(work_dir / "result.json"), nullptr, false);
    // A failed run, or a result that is not a JSON object, is recorded as run_error with ran still
    // false, and no element is compared.
    if (status != 0 || !out.is_object()) {
        r.run_error = "kshost exit " + std::to_string(status) + ": " + ReadFile(work_dir / "stderr.txt");
        return r;
    }
    const json transcript = json::parse(ReadFile(work_dir / "transcript.json"), nullptr, false);
    // Each host fault becomes a finding under the id "host".
    if (transcript.is_array())
        for (const json& c : transcript)
            if (c.value("call", "") == "fault") r.findings.push_back(Finding{"host", c.dump()});
    r.ran = true;

    // Elements that still carry an id were kept whole. Those without one are pieces, grouped by
    // tag, with a missing tag read as 0. The pointers point into out, which lives until the
    // function returns.
    std::map<std::string, const json*> by_id;
    std::map<long long, std::vector<json>> pieces;
    for (const json& e : out.at("elements")) {
        if (e.contains("id"))
            by_id[e.at("id").get<std::string>()] = &e;
        else
            pieces[e.value("tag", 0LL)].push_back(e);
    }
    // Declared before the region so the context is finished after the region's geometries are
    // destroyed.
    const Geos g;
    const std::vector<Pt> poly = region.Polygon();
    const GeosRegion geos_region(g, poly);
    for (const json& e : drawing.at("elements")) {
        ++r.elements;
        const auto it = by_id.find(e.at("id").get<std::string>());
        const json* whole = it == by_id.end() ? nullptr : it->second;
        // Pieces are matched to the original by tag, and kept elements by id.
        const auto p = pieces.find(e.at("tag").get<long long>());
        CompareElement(g, geos_region, poly, e, whole,
                       p == pieces.end() ? std::vector<json>{} : p->second, tol.eps, r);
    }
    return r;
}

void KeepFailure(const fs::path& work_dir, const fs::path& keep_dir, const CaseResult& r) {
    fs::create_directories(keep_dir);
    // Only the files that exist are copied, replacing older copies.
    for (const char* f : {"drawing.json", "script.json", "result.json", "transcript.json", "stderr.txt"})
        if (fs::exists(work_dir / f)) fs::copy_file(work_dir / f, keep_dir / f, fs::copy_options::overwrite_existing);
    std::string command = r.command;
    const std::string prefix = "cd " + work_dir.string();
    // The leading cd is moved to keep_dir so the saved command reruns on the copied files.
    if (command.rfind(prefix, 0) == 0) command = "cd " + keep_dir.string() + command.substr(prefix.size());
    std::ofstream(keep_dir / "command.txt") << command << "\n";
    std::ofstream findings(keep_dir / "findings.txt");
    // A run that did not finish writes its error before any findings.
    if (!r.ran) findings << r.run_error << "\n";
    for (const Finding& f : r.findings) findings << f.id << ": " << f.what << "\n";
}

}  // namespace tessil_ref
