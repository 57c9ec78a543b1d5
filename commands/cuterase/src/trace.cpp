/*
 * Traces a closed outline through the drawing, starting from a picked element, and collects
 * temporary copies of its elements. TraceRegion picks the first element with PickElement, then
 * WalkFrom walks on from its nearer end. At each end point WalkFrom gathers elements with
 * CollectNear, keeps the untraced ones that start or end there (FilterContinuations), and asks the
 * user when more than one remains. Each element taken is marked traced before its copy is added,
 * so later steps do not reuse it. If the forward walk dead-ends, a second walk runs from the other
 * end, and a straight closing line joins the two dead ends; an outline that fails or encloses no
 * area is discarded.
 */
#include "trace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace tessil {
namespace {

// The start point of a record is a line's first point, a point's position, an arc's start angle,
// or angle 0 on a circle or ellipse; it is the default point when the record gives no figure.
KsPoint FirstPoint(const KsElement& m) {
    switch (m.type) {
    case KS_LINE: return KsGet(m, ksf::line_p1);
    case KS_POINT: return KsGet(m, ksf::point_pos);
    default: break;
    }
    const Figure f = FigureOfRecord(m);
    if (f.kind == FigureKind::None) return KsPoint{};
    return PointAtAngle(f, f.kind == FigureKind::Arc || f.kind == FigureKind::EllArc ? f.start : 0.0);
}

// True when the library finds the drawn figure crossing the circle of radius a around p.
bool MeetsAperture(const KsElement& m, KsPoint p, double a) {
    std::array<KsCrossPoint, 4> r{};
    int n = 0;
    const Figure f = DrawnFigure(m);
    switch (f.kind) {
    case FigureKind::Segment: return KsCAL2CLC(f.a, f.b, p, a, r.data(), &n) > 0;
    case FigureKind::Circle: return KsCAL2CCC(p, a, f.a, f.radius, r.data(), &n) > 0;
    case FigureKind::Arc: return KsCAL2CCA(p, a, f.a, f.radius, f.start, f.end, r.data(), &n) > 0;
    case FigureKind::Ellipse: return KsCAL2CCE(p, a, f.a, f.b, f.ratio, r.data(), &n) > 0;
    case FigureKind::EllArc: return KsCAL2CCD(p, a, f.a, f.b, f.ratio, f.start, f.end, r.data(), &n) > 0;
    default: return false;
    }
}

struct Walk {
    bool failed = false;  // cancelled, or no direction accepted
    KsPoint end{};        // the point where a dead end was met
    // The distance still left to the target; it is kOpenGap once a dead end is met.
    double gap = 0;
};

// One walk from `from`, until its far end comes within EPS of `target` or it dead-ends.
Walk WalkFrom(TraceDrawing& d, KsPoint from, KsPoint target, double gap, const TraceTexts& texts,
              std::vector<KsElement>& outline) {
    Walk w;
    KsPoint a = from;
    w.gap = gap;
    // Each pass adds one element and moves a to that element's far end, so the loop stops when
    // that end lands within EPS of target.
    while (w.gap > Eps()) {
        std::vector<Handle> found = CollectNear(d, a, kTraceContinueTypes);
        std::vector<Handle> next;
        // With only one hit nothing is filtered, and the step counts as a dead end.
        if (found.size() > 1) next = FilterContinuations(d, a, found);
        if (next.empty()) {
            w.end = a;
            w.gap = kOpenGap;
            return w;
        }
        Handle taken = 0;
        if (next.size() == 1) {
            taken = next.front();
        } else {
            for (Handle h : next) {
                // Answer 1 takes the offered element and answer 2 stops the offers; any other
                // answer moves on to the next element.
                const int answer = d.Offer(h, texts.direction_question);
                if (answer == 1) {
                    taken = h;
                    break;
                }
                if (answer == 2) break;
            }
            if (taken == 0) {
                w.failed = true;
                return w;
            }
        }
        // The element is marked before the next search, so FilterContinuations drops it there.
        d.MarkTraced(taken);
        const KsElement copy = OutlineCopy(d.Read(taken));
        d.AddOutline(copy);
        outline.push_back(copy);
        a = EndPoints(a, copy).other;
        w.gap = Distance(a, target);
    }
    w.end = a;
    return w;
}

// A direction as an angle in [0, π): lines are undirected here.
double UndirectedDirection(const KsElement& line) {
    double q = 0;
    KsCAL2APP(KsGet(line, ksf::line_p1), KsGet(line, ksf::line_p2), &q);
    // Folding to [0, π) makes a line and its reverse compare equal; for example, 3π/2 becomes π/2.
    if (q >= std::numbers::pi) q -= std::numbers::pi;
    return q;
}

}  // namespace

