/*
 * Wraps host calls for the cut-erase command: walking mark members, building a search mask from
 * the drawing's layer block, reading outline records and their bounds, and the HostTraceDrawing
 * operations. A mark is walked by passing the previous member to get the next. SearchSquare frees
 * the mark its search creates once its members are copied. Outline elements are temporary elements
 * that AddOutline shows and collects in outline_mark_, and DiscardOutline deletes them again.
 */
#include "host_drawing.h"

#include <array>
#include <cstring>

#include "framework/host_interface.h"

namespace tessil {

std::vector<Handle> MarkMembers(Handle mark) {
    std::vector<Handle> members;
    if (mark == 0) return members;
    // Zero starts the walk and ends it, so a mark of 0, or an empty mark, gives an empty list.
    for (Handle h = KsGET_MARKEXTR(mark, 0); h != 0; h = KsGET_MARKEXTR(mark, h)) members.push_back(h);
    return members;
}

KsSerchMask CommandSearchMask(std::uint32_t kind) {
    KsSerchMask m{};
    m.kind = kind;
    m.type_bits = 0x7fff;
    m.select_bits = 0x1ff;
    m.select_bits2 = 7;
    m.block_bits = 0xffff;
    std::vector<unsigned char> lay(KS_DBLAY_SIZE, 0);
    KsGET_DB_LAY(lay.data());
    for (std::size_t b = 0; b < 16; ++b) {
        std::uint16_t w = 0;
        // The layer block holds 16 two-byte words at KS_DBLAY_SEARCH_OFFSET; memcpy reads each one
        // without relying on its alignment.
        std::memcpy(&w, lay.data() + KS_DBLAY_SEARCH_OFFSET + 2 * b, sizeof w);
        m.layer_bits[b] = w;
    }
    m.extra[0] = 255;
    m.extra[1] = 255;
    return m;
}

std::vector<KsElement> ReadOutline(Handle outline_mark) {
    std::vector<KsElement> outline;
    for (Handle h : MarkMembers(outline_mark)) {
        KsElement e = KsZeroElement();
        if (KsGET_ELEMENT(h, 0, &e) != 0) outline.push_back(e);
    }
    return outline;
}

// Members without a rectangle are skipped; if none has one, box is left untouched and the result
// is false.
bool MarkBounds(Handle mark, Box& box) {
    bool any = false;
    for (Handle h : MarkMembers(mark)) {
        std::array<double, 4> r{};  // min x, max y, max x, min y
        if (KsCalcElemRect(h, r.data()) == 0) continue;
        if (!any) {
            // The host's order (min x, max y, max x, min y) is rearranged into Box's order (min x,
            // min y, max x, max y).
            box = Box{r[0], r[3], r[2], r[1]};
            any = true;
            continue;
        }
        box.min_x = std::min(box.min_x, r[0]);
        box.max_y = std::max(box.max_y, r[1]);
        box.max_x = std::max(box.max_x, r[2]);
        box.min_y = std::min(box.min_y, r[3]);
    }
    return any;
}

double HostTraceDrawing::CursorArea() { return KsGetCursorArea(); }

std::vector<Handle> HostTraceDrawing::SearchSquare(const Box& square) {
    const KsSerchMask mask = CommandSearchMask(3);
    KsSET_SERCHMASK(&mask);
    // The corners go top-left first, then bottom-right.
    const Handle found = KsSERCH_EW(square.min_x, square.max_y, square.max_x, square.min_y);
    std::vector<Handle> handles = MarkMembers(found);
    if (found != 0) KsMARK_FREE(found);
    return handles;
}

KsElement HostTraceDrawing::Read(Handle h) {
    KsElement e = KsZeroElement();
    KsGET_ELEMENT(h, 0, &e);
    return e;
}

std::vector<Handle> HostTraceDrawing::Members(Handle group) {
    std::vector<Handle> members;
    for (Handle m = KsGET_FIRSTMEMBER(group); m != 0; m = KsGET_NEXTMEMBER(m)) members.push_back(m);
    return members;
}

int HostTraceDrawing::Offer(Handle h, const char* question) {
    KsSET_HILIGHT_COL(2, 1);
    KsDSP_HILIGHT_ON(h);
    const int answer = KsYNC(0, 0, question);
    KsDSP_HILIGHT_OFF(h);
    KsSET_HILIGHT_COL(2, 0);
    return answer;
}

void HostTraceDrawing::AddOutline(const KsElement& copy) {
    const Handle t = VwTempAddElement(&copy);
    // A failed add returns 0, and the element is then neither shown nor marked.
    if (t == 0) return;
    VwTempDispOne(t, 3);
    KsSET_MARKINDEX(outline_mark_, t);
}

void HostTraceDrawing::MarkTraced(Handle h) { KsSET_MARKINDEX(trace_mark_, h); }

bool HostTraceDrawing::IsTraced(Handle h) { return KsMARK_CEHCK(trace_mark_, h) == 1; }

void HostTraceDrawing::DiscardOutline() {
    for (Handle t : MarkMembers(outline_mark_)) {
        VwTempDispOne(t, 0);
        VwTempDelElement(t);
        KsDEL_MARKEXTR(outline_mark_, t);
    }
    // The members of trace_mark_ are not removed here, only passed to KsDSP_ONE with mode 0.
    for (Handle h : MarkMembers(trace_mark_)) KsDSP_ONE(h, 0);
}

}  // namespace tessil
