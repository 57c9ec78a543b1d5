// Writing and reading R13 (AC1012) drawing files.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "fields.h"
#include "model.h"
#include "spill.h"

namespace txdwg {

// Code page numbers of the file header and the names the library accepts.
std::int16_t CodePageFromName(const std::string& name);  // -1 when unknown
const char* CodePageName(std::int16_t number);           // "" when unknown

struct ParsedFile;

// The drawing a model was built from (BuildDrawing), for writing it back. Objects the model
// holds unchanged and objects it does not hold at all are written as they were read,
// under their own handles; what the model added gets handles above the file's HANDSEED;
// what it changed is written anew from the field tables. The output is R13 either way:
// from an R14 file, objects without an R13 form are left out (a line in `notes` each).
struct TemplateSource {
    const ParsedFile* file = nullptr;
    const std::uint8_t* bytes = nullptr;  // the whole file the ParsedFile was read from
};

// The entities added at the end of model space, encoded into their objects as they come,
// so that a large drawing is never held as model records. Each entity waits only for the
// handle of the next one (its chain link). Every handle given out after the template's
// (table entries, blocks, entities) comes from here, so that an entity's references are
// known when it is encoded.
class EntityStream {
public:
    // `d` and the template stay in place while the stream lives. At most `memory` bytes of
    // encoded entities are held in memory (EncodedObjects).
    EntityStream(const Drawing& d, const TemplateSource& tpl, std::size_t memory = EncodedObjects::kMemory);
    ~EntityStream();
    EntityStream(const EntityStream&) = delete;
    EntityStream& operator=(const EntityStream&) = delete;

    std::uint32_t take_handle() { return next_++; }
    std::uint32_t next_handle() const { return next_; }
    // The block header handle of d.blocks[index]; a block still to come gets one kept for it.
    std::uint32_t block_handle(std::size_t index);
    // The lowest block number kept for a block that `d` does not have; -1 when none.
    long missing_block() const;
    // Adds a complete entity (a polyline with its vertices). Throws std::runtime_error for
    // an entity of a kind that cannot be written, and when the temporary file of the
    // encoded entities cannot be written (failure() says why; every later add and the
    // save then fail the same way).
    void add(std::unique_ptr<Entity> e);
    // Encodes the last entity as the end of the chain (again undone by the next add).
    void seal();

    const EncodedObjects& objects() const { return objects_; }
    const std::string& failure() const { return objects_.failure(); }
    std::uint32_t first() const { return first_; }  // entity handles at the chain's ends
    std::uint32_t last() const { return pending_ ? pending_handle_ : last_; }
    std::uint32_t before_first() const { return tail_; }  // the template's last entity
    bool sealed() const { return !pending_ || sealed_; }
    // The handle given at the start to the template's model-space entity `index` that had
    // none (0: it has its own).
    std::uint32_t given(std::size_t index) const { return index < given_.size() ? given_[index] : 0; }

