// Cutting one drawing element at the outline: the parts outside are kept.
#pragma once

#include <vector>

#include "framework/element_record.h"
#include "region.h"

namespace tessil {

enum class CutOutcome {
    Unchanged,  // nothing of the element is inside: it stays as it is
    Erased,     // wholly inside: it goes
    Cut,        // replaced by `pieces`, the parts outside
};

struct CutResult {
    CutOutcome outcome = CutOutcome::Unchanged;
    std::vector<KsElement> pieces;  // Cut only; each a copy of the element with new geometry
};

// Lines, circles, arcs, ellipses and elliptic arcs (types 1, 3, 4, 6, 7); any other
// type is Unchanged. Circles are cut into arcs, ellipses into elliptic arcs, keeping
// every header byte of the element. An arc stored with `reverse` = 1 is cut as the
// arc it draws (from end_angle counter-clockwise to start_angle), and its pieces are
// stored the same way.
CutResult CutElement(const KsElement& element, const Region& region);

// Whole-element placement, as CutElement decides it before cutting.
Placement ClassifyElement(const KsElement& element, const Region& region);

// A piece that must not be appended: too short, too small, an empty sweep, an empty
// text, or a type the command does not build. Points are never degenerate.
bool IsDegeneratePiece(const KsElement& piece);

}  // namespace tessil
