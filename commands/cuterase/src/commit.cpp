#include "commit.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "cut.h"
#include "framework/host_interface.h"
#include "host_drawing.h"

namespace tessil {
namespace {

// Everything the host keeps beside a record that a piece must carry.
struct Companions {
    std::uint32_t tag = 0;
    bool has_exbuf = false;
    std::array<unsigned char, KS_EXBUF_SIZE> exbuf{};
    bool has_tagstr = false;
    std::array<char, KS_FTAGSTR_SIZE> tagstr{};
    std::uint32_t ext210 = 0;
    std::uint32_t ext212 = 0;
};

Companions ReadCompanions(Handle h) {
    Companions c;
    c.tag = KsGET_TAGVALUE(h);
    c.has_exbuf = KsGET_EXBUF(h, c.exbuf.data()) != 0;
    c.has_tagstr = KsGET_FTAGSTR(h, c.tagstr.data()) != 0;
    c.tagstr.back() = '\0';
    c.ext210 = KsGET_EXTTAGVALUE(h, 210);
    c.ext212 = KsGET_EXTTAGVALUE(h, 212);
    return c;
}

void CopyCompanions(Handle to, const Companions& c) {
    KsSET_TAGVALUE(to, c.tag);
    if (c.has_exbuf) KsSET_EXBUF(to, c.exbuf.data());
    if (c.has_tagstr) KsSET_FTAGSTR(to, c.tagstr.data());
    if (c.ext210 != 0) KsSET_EXTTAGVALUE(to, 210, c.ext210);
    if (c.ext212 != 0) KsSET_EXTTAGVALUE(to, 212, c.ext212);
}

KsElement ReadRecord(Handle h) {
    KsElement e = KsZeroElement();
    KsGET_ELEMENT(h, 0, &e);
    return e;
}

// Pieces appended for one element or one group. Either all of them go in, or the ones
// already appended are taken out again, so that no element is lost without its pieces
// and no piece is left behind twice.
class PieceBatch {
public:
    // False when the host refused a piece that is not degenerate.
    bool Append(const KsElement& piece, const Companions& c) {
        if (IsDegeneratePiece(piece)) return true;  // dropped: nothing of substance is lost
        const Handle h = AppendPiece(piece);
        if (h == 0) return false;
        CopyCompanions(h, c);
        handles_.push_back(h);
        return true;
    }
    void Rollback() {
        for (Handle h : handles_) KsDEL_ELEMENT(h, 0);
        handles_.clear();
    }
    const std::vector<Handle>& handles() const { return handles_; }

private:
    std::vector<Handle> handles_;
};

bool IsCuttable(std::uint16_t type) {
    return type == KS_LINE || type == KS_CIRCLE || type == KS_ARC || type == KS_ELLIPSE || type == KS_ELLARC;
}

// An element that is not cut (text, figure-group reference, other host types) goes when
// it lies wholly inside the outline's bounding rectangle and, for an outline other than
// a rectangle, its corners lie inside the outline too.
bool WhollyInside(Handle h, bool in_bounds_mark, const Region& region) {
    if (!in_bounds_mark) return false;
    if (region.rectangle()) return true;
    std::array<double, 4> r{};
    if (KsCalcElemRect(h, r.data()) == 0) return false;
    const std::array<KsPoint, 4> corners{KsPoint{r[0], r[1], 0}, KsPoint{r[2], r[1], 0}, KsPoint{r[2], r[3], 0},
                                         KsPoint{r[0], r[3], 0}};
    for (const KsPoint& p : corners)
        if (PointInRegion(p, region) != Placement::Inside) return false;
    return true;
}

enum class Disposal { Keep, Remove, Replaced };

// Takes an element out of the drawing (and off the screen); false, with the element
// drawn again, when the host refuses.
bool DeleteElement(Handle e) {
    KsDSP_ONECOL(e, 0);
    if (KsDEL_ELEMENT(e, 0) != 0) return true;
    KsDSP_ONE(e, 0);
    return false;
}

// One member of a group: its record and companions, and what remains of it.
struct MemberPlan {
    Companions companions;
    std::vector<KsElement> kept;  // records to append into the rebuilt group
    bool changed = false;         // cut or erased
};

MemberPlan PlanMember(Handle m, const Region& region) {
    MemberPlan p;
    const KsElement r = ReadRecord(m);
    p.companions = ReadCompanions(m);
    if (IsCuttable(r.type)) {
        CutResult cut = CutElement(r, region);
        switch (cut.outcome) {
        case CutOutcome::Unchanged: p.kept.push_back(r); break;
        case CutOutcome::Erased: p.changed = true; break;
        case CutOutcome::Cut:
            p.changed = true;
            p.kept = std::move(cut.pieces);
            break;
        }
        return p;
    }
    KsPoint anchor{};
    if (r.type == KS_POINT) anchor = KsGet(r, ksf::point_pos);
    if (r.type == KS_TEXT) anchor = KsGet(r, ksf::text_base_point);
    if (PointInRegion(anchor, region) == Placement::Inside)
        p.changed = true;
    else
        p.kept.push_back(r);
    return p;
}

// A group is rebuilt from what remains of its members (types 1-7). A group that loses
// nothing stays as it is; a group that loses everything goes.
Disposal CutGroup(const Region& region, Handle group, Handle new_mark) {
    std::vector<MemberPlan> plans;
    bool changed = false;
    for (Handle m = KsGET_FIRSTMEMBER(group); m != 0; m = KsGET_NEXTMEMBER(m)) {
        const std::uint16_t type = ReadRecord(m).type;
        if (type < 1 || type > 7) continue;  // nested group headers are left out
        plans.push_back(PlanMember(m, region));
        changed = changed || plans.back().changed;
    }
    if (!changed) return Disposal::Keep;

    const Companions group_companions = ReadCompanions(group);
    PieceBatch batch;
    for (const MemberPlan& p : plans)
        for (const KsElement& r : p.kept)
            if (!batch.Append(r, p.companions)) {
                batch.Rollback();
                return Disposal::Keep;
            }
    if (batch.handles().empty()) return DeleteElement(group) ? Disposal::Remove : Disposal::Keep;
    const Handle members = KsMARK_MAKE();
    for (Handle h : batch.handles()) KsSET_MARKINDEX(members, h);
    const Handle g = KsMAKE_GRP(members);
    KsMARK_FREE(members);
    if (g == 0) {
        batch.Rollback();
        return Disposal::Keep;
    }
    if (!DeleteElement(group)) {
        KsDEL_ELEMENT(g, 0);  // the new group goes with the pieces it holds
        return Disposal::Keep;
    }
    CopyCompanions(g, group_companions);
    for (Handle h : batch.handles()) KsDSP_ONE(h, 0);
    KsDSP_ONE(g, 0);
    KsSET_MARKINDEX(new_mark, g);
    return Disposal::Replaced;
}

Disposal CutOne(Handle e, const KsElement& r, const Region& region, Handle new_mark) {
    const CutResult cut = CutElement(r, region);
    if (cut.outcome == CutOutcome::Unchanged) return Disposal::Keep;
    if (cut.outcome == CutOutcome::Erased) return DeleteElement(e) ? Disposal::Remove : Disposal::Keep;
    const Companions c = ReadCompanions(e);
    PieceBatch batch;
    for (const KsElement& piece : cut.pieces)
        if (!batch.Append(piece, c)) {
            batch.Rollback();
            return Disposal::Keep;
        }
    if (!DeleteElement(e)) {
        batch.Rollback();
        return Disposal::Keep;
    }
    for (Handle h : batch.handles()) {
        KsDSP_ONE(h, 0);
        KsSET_MARKINDEX(new_mark, h);
    }
    return Disposal::Replaced;
}

// Whether an element lies wholly inside the outline's bounding rectangle: from the
// second search, or (reference run without searches) from its extents.
struct BoundsTest {
    Handle inside_mark = 0;
    const Box* bounds = nullptr;
    bool Contains(Handle e) const {
        if (inside_mark != 0) return KsMARK_CEHCK(inside_mark, e) == 1;
        if (bounds == nullptr) return false;
        std::array<double, 4> r{};
        if (KsCalcElemRect(e, r.data()) == 0) return false;
        return r[0] >= bounds->min_x && r[2] <= bounds->max_x && r[3] >= bounds->min_y && r[1] <= bounds->max_y;
    }
};

Disposal Dispose(Handle e, const Region& region, const BoundsTest& in_bounds_test, Handle new_mark) {
    const KsElement r = ReadRecord(e);
    if (IsCuttable(r.type)) return CutOne(e, r, region, new_mark);
    if (r.type == KS_GROUP || r.type == KS_DIMGROUP) return CutGroup(region, e, new_mark);
    if (r.type == KS_POINT) {
        if (PointInRegion(KsGet(r, ksf::point_pos), region) != Placement::Inside) return Disposal::Keep;
        return DeleteElement(e) ? Disposal::Remove : Disposal::Keep;
    }
    const bool in_bounds = in_bounds_test.Contains(e);
    if (!WhollyInside(e, in_bounds, region)) return Disposal::Keep;
    return DeleteElement(e) ? Disposal::Remove : Disposal::Keep;
}

// Every top-level element of the drawing, for the reference run of the benchmark.
Handle EveryElementMark() {
    const Handle mark = KsMARK_MAKE();
    KsElement e = KsZeroElement();
    for (Handle h = KsGET_ELEMENT(0, 1, &e); h != 0; h = KsGET_ELEMENT(h, 1, &e)) KsSET_MARKINDEX(mark, h);
    return mark;
}

}  // namespace

Handle AppendPiece(const KsElement& piece) {
    if (IsDegeneratePiece(piece)) return 0;
    return KsAPD_ELEMENT(&piece);
}

int CommitRegion(Handle outline_mark, const CommitOptions& options) {
    Box bounds{};
    if (!MarkBounds(outline_mark, bounds)) return 0;
    const Region region(ReadOutline(outline_mark), options.fast_rectangle);

    Handle candidates = 0;
    Handle inside = 0;
    if (options.search == CandidateSearch::SpatialSearch) {
        KsSerchMask mask = CommandSearchMask(3);
        KsSET_SERCHMASK(&mask);
        candidates = KsSERCH_EW(bounds.min_x, bounds.max_y, bounds.max_x, bounds.min_y);
        mask.kind = 1;
        KsSET_SERCHMASK(&mask);
        inside = KsSERCH_EW(bounds.min_x, bounds.max_y, bounds.max_x, bounds.min_y);
    } else {
        candidates = EveryElementMark();
    }
    if (candidates == 0 || KsCOUNT_MARKINDEX(candidates) == 0) {
        if (candidates != 0) KsMARK_FREE(candidates);
        if (inside != 0) KsMARK_FREE(inside);
        return 0;
    }
    if (options.ask) {
        KsDSP_HILIGHT_MON(candidates);
        const int answer = KsYN(0, 0, options.confirm_text);
        KsDSP_HILIGHT_MOFF(candidates);
        if (answer != 1) {
            KsMARK_FREE(candidates);
            if (inside != 0) KsMARK_FREE(inside);
            return 0;
        }
    }

    // The candidates are taken once, before anything changes: every element is dealt
    // with exactly once whatever the host does with the mark meanwhile.
    const std::vector<Handle> elements = MarkMembers(candidates);
    const Handle new_mark = KsMARK_MAKE();
    BoundsTest in_bounds;
    in_bounds.inside_mark = inside;
    if (options.search == CandidateSearch::EveryElement) in_bounds.bounds = &bounds;
    for (Handle e : elements) Dispose(e, region, in_bounds, new_mark);
    KsMARK_FREE(candidates);

    VwTempDispCol(0);
    VwTempDelAll();
    KsDSP_MARKCOL(new_mark, -1);
    KsMARK_FREE(new_mark);
    if (inside != 0) KsMARK_FREE(inside);
    return 1;
}

}  // namespace tessil