    struct Encoder;  // the writer's object encoding, kept between entities

private:
    void encode_pending(std::uint32_t next);
    std::unique_ptr<Encoder> enc_;
    const Drawing& d_;
    EncodedObjects objects_;
    std::uint32_t next_ = 1;
    std::uint32_t tail_ = 0, first_ = 0, last_ = 0;
    std::unique_ptr<Entity> pending_;
    std::uint32_t pending_handle_ = 0, pending_prev_ = 0;
    bool sealed_ = false;
    std::size_t sealed_size_ = 0, sealed_offsets_ = 0;
    std::map<std::size_t, std::uint32_t> kept_blocks_;
    std::vector<std::uint32_t> given_;
};

// Writes `d` as an R13 file image. Throws std::runtime_error on a drawing that cannot
// be written (a block reference that names no block).
std::vector<std::uint8_t> WriteDrawing(const Drawing& d, const TemplateSource* tpl = nullptr,
                                       std::vector<std::string>* notes = nullptr);

// Writes `d` (and the entities of `stream` at the end of its model space, sealed) to
// `sink`, front to back. Only the objects before the stream's are held in memory. False
// with `error` on a write failure or a drawing that cannot be written.
bool WriteDrawingTo(const Drawing& d, const ByteSink& sink, std::string& error,
                    const TemplateSource* tpl = nullptr, std::vector<std::string>* notes = nullptr,
                    const EntityStream* stream = nullptr);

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

// An object of a kind this library does not decode: kept as read. Entities carry their
// common data (layer, links) so that chains through them can be followed.
struct OpaqueRec {
    bool entity = false;
    EntityCommon c;                 // entities only
    std::vector<HandleRef> handles; // the whole handle stream, in order, codes included
    // An R14 LWPOLYLINE as the POLYLINE with vertices it stands for (R13 has no other form).
    std::shared_ptr<const PolylineEnt> as_polyline;
};

using ObjectRec = std::variant<ControlRec, BlockHeaderRec, LayerRec, StyleRec, LtypeRec,
                               VportRec, AppidRec, DimstyleRec, DictRec, EntityRec, OpaqueRec>;

struct ParsedObject {
    std::uint16_t type = 0;
    std::uint32_t handle = 0;
    std::uint32_t owner = 0;  // from the handle stream (entities: common owner)
    std::size_t offset = 0, size = 0;  // offset of the MS size; size of the data
    std::uint32_t bitsize = 0;         // bits of data before the handle stream
    ObjectRec rec;
    bool opaque() const { return std::holds_alternative<OpaqueRec>(rec); }
};

// One record of the classes section: the object types numbered from 500 up.
struct ClassRec {
    std::int16_t number = 0, proxy_flags = 0;
    std::string app_name, cpp_name, dxf_name;
    bool was_zombie = false;
    std::int16_t item_class_id = 0;  // 0x1F2 entity, 0x1F3 object
};

struct ParsedFile {
    std::string version;                             // "AC1012" or "AC1014"
    std::uint8_t maintenance = 0;                    // file header byte 0x0B
    std::int16_t codepage = 0;
    HeaderVars vars;
    HeaderRefs refs;
    std::map<std::uint32_t, ParsedObject> objects;  // by handle
    std::vector<std::uint32_t> map_order;            // handles as the object map lists them
    std::vector<std::string> problems;               // audit findings (filled by Audit)
    std::vector<ClassRec> classes;
    bool second_header = false;                      // the file carries one
    bool r14() const { return version == "AC1014"; }
};

// The type name of an object of this file: fixed types by number, classes by DXF name.
std::string TypeName(const ParsedFile& f, unsigned type);
// True for the types whose objects are entities (common entity data, entity chains).
bool IsEntityType(const ParsedFile& f, unsigned type);
// The common entity data of an entity object, decoded or opaque; null for other objects.
const EntityCommon* Common(const ParsedObject& o);
// A handle as the format writes it in listings and messages (hexadecimal).
std::string HandleText(std::uint32_t handle);

// Limits of what the reader accepts; larger values are treated as a damaged file.
inline constexpr std::size_t kMaxFileSize = std::size_t(1) << 31;
inline constexpr std::size_t kMaxObjectSize = 16u << 20;
inline constexpr std::size_t kMaxObjects = std::size_t(1) << 24;    // object map entries
inline constexpr std::size_t kMaxSectionSize = std::size_t(64) << 20;  // variables, classes
inline constexpr std::size_t kMaxClasses = 4096;

// Reads a drawing file into `bytes`: regular files only, at most kMaxFileSize bytes. On
// failure returns false and sets `error` to a sentence without the path (the caller names it).
bool ReadDrawingFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Reads an R13 (AC1012) or R14 (AC1014) file image. Objects of kinds the model has are
// decoded; every other object is kept opaque (OpaqueRec). On failure returns false and
// sets `error` to a sentence naming the damage and where it is (section, object handle).
// Irregularities a reader can live with (no second header, unsorted map) go to
// out.problems.
bool ParseDrawing(const std::uint8_t* data, std::size_t size, ParsedFile& out, std::string& error);

// Turns a parsed file into the model. False (with `error`) when the structure does not
// hold together (missing tables, broken entity chains).
bool BuildDrawing(const ParsedFile& f, Drawing& d, std::string& error);

// The box of an entity of the file that the model does not hold, added to `b`: 1 when its
// kind is measured (3DFACE, SOLID, TRACE, MTEXT, HATCH by its boundary, LEADER,
// LWPOLYLINE), 0 for a kind whose extents this library does not know, -1 when the
// entity cannot be read that far.
struct Box;
int ForeignEntityBox(const ParsedFile& f, const std::uint8_t* bytes, const ParsedObject& o, Box& b);

// An INSERT of the file that the model does not hold (one with attributes): its placement
// in `x` (block left as it is) and the handle of its block's header. False when unreadable.
bool ForeignInsert(const ParsedFile& f, const std::uint8_t* bytes, const ParsedObject& o, InsertEnt& x,
                   std::uint32_t& block_header);

// The checks a CAD program does on opening: references resolve to objects of the right
// type, owners and entry lists agree, the object map is complete and sorted, HANDSEED is
// above every handle. Appends findings to f.problems; true when there are none.
bool Audit(ParsedFile& f);

}  // namespace txdwg
