// The host side of the command's geometry: marks, searches and the trace's drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "figure.h"
#include "framework/events.h"
#include "trace.h"

namespace tessil {

// Members of a mark in mark order.
std::vector<Handle> MarkMembers(Handle mark);
// The command's search mask: `kind`, every type, the layer words of the drawing.
KsSerchMask CommandSearchMask(std::uint32_t kind);
// Records of the outline mark, in mark order.
std::vector<KsElement> ReadOutline(Handle outline_mark);
// Extents (KsCalcElemRect) of every element of a mark; false when it is empty.
bool MarkBounds(Handle mark, Box& box);

// The trace's drawing on the host: the search of the pick aperture, the element
// records, the questions, and the command's two marks (outline and trace).
class HostTraceDrawing final : public TraceDrawing {
public:
    HostTraceDrawing(Handle outline_mark, Handle trace_mark) : outline_mark_(outline_mark), trace_mark_(trace_mark) {}
    double CursorArea() override;
    std::vector<Handle> SearchSquare(const Box& square) override;
    KsElement Read(Handle h) override;
    std::vector<Handle> Members(Handle group) override;
    int Offer(Handle h, const char* question) override;
    void AddOutline(const KsElement& copy) override;
    void MarkTraced(Handle h) override;
    bool IsTraced(Handle h) override;
    void DiscardOutline() override;

private:
    Handle outline_mark_;
    Handle trace_mark_;
};

}  // namespace tessil