bool MemberNearPoint(const KsElement& m, KsPoint p, double aperture) {
    if (m.type == KS_TEXT) return false;
    if (m.type == KS_POINT) return std::hypot(KsGet(m, ksf::point_pos).x - p.x, KsGet(m, ksf::point_pos).y - p.y) <= aperture;
    // A figure lying wholly inside the aperture circle does not cross it, so its first point is
    // tested as well.
    if (MeetsAperture(m, p, aperture)) return true;
    const KsPoint first = FirstPoint(m);
    return std::hypot(first.x - p.x, first.y - p.y) <= aperture;
}

Ends EndPoints(KsPoint p, const KsElement& r) {
    KsPoint s{};
    KsPoint e{};
    if (r.type == KS_LINE) {
        s = KsGet(r, ksf::line_p1);
        e = KsGet(r, ksf::line_p2);
    } else {
        const Figure f = FigureOfRecord(r);
        s = PointAtAngle(f, f.start);
        e = PointAtAngle(f, f.end);
    }
    s = KsPoint{s.x, s.y, 0};
    e = KsPoint{e.x, e.y, 0};
    const double ds = Distance(p, s);
    const double de = Distance(p, e);
    // On a tie the end point is taken as the nearer one; at_point holds only when the nearer end
    // is within EPS of p.
    if (ds < de) return Ends{s, e, ds <= Eps()};
    return Ends{e, s, de <= Eps()};
}

KsElement OutlineCopy(const KsElement& r) {
    KsElement c = r;
    c.color = 3;
    c.linetype = 0;
    c.aux_attr = 0;
    c.term_start = 0;
    c.term_end = 0;
    if (r.type == KS_ARC || r.type == KS_ELLARC) {
        const auto start = r.type == KS_ARC ? ksf::arc_start : ksf::ell_start;
        const auto end = r.type == KS_ARC ? ksf::arc_end : ksf::ell_end;
        const auto reverse = r.type == KS_ARC ? ksf::arc_reverse : ksf::ell_reverse;
        double s = NormalizeAngle(KsGet(c, start));
        double e = NormalizeAngle(KsGet(c, end));
        // A reversed arc gets its start and end swapped and its flag cleared, so every copy runs
        // from start to end without the flag.
        if (KsGet(c, reverse) == 1) {
            std::swap(s, e);
            KsSet(c, reverse, std::uint16_t{0});
        }
        KsSet(c, start, s);
        KsSet(c, end, e);
    }
    return c;
}

std::vector<Handle> CollectNear(TraceDrawing& d, KsPoint p, std::uint32_t type_bits) {
    const double a = d.CursorArea();
    std::vector<Handle> entered;
    const auto enter = [&](Handle h) {
        if (std::find(entered.begin(), entered.end(), h) == entered.end()) entered.push_back(h);
    };
    // Group members are tested one by one against the aperture, because the search matched the
    // group as a whole. Other elements of types 1 to 7 enter as the search found them, and
    // duplicates enter once.
    for (Handle h : d.SearchSquare(Box{p.x - a, p.y - a, p.x + a, p.y + a})) {
        const KsElement e = d.Read(h);
        if (e.type == KS_GROUP) {
            for (Handle m : d.Members(h)) {
                const KsElement me = d.Read(m);
                if (me.type < 8 && (TypeBit(me.type) & type_bits) != 0 && MemberNearPoint(me, p, a)) enter(m);
            }
        } else if (e.type >= 1 && e.type <= 7 && (TypeBit(e.type) & type_bits) != 0) {
            enter(h);
        }
    }
    return entered;
}

