// DWG symbol tables of the export: text styles, line types, layers, the active viewport.
#pragma once

#include <cstdint>

#include "database.h"
#include "host_calls.h"
#include "settings/store.h"

namespace quarnex {

struct LineTypePattern {
    const char* name;
    const char* description;
    int dash_count;
    double length;
    double dashes[6];
};

// The 25 patterns in index order.
extern const LineTypePattern kPatternTable[kLineTypePatterns];

// Handles of the patterns in this export (−1 = not added yet).
std::int16_t& PatternHandle(int pattern);
void ResetPatternHandles();

// Each returns 1, or 0 when the library refused an entry (noted with NoteRefusal; the export
// goes on without it).
int WriteSymbolTables(std::int16_t db, const DwgHeaderValues& values);
int WriteTextStyles(std::int16_t db);
int WriteLineTypes(std::int16_t db);
int WriteActiveViewport(std::int16_t db, const DwgHeaderValues& values);

// Creates the DWG layer of host layer L and stores its handle in the layer table (a
// refusal is noted with NoteRefusal and leaves a negative handle).
std::int16_t AddLayer(std::int16_t db, int host_layer, const host::LayerTable& layers);

// Line-type handle for an entity of a host line type.
std::int16_t LineTypeHandle(int host_line_type);

}  // namespace quarnex
