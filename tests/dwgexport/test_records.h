// Host element records for the tests, built field by field.
#pragma once

#include <cstring>

#include "framework/element_record.h"
#include "framework/lowmem.h"

namespace qtest {

inline KsElement Line(double x1, double y1, double x2, double y2, int term_start = 0, int term_end = 0) {
    // Starting from KsZeroElement leaves every field these builders do not set at zero, including
    // the text offsets that the layout tests expect to start at 0.
    KsElement e = KsZeroElement();
    e.type = KS_LINE;
    // The terminator codes are narrowed to uint8_t, so values above 255 wrap.
    e.term_start = static_cast<std::uint8_t>(term_start);
    e.term_end = static_cast<std::uint8_t>(term_end);
    KsSet(e, ksf::line_p1, KsPoint{x1, y1, 0});
    KsSet(e, ksf::line_p2, KsPoint{x2, y2, 0});
    return e;
}

inline KsElement Arc(double cx, double cy, double r, double a0, double a1, int reverse = 0, int term_start = 0,
                     int term_end = 0) {
    KsElement e = KsZeroElement();
    e.type = KS_ARC;
    e.term_start = static_cast<std::uint8_t>(term_start);
    e.term_end = static_cast<std::uint8_t>(term_end);
    KsSet(e, ksf::arc_center, KsPoint{cx, cy, 0});
    KsSet(e, ksf::arc_radius, r);
    KsSet(e, ksf::arc_start, a0);
    KsSet(e, ksf::arc_end, a1);
    // The reverse flag is stored as uint16_t; the angles are stored as given, in the radians that
    // the tests compare against kPi.
    KsSet(e, ksf::arc_reverse, static_cast<std::uint16_t>(reverse));
    return e;
}

// The ellipse is given by its centre, the end point of one axis and the ratio; it has no
// terminators.
inline KsElement Ellipse(double cx, double cy, double ax, double ay, double ratio) {
    KsElement e = KsZeroElement();
    e.type = KS_ELLIPSE;
    KsSet(e, ksf::ell_center, KsPoint{cx, cy, 0});
    KsSet(e, ksf::ell_axis_end, KsPoint{ax, ay, 0});
    KsSet(e, ksf::ell_ratio, ratio);
    return e;
}

inline KsElement EllArc(double cx, double cy, double ax, double ay, double ratio, double a0, double a1,
                        int reverse = 0, int term_start = 0, int term_end = 0) {
    // The ellipse fields are built first and only the type is switched to KS_ELLARC, so the arc
    // shares the ellipse's centre, axis and ratio slots.
    KsElement e = Ellipse(cx, cy, ax, ay, ratio);
    e.term_start = static_cast<std::uint8_t>(term_start);
    e.term_end = static_cast<std::uint8_t>(term_end);
    e.type = KS_ELLARC;
    KsSet(e, ksf::ell_start, a0);
    KsSet(e, ksf::ell_end, a1);
    KsSet(e, ksf::ell_reverse, static_cast<std::uint16_t>(reverse));
    return e;
}

// A text whose characters are copied into the low arena (the record holds their address).
inline KsElement Text(const char* chars, double x, double y, int code, double height, double width, double spacing,
                      double angle = 0, std::uint16_t flags = 0) {
    KsElement e = KsZeroElement();
    e.type = KS_TEXT;
    KsSet(e, ksf::text_base_code, static_cast<std::uint8_t>(code));
    KsSet(e, ksf::text_angle, angle);
    KsSet(e, ksf::text_height, height);
    KsSet(e, ksf::text_width, width);
    KsSet(e, ksf::text_spacing, spacing);
    KsSet(e, ksf::text_flags, flags);
    KsSet(e, ksf::text_base_point, KsPoint{x, y, 0});
    // KsLowStrDup copies the characters into the low arena, and KsLowAddr turns that copy into the
    // address stored in text_chars, so the caller's buffer need not outlive the record.
    KsSet(e, ksf::text_chars, KsLowAddr(KsLowStrDup(chars)));
    return e;
}

}  // namespace qtest
