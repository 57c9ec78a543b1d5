// Writing and reading R13 (AC1012) drawing files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "fields.h"
#include "model.h"

namespace txdwg {

// Code page numbers of the file header and the names the library accepts.
std::int16_t CodePageFromName(const std::string& name);  // -1 when unknown
const char* CodePageName(std::int16_t number);           // "" when unknown

// Writes `d` as an R13 file image. Throws std::runtime_error on a drawing that cannot
// be written (a block reference that names no block).
std::vector<std::uint8_t> WriteDrawing(const Drawing& d);

// Writes `d` to an open file as it goes (memory stays proportional to the drawing, not to
// the file). False with `error` on a write failure or a drawing that cannot be written.
bool WriteDrawingToFile(const Drawing& d, std::FILE* out, std::string& error);

// ---- reading -------------------------------------------------------------------------
struct EntityCommon {
    std::uint8_t entmode = 2;  // 0 owned, 1 paper space, 2 model space
    bool isbylayerlt = true, nolinks = false;
    std::int16_t color = 256, invisible = 0;
    double ltype_scale = 1;
    std::uint32_t owner = 0, layer = 0, ltype = 0, prev = 0, next = 0;
};

struct EntityRec {
    EntityCommon c;
    std::unique_ptr<Entity> geom;  // LINE .. DIMENSION; BLOCK/ENDBLK/SEQEND carry none
    std::string block_name;        // BLOCK
    std::uint32_t ref1 = 0;        // TEXT style, INSERT block header, DIM dimstyle
    std::uint32_t ref2 = 0;        // DIM block
    PolylineRefs pl;
};

using ObjectRec = std::variant<ControlRec, BlockHeaderRec, LayerRec, StyleRec, LtypeRec,
                               VportRec, AppidRec, DimstyleRec, DictRec, EntityRec>;

struct ParsedObject {
    std::uint16_t type = 0;
    std::uint32_t handle = 0;
    std::uint32_t owner = 0;  // from the handle stream (entities: common owner)
    std::size_t offset = 0, size = 0;
    ObjectRec rec;
};

struct ParsedFile {
    std::string version;
    std::int16_t codepage = 0;
    HeaderVars vars;
    HeaderRefs refs;
    std::map<std::uint32_t, ParsedObject> objects;  // by handle
    std::vector<std::uint32_t> map_order;            // handles as the object map lists them
    std::vector<std::string> problems;               // audit findings (filled by Audit)
};

// Limits of what the reader accepts; larger values are treated as a damaged file.
inline constexpr std::size_t kMaxFileSize = std::size_t(1) << 31;
inline constexpr std::size_t kMaxObjectSize = 16u << 20;

// Reads a file image. On failure returns false and sets `error` to a sentence naming
// the damage (version, truncation, CRC, size, unknown object type, ...).
bool ParseDrawing(const std::uint8_t* data, std::size_t size, ParsedFile& out, std::string& error);

// Turns a parsed file into the model. False (with `error`) when the structure does not
// hold together (missing tables, broken entity chains).
bool BuildDrawing(const ParsedFile& f, Drawing& d, std::string& error);

// The checks a CAD program does on opening: references resolve to objects of the right
// type, owners and entry lists agree, the object map is complete and sorted, HANDSEED is
// above every handle. Appends findings to f.problems; true when there are none.
bool Audit(ParsedFile& f);

}  // namespace txdwg
