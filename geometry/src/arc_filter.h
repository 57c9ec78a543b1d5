// Sorting the points of a full-curve intersection by whether they lie on the arcs.
#pragma once

#include "primitives.h"

namespace ks::cal {

inline void ClearRecords(KsCrossPoint* rec, int n, int* count) {
    *count = 0;
    for (int i = 0; i < n; ++i) rec[i].flag = KS_CROSS_EMPTY;
}

// Copies x, y and flag only.
inline void CopyRecord(KsCrossPoint& dst, const KsCrossPoint& src, std::int32_t flag) {
    dst.pt.x = src.pt.x;
    dst.pt.y = src.pt.y;
    dst.flag = flag;
}

// Record i of the result takes point i of the full curves: a point on both full
// figures (flag 0 or 2) keeps its flag when `on_arcs` places it on every arc and gets
// flag + 1 otherwise; points already off keep theirs. Returns the number on both
// figures; *count gets the number of records copied.
template <class OnArcs>
int SortOntoArcs(const KsCrossPoint* tmp, int m, OnArcs on_arcs, KsCrossPoint* rec, int* count) {
    int on_both = 0;
    *count = 0;
    for (int i = 0; i < m; ++i) {
        const std::int32_t f = tmp[i].flag;
        if (f == KS_CROSS_EMPTY) continue;
        if (f == KS_CROSS_ON || f == KS_TOUCH_ON) {
            if (on_arcs(KsPoint{tmp[i].pt.x, tmp[i].pt.y, 0})) {
                CopyRecord(rec[i], tmp[i], f);
                ++on_both;
            } else {
                CopyRecord(rec[i], tmp[i], f + 1);
            }
        } else {
            CopyRecord(rec[i], tmp[i], f);
        }
        ++*count;
    }
    return on_both;
}

// Two-record results: a crossing point off the arc never stays before one on it.
inline void PutOnArcFirst(KsCrossPoint* rec) {
    if (rec[0].flag == KS_CROSS_OFF && rec[1].flag == KS_CROSS_ON) {
        const KsCrossPoint t = rec[0];
        rec[0] = rec[1];
        rec[1] = t;
    }
}

// Four-record results: the records with flag 0 first, the others after them, each
// group in its order.
inline void StableOnBothFirst(KsCrossPoint* rec, int n) {
    KsCrossPoint out[4];
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (rec[i].flag == KS_CROSS_ON) out[k++] = rec[i];
    for (int i = 0; i < n; ++i)
        if (rec[i].flag != KS_CROSS_ON) out[k++] = rec[i];
    for (int i = 0; i < n; ++i) rec[i] = out[i];
}

}  // namespace ks::cal
