// The host and system calls the export makes, each behind one small function, so that
// the converters read like the export's own steps and the tests can count on one place
// where the host is reached.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/element_record.h"

namespace quarnex::host {

// Host system setting (section, key) as text; empty when unset.
void SysIni(const char* section, const char* key, char* out, std::size_t size);
// Full path of a host option file.
void ConfigPath(const char* name, char* out, std::size_t size);
// 1 when the host's interface language is English.
bool EnglishInterface();
// Host length tolerance EPS.
double Eps();

// Drawing header values the export uses.
struct DrawingHeader {
    double sheet_w = 0, sheet_h = 0;  // W, H
    double frame_w = 0, frame_h = 0;  // W2, H2
    double scale = 1;                 // S
};
bool ReadDrawingHeader(DrawingHeader& out);

// The host layer table: visibility masks and names.
struct LayerTable {
    std::uint16_t visible_mask[16];  // bit l of mask b: layer b*16+l visible
    char names[256][32];
};
bool ReadLayerTable(LayerTable& out);

// Raster background: present, and its width and height.
bool HasRaster();
bool RasterSize(double& width, double& height);

// Elements.
std::uint32_t GetElement(std::uint32_t handle, std::int32_t mode, KsElement& out);
std::uint32_t FirstMember(std::uint32_t group);
std::uint32_t NextMemberRaw(std::uint32_t member);
std::int32_t MemberCount(std::uint32_t group);
std::uint32_t FigureGroupHeader(std::uint32_t reference);
std::uint32_t FigureGroupMember(std::uint32_t previous);
// Type (first 16 bits) and parent link (32-bit value at byte 176) of an element node.
std::uint16_t NodeType(std::uint32_t handle);
std::uint32_t NodeParent(std::uint32_t handle);

// Profile file (DWGOPT).
void ProfileString(const char* section, const char* key, const char* def, char* out,
                   std::size_t size, const char* path);
bool WriteProfileString(const char* section, const char* key, const char* value, const char* path);
// The four line-end option values of DWGOPT in one save: [TERM9] LEN, ANG, [TERM10] LEN, H.
bool WriteTermProfile(const char* len9, const char* ang9, const char* len10, const char* h10, const char* path);

}  // namespace quarnex::host
