/*
 * Turns one host dimension group into DWG output: plain entities member by member, a group through
 * ConvertGroup, one DIMENSION with its own block, or, for serial and class-6 dimensions, one
 * DIMENSION and one block per chunk. ConvertDimensionGroup reads the members with their role
 * codes, counts them in a Census, fills DimensionData from them and appends block-list entries.
 * WriteDimensionBlock and WriteSerialDimensionBlocks later draw those blocks by reading the same
 * members again. Both sides cut with CutChunks, so a block's number and its contents come from the
 * same cut. ReadMembers hands out one static array, so a caller must be done with it before the
 * next read.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "context.h"
#include "convert/convert.h"
#include "convert/text_layout.h"
#include "entities.h"
#include "geometry_calls.h"
#include "platform_calls.h"
#include "settings/store.h"

namespace quarnex {

namespace {

// Most members a chunk holds; appending one more first closes the full chunk and starts an empty
// one.
constexpr std::size_t kChunkRoom = 14;

// A member's handle, its record as read with the origin shift, and its role code taken from the
// record's reserved field; CutChunks may rewrite the role of its own copy.
struct Member {
    std::uint32_t handle = 0;
    KsElement rec{};
    int role = 0;  // effective role code
};

// Role codes split by tens above 100: 151 gives class 5, sub 1; 105 gives class 0, sub 5; below
// 100 the sub is -1, and below 110 the class is 0.
int ClassOf(int role) { return role >= 110 ? (role - 100) / 10 : 0; }
int SubOf(int role) { return role >= 100 ? (role - 100) % 10 : -1; }

// The kind is the 16-bit value at byte 12 of the group record, copied bytewise so no alignment is
// assumed.
std::uint16_t GroupKind(const KsElement& group) {
    std::uint16_t kind = 0;
    std::memcpy(&kind, reinterpret_cast<const unsigned char*>(&group) + 12, 2);
    return kind;
}

Pt XY(const KsPoint& p) { return Pt{p.x, p.y}; }
Pt P1(const KsElement& r) { return XY(KsGet(r, ksf::line_p1)); }
Pt P2(const KsElement& r) { return XY(KsGet(r, ksf::line_p2)); }

// The point a member stands at when chunks are cut: a line's start, a text's base point,
// an arc's centre.
Pt Anchor(const KsElement& r) {
    if (r.type == KS_TEXT) return XY(KsGet(r, ksf::text_base_point));
    return P1(r);
}

// The members of one dimension group, read into one array that keeps its room from one
// dimension to the next (no dimension's conversion reads another's members).
const std::vector<Member>& ReadMembers(std::uint32_t group) {
    // Cleared on each call, so a reference from an earlier call now sees the new group's members.
    static std::vector<Member> out;
    out.clear();
    for (std::uint32_t m = FirstMember(group); m != 0; m = NextMemberIn(group, m)) {
        Member x;
        x.handle = m;
        // A member the host returns no record for is left out, not kept empty.
        if (ReadElement(m, 0, x.rec) == 0) continue;
        x.role = x.rec.reserved;
        out.push_back(x);
    }
    return out;
}

// Counts over all members: extension lines (110, 150), arc roles (130, 146–148), bars (190) and
// the terminators set at either end of lines.
struct Census {
    bool serial = false, class6 = false;
    int n_ext = 0, n_arc = 0, n_bar = 0, n_term = 0;
};

Census Count(const std::vector<Member>& members) {
    Census c;
    bool serial_role = false;
    for (const Member& m : members) {
        const int r = m.role;
        if (r == 111 || r == 151) serial_role = true;
        if (r == 110 || r == 150) ++c.n_ext;
        if (r == 130 || (r >= 146 && r <= 148)) ++c.n_arc;
        if (r == 190) ++c.n_bar;
        if (ClassOf(r) == 6) c.class6 = true;
        if (m.rec.type == KS_LINE) c.n_term += (m.rec.term_start != 0) + (m.rec.term_end != 0);
    }
    // Serial means a serial extension line (111 or 151) is present, or more than two ordinary
    // ones, e.g. three 110 members.
    c.serial = serial_role || c.n_ext > 2;
    return c;
}

// The chunks of a serial (or class-6) dimension: one DIMENSION and one block each. The
// conversion and the block writer both cut with this one function, so block numbers and
// block contents always agree.
std::vector<std::vector<Member>> CutChunks(const std::vector<Member>& members, bool serial) {
    std::vector<std::vector<Member>> chunks;
    std::vector<Member> cur;
    std::size_t fresh = 0;  // members of cur that no closed chunk holds yet
    int class1_sub0 = 0;
    bool class5_sub0 = false;
    bool pending = false;
    Member cand[2];

    // Starts a new current chunk from next; the old one is kept only if it holds a member no kept
    // chunk has yet, so a chunk made only of a carried-over shared member is dropped.
    auto close = [&](std::vector<Member> next, std::size_t next_fresh) {
        if (fresh > 0) chunks.push_back(cur);
        cur = std::move(next);
        fresh = next_fresh;
    };
    // Example: with 14 members in cur, the 15th closes that chunk and starts a new one alone.
    auto append = [&](const Member& m) {
        if (cur.size() >= kChunkRoom) close({}, 0);
        cur.push_back(m);
        ++fresh;
    };

    for (Member m : members) {
        if (pending) {
            // The next chunk shares the extension line nearer to the new member.
            const Pt p = Anchor(m.rec);
            const double d0 = geom::DistanceToSegmentOrLine(p, P1(cand[0].rec), P2(cand[0].rec));
            const double d1 = geom::DistanceToSegmentOrLine(p, P1(cand[1].rec), P2(cand[1].rec));
            cur = {d0 < d1 ? cand[0] : cand[1]};
            fresh = 0;
            pending = false;
        }
        const int c = ClassOf(m.role), s = SubOf(m.role);
        const bool is_line = m.rec.type == KS_LINE;
        // Serial class-1 roles that belong to the chunk: subs 0–4, 6, 8 and 9, except lines with
        // sub 4 or 6, which take the general append.
        if (serial && c == 1 && ((s >= 0 && s <= 4) || s == 6 || s == 8 || s == 9) &&
            !((s == 4 || s == 6) && is_line)) {
            // From the third class-1 sub-0 member on, the copy counts as a serial extension line
            // (111).
            if (s == 0 && ++class1_sub0 >= 3) m.role = 111;
            append(m);
            if (m.rec.type == KS_TEXT) {
                // A text ends the chunk. With four or more members, the first two become
                // candidates for the shared extension line, picked when the next member arrives;
                // with fewer, the last of members 1–3 whose role is 110 or 111 carries over.
                const std::vector<Member> closed = cur;
                if (closed.size() >= 4) {
                    cand[0] = closed[0];
                    cand[1] = closed[1];
                    pending = true;
                    close({}, 0);
                } else {
                    std::vector<Member> next;
                    for (std::size_t i = 1; i <= 3 && i < closed.size(); ++i)
                        if (closed[i].role == 110 || closed[i].role == 111) next = {closed[i]};
                    close(next, 0);
                }
            }
        } else if (serial && c == 5) {
            // A second class-5 sub-0 member opens a new chunk as its fresh first member; the first
            // one only sets the flag.
            if (s == 0 && class5_sub0) {
                close({m}, 1);
            } else {
                if (s == 0) class5_sub0 = true;
                append(m);
            }
        } else if (c == 6 && s == 0) {
            // Every class-6 sub-0 member opens a chunk of its own, serial or not.
            close({m}, 1);
        } else if (c == 6 && s >= 1 && s <= 4) {
            append(m);
            // When class-6 members bring the chunk to four it closes, and its first member seeds
            // the next chunk without counting as fresh.
            if (cur.size() == 4) close({cur.front()}, 0);
        } else {
            append(m);
        }
    }
    // If the walk ended on a text still waiting for its shared line, nothing fresh is left and no
    // further chunk is kept.
    close({}, 0);
    return chunks;
}

void SetText(DimensionData& d, Pt mid, const KsElement& text) {
    d.text_mid = mid;
    d.text = KsTextChars(text);
}

// Text midpoint at the text's base point after moving its anchor to code 5.
void TextAtBase(DimensionData& d, KsElement text) {
    MoveTextAnchor(text, 5);
    SetText(d, XY(KsGet(text, ksf::text_base_point)), text);
}

// Text midpoint at the base point plus the unrotated offsets of anchor code 3.
void TextAtOffset(DimensionData& d, KsElement text) {
    MoveTextAnchor(text, 3);
    const KsPoint b = KsGet(text, ksf::text_base_point);
    SetText(d, Pt{b.x + KsGet(text, ksf::text_offset_x), b.y + KsGet(text, ksf::text_offset_y)}, text);
}

// Kind 1 gives type 0; kind 2 gives 3 with exactly two terminators, else 4; kind 3 gives 5 with no
// arc member, else 2; any other kind 0.
int DimensionType(std::uint16_t kind, const Census& c) {
    switch (kind) {
    case 1: return 0;
    case 2: return c.n_term == 2 ? 3 : 4;
    case 3: return c.n_arc == 0 ? 5 : 2;
    default: return 0;
    }
}

// Walks all members in order, so a later member of a role overwrites what an earlier one set.
// group is a copy, so clearing its flag below never reaches the caller.
void FillSingle(DimensionData& d, KsElement group, const std::vector<Member>& members) {
    int toggle = 0, class2_seen = 0, class3_lines = 0;
    bool class2_line_done = false;
    for (const Member& m : members) {
        const int c = ClassOf(m.role), s = SubOf(m.role);
        const KsElement& r = m.rec;
        const bool line = r.type == KS_LINE, text = r.type == KS_TEXT;
        // Class-1 and class-5 sub-0 lines alternate between origins: first to ext1, second to
        // ext2, third to ext1 again.
        if ((c == 1 || c == 5) && s == 0) {
            (toggle++ % 2 == 0 ? d.ext1 : d.ext2) = P1(r);
        } else if ((c == 1 && (s == 2 || s == 3 || s == 8 || s == 9)) || (c == 5 && (s == 2 || s == 8 || s == 9))) {
            if (line) d.def_point = P1(r);
            if (text) TextAtBase(d, r);
        } else if (c == 2 && s >= 0 && s <= 8) {
            bool skip = false;
            // Only the first class-2 member checks the 16-bit value at byte 20 of the group; when
            // it is 5 or 8 that member is not taken as the definition line.
            if (class2_seen++ == 0) {
                std::uint16_t flag = 0;
                std::memcpy(&flag, reinterpret_cast<unsigned char*>(&group) + 20, 2);
                if (flag == 5 || flag == 8) {
                    flag = 0;
                    std::memcpy(reinterpret_cast<unsigned char*>(&group) + 20, &flag, 2);
                    skip = true;
                }
            }
            // The first class-2 line not skipped gives both definition points; a class-2 text
            // counts only when it is not the first class-2 member.
            if (line && !skip && !class2_line_done) {
                d.def_point = P1(r);
                d.def_point2 = P2(r);
                class2_line_done = true;
            } else if (text && class2_seen > 1) {
                TextAtOffset(d, r);
            }
        } else if (c == 3 && s == 0) {
            // Class-3 sub-0 lines alternate: the 1st, 3rd, … give the definition pair, the 2nd,
            // 4th, … the extension pair.
            if (class3_lines++ % 2 == 0) {
                d.def_point = P1(r);
                d.def_point2 = P2(r);
            } else {
                d.ext1 = P1(r);
                d.ext2 = P2(r);
            }
        } else if (c == 3 && s == 1 && r.type == KS_ARC) {
            const KsPoint o = KsGet(r, ksf::arc_center);
            const double rad = KsGet(r, ksf::arc_radius);
            d.arc_point = Pt{o.x + rad * std::cos(KsGet(r, ksf::arc_start)), o.y + rad * std::sin(KsGet(r, ksf::arc_end))};
        } else if (c == 3 && s >= 2 && s <= 9) {
            if (text) TextAtOffset(d, r);
        } else if (c == 4 && (s == 0 || s == 1 || s == 3)) {
            if (line)
                d.def_point = P1(r);
            else
                TextAtBase(d, r);
        }
    }
}

// Unlike FillSingle, order inside the chunk decides roles: class-7 members are read purely by
// their position 0–3.
void FillChunk(DimensionData& d, const std::vector<Member>& chunk) {
    bool has1 = false, has2 = false;
    int seen1_sub0 = 0, seen1_sub1 = 0, seen5_sub0 = 0;
    auto origin = [&](bool first, Pt p) {
        (first ? d.ext1 : d.ext2) = p;
        (first ? has1 : has2) = true;
    };
    for (std::size_t pos = 0; pos < chunk.size(); ++pos) {
        const KsElement& r = chunk[pos].rec;
        const int c = ClassOf(chunk[pos].role), s = SubOf(chunk[pos].role);
        const bool line = r.type == KS_LINE;
        auto line_or_text = [&] {
            if (line)
                d.def_point = P1(r);
            else
                TextAtBase(d, r);
        };
        if (c == 1) {
            if (s == 0) {
                // The first class-1 sub-0 member is the first origin and any later one the second;
                // sub-1 members go the other way round, the first to ext2.
                origin(seen1_sub0++ == 0, P1(r));
            } else if (s == 1) {
                origin(seen1_sub1++ != 0, P1(r));
            } else if (s == 2 || s == 4 || s == 6 || s == 8 || s == 9) {
                // A dimension line met before any origin supplies both, its start as ext1 and its
                // end as ext2, before it sets the definition point.
                if (!has1 && !has2 && line) {
                    origin(true, P1(r));
                    origin(false, P2(r));
                }
                line_or_text();
            }
        } else if (c == 6) {
            if (s == 0) origin(true, P1(r));
            else if (s == 1 || s == 2) origin(false, P1(r));
            else if (s == 3 || s == 4) line_or_text();
        } else if (c == 5) {
            if (s == 0) origin(seen5_sub0++ == 0, P1(r));
            else if (s == 2 || s == 8) {
                if (line) d.def_point = P1(r);
                else if (r.type == KS_TEXT) SetText(d, XY(KsGet(r, ksf::text_base_point)), r);
            }
        } else if (c == 7) {
            if (pos == 0) origin(true, P1(r));
            else if (pos == 1) SetText(d, XY(KsGet(r, ksf::text_base_point)), r);
            else if (pos == 2) origin(false, P1(r));
            else if (pos == 3) d.def_point = P1(r);
        }
    }
}

void AddDimension(std::int16_t db, const DimensionData& data, int lt, int color) {
    // Nothing is added once the export stopped; a failed disk check shows the disk-full message
    // and clears cont, so later calls return at the first test.
    if (Ctx().cont == 0 || !GuardDiskSpace()) return;
    EntityDesc d;
    d.kind = kEntDimension;
    d.layer = Ctx().current_layer;
    d.linetype = static_cast<std::int16_t>(lt);
    d.color = static_cast<std::int16_t>(color);
    d.dim = data;
    AddEntity(db, d);  // a refused DIMENSION shows no message
}

// A negative mark length draws the line alone; otherwise its ends get marks of that length.
void LineWithMarks(std::int16_t db, const KsElement& r, int lt, int color, double mark) {
    EmitLine(db, lt, color, P1(r), P2(r));
    if (mark >= 0) DrawDimensionEnds(db, r, lt, color, mark);
}

// One member of a dimension block. rule_group 1 or 2 sizes the marks of lines.
void DrawBlockMember(std::int16_t db, const Member& m, bool serial_block) {
    // Members of a class not handled below (8, and 6 or 7 outside serial blocks) are not drawn.
    const KsElement& r = m.rec;
    const int c = ClassOf(m.role), s = SubOf(m.role);
    const int lt = r.linetype, color = DwgColor(r.color);
    const bool line = r.type == KS_LINE;
    const double A = Settings().working.ArrowLength;
    auto length = [&] {
        const Pt a = P1(r), b = P2(r);
        return std::hypot(b.x - a.x, b.y - a.y);
    };
    // Class-2 and class-4 marks use rule group 1 in serial blocks and 2 in single ones; classes 1
    // and 5 always use 1.
    const int group_rule = serial_block ? 1 : 2;
    if (c == 0) {
        // A role below 100 (sub -1) and subs 0 and 6–9 of class 0 are dropped.
        if (s >= 1 && s <= 5) ConvertElement(db, m.handle, r, lt);
    } else if (c == 1 || c == 5 || (serial_block && (c == 6 || c == 7))) {
        if ((s == 0 || s == 1) && line)  // extension lines, also the serial ones (111, 151)
            LineWithMarks(db, r, lt, color, -1);
        else if (line && s >= 2)
            LineWithMarks(db, r, lt, color, DimensionArrowLength(length(), A, 1));
        else if (!line)
            ConvertElement(db, m.handle, r, lt);
    } else if (c == 2) {
        if (line && s == 6)
            LineWithMarks(db, r, lt, color, -1);
        else if (line && ((s >= 0 && s <= 5) || s == 7 || s == 8))
            LineWithMarks(db, r, lt, color, DimensionArrowLength(length(), A, group_rule));
        else if (!line)
            ConvertElement(db, m.handle, r, lt);
    } else if (c == 3) {
        if (s == 0 && line) {
            LineWithMarks(db, r, lt, color, -1);
        } else if (((s >= 1 && s <= 6) || s == 9) && r.type == KS_ARC) {
            EmitArc(db, lt, color, XY(KsGet(r, ksf::arc_center)), KsGet(r, ksf::arc_radius),
                    KsGet(r, ksf::arc_start), KsGet(r, ksf::arc_end));
            // Class-3 arcs get end marks of the full arrow length A, not the shortened lengths
            // used for lines.
            DrawDimensionEnds(db, r, lt, color, A);
        } else if (!line || s != 0) {
            ConvertElement(db, m.handle, r, lt);
        }
    } else if (c == 4) {
        // Class-4 lines get marks and texts are converted; other class-4 elements are dropped.
        if (line)
            LineWithMarks(db, r, lt, color, DimensionArrowLength(length(), A, group_rule));
        else if (r.type == KS_TEXT)
            ConvertElement(db, m.handle, r, lt);
    } else if (c == 9) {
        ConvertElement(db, m.handle, r, lt);
    }
}

void DrawMembers(std::int16_t db, const std::vector<Member>& members, bool serial_block) {
    for (const Member& m : members) {
        if (Ctx().cont == 0) return;
        // Each member goes on the DWG layer of its own host layer, not the group's.
        Ctx().current_layer = LayerHandleOf(m.rec.layer);
        DrawBlockMember(db, m, serial_block);
    }
}

bool WrittenAsGroup(std::uint16_t kind) {
    return kind == 4 || kind == 7 || kind == 8 || kind == 10 || kind == 11;
}

}  // namespace

// Mark length from q = L / A. With A = 3: L = 20 gives q ≈ 6.7 and 1.5; L = 6 gives q = 2 and 1
// (group 1) or 0.75 (group 2); L = 3 gives q = 1 and 0.75 or 0.375.
double DimensionArrowLength(double L, double A, int rule_group) {
    const double q = L / A;
    if (q >= 5) return A / 2;
    if (q > 1.6666666666666667) return rule_group == 1 ? A / 3 : A / 4;
    return rule_group == 1 ? A / 4 : A / 8;
}

void ConvertDimensionGroup(std::int16_t db, std::uint32_t handle, const KsElement& element, int lt, int dwg_color) {
    ExportContext& ctx = Ctx();
    // Output mode 1 writes no DIMENSION or block: each member becomes a plain entity with its own
    // layer and line type.
    if (Settings().working.DimensionOutputMode == 1) {
        for (std::uint32_t m = FirstMember(handle); m != 0 && ctx.cont != 0; m = NextMemberIn(handle, m)) {
            KsElement r;
            if (ReadElement(m, 0, r) == 0) continue;
            ctx.current_layer = LayerHandleOf(r.layer);
            ConvertElement(db, m, r, r.linetype);
        }
        return;
    }
    const std::uint16_t kind = GroupKind(element);
    // The layer current on entry: the group fallback gets it, and each DIMENSION is put back on it
    // before being added.
    const std::int16_t layer = ctx.current_layer;
    auto as_group = [&] { ConvertGroup(db, handle, element, lt, dwg_color, layer); };
    // These kinds go to ConvertGroup without their members being read here.
    if (WrittenAsGroup(kind)) return as_group();

    const std::vector<Member>& members = ReadMembers(handle);
    const Census census = Count(members);
    // Bar members, a kind-3 dimension with fewer than two arc members, or a kind-2 one with any
    // arc member fall back to a group.
    if (census.n_bar > 0 || (kind == 3 && census.n_arc < 2) || (kind == 2 && census.n_arc > 0)) return as_group();

    if (census.serial || census.class6) {
        const auto chunks = CutChunks(members, census.serial);
        // All of a serial dimension's blocks, or none: without room it stays a group.
        if (chunks.empty() || chunks.size() > BlockRoom()) return as_group();
        // Each chunk takes the next block-list entry, so a serial dimension's entries sit in a row
        // with the group's handle; WriteSerialDimensionBlocks finds them by that run.
        for (const auto& chunk : chunks) {
            const int position = AppendBlock(kBlockSerialDimension, handle);
            // Stops at an entry not made or once the export stopped; entries already appended stay
            // in the list.
            if (position < 0 || ctx.cont == 0) return;
            DimensionData d;
            d.block = static_cast<std::int16_t>(position);
            d.dim_type = 0;
            FillChunk(d, chunk);
            ctx.current_layer = layer;
            // Chunk DIMENSIONs use DWG colour 7 and type 0, whatever the group's colour and kind.
            AddDimension(db, d, lt, 7);
        }
        return;
    }
    // A kind without a DIMENSION form of its own keeps its graphics as a group.
    if (kind == 6) return as_group();

    // A single dimension that gets no block entry is written as a group instead.
    const int position = AppendBlock(kBlockDimension, handle);
    if (position < 0) return as_group();
    DimensionData d;
    d.block = static_cast<std::int16_t>(position);
    const int type = DimensionType(kind, census);
    // A type above 4 is passed as -1.
    d.dim_type = static_cast<std::int16_t>(type <= 4 ? type : -1);
    FillSingle(d, element, members);
    ctx.current_layer = layer;
    AddDimension(db, d, lt, dwg_color);
}

void WriteDimensionBlock(std::int16_t db, std::uint32_t element, int position) {
    (void)position;  // the block counter of the entity writer is at this position
    // Nothing is drawn when the block cannot be begun; members are read afresh because the static
    // array holds only the last group read.
    if (!BeginBlockContents(db)) return;
    DrawMembers(db, ReadMembers(element), false);
    EndBlockContents(db);
}

void WriteSerialDimensionBlocks(std::int16_t db, std::uint32_t element, int position) {
    const ExportContext& ctx = Ctx();
    // As many blocks as the conversion made entries for this group, in a row from position.
    std::size_t entries = 0;
    // Counts the run of serial entries for this element from position, e.g. chunks appended at 5,
    // 6 and 7 give 3, stopping at an entry of another kind or element.
    for (std::size_t i = static_cast<std::size_t>(position); i < ctx.block_count; ++i) {
        if (ctx.blocks[i].kind != kBlockSerialDimension || ctx.blocks[i].element != element) break;
        ++entries;
    }
    const std::vector<Member>& members = ReadMembers(element);
    // Cutting the same members with the same serial flag gives the chunks the conversion counted;
    // an entry past the last chunk would get an empty block.
    const auto chunks = CutChunks(members, Count(members).serial);
    for (std::size_t k = 0; k < entries; ++k) {
        if (!BeginBlockContents(db)) return;
        if (k < chunks.size()) DrawMembers(db, chunks[k], true);
        EndBlockContents(db);
        if (ctx.cont == 0) return;
    }
}

}  // namespace quarnex
