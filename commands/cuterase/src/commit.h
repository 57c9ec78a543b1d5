// The commit of a completed region: confirm, then erase what is inside the outline and
// replace what crosses it by its outside parts.
#pragma once

#include <cstdint>

#include "region.h"
#include "trace.h"

namespace tessil {

// How candidates are found. The command searches the outline's bounding rectangle with
// the host's spatial search; the benchmark's reference run takes every element of the
// drawing and the general region tests instead.
enum class CandidateSearch { SpatialSearch, EveryElement };

struct CommitOptions {
    const char* confirm_text = nullptr;  // text 7
    bool ask = true;                     // the benchmark commits without asking
    CandidateSearch search = CandidateSearch::SpatialSearch;
    bool fast_rectangle = true;          // use the rectangle fast path when the outline is one
};

// 1 when the drawing was changed (the temporary outline is then erased), 0 when nothing
// was done.
int CommitRegion(Handle outline_mark, const CommitOptions& options);

// Appends a piece unless it is degenerate; the new handle, or 0.
Handle AppendPiece(const KsElement& piece);

}  // namespace tessil
