// Converters from host elements to DWG entities.
#pragma once

#include <cstdint>

#include "convert/mark_geometry.h"
#include "framework/element_record.h"

namespace quarnex {

// DWG colour of a host colour number (ColorMap; numbers above 15 use entry 7's rule of
// the group paths: host colour 7).
int DwgColor(int host_color);

// Lines, points, circles, arcs; texts and ellipses are passed on.
void ConvertElement(std::int16_t db, std::uint32_t handle, const KsElement& element, int host_line_type);
void ConvertText(std::int16_t db, std::uint32_t handle, const KsElement& element, int host_line_type);
void ConvertEllipse(std::int16_t db, std::uint32_t handle, const KsElement& element, int host_line_type);

// Sizes of the marks from the working settings and DWGOPT, divided by the drawing scale.
MarkSizes CurrentMarkSizes();
int DrawLineEnds(std::int16_t db, const KsElement& element, int host_line_type, int dwg_color);
int DrawDimensionEnds(std::int16_t db, const KsElement& element, int host_line_type, int dwg_color, double length);

// Groups and figure groups.
void ConvertGroup(std::int16_t db, std::uint32_t handle, const KsElement& element, int host_line_type,
                  int dwg_color, std::int16_t dwg_layer);
void ConvertFigureGroup(std::int16_t db, std::uint32_t handle, const KsElement& element, int host_line_type,
                        int dwg_color);
void AddBlockRecords(std::int16_t db);
void WriteGroupBlock(std::int16_t db, std::size_t entry);
void WriteFigureGroupBlock(std::int16_t db, std::size_t entry);

// Dimensions.
void ConvertDimensionGroup(std::int16_t db, std::uint32_t handle, const KsElement& element, int host_line_type,
                           int dwg_color);
void WriteDimensionBlock(std::int16_t db, std::uint32_t element, int position);
void WriteSerialDimensionBlocks(std::int16_t db, std::uint32_t element, int position);
// Arrow length of a dimension-block line of length L (group 1: classes 1, 5 and serial
// chunks; group 2: classes 2 and 4).
double DimensionArrowLength(double L, double A, int rule_group);

}  // namespace quarnex
