#include "driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "cmd_text.h"
#include "context.h"
#include "convert/convert.h"
#include "database.h"
#include "dwg_calls.h"
#include "files.h"
#include "entities.h"
#include "host_calls.h"
#include "platform_calls.h"
#include "settings/store.h"
#include "tables.h"
#include "work_buffers.h"

namespace quarnex {

namespace {

// The whole export's cleanup: buffers, block list, database.
void Finish() {
    FreeWorkBuffers();
    FreeBlockList();
    CloseDwgDatabase();
}

// Why the export could not start, with the library's reason when it gave one.
ExportOutcome NotStarted(const std::string& what) {
    ExportOutcome out;
    out.end = ExportEnd::kNotStarted;
    const char* why = CDBLastError();
    out.cause = what + (why != nullptr && *why != '\0' ? std::string(" (") + why + ")" : "");
    return out;
}

// The end of a walk that went through: saved, and whether whole.
ExportOutcome Saved(std::int16_t db) {
    ExportOutcome out;
    std::string why;
    const int saved = SaveDwgDatabase(db, why);
    const ExportContext& ctx = Ctx();
    out.refused = ctx.refused;
    if (ctx.disk_full != 0) {
        out.end = ExportEnd::kDiskFull;
        out.cause = "not written, the disk is full";
    } else if (saved == 0) {
        out.end = ExportEnd::kNotSaved;
        out.cause = why;
    } else if (ctx.refused != 0) {
        out.end = ExportEnd::kIncomplete;
        out.cause = "written without " + std::to_string(ctx.refused) + " part(s) the DWG library refused, first " +
                    ctx.first_refusal;
    } else {
        out.end = ExportEnd::kWritten;
    }
    return out;
}

void ConvertTopLevel(std::int16_t db, std::uint32_t h, KsElement& r) {
    ExportContext& ctx = Ctx();
    switch (r.type) {
    case KS_GROUP: {
        int dwg_color = -1;
        if (r.color != 0xFFFF) dwg_color = DwgColor(r.color > 15 ? 7 : r.color);
        ConvertGroup(db, h, r, r.linetype, dwg_color, ctx.current_layer);
        break;
    }
    case KS_DIMGROUP:
        ConvertDimensionGroup(db, h, r, r.linetype, DwgColor(r.color > 15 ? 7 : r.color));
        break;
    case KS_FGRPDEF:
        break;
    case KS_FGRPREF: {
        ctx.recolour = r.color <= 15;
        const int dwg_color = DwgColor(r.color > 15 ? 7 : r.color);
        ctx.recolour_dwg = dwg_color;
        ConvertFigureGroup(db, h, r, r.linetype, dwg_color);
        ctx.recolour = false;
        break;
    }
    default:
        ConvertElement(db, h, r, r.linetype);
        break;
    }
}

// The database could not be made. "The template does not exist" only when it does not;
// otherwise the library's own sentence (a damaged template, a pipe under its name) is shown.
void ShowNoDatabase() {
    char exe[281] = {};
    platform::ExecutablePath(exe, sizeof exe);
    char path[600] = {};
    TemplatePath(exe, path, sizeof path);
    struct stat st {};
    const char* why = CDBLastError();
    if ((::stat(NativePath(path).c_str(), &st) != 0 && errno == ENOENT) || why == nullptr || *why == '\0') {
        ShowCmdMessage(2002, platform::kMbOk);
        return;
    }
    const CmdText head(2037), caption(2021);
    const std::string text = std::string(head.text) + why;
    platform::MessageBox(text.c_str(), caption.text, platform::kMbOk);
}

std::string g_left_out;  // what the last save left out of the template, by kind

// What the save left out of the template (objects an R13 drawing has no form for), counted
// by kind, in one message: "IMAGE 5, MULTILEADER 1". Nothing when all was kept.
void TellLeftOut(std::int16_t db) {
    g_left_out.clear();
    const char* notes = CDBSaveNotes(db);
    if (notes == nullptr) return;
    std::map<std::string, int> counts;
    std::istringstream lines(notes);
    for (std::string line; std::getline(lines, line);)
        if (line.find(": left out") != std::string::npos) counts[line.substr(0, line.find(' '))] += 1;
    for (const auto& [kind, n] : counts)
        g_left_out += (g_left_out.empty() ? "" : ", ") + kind + " " + std::to_string(n);
    if (g_left_out.empty()) return;
    const CmdText head(2038), caption(2021);
    const std::string text = std::string(head.text) + "\n" + g_left_out;
    platform::MessageBox(text.c_str(), caption.text, platform::kMbOk | platform::kMbIconInformation);
}

}  // namespace

void WriteBlocks(std::int16_t db) {
    ExportContext& ctx = Ctx();
    if (ctx.block_count == 0) {
        EntityDesc d;
        d.kind = kEntBlockBegin;
        if (!GuardDiskSpace()) return;
        if (AddEntity(db, d) == 0) ShowCmdMessage(2006, platform::kMbIconInformation);
        d.kind = kEntBlockEnd;
        if (!GuardDiskSpace()) return;
        if (AddEntity(db, d) == 0) ShowCmdMessage(2005, platform::kMbIconInformation);
        return;
    }
    for (std::size_t i = 0; i < ctx.block_count && ctx.cont != 0; ++i) {
        const BlockEntry& e = ctx.blocks[i];
        // A serial dimension's blocks are all written by its first entry.
        if (i > 0 && e.kind == kBlockSerialDimension && ctx.blocks[i - 1].kind == kBlockSerialDimension &&
            ctx.blocks[i - 1].element == e.element)
            continue;
        ctx.block_entry = static_cast<int>(i);
        switch (e.kind) {
        case kBlockGroup: WriteGroupBlock(db, i); break;
        case kBlockDimension: WriteDimensionBlock(db, e.element, static_cast<int>(i)); break;
        case kBlockSerialDimension: WriteSerialDimensionBlocks(db, e.element, static_cast<int>(i)); break;
        case kBlockFigureGroup: WriteFigureGroupBlock(db, i); break;
        default: break;
        }
    }
}

const std::string& LeftOutOfTemplate() { return g_left_out; }

ExportOutcome ExportDrawing(const char* output_name) {
    g_left_out.clear();
    if (!AllocateWorkBuffers()) return NotStarted("no memory for the export's buffers");
    ResetPatternHandles();
    ResetContext();
    ExportContext& ctx = Ctx();

    host::DrawingHeader head;
    host::ReadDrawingHeader(head);
    static host::LayerTable layers;
    if (!host::ReadLayerTable(layers)) {
        FreeWorkBuffers();
        return NotStarted("the export could not start: the host's layer table cannot be read");
    }
    ctx.scale = head.scale;
    // Far outside: a million sheets away, and never closer than 1e9 drawing units.
    const double sheet = std::max(std::fabs(head.sheet_w), std::fabs(head.sheet_h));
    ctx.far_limit = std::isfinite(sheet) ? std::max(1e9, 1e6 * sheet) : 1e9;

    const std::int16_t db = CreateDwgDatabase(output_name);
    if (db < 0) {
        ShowNoDatabase();
        FreeWorkBuffers();
        return NotStarted("the export could not start");
    }
    std::memset(ctx.output_name, 0, sizeof ctx.output_name);
    std::strncpy(ctx.output_name, output_name, sizeof ctx.output_name - 1);

    double rw = 0, rh = 0;
    const bool raster = host::HasRaster() && host::RasterSize(rw, rh);
    const DwgHeaderValues values =
        ComputeHeaderValues(head.sheet_w, head.sheet_h, head.frame_w, head.frame_h, head.scale, raster, rw, rh);
    if (WriteHeaderVariables(db, values) == 0) {
        ShowCmdMessage(2004, platform::kMbOk);
        ExportOutcome out = NotStarted("the export could not start: the DWG header was refused");
        Finish();
        return out;
    }
    std::memset(ctx.layer_use, 0, sizeof ctx.layer_use);
    WriteSymbolTables(db, values);  // what the library refuses there is noted as refused

    KsElement r = KsZeroElement();
    for (std::uint32_t h = ReadElement(0, 1, r); h != 0; h = ReadElement(h, 1, r)) {
        if (r.type != KS_TEXT && r.linetype > 8) r.linetype = 0;
        if (r.layer > 255) r.layer = 0;
        if (ctx.layer_use[r.layer] == 0) {
            host::ReadLayerTable(layers);  // the visibility of the layer as it is now
            AddLayer(db, r.layer, layers);
        }
        ctx.layer_use[r.layer] += 1;
        ctx.current_layer = LayerHandleOf(r.layer);
        ++ctx.top_index;
        ConvertTopLevel(db, h, r);
        if (ctx.cont == 0) {
            // Disk full: what was written so far is saved, the blocks are not.
            ReportSkipped();
            ExportOutcome out = Saved(db);
            Finish();
            return out;
        }
        r = KsZeroElement();
    }

    AddBlockRecords(db);
    WriteBlocks(db);
    ReportSkipped();
    ExportOutcome out = Saved(db);
    if (out.end == ExportEnd::kWritten || out.end == ExportEnd::kIncomplete) TellLeftOut(db);
    Finish();
    return out;
}

}  // namespace quarnex
