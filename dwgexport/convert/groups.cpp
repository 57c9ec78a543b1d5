#include <cstdio>
#include <cstring>
#include <string>

#include "cmd_text.h"
#include "context.h"
#include "database.h"
#include "convert/convert.h"
#include "dwg_calls.h"
#include "entities.h"
#include "host_calls.h"
#include "platform_calls.h"
#include "settings/store.h"
#include "work_buffers.h"

namespace quarnex {

namespace {

bool ExplodeMode() {
    const int mode = Settings().working.GroupOutputMode;
    return mode == 1 || mode == 3;
}

bool DrawnType(std::uint16_t type) { return type >= KS_LINE && type <= KS_ELLARC; }

// INSERT of block `position` at the origin into the current space.
void WriteInsert(std::int16_t db, int position, int lt, int dwg_color) {
    if (Ctx().cont == 0 || !GuardDiskSpace()) return;
    EntityDesc d;
    d.kind = kEntInsert;
    d.layer = Ctx().current_layer;
    d.linetype = static_cast<std::int16_t>(lt);
    // A group without a colour of its own is written "by layer": −1 is no DWG colour.
    d.color = static_cast<std::int16_t>(dwg_color == -1 ? 256 : dwg_color);
    d.block = static_cast<std::int16_t>(position);
    // A refusal that stopped the export (the library can take nothing more) was told then.
    if (AddEntity(db, d) == 0 && Ctx().cont != 0) ShowCmdMessage(2008, platform::kMbIconInformation);
}

// The placement of a figure-group reference: a definition point q lands at
// P + s·R(θ)·(q − H).
Frame Placement(const KsElement& definition, const KsElement& reference) {
    const KsPoint H = KsGet(definition, ksf::fgrpdef_base);
    const KsPoint P = KsGet(reference, ksf::fgrpref_placement);
    const double s = KsGet(reference, ksf::fgrpref_scale);
    const double theta = KsGet(reference, ksf::fgrpref_rotation);
    return Compose(Translation(P.x, P.y), Compose(Scaling(s), Compose(Rotation(theta), Translation(-H.x, -H.y))));
}

// Members of a figure group are read as the host stores them and carried by the
// placement; the origin shift applies to the placed result, like to every other element.
Frame ShiftedPlacement(const Frame& T) {
    if (Settings().options.TIFFCTRL == 0) return T;
    return Compose(Translation(Ctx().dx, Ctx().dy), T);
}

void RecolourMember(KsElement& r) {
    if (!Ctx().recolour) return;
    int host = 4;
    for (int i = 0; i < kHostColors; ++i)
        if (Settings().working.ColorMap[i] == Ctx().recolour_dwg) {
            host = i;
            break;
        }
    r.color = static_cast<std::uint16_t>(host);
}

void ExplodeFigureGroup(std::int16_t db, std::uint32_t handle, int lt, int dwg_color);

// Counts one drawn member of a figure about to be written. Past the limit the export
// stops, says where and how much, and saves nothing: the output name keeps its old file.
bool WithinFigureLimit() {
    ExportContext& ctx = Ctx();
    const std::uint64_t limit = Settings().options.FigureLimit;
    if (++ctx.figure_elements <= limit) return true;
    if (ctx.cont == 0) return false;
    const std::string where = ctx.block_entry >= 0
                                  ? "the contents of block " + std::string(ctx.blocks[ctx.block_entry].name)
                                  : "element " + std::to_string(ctx.top_index) + " of the drawing";
    const std::string why = std::string(ctx.output_name) + ": not written: figure references at " + where +
                            " expand to more than " + std::to_string(limit) +
                            " elements ([SYSTEM] FIGURELIMIT of DWGOPT raises the limit); the old file is kept";
    StopExport(why);
    const CmdText caption(2021);
    platform::MessageBox(why.c_str(), caption.text, platform::kMbOk | platform::kMbIconWarning);
    return false;
}

// A group met inside a figure-group definition: its members carried by T.
void NestedGroupInFigure(std::int16_t db, std::uint32_t group, const Frame& T, int dwg_color) {
    for (std::uint32_t m = FirstMember(group); m != 0 && Ctx().cont != 0; m = NextMemberIn(group, m)) {
        KsElement raw;
        if (host::GetElement(m, 0, raw) == 0) continue;
        const KsElement r = TransformElement(raw, T);
        Ctx().current_layer = LayerHandleOf(r.layer);
        if (DrawnType(r.type) && !WithinFigureLimit()) return;
        if (DrawnType(r.type))
            ConvertElement(db, m, r, r.linetype);
        else if (r.type == KS_GROUP)
            NestedGroupInFigure(db, m, T, dwg_color);
        else if (r.type == KS_FGRPREF)
            ExplodeFigureGroup(db, m, raw.linetype, dwg_color);
    }
}

void ExplodeFigureGroup(std::int16_t db, std::uint32_t handle, int lt, int dwg_color) {
    const std::uint32_t def = host::FigureGroupHeader(handle);
    KsElement definition = KsZeroElement(), reference = KsZeroElement();
    if (def == 0 || host::GetElement(def, 0, definition) == 0 || host::GetElement(handle, 0, reference) == 0) return;
    const Frame T = ShiftedPlacement(Placement(definition, reference));
    for (std::uint32_t m = host::FigureGroupMember(def); m != 0 && Ctx().cont != 0; m = host::FigureGroupMember(m)) {
        KsElement raw;
        if (host::GetElement(m, 0, raw) == 0) continue;
        KsElement r = TransformElement(raw, T);
        if (DrawnType(r.type)) {
            if (!WithinFigureLimit()) return;
            RecolourMember(r);
            ConvertElement(db, m, r, lt);
        } else if (r.type == KS_GROUP) {
            const std::int16_t layer = Ctx().current_layer;
            NestedGroupInFigure(db, m, T, dwg_color);
            Ctx().current_layer = layer;  // the reference's own members stay on its layer
        } else if (r.type == KS_FGRPREF) {
            ExplodeFigureGroup(db, m, raw.linetype, dwg_color);
        }
    }
}

// Members of a nested group inside a group block, each on its own layer.
void NestedContents(std::int16_t db, std::uint32_t group) {
    for (std::uint32_t m = FirstMember(group); m != 0 && Ctx().cont != 0; m = NextMemberIn(group, m)) {
        KsElement r;
        if (ReadElement(m, 0, r) == 0) continue;
        if (IsGroupType(r.type)) {
            NestedContents(db, m);
        } else {
            Ctx().current_layer = LayerHandleOf(r.layer);
            ConvertElement(db, m, r, r.linetype);
        }
    }
}

}  // namespace

void ConvertGroup(std::int16_t db, std::uint32_t handle, const KsElement& element, int lt, int dwg_color,
                  std::int16_t dwg_layer) {
    (void)element;
    (void)dwg_layer;  // exploded members stay on the top-level group's layer
    if (!ExplodeMode()) {
        const int position = AppendBlock(kBlockGroup, handle);
        if (position >= 0) {
            WriteInsert(db, position, lt, dwg_color);
            return;
        }
        // No block number left: the group is written member by member.
    }
    for (std::uint32_t m = FirstMember(handle); m != 0; m = NextMemberIn(handle, m)) {
        KsElement r;
        if (ReadElement(m, 0, r) != 0) {
            if (dwg_color == -1) r.color = 4;
            if (IsGroupType(r.type))
                ConvertGroup(db, m, r, r.linetype, dwg_color, LayerHandleOf(r.layer));
            else
                ConvertElement(db, m, r, r.linetype);
        }
        if (Ctx().cont == 0 || !GuardDiskSpace()) return;
    }
}

void ConvertFigureGroup(std::int16_t db, std::uint32_t handle, const KsElement& element, int lt, int dwg_color) {
    (void)element;
    if (!ExplodeMode()) {
        const int position = AppendBlock(kBlockFigureGroup, handle);
        if (position >= 0) {
            WriteInsert(db, position, lt, dwg_color);
            return;
        }
    }
    ExplodeFigureGroup(db, handle, lt, dwg_color);
}

static_assert(sizeof(TxBlock) <= kTableBufferSize);

void AddBlockRecords(std::int16_t db) {
    ExportContext& ctx = Ctx();
    // Every record is filled in the table scratch area in turn (the library keeps copies);
    // only the names stay, in the block list.
    char* empty = ExportText("");
    auto add = [&](char* name, std::int16_t flags) {
        auto* rec = reinterpret_cast<TxBlock*>(Buffers().table);
        if (empty == nullptr) return;
        std::memset(rec, 0, sizeof *rec);
        Cdb().BlockDefault(db, rec);
        rec->xref_path = TxAddress(empty);
        rec->name = TxAddress(name);
        rec->name2 = TxAddress(name);
        rec->flags = flags;
        rec->base = TxVec3{0, 0, 0};
        Cdb().BlockAdd(db, rec);
    };
    if (ctx.block_count == 0) {
        add(ExportText("FIRSTBLOCK"), 64);
        return;
    }
    for (std::size_t i = 0; i < ctx.block_count; ++i) {
        BlockEntry& e = ctx.blocks[i];
        if (e.kind == kBlockDimension || e.kind == kBlockSerialDimension) {
            std::memset(e.name, 0, sizeof e.name);
            std::snprintf(e.name, sizeof e.name, "DIM%d", static_cast<int>(i));
            add(e.name, 65);
        } else {
            add(e.name, 64);
        }
    }
}

void WriteGroupBlock(std::int16_t db, std::size_t entry) {
    const std::uint32_t group = Ctx().blocks[entry].element;
    if (!BeginBlockContents(db)) return;
    for (std::uint32_t m = FirstMember(group); m != 0 && Ctx().cont != 0; m = NextMemberIn(group, m)) {
        KsElement r;
        if (ReadElement(m, 0, r) == 0) continue;
        if (r.type != KS_TEXT && r.linetype > 8) r.linetype = 0;
        if (r.color > 15) r.color = 4;
        Ctx().current_layer = LayerHandleOf(r.layer);
        if (IsGroupType(r.type))
            NestedContents(db, m);
        else
            ConvertElement(db, m, r, r.linetype);
    }
    EndBlockContents(db);
}

void WriteFigureGroupBlock(std::int16_t db, std::size_t entry) {
    const std::uint32_t handle = Ctx().blocks[entry].element;
    if (!BeginBlockContents(db)) return;
    KsElement ref;
    if (host::GetElement(handle, 0, ref) != 0) {
        Ctx().current_layer = LayerHandleOf(ref.layer);
        if (ref.color == 0xFFFF) {
            Ctx().recolour = false;
        } else {
            Ctx().recolour = true;
            Ctx().recolour_dwg = ref.color <= 15 ? Settings().working.ColorMap[ref.color] : 3;
        }
        ExplodeFigureGroup(db, handle, ref.linetype, Ctx().recolour_dwg);
        Ctx().recolour = false;
    }
    EndBlockContents(db);
}

}  // namespace quarnex
