// The entity writer: every DWG entity of the export passes through AddEntity; the
// emitters check the disk, fill the description, add and report a refusal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transform.h"

namespace quarnex {

enum EntityKind : std::int16_t {
    kEntLine = 1,
    kEntPoint = 2,
    kEntCircle = 3,
    kEntText = 7,
    kEntArc = 8,
    kEntSolid = 11,
    kEntBlockBegin = 12,
    kEntBlockEnd = 13,
    kEntInsert = 14,
    kEntSeqend = 17,
    kEntPolyline = 19,
    kEntVertex = 20,
    kEntDimension = 23,
};

// DIMENSION data.
struct DimensionData {
    const char* text = nullptr;  // copied when the entity is added
    std::int16_t block = 0;
    Pt def_point, text_mid, ext1, ext2, def_point2, arc_point;
    std::int16_t dim_type = -1;  // −1: the library infers it from the points
};

// An entity description: attributes and the kind's data.
struct EntityDesc {
    std::int16_t kind = 0;
    std::int16_t layer = 0;
    std::int16_t linetype = 0;  // host line type 0..8
    std::int16_t color = 0;     // DWG colour number
    Pt p[4];                    // points (x, y; z is 0)
    double r[6] = {};           // reals per kind (angles in radians)
    bool vertical = false;      // TEXT
    const char* text = nullptr; // TEXT, copied when the entity is added
    std::int16_t block = 0;     // INSERT
    DimensionData dim;          // DIMENSION
};

// Adds one entity (or opens / closes a block's contents): 1 when the library took it, 0
// when it refused it, in model space or in a block (noted for the export's outcome), or
// when the export stopped because the library can take nothing more. An unknown kind
// adds nothing and gives 1.
std::int16_t AddEntity(std::int16_t db, const EntityDesc& desc);

// Emitters: nothing when the export is stopping; a failed disk check stops it.
void EmitLine(std::int16_t db, int lt, int color, Pt a, Pt b);
void EmitPoint(std::int16_t db, int lt, int color, Pt p);
void EmitCircle(std::int16_t db, int lt, int color, Pt c, double radius);
void EmitArc(std::int16_t db, int lt, int color, Pt c, double radius, double start, double end);
void EmitText(std::int16_t db, int lt, int color, bool vertical, Pt insertion, double height, double width_factor,
              double oblique, const char* text, double rotation);
void EmitPolyline(std::int16_t db, int lt, int color);
void EmitVertex(std::int16_t db, int lt, int color, Pt p, double start_width, double end_width, double bulge,
                double tangent);
// EmitVertex for each of `count` points (widths, bulge and tangent 0), as long as the
// export goes on.
void EmitVertices(std::int16_t db, int lt, int color, const Pt* points, std::size_t count);
void EmitSeqend(std::int16_t db, int lt, int color);

// Opens the contents of the next block (disk check first; a refusal shows message 2006)
// and closes them again (message 2005); false when the contents cannot be opened.
bool BeginBlockContents(std::int16_t db);
void EndBlockContents(std::int16_t db);

// A message of the module's table with caption 2021.
void ShowCmdMessage(int id, unsigned icon);

inline constexpr double kRadToDeg = 180.0 / 3.141592653589793;

}  // namespace quarnex
