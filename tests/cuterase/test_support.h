// Records and outlines for the cut-erase tests.
#pragma once

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "framework/element_record.h"
#include "geometry/geometry.h"

namespace tessil_test {

inline constexpr double kPi = std::numbers::pi;

// Tolerances of the tests: EPS 0.001 drawing units, EPSANGLE 1e-5 rad.
inline void InitTolerances() {
    const std::array<double, 2> tol{0.001, 1e-5};
    KsCAL_INIT(tol.data());
}

inline KsPoint P(double x, double y) { return KsPoint{x, y, 0}; }

// A drawn element's header: layer 7, colour 5, line type 2, further bytes set, so that
// tests see whether pieces keep every header byte.
inline KsElement Header(std::uint16_t type) {
    KsElement e = KsZeroElement();
    e.type = type;
    e.reserved = 0;
    e.layer = 7;
    e.color = 5;
    e.linetype = 2;
    e.aux_attr = 1;
    e.term_start = 3;
    e.term_end = 4;
    return e;
}

inline KsElement Line(double x1, double y1, double x2, double y2) {
    KsElement e = Header(KS_LINE);
    KsSet(e, ksf::line_p1, KsPoint{x1, y1, 0x1111});
    KsSet(e, ksf::line_p2, KsPoint{x2, y2, 0x2222});
    return e;
}

inline KsElement Circle(double cx, double cy, double r) {
    KsElement e = Header(KS_CIRCLE);
    KsSet(e, ksf::circle_center, P(cx, cy));
    KsSet(e, ksf::circle_radius, r);
    return e;
}

inline KsElement Arc(double cx, double cy, double r, double s, double en, std::uint16_t reverse = 0) {
    KsElement e = Header(KS_ARC);
    KsSet(e, ksf::arc_center, P(cx, cy));
    KsSet(e, ksf::arc_radius, r);
    KsSet(e, ksf::arc_start, s);
    KsSet(e, ksf::arc_end, en);
    KsSet(e, ksf::arc_reverse, reverse);
    return e;
}

inline KsElement Ellipse(double cx, double cy, double ax, double ay, double ratio) {
    KsElement e = Header(KS_ELLIPSE);
    KsSet(e, ksf::ell_center, P(cx, cy));
    KsSet(e, ksf::ell_axis_end, P(ax, ay));
    KsSet(e, ksf::ell_ratio, ratio);
    return e;
}

inline KsElement EllArc(double cx, double cy, double ax, double ay, double ratio, double s, double en,
                        std::uint16_t reverse = 0) {
    KsElement e = Ellipse(cx, cy, ax, ay, ratio);
    e.type = KS_ELLARC;
    KsSet(e, ksf::ell_start, s);
    KsSet(e, ksf::ell_end, en);
    KsSet(e, ksf::ell_reverse, reverse);
    return e;
}

// Outline of a polygon as the point mode builds it: one temporary line per side.
inline std::vector<KsElement> PolygonOutline(const std::vector<KsPoint>& pts) {
    std::vector<KsElement> out;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const KsPoint a = pts[i];
        const KsPoint b = pts[(i + 1) % pts.size()];
        out.push_back(KsTempLine(a.x, a.y, b.x, b.y));
    }
    return out;
}

// The rectangle mode's outline from corner (x0, y0) to corner (x1, y1).
inline std::vector<KsElement> RectOutline(double x0, double y0, double x1, double y1) {
    return PolygonOutline({P(x0, y0), P(x1, y0), P(x1, y1), P(x0, y1)});
}

// A concave "U": the square 0..10 with the notch 4..6 × 4..10 cut out of its top.
inline std::vector<KsElement> UOutline() {
    return PolygonOutline({P(0, 0), P(10, 0), P(10, 10), P(6, 10), P(6, 4), P(4, 4), P(4, 10), P(0, 10)});
}

}  // namespace tessil_test