Pick PickElement(TraceDrawing& d, KsPoint p, std::uint32_t type_bits, const char* question) {
    const std::vector<Handle> found = CollectNear(d, p, type_bits);
    // The result is -1 when nothing is near or every offer is declined, -2 when the user answers
    // 2, and 1 with the handle otherwise.
    if (found.empty()) return Pick{-1, 0};
    if (found.size() == 1) return Pick{1, found.front()};
    for (Handle h : found) {
        const int answer = d.Offer(h, question);
        if (answer == 1) return Pick{1, h};
        if (answer == 2) return Pick{-2, 0};
    }
    return Pick{-1, 0};
}

std::vector<Handle> FilterContinuations(TraceDrawing& d, KsPoint a, const std::vector<Handle>& candidates) {
    std::vector<Handle> kept;
    for (Handle h : candidates)
        if (!d.IsTraced(h) && EndPoints(a, d.Read(h)).at_point) kept.push_back(h);
    return kept;
}

bool OutlineEnclosesArea(const std::vector<KsElement>& outline) {
    if (outline.empty()) return false;
    const bool has_arc = std::any_of(outline.begin(), outline.end(),
                                     [](const KsElement& e) { return e.type == KS_ARC || e.type == KS_ELLARC; });
    // An outline with any arc counts as enclosing. One made only of lines needs two directions
    // that differ by more than EPS, so lines all along one direction enclose nothing.
    if (has_arc) return true;
    if (outline.front().type != KS_LINE) return false;
    const double q = UndirectedDirection(outline.front());
    return std::any_of(outline.begin(), outline.end(), [&](const KsElement& e) {
        return e.type == KS_LINE && std::abs(UndirectedDirection(e) - q) > Eps();
    });
}

int TraceRegion(TraceDrawing& d, KsPoint p, const TraceTexts& texts) {
    const Pick pick = PickElement(d, p, kTraceStartTypes, texts.pick_question);
    if (pick.result != 1) return 0;

    std::vector<KsElement> outline;
    d.MarkTraced(pick.handle);
    const KsElement first = OutlineCopy(d.Read(pick.handle));
    d.AddOutline(first);
    outline.push_back(first);
    // A circle or ellipse closes by itself, giving an outline of one element.
    if (first.type == KS_CIRCLE || first.type == KS_ELLIPSE) return 1;

    const Ends ends = EndPoints(p, first);
    bool failed = false;
    // The forward walk aims at the first element's other end; a gap within EPS when it finishes
    // means the outline has closed.
    const Walk forward = WalkFrom(d, ends.nearer, ends.other, Distance(ends.nearer, ends.other), texts, outline);
    failed = forward.failed;
    if (!failed && forward.gap > Eps()) {
        // After a dead end, the backward walk starts at the other end and aims at the forward
        // walk's dead end.
        const Walk backward = WalkFrom(d, ends.other, forward.end, forward.gap, texts, outline);
        failed = backward.failed;
        if (!failed && backward.gap > Eps()) {
            // When both walks dead-end, a line of colour 3 joins their two end points.
            KsElement closing = KsZeroElement();
            closing.type = KS_LINE;
            closing.color = 3;
            KsSet(closing, ksf::line_p1, KsPoint{forward.end.x, forward.end.y, 0});
            KsSet(closing, ksf::line_p2, KsPoint{backward.end.x, backward.end.y, 0});
            d.AddOutline(closing);
            outline.push_back(closing);
        }
    }
    if (failed || !OutlineEnclosesArea(outline)) {
        d.DiscardOutline();
        return 0;
    }
    // The count of outline elements, closing line included; 0 means no region was traced.
    return static_cast<int>(outline.size());
}

}  // namespace tessil
