/*
 * Turns entity descriptions and emitter arguments into the DWG library's entity records and hands
 * them to the library one at a time. Each record starts as a copy of the library's default record
 * for its kind, cached per database, then gets its layer, line type, colour and the kind's own
 * fields. Texts go through fixed slots in the shared entity data buffer, so a record's text
 * pointer holds only until the next text is copied. BeginBlockContents and EndBlockContents
 * bracket a block's contents by switching the shared current block that Add passes to the library.
 * Emitters check the continue flag and the disk first; a refusal is noted and shown, while a
 * library fault stops the export.
 */
#include "entities.h"

#include <cstring>

#include "context.h"
#include "database.h"
#include "dwg_calls.h"
#include "platform_calls.h"
#include "cmd_text.h"
#include "tables.h"
#include "work_buffers.h"
#include "win32/codepage.h"

namespace quarnex {

namespace {

// Text room not counting the terminator. TextSlot takes bytes 0 to 1023, StyleSlot starts at byte
// 1024 and gets 16 bytes, and EmptySlot follows at byte 1040.
constexpr std::size_t kTextRoom = 1023;

// Library angles are in degrees: for example, pi/2 radians gives 90.
double Degrees(double radians) { return radians * 180 / 3.141592653589793; }

TxVec3 Vec(Pt p) { return TxVec3{p.x, p.y, 0.0}; }

// Texts handed to the library live in the entity data buffer (low arena).
char* TextSlot() { return reinterpret_cast<char*>(Buffers().data); }
char* StyleSlot() { return reinterpret_cast<char*>(Buffers().data) + kTextRoom + 1; }
char* EmptySlot() { return reinterpret_cast<char*>(Buffers().data) + kTextRoom + 1 + 16; }

// Copies a text into the single text slot and returns the library's address of it; a null text
// becomes the empty text. Each call overwrites the previous text, so a record must be added before
// the next copy.
TxPtr CopyText(const char* text) {
    char* slot = TextSlot();
    // Longer texts are cut at the room's end, never inside a double-byte character.
    const std::size_t n = text == nullptr ? 0 : ks::win32::SjisCutLength(text, kTextRoom);
    if (n > 0) std::memcpy(slot, text, n);
    slot[n] = '\0';
    return TxAddress(slot);
}

// The kinds' own fields, shared by the emitters and AddEntity.
void FillLine(TxEntity& rec, Pt a, Pt b) {
    rec.u.line.start = Vec(a);
    rec.u.line.end = Vec(b);
}
void FillPoint(TxEntity& rec, Pt p) {
    rec.u.point.position = Vec(p);
    rec.u.point.x_axis_angle = 0;
}
void FillCircle(TxEntity& rec, Pt c, double radius) {
    rec.u.circle.center = Vec(c);
    rec.u.circle.radius = radius;
}
void FillArc(TxEntity& rec, Pt c, double radius, double start, double end) {
    rec.u.arc.center = Vec(c);
    rec.u.arc.radius = radius;
    rec.u.arc.start_angle = Degrees(start);
    rec.u.arc.end_angle = Degrees(end);
}
void FillPolyline(TxEntity& rec) {
    auto& u = rec.u.polyline;
    // Every field but the flags is set to zero here, so a polyline never carries widths, thickness
    // or counts over from the default record.
    std::memset(u.reserved_186, 0, sizeof u.reserved_186);
    u.elevation = 0;
    u.flags = 128;
    u.start_width = u.end_width = u.thickness = u.reserved_240 = 0;
    u.m_count = u.n_count = u.m_density = u.curve_type = 0;
}
void FillVertex(TxEntity& rec, Pt p, double start_width, double end_width, double bulge, double tangent) {
    auto& u = rec.u.vertex;
    u.position = Vec(p);
    u.start_width = start_width;
    u.end_width = end_width;
    u.bulge = bulge;
    u.flags = 0;
    u.tangent_dir = tangent;
}

// Writes the kind's own fields over the default record; kinds with no case here, such as SEQEND,
// keep the defaults. p and r are read per kind: a TEXT takes r[0] as height, r[1] rotation, r[2]
// width factor and r[3] oblique angle.
void FillKind(std::int16_t db, const EntityDesc& d, TxEntity& rec) {
    auto& u = rec.u;
    switch (d.kind) {
    case kEntLine:
        FillLine(rec, d.p[0], d.p[1]);
        break;
    case kEntPoint:
        FillPoint(rec, d.p[0]);
        break;
    case kEntCircle:
        FillCircle(rec, d.p[0], d.r[0]);
        break;
    case kEntArc:
        FillArc(rec, d.p[0], d.r[0], d.r[1], d.r[2]);
        break;
    case kEntText: {
        u.text.insertion = Vec(d.p[0]);
        u.text.height = d.r[0];
        u.text.text = CopyText(d.text);
        u.text.rotation = Degrees(d.r[1]);
        u.text.width_factor = d.r[2];
        u.text.oblique_angle = Degrees(d.r[3]);
        char* style = StyleSlot();
        // The whole slot is zeroed, so the name handed to the library carries no bytes left over
        // from a longer earlier name.
        std::memset(style, 0, 16);
        std::strcpy(style, d.vertical ? "TATEGAKI" : "STANDARD");
        // The style index is looked up once per orientation and kept in the export context. Later
        // texts of the same orientation reuse it without asking the library again.
        std::int16_t& index = Ctx().text_style[d.vertical ? 1 : 0];
        if (index == kStyleNotLookedUp) index = Cdb().StyleTableFind(db, style);
        u.text.style = index;
        u.text.generation = 0;
        u.text.halign = 0;
        u.text.valign = 0;
        u.text.alignment = TxVec3{0, 0, 0};
        u.text.style_name = TxAddress(style);
        break;
    }
    case kEntSolid:
        // A SOLID always takes its four corners from p[0] to p[3].
        for (int i = 0; i < 4; ++i) u.solid.corner[i] = Vec(d.p[i]);
        break;
    case kEntInsert:
        // The insert sits at the origin, unscaled and unrotated, as a single copy of one row and
        // one column.
        u.insert.reserved_186 = 0;
        u.insert.block = d.block;
        u.insert.insertion = TxVec3{0, 0, 0};
        u.insert.x_scale = u.insert.y_scale = u.insert.z_scale = 1;
        u.insert.rotation = 0;
        u.insert.columns = 1;
        u.insert.rows = 1;
        u.insert.column_spacing = 0;
        u.insert.row_spacing = 0;
        break;
    case kEntPolyline:
        FillPolyline(rec);
        break;
    case kEntVertex:
        FillVertex(rec, d.p[0], d.r[0], d.r[1], d.r[2], d.r[3]);
        break;
    case kEntDimension: {
        auto& m = u.dimension;
        m.text = CopyText(d.dim.text);
        // The second and third dimension texts both point at one shared empty string placed after
        // the style slot.
        char* empty = EmptySlot();
        empty[0] = '\0';
        m.block = d.dim.block;
        m.text2 = TxAddress(empty);
        m.reserved_196 = -1;
        m.text3 = TxAddress(empty);
        m.def_point = Vec(d.dim.def_point);
        m.text_mid = Vec(d.dim.text_mid);
        m.insertion = TxVec3{0, 0, 0};
        m.ext1 = Vec(d.dim.ext1);
        m.ext2 = Vec(d.dim.ext2);
        m.def_point2 = Vec(d.dim.def_point2);
        m.arc_point = Vec(d.dim.arc_point);
        m.leader_length = 0;
        m.rotation = 0;
        m.horiz_dir = 0;
        m.dim_type = d.dim.dim_type;
        break;
    }
    default:
        break;
    }
}

// Lists the kinds the library gets records for. Block begin and end are handled in AddEntity
// before this check, and every other kind is skipped.
bool KnownKind(std::int16_t kind) {
    switch (kind) {
    case kEntLine: case kEntPoint: case kEntCircle: case kEntText: case kEntArc: case kEntSolid:
    case kEntInsert: case kEntSeqend: case kEntPolyline: case kEntVertex: case kEntDimension:
        return true;
    default:
        return false;
    }
}

// The library's default record of a kind, asked once an export (the defaults do not
// change during the walk) and copied for every entity after that.
TxEntity g_defaults[32];
// Each kind is both a bit of the 32-bit default_kinds mask and an index into g_defaults, so the
// largest kind must stay below 32.
static_assert(kEntDimension < 32);

// A new database clears the mask, so defaults are never reused across databases. Example: kind 8
// (ARC) is bit 0x100. The first ARC asks the library and sets that bit, and every later ARC copies
// the cached record.
void DefaultRecord(std::int16_t db, std::int16_t kind, TxEntity& rec) {
    const std::uint32_t bit = std::uint32_t{1} << kind;
    ExportContext& ctx = Ctx();
    if (ctx.default_db != db) {
        ctx.default_kinds = 0;
        ctx.default_db = db;
    }
    if ((ctx.default_kinds & bit) == 0) {
        // The record is zeroed first, so any field the library does not fill is zero rather than
        // left over from before.
        std::memset(&g_defaults[kind], 0, sizeof(TxEntity));
        Cdb().EntityDefault(db, &g_defaults[kind], kind);
        ctx.default_kinds |= bit;
    }
    std::memcpy(&rec, &g_defaults[kind], sizeof rec);
}

// The record of one entity: the kind's defaults with the entity's layer (the current
// one), line type and colour; a SEQEND keeps the defaults.
void StartRecord(std::int16_t db, std::int16_t kind, int lt, int color, TxEntity& rec) {
    DefaultRecord(db, kind, rec);
    // A SEQEND keeps the default layer, line type and colour, whatever the caller passed.
    if (kind == kEntSeqend) return;
    rec.layer = Ctx().current_layer;
    // The host line type number is turned into the library's line type through LineTypeHandle.
    rec.linetype = LineTypeHandle(lt);
    rec.color = static_cast<std::int16_t>(color);
}

// Hands a record to the library: 1 when it took the entity. Anything else is a refusal,
// in model space as in a block, and is noted for the export's outcome; a library that can
// take nothing more stops the export instead (StopOnLibraryFault, its one message).
std::int16_t Add(std::int16_t db, const TxEntity& rec) {
    // The entity goes to the block being written, or to model space when current_block is -1.
    const std::int16_t result = Cdb().EntityAdd(db, Ctx().current_block, &rec);
    if (result == 1) return 1;
    // On a fault nothing is noted as refused, because the whole export stops.
    if (StopOnLibraryFault(db) != 0) return 0;
    NoteRefusal(Ctx().current_block == -1 ? "an entity" : "an entity of a block");
    return 0;
}

// A refusal shows the emitter's message, unless the export is stopping (its reason was
// shown then).
void Refused(int message_id) {
    if (Ctx().cont != 0) ShowCmdMessage(message_id, platform::kMbIconInformation);
}

void AddRecord(std::int16_t db, const TxEntity& rec, int message_id) {
    if (Add(db, rec) == 0) Refused(message_id);
}

// The steps every emitter shares; false when the export is stopping.
bool Ready() {
    if (Ctx().cont == 0) return false;
    return GuardDiskSpace() != 0;
}

void Emit(std::int16_t db, EntityDesc& d, int message_id) {
    // The description always takes the current layer, whatever the caller set in it.
    d.layer = Ctx().current_layer;
    if (AddEntity(db, d) == 0) Refused(message_id);
}

EntityDesc Desc(std::int16_t kind, int lt, int color) {
    EntityDesc d;
    d.kind = kind;
    d.linetype = static_cast<std::int16_t>(lt);
    d.color = static_cast<std::int16_t>(color);
    return d;
}

}  // namespace

void ShowCmdMessage(int id, unsigned icon) {
    const CmdText text(id), caption(2021);
    platform::MessageBox(text.text, caption.text, platform::kMbOk | icon);
}

// The continue flag and the disk are both checked before a block is opened, so no block is begun
// while the export is stopping.
bool BeginBlockContents(std::int16_t db) {
    if (Ctx().cont == 0 || !GuardDiskSpace()) return false;
    EntityDesc d;
    d.kind = kEntBlockBegin;
    if (AddEntity(db, d) == 0) {
        Refused(2006);
        return false;
    }
    return true;
}

void EndBlockContents(std::int16_t db) {
    // A block opened is always closed, so later entities go back to model space.
    const bool space = Ctx().cont != 0 && GuardDiskSpace();
    EntityDesc d;
    d.kind = kEntBlockEnd;
    if (AddEntity(db, d) == 0 && space) ShowCmdMessage(2005, platform::kMbIconInformation);
}

std::int16_t AddEntity(std::int16_t db, const EntityDesc& d) {
    ExportContext& ctx = Ctx();
    if (d.kind == kEntBlockBegin) {
        // Blocks are numbered in the order they are opened: the first one takes block_counter's
        // value, and each later one takes one more.
        ctx.current_block = static_cast<std::int16_t>(ctx.block_counter);
        ctx.block_counter += 1;
        return 1;
    }
    if (d.kind == kEntBlockEnd) {
        ctx.current_block = -1;
        return 1;
    }
    // An unknown kind reports success, so callers carry on without showing a message.
    if (!KnownKind(d.kind)) return 1;
    TxEntity rec;
    DefaultRecord(db, d.kind, rec);
    if (d.kind != kEntSeqend) {
        rec.layer = d.layer;
        rec.linetype = d.linetype;
        rec.color = d.color;
    }
    FillKind(db, d, rec);
    // The host line type copied above is replaced by the library's line type handle once the
    // kind's fields are filled.
    if (d.kind != kEntSeqend) rec.linetype = LineTypeHandle(d.linetype);
    return Add(db, rec);
}

// Each emitter passes its own message number to show on a refusal; lines and vertices share 2007.
void EmitLine(std::int16_t db, int lt, int color, Pt a, Pt b) {
    if (!Ready()) return;
    TxEntity rec;
    StartRecord(db, kEntLine, lt, color, rec);
    FillLine(rec, a, b);
    AddRecord(db, rec, 2007);
}

void EmitPoint(std::int16_t db, int lt, int color, Pt p) {
    if (!Ready()) return;
    TxEntity rec;
    StartRecord(db, kEntPoint, lt, color, rec);
    FillPoint(rec, p);
    AddRecord(db, rec, 2006);
}

void EmitCircle(std::int16_t db, int lt, int color, Pt c, double radius) {
    if (!Ready()) return;
    TxEntity rec;
    StartRecord(db, kEntCircle, lt, color, rec);
    FillCircle(rec, c, radius);
    AddRecord(db, rec, 2012);
}

void EmitArc(std::int16_t db, int lt, int color, Pt c, double radius, double start, double end) {
    if (!Ready()) return;
    TxEntity rec;
    StartRecord(db, kEntArc, lt, color, rec);
    FillArc(rec, c, radius, start, end);
    AddRecord(db, rec, 2014);
}

void EmitText(std::int16_t db, int lt, int color, bool vertical, Pt insertion, double height, double width_factor,
              double oblique, const char* text, double rotation) {
    if (!Ready()) return;
    // A TEXT goes through AddEntity, so FillKind copies its text and style name into the data
    // buffer slots.
    EntityDesc d = Desc(kEntText, lt, color);
    d.vertical = vertical;
    d.p[0] = insertion;
    d.r[0] = height;
    d.r[1] = rotation;
    d.r[2] = width_factor;
    d.r[3] = oblique;
    d.text = text;
    Emit(db, d, 2013);
}

void EmitPolyline(std::int16_t db, int lt, int color) {
    if (!Ready()) return;
    TxEntity rec;
    StartRecord(db, kEntPolyline, lt, color, rec);
    FillPolyline(rec);
    AddRecord(db, rec, 2009);
}

void EmitVertex(std::int16_t db, int lt, int color, Pt p, double start_width, double end_width, double bulge,
                double tangent) {
    if (!Ready()) return;
    TxEntity rec;
    StartRecord(db, kEntVertex, lt, color, rec);
    FillVertex(rec, p, start_width, end_width, bulge, tangent);
    AddRecord(db, rec, 2007);
}

void EmitVertices(std::int16_t db, int lt, int color, const Pt* points, std::size_t count) {
    // An empty run does nothing at all, not even the disk check.
    if (count == 0 || !Ready()) return;
    // One record for the run: only the position changes from one vertex to the next.
    TxEntity rec;
    StartRecord(db, kEntVertex, lt, color, rec);
    FillVertex(rec, points[0], 0, 0, 0, 0);
    AddRecord(db, rec, 2007);
    for (std::size_t i = 1; i < count; ++i) {
        // The continue flag and the disk are checked again before each further vertex. A refused
        // vertex shows its message, but the run goes on.
        if (!Ready()) return;
        rec.u.vertex.position = Vec(points[i]);
        AddRecord(db, rec, 2007);
    }
}

void EmitSeqend(std::int16_t db, int lt, int color) {
    if (!Ready()) return;
    TxEntity rec;
    // Ends a polyline's vertex run; StartRecord returns early for a SEQEND, so the lt and color
    // arguments are not applied.
    StartRecord(db, kEntSeqend, lt, color, rec);
    AddRecord(db, rec, 2010);
}

}  // namespace quarnex
