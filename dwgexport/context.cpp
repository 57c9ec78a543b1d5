#include "context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "dwg_calls.h"
#include "framework/lowmem.h"
#include "host_calls.h"
#include "platform_calls.h"
#include "settings/store.h"
#include "cmd_text.h"

namespace quarnex {

namespace {

ExportContext g_ctx;
std::size_t g_block_capacity = 0;
// Disk-space guard: free clusters kept back, and the checks that may still pass without
// asking the system.
constexpr std::uint64_t kReserveClusters = 20;
std::uint64_t g_unasked_clusters = 0;
// The DWG library takes at most 32000 blocks besides the template's; past that a group is
// written member by member and a dimension as plain entities.
constexpr std::size_t kMaxBlocks = 32000;

KsPoint Shifted(KsPoint p, double dx, double dy) {
    p.x += dx;
    p.y += dy;
    return p;
}

}  // namespace

ExportContext& Ctx() { return g_ctx; }

void FreeBlockList() {
    KsLowFree(g_ctx.blocks);
    g_ctx.blocks = nullptr;
    g_ctx.block_count = 0;
    g_block_capacity = 0;
}

void ResetContext() {
    FreeBlockList();
    std::memset(g_ctx.layer_handles, 0, sizeof g_ctx.layer_handles);
    std::memset(g_ctx.layer_use, 0, sizeof g_ctx.layer_use);
    g_ctx.current_layer = 0;
    g_ctx.cont = 1;
    g_ctx.disk_full = 0;
    g_ctx.block_counter = 0;
    g_ctx.current_block = -1;
    g_ctx.recolour = false;
    g_ctx.recolour_dwg = 0;
    g_ctx.figure_elements = 0;
    g_ctx.top_index = 0;
    g_ctx.block_entry = -1;
    g_ctx.text_style[0] = g_ctx.text_style[1] = kStyleNotLookedUp;
    g_ctx.default_kinds = 0;
    g_ctx.skipped = 0;
    g_ctx.refused = 0;
    g_ctx.first_refusal.clear();
    g_ctx.far_limit = 1e9;
    g_unasked_clusters = 0;  // every export asks at its first entity
}

namespace {

constexpr double kMaxRatio = 1e6;  // ellipse axis ratio, either way round
constexpr double kMaxAngle = 1e6;  // radians; angles are taken modulo a full turn

bool Near(double v) { return std::isfinite(v) && std::fabs(v) <= g_ctx.far_limit; }
bool Near(const KsPoint& p) { return Near(p.x) && Near(p.y); }
bool Angle(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxAngle; }

}  // namespace

bool WithinReach(const KsElement& e) {
    switch (e.type) {
    case KS_LINE:
        return Near(KsGet(e, ksf::line_p1)) && Near(KsGet(e, ksf::line_p2));
    case KS_POINT:
        return Near(KsGet(e, ksf::point_pos));
    case KS_CIRCLE:
        return Near(KsGet(e, ksf::circle_center)) && Near(KsGet(e, ksf::circle_radius));
    case KS_ARC:
        return Near(KsGet(e, ksf::arc_center)) && Near(KsGet(e, ksf::arc_radius)) && Angle(KsGet(e, ksf::arc_start)) &&
               Angle(KsGet(e, ksf::arc_end));
    case KS_TEXT:
        return Near(KsGet(e, ksf::text_base_point)) && Near(KsGet(e, ksf::text_height)) &&
               Near(KsGet(e, ksf::text_offset_x)) && Near(KsGet(e, ksf::text_offset_y)) && Angle(KsGet(e, ksf::text_angle));
    case KS_ELLIPSE:
    case KS_ELLARC: {
        const KsPoint c = KsGet(e, ksf::ell_center), ax = KsGet(e, ksf::ell_axis_end);
        const double ratio = KsGet(e, ksf::ell_ratio);
        if (!Near(c) || !Near(ax) || !std::isfinite(ratio)) return false;
        // A ratio of 0 is a flat ellipse that yields no vertices; others stay in bounds.
        if (ratio != 0 && (std::fabs(ratio) > kMaxRatio || std::fabs(ratio) < 1 / kMaxRatio)) return false;
        if (!Near(std::hypot(ax.x - c.x, ax.y - c.y) * std::max(1.0, std::fabs(ratio)))) return false;
        return e.type == KS_ELLIPSE || (Angle(KsGet(e, ksf::ell_start)) && Angle(KsGet(e, ksf::ell_end)));
    }
    default:
        return true;
    }
}

void NoteSkipped() { ++g_ctx.skipped; }

void NoteRefusal(const char* what) {
    if (g_ctx.refused++ != 0) return;
    const char* why = CDBLastError();
    g_ctx.first_refusal = what;
    if (why != nullptr && *why != '\0') g_ctx.first_refusal += std::string(" (") + why + ")";
}

void ReportSkipped() {
    if (g_ctx.skipped == 0) return;
    const CmdText text(2090), caption(2021);
    char message[700];
    std::snprintf(message, sizeof message, "%s %zu", text.text, g_ctx.skipped);
    platform::MessageBox(message, caption.text, platform::kMbOk | platform::kMbIconInformation);
}

int ComputeOriginShift() {
    g_ctx.dx = g_ctx.dy = 0;
    double rw = 0, rh = 0;
    host::DrawingHeader head;
    host::ReadDrawingHeader(head);
    if (host::HasRaster()) {
        // The raster's size is a size on paper (the limits take it so: RW / S); the
        // elements are in drawing units, so the half raster moves them by its size / S.
        const double s = std::isfinite(head.scale) && head.scale != 0 ? std::fabs(head.scale) : 1;
        if (host::RasterSize(rw, rh)) {
            g_ctx.dx = std::fabs(rw) / s / 2;
            g_ctx.dy = std::fabs(rh) / s / 2;
        }
    } else {
        g_ctx.dx = std::fabs(head.sheet_w) * 0.5;
        g_ctx.dy = std::fabs(head.sheet_h) * 0.5;
    }
    return 1;
}

void ShiftElement(KsElement& r, double dx, double dy) {
    switch (r.type) {
    case KS_LINE:
    case KS_ELLIPSE:
    case KS_ELLARC:
        KsSet(r, ksf::line_p1, Shifted(KsGet(r, ksf::line_p1), dx, dy));
        KsSet(r, ksf::line_p2, Shifted(KsGet(r, ksf::line_p2), dx, dy));
        break;
    case KS_POINT:
    case KS_CIRCLE:
    case KS_ARC:
        KsSet(r, ksf::point_pos, Shifted(KsGet(r, ksf::point_pos), dx, dy));
        break;
    case KS_TEXT:
        KsSet(r, ksf::text_base_point, Shifted(KsGet(r, ksf::text_base_point), dx, dy));
        break;
    default:
        break;
    }
}

std::uint32_t ReadElement(std::uint32_t handle, std::int32_t mode, KsElement& record) {
    const std::uint32_t h = host::GetElement(handle, mode, record);
    if (h != 0 && Settings().options.TIFFCTRL != 0) ShiftElement(record, g_ctx.dx, g_ctx.dy);
    return h;
}

int CheckDiskSpace() {
    // The system is asked again only when the entities added since its last answer could
    // have used up the clusters it had free beyond the reserve of 20, counting one
    // cluster per entity (no entity, not even a text of 1023 bytes, takes more). That holds
    // also when the DWG library's temporary folder is on this drive: beyond its memory
    // bound the library writes at most 64 KB at once and no more than was added since, so
    // an entity takes its bytes there and its place in the drawing, together below a cluster.
    if (g_unasked_clusters > 0) {
        --g_unasked_clusters;
        return 1;
    }
    std::uint64_t clusters = 0;
    if (!platform::FreeClusters(clusters)) return 0;
    if (clusters <= kReserveClusters) return 0;
    g_unasked_clusters = clusters - kReserveClusters - 1;  // this entity takes one
    return 1;
}

void ReportDiskFull() {
    const CmdText file(2015), failed(2016), space(2017), caption(2021);
    char text[2048];
    std::snprintf(text, sizeof text, "%s %s\n%s\n%s", file.text, g_ctx.output_name, failed.text, space.text);
    g_ctx.cont = 0;
    platform::MessageBox(text, caption.text, platform::kMbOk | platform::kMbIconWarning);
    g_ctx.disk_full = 1;
}

int GuardDiskSpace() {
    if (CheckDiskSpace()) return 1;
    ReportDiskFull();
    return 0;
}

bool IsGroupType(std::uint16_t type) { return type == KS_GROUP || type == KS_DIMGROUP; }

std::uint32_t FirstMember(std::uint32_t h) {
    return IsGroupType(host::NodeType(h)) ? host::FirstMember(h) : 0;
}

std::uint32_t NextMember(std::uint32_t h) {
    if (h == 0) return 0;
    if (IsGroupType(host::NodeType(h))) {
        // Step over the nested group's own members in the flat member sequence.
        std::int64_t n = host::MemberCount(h);
        while (n > 0 && h != 0) {
            h = host::NextMemberRaw(h);
            --n;
            if (h != 0 && IsGroupType(host::NodeType(h))) n += host::MemberCount(h);
        }
        return h == 0 ? 0 : host::NextMemberRaw(h);
    }
    std::int64_t count = 1;
    for (std::uint32_t p = host::NodeParent(h); p != 0; p = host::NodeParent(p)) {
        if (IsGroupType(host::NodeType(p))) {
            const std::int64_t m = host::MemberCount(p);
            if (m == count) return 0;
            if (m > count) return host::NextMemberRaw(h);
            count -= m;
        }
        count += 1;
    }
    return 0;
}

std::uint32_t NextMemberIn(std::uint32_t group, std::uint32_t h) {
    const std::uint32_t n = NextMember(h);
    return (n != 0 && host::NodeParent(n) == group) ? n : 0;
}

std::size_t BlockRoom() { return g_ctx.block_count < kMaxBlocks ? kMaxBlocks - g_ctx.block_count : 0; }

int AppendBlock(std::uint16_t kind, std::uint32_t element) {
    // Capacity doubles, so a drawing of many groups does not copy the list per group.
    const std::size_t n = g_ctx.block_count;
    if (n >= kMaxBlocks) return -1;
    if (n == g_block_capacity) {
        const std::size_t capacity = n == 0 ? 16 : 2 * n;
        auto* grown = static_cast<BlockEntry*>(KsLowAlloc(capacity * sizeof(BlockEntry)));
        if (grown == nullptr) return -1;
        if (n > 0) std::memcpy(grown, g_ctx.blocks, n * sizeof(BlockEntry));
        KsLowFree(g_ctx.blocks);
        g_ctx.blocks = grown;
        g_block_capacity = capacity;
    }
    BlockEntry& e = g_ctx.blocks[n];
    std::memset(&e, 0, sizeof e);
    e.kind = kind;
    e.number = static_cast<std::uint16_t>(n);
    e.element = element;
    if (kind == kBlockGroup || kind == kBlockFigureGroup)
        std::snprintf(e.name, sizeof e.name, "GROUP_%d", static_cast<int>(n) + 1);
    g_ctx.block_count = n + 1;
    return static_cast<int>(n);
}

std::int16_t LayerHandleOf(int host_layer) {
    if (host_layer < 0 || host_layer > 255) host_layer = 0;
    const std::int16_t h = g_ctx.layer_handles[host_layer];
    return h < 0 ? 0 : h;
}

}  // namespace quarnex

