/*
 * Writes the DWG symbol tables of one export: two text styles, the line types that the working
 * settings pick, the *ACTIVE viewport and, on request, one layer per host layer. Each table record
 * is built in the shared buffer Buffers().table (a layer record is built on the stack), with its
 * strings and arrays from ExportText and ExportBlock, and is then handed to the Cdb() add or
 * modify call. g_pattern_handles records which of the 25 patterns this export has added, so
 * ResetPatternHandles must run before WriteLineTypes. LineTypeHandle reads those handles later. A
 * refused entry is noted with NoteRefusal and the export goes on.
 */
#include "tables.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "context.h"
#include "dwg_calls.h"
#include "work_buffers.h"

namespace quarnex {

// In each row, the length is the sum of the absolute dash values. For BORDER that is
// 0.5+0.25+0.5+0.25+0+0.25 = 1.75. Negative values are gaps, and the rows with a 0 entry show it
// as "." in their description.
const LineTypePattern kPatternTable[kLineTypePatterns] = {
    {"CONTINUOUS", "________", 0, 0, {}},
    {"BORDER", "_ _ . ", 6, 1.75, {0.5, -0.25, 0.5, -0.25, 0, -0.25}},
    {"BORDER2", "__ __ . ", 6, 0.875, {0.25, -0.125, 0.25, -0.125, 0, -0.125}},
    {"BORDERX2", "___ ___ . ", 6, 3.5, {1.0, -0.5, 1.0, -0.5, 0, -0.5}},
    {"CENTER", "___ _ ", 4, 2.0, {1.25, -0.25, 0.25, -0.25}},
    {"CENTER2", "___ _ ", 4, 1.125, {0.75, -0.125, 0.125, -0.125}},
    {"CENTERX2", "____  __  ", 4, 4.0, {2.5, -0.5, 0.5, -0.5}},
    {"DASHDOT", "__ . ", 4, 1.0, {0.5, -0.25, 0, -0.25}},
    {"DASHDOT2", "_ . ", 4, 0.5, {0.25, -0.125, 0, -0.125}},
    {"DASHDOTX2", "___   . ", 4, 2.0, {1.0, -0.5, 0, -0.5}},
    {"DASHED", "__ ", 2, 0.75, {0.5, -0.25}},
    {"DASHED2", "_ ", 2, 0.375, {0.25, -0.125}},
    {"DASHEDX2", "___   ", 2, 1.5, {1.0, -0.5}},
    {"DIVIDE", "___ . . ", 6, 1.25, {0.5, -0.25, 0, -0.25, 0, -0.25}},
    {"DIVIDE2", "_ . . ", 6, 0.375, {0.25, -0.125, 0, -0.125, 0, -0.125}},
    {"DIVIDEX2", "___  .  .  ", 6, 2.5, {1.0, -0.5, 0, -0.5, 0, -0.5}},
    {"DOT", ". ", 2, 0.25, {0, -0.25}},
    {"DOT2", ". ", 2, 0.125, {0, -0.125}},
    {"DOTX2", ".   ", 2, 0.5, {0, -0.5}},
    {"HIDDEN", "__  ", 2, 0.375, {0.25, -0.125}},
    {"HIDDEN2", "_ ", 2, 0.1875, {0.125, -0.0625}},
    {"HIDDENX2", "____ ", 2, 0.75, {0.5, -0.25}},
    {"PHANTOM", "___  _  _  ", 6, 2.5, {1.25, -0.25, 0.25, -0.25, 0.25, -0.25}},
    {"PHANTOM2", "__ _ _ ", 6, 1.25, {0.625, -0.125, 0.125, -0.125, 0.125, -0.125}},
    {"PHANTOMX2", "___  __  __  ", 6, 5.0, {2.5, -0.5, 0.5, -0.5, 0.5, -0.5}},
};

namespace {

std::int16_t g_pattern_handles[kLineTypePatterns];

// Any host type outside 0..8, or any map entry outside 0..24, falls back to pattern 0
// (CONTINUOUS). With the default map, host type 2 gives pattern 10, DASHED.
int PatternOf(int host_line_type) {
    if (host_line_type < 0 || host_line_type > 8) return 0;
    const int p = Settings().working.LineTypeMap[host_line_type];
    return (p < 0 || p >= kLineTypePatterns) ? 0 : p;
}

// 1 when the style is in the table as the export wants it, else 0.
int WriteStyle(std::int16_t db, const char* name, std::uint8_t flags) {
    // AddPattern and WriteActiveViewport reuse this buffer. Each caller therefore clears it before
    // filling it.
    auto* rec = reinterpret_cast<TxStyle*>(Buffers().table);
    const std::int16_t found = Cdb().StyleTableFind(db, name);
    std::memset(rec, 0, sizeof *rec);
    // A missing style starts from the library default and is added. An existing style is read and
    // then modified, so fields not set below keep their stored values. Any other negative result,
    // or a failed read, returns 0 and leaves the table untouched.
    if (found == CDB_NOT_FOUND)
        Cdb().StyleTableDefault(rec);
    else if (found < 0 || Cdb().StyleTableGet(db, found, rec) == 0)
        return 0;
    rec->name = TxAddress(ExportText(name));
    rec->flags = flags;
    rec->fixed_height = 0.8;
    rec->width_factor = 0.6;
    rec->oblique_angle = 0;
    rec->generation = 0;
    rec->last_height = 0.2;
    rec->font_file = TxAddress(ExportText("txt"));
    rec->bigfont_file = TxAddress(ExportText("BIGFONT"));
    const std::int16_t r = found == CDB_NOT_FOUND ? Cdb().StyleTableAdd(db, rec) : Cdb().StyleTableModify(db, found, rec);
    return r < 0 ? 0 : 1;
}

// A per-dash array of n items of `item` bytes each, every item a copy of `value`.
TxPtr FilledArray(int n, const void* value, std::size_t item) {
    // The extra byte means that n = 0 (CONTINUOUS) still requests one byte instead of none. A null
    // block gives address 0.
    auto* p = static_cast<unsigned char*>(ExportBlock(static_cast<std::size_t>(n) * item + 1));
    if (p == nullptr) return 0;
    for (int i = 0; i < n; ++i) std::memcpy(p + static_cast<std::size_t>(i) * item, value, item);
    return TxAddress(p);
}

std::int16_t AddPattern(std::int16_t db, const LineTypePattern& pat) {
    auto* rec = reinterpret_cast<TxLineType*>(Buffers().table);
    std::memset(rec, 0, sizeof *rec);
    Cdb().LineTypeTableDefault(rec);
    const int n = pat.dash_count;
    rec->name = TxAddress(ExportText(pat.name));
    rec->description = TxAddress(ExportText(pat.description));
    rec->dash_count = static_cast<std::int16_t>(n);
    double sum = 0;
    // The length is recomputed from the dashes rather than taken from the row. For CENTER,
    // 1.25+0.25+0.25+0.25 gives 2.0.
    for (int i = 0; i < n; ++i) sum += std::fabs(pat.dashes[i]);
    rec->pattern_length = sum;
    const std::int16_t zero16 = 0;
    const double zero = 0.0, one = 1.0;
    rec->shape_numbers = FilledArray(n, &zero16, sizeof zero16);
    auto* dashes = static_cast<double*>(ExportBlock(static_cast<std::size_t>(n) * sizeof(double) + 1));
    if (dashes != nullptr) std::memcpy(dashes, pat.dashes, static_cast<std::size_t>(n) * sizeof(double));
    rec->dash_lengths = TxAddress(dashes);
    rec->x_offsets = FilledArray(n, &zero, sizeof zero);
    rec->y_offsets = FilledArray(n, &zero, sizeof zero);
    rec->rotations = FilledArray(n, &zero, sizeof zero);
    rec->reserved_55 = FilledArray(n, &zero, sizeof zero);
    rec->scales = FilledArray(n, &one, sizeof one);
    const unsigned char shape_ref[6] = {5, 0, 0, 0, 0, 0};
    rec->shape_refs = FilledArray(n, shape_ref, sizeof shape_ref);
    return Cdb().LineTypeTableAdd(db, rec);
}

}  // namespace

std::int16_t& PatternHandle(int pattern) { return g_pattern_handles[pattern]; }

// Every export must clear the handles to −1 before WriteLineTypes. Without this, the zero start
// values, or the handles left by the last export, would count as already added, and no pattern
// would be written.
void ResetPatternHandles() {
    for (auto& h : g_pattern_handles) h = -1;
}

int WriteTextStyles(std::int16_t db) {
    int ok = 1;
    // Both styles are tried even when the first one is refused. The result is 0 if either one
    // failed.
    for (const auto& [name, flags] : {std::pair<const char*, std::uint8_t>{"STANDARD", 64}, {"TATEGAKI", 4}}) {
        if (WriteStyle(db, name, flags) != 0) continue;
        NoteRefusal((std::string("text style ") + name).c_str());
        ok = 0;
    }
    Ctx().text_style[0] = Ctx().text_style[1] = kStyleNotLookedUp;  // texts look the styles up again
    return ok;
}

int WriteLineTypes(std::int16_t db) {
    int ok = 1;
    for (int t = 0; t < kHostLineTypes; ++t) {
        const int p = PatternOf(t);
        // Host types that map to the same pattern add it only once.
        if (g_pattern_handles[p] >= 0) continue;
        std::int16_t h = AddPattern(db, kPatternTable[p]);
        // −1: the template has the name already. CONTINUOUS is the library's line type 0.
        if (h < 0 && std::strcmp(kPatternTable[p].name, "CONTINUOUS") == 0) h = 0;
        // A result of −1 is not counted as a refusal. It is stored as is, and LineTypeHandle turns
        // any negative handle into 0.
        if (h < -1) {
            NoteRefusal((std::string("line type ") + kPatternTable[p].name).c_str());
            ok = 0;
        }
        g_pattern_handles[p] = h;
    }
    return ok;
}

int WriteActiveViewport(std::int16_t db, const DwgHeaderValues& values) {
    auto* rec = reinterpret_cast<TxVport*>(Buffers().table);
    std::memset(rec, 0, sizeof *rec);
    const std::int16_t found = Cdb().VportTableFind(db, "*ACTIVE");
    if (found == CDB_NOT_FOUND) {
        Cdb().VportTableDefault(rec);
    } else if (found < 0 || Cdb().VportTableGet(db, found, rec) == 0) {
        NoteRefusal("viewport *ACTIVE");
        return 0;
    }
    rec->name = TxAddress(ExportText("*ACTIVE"));
    rec->view_center = TxVec2{0, 0};
    // The centre is at the origin, so twice the upper Y limit spans −limmax[1]..limmax[1]. For
    // example, limmax[1] = 297 gives a height of 594.
    rec->view_height = 2 * values.limmax[1];
    const std::int16_t r = found == CDB_NOT_FOUND ? Cdb().VportTableAdd(db, rec) : Cdb().VportTableModify(db, found, rec);
    if (r >= 0) return 1;
    NoteRefusal("viewport *ACTIVE");
    return 0;
}

int WriteSymbolTables(std::int16_t db, const DwgHeaderValues& values) {
    const int styles = WriteTextStyles(db);
    const int line_types = WriteLineTypes(db);
    const int viewport = WriteActiveViewport(db, values);
    // All three writers run even when an earlier one fails, so each refusal is noted.
    return styles != 0 && line_types != 0 && viewport != 0 ? 1 : 0;
}

std::int16_t AddLayer(std::int16_t db, int L, const host::LayerTable& layers) {
    // An out-of-range host layer is treated as layer 0. L = 37 gives block 2, slot 5.
    if (L < 0 || L > 255) L = 0;
    const int b = L / 16, l = L % 16;
    char* name = Buffers().name;
    std::memset(name, 0, kNameBufferSize);
    const char* configured = Settings().working.LayerNameTable[b][l];
    if (configured[0] != '\0')
        std::memcpy(name, configured, strnlen(configured, kLayerNameSize - 1));
    else
        std::snprintf(name, kNameBufferSize, "Layer_%d", L + 1);
    // Bit l of block b's mask tells whether the layer is visible. A hidden layer gets colour −7,
    // since in DWG a negative colour marks a layer that is off.
    const bool visible = (layers.visible_mask[b] >> l) & 1u;
    TxLayer rec;
    std::memset(&rec, 0, sizeof rec);
    Cdb().LayerTableDefault(&rec);
    rec.name = TxAddress(name);
    rec.flags = 0;
    rec.color = static_cast<std::int16_t>(visible ? 7 : -7);
    rec.linetype = 0;
    // This points at the terminating zero of the name buffer, which gives an empty string without
    // another block.
    rec.linetype_name = TxAddress(name + std::strlen(name));  // ""
    const std::int16_t h = Cdb().LayerTableAdd(db, &rec);
    // The handle is stored even when it is negative.
    Ctx().layer_handles[L] = h;
    // Its entities go onto layer 0 (LayerHandleOf); the export says it is incomplete.
    if (h < 0) NoteRefusal((std::string("layer ") + name).c_str());
    return h;
}

std::int16_t LineTypeHandle(int host_line_type) {
    const std::int16_t h = g_pattern_handles[PatternOf(host_line_type)];
    return h < 0 ? 0 : h;
}

}  // namespace quarnex
