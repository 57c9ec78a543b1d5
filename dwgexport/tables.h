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

void WriteSymbolTables(std::int16_t db, const DwgHeaderValues& values);
void WriteTextStyles(std::int16_t db);
void WriteLineTypes(std::int16_t db);
void WriteActiveViewport(std::int16_t db, const DwgHeaderValues& values);

// Creates the DWG layer of host layer L and stores its handle in the layer table.
std::int16_t AddLayer(std::int16_t db, int host_layer, const host::LayerTable& layers);

// Line-type handle for an entity of a host line type.
std::int16_t LineTypeHandle(int host_line_type);

}  // namespace quarnex
