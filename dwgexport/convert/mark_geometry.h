// Geometry of the line-end marks: end points, directions, barbs and raised lines.
#pragma once

#include <cstddef>

#include "framework/element_record.h"
#include "transform.h"

namespace quarnex {

enum MarkCode : int { kMarkArrow = 1, kMarkDot = 2, kMarkHalfArrow = 9, kMarkRaised = 10 };

// Sizes of the marks, lengths already in drawing units (divided by the drawing scale),
// angles in radians.
struct MarkSizes {
    double arrow_length = 4, arrow_angle = 0, dot_radius = 2;
    double half_length = 5, half_angle = 0;
    double raised_length = 6, raised_height = 3;
};

// End points of an element and the directions (radians) in which it leaves them.
struct ElementEnds {
    Pt ps, pe;
    double us = 0, ue = 0;
    double start_angle = 0, end_angle = 0;  // arcs: the angles the raised line uses
};
bool ComputeElementEnds(const KsElement& element, ElementEnds& out);

void ArrowBarbs(Pt tip, double phi, double alpha, double length, Pt& b1, Pt& b2);

// The six arrow points and the four raised-line points of an element.
struct EndMarks {
    Pt ps, bs1, bs2, pe, be1, be2;
    Pt raised_s0, raised_s1, raised_e0, raised_e1;
};
bool ComputeEndMarks(const KsElement& element, double angle, double length, const MarkSizes& sizes,
                     EndMarks& out);

// One entity of a mark.
struct MarkShape {
    enum Kind { Line, Circle, Solid } kind = Line;
    Pt p[4];
    double radius = 0;
};

// The shapes of the two ends of one element: at most two per end (an arrow's barbs).
// Held by value, so that marking a line takes no memory from the heap.
class MarkShapes {
public:
    static constexpr std::size_t kRoom = 4;
    void push_back(const MarkShape& s) {
        if (n_ < kRoom) shapes_[n_++] = s;
    }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const MarkShape& operator[](std::size_t i) const { return shapes_[i]; }
    const MarkShape* begin() const { return shapes_; }
    const MarkShape* end() const { return shapes_ + n_; }

private:
    MarkShape shapes_[kRoom];
    std::size_t n_ = 0;
};

// Shapes of DrawLineEnds: the start mark, then the end mark.
MarkShapes LineEndShapes(const KsElement& element, const MarkSizes& sizes);
// Shapes of DrawDimensionEnds with the given mark length (drawing units).
MarkShapes DimensionEndShapes(const KsElement& element, const MarkSizes& sizes, double length);

}  // namespace quarnex
