// Trace: from one picked element, follow the elements that join it end to end until the
// chain closes; the temporary copies of the followed elements are the region outline.
#pragma once

#include <cstdint>
#include <vector>

#include "figure.h"
#include "framework/element_record.h"

namespace tessil {

using Handle = std::uint32_t;

// Element types admitted by a pick, as type bits (type t is bit t − 1).
inline constexpr std::uint32_t kTraceStartTypes = 0x6D;     // lines, circles, arcs, ellipses, elliptic arcs
inline constexpr std::uint32_t kTraceContinueTypes = 0x49;  // lines, arcs, elliptic arcs
constexpr std::uint32_t TypeBit(std::uint16_t type) { return type >= 1 && type <= 16 ? 1u << (type - 1) : 0u; }

// Distance recorded when a walk ends without closing.
inline constexpr double kOpenGap = 9999.9;

// What the trace needs of the drawing and the screen. The command's implementation
// talks to the host (host_drawing.cpp); tests give it an in-memory drawing.
class TraceDrawing {
public:
    virtual ~TraceDrawing() = default;
    virtual double CursorArea() = 0;
    // Top-level elements inside or crossing the square, in the order the search gives.
    virtual std::vector<Handle> SearchSquare(const Box& square) = 0;
    virtual KsElement Read(Handle h) = 0;
    // Members of a group, in member order.
    virtual std::vector<Handle> Members(Handle group) = 0;
    // Highlight h and ask: 1 yes, 2 cancel, anything else no.
    virtual int Offer(Handle h, const char* question) = 0;
    // Add an outline copy to the temporary display, draw it and enter it in the outline.
    virtual void AddOutline(const KsElement& copy) = 0;
    // The set of drawing elements the trace has used.
    virtual void MarkTraced(Handle h) = 0;
    virtual bool IsTraced(Handle h) = 0;
    // Failure: erase and delete every outline copy, redraw every traced element.
    virtual void DiscardOutline() = 0;
};

struct TraceTexts {
    const char* pick_question;       // several elements at the picked point
    const char* direction_question;  // several ways to go on from an end
};

// Pick result: 1 chosen, −1 nothing found, −2 cancelled.
struct Pick {
    int result = -1;
    Handle handle = 0;
};

struct Ends {
    KsPoint nearer;
    KsPoint other;
    bool at_point;  // the nearer end lies within EPS of the given point
};

// A group member passes near P: it meets the aperture circle, or its first point lies in it.
bool MemberNearPoint(const KsElement& member, KsPoint p, double aperture);
Ends EndPoints(KsPoint p, const KsElement& record);
KsElement OutlineCopy(const KsElement& record);
std::vector<Handle> CollectNear(TraceDrawing& d, KsPoint p, std::uint32_t type_bits);
Pick PickElement(TraceDrawing& d, KsPoint p, std::uint32_t type_bits, const char* question);
// The candidates not yet traced that have an end at A.
std::vector<Handle> FilterContinuations(TraceDrawing& d, KsPoint a, const std::vector<Handle>& candidates);
// An outline of parallel lines only encloses nothing.
bool OutlineEnclosesArea(const std::vector<KsElement>& outline);

// Number of outline pieces built; 0 when no usable outline was found (the display is
// then restored).
int TraceRegion(TraceDrawing& d, KsPoint p, const TraceTexts& texts);

}  // namespace tessil
