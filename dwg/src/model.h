// The in-memory drawing: header variables, symbol tables, blocks and their entities.
// Handles are assigned when the file is written (codec.cpp); the model refers to table
// entries and blocks by index.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bits.h"

namespace txdwg {

// DWG object type numbers of the R13 format.
enum ObjType : std::uint16_t {
    OT_TEXT = 1, OT_BLOCK = 4, OT_ENDBLK = 5, OT_SEQEND = 6, OT_INSERT = 7,
    OT_VERTEX_2D = 10, OT_POLYLINE_2D = 15, OT_ARC = 17, OT_CIRCLE = 18, OT_LINE = 19,
    OT_DIM_LINEAR = 21, OT_DIM_ALIGNED = 22, OT_DIM_ANG2LN = 24, OT_DIM_RADIUS = 25,
    OT_DIM_DIAMETER = 26, OT_POINT = 27, OT_SOLID = 31, OT_DICTIONARY = 42,
    OT_BLOCK_CONTROL = 48, OT_BLOCK_HEADER = 49, OT_LAYER_CONTROL = 50, OT_LAYER = 51,
    OT_STYLE_CONTROL = 52, OT_STYLE = 53, OT_LTYPE_CONTROL = 56, OT_LTYPE = 57,
    OT_VIEW_CONTROL = 60, OT_UCS_CONTROL = 62, OT_VPORT_CONTROL = 64, OT_VPORT = 65,
    OT_APPID_CONTROL = 66, OT_APPID = 67, OT_DIMSTYLE_CONTROL = 68, OT_DIMSTYLE = 69,
    OT_VX_CONTROL = 70,
    // Kinds the model does not hold (read and kept as they are).
    OT_LEADER = 45, OT_VIEW = 61, OT_UCS = 63, OT_VX_TABLE_RECORD = 71, OT_LWPOLYLINE_FIXED = 77,
};

const char* ObjTypeName(unsigned type);

// The dimension variables: in the header (the current values) and in every
// dimension-style record (that style's values), which carries only these.
struct DimVars {
    bool dimtol = false, dimlim = false, dimtih = true, dimtoh = true, dimse1 = false,
         dimse2 = false, dimalt = false, dimtofl = false, dimsah = false, dimtix = false,
         dimsoxd = false, dimsd1 = false, dimsd2 = false, dimupt = false;
    std::uint8_t dimaltd = 2, dimzin = 0, dimtolj = 1, dimjust = 0, dimfit = 3, dimtzin = 0,
                 dimaltz = 0, dimalttz = 0, dimtad = 0;
    std::int16_t dimunit = 2, dimaunit = 0, dimdec = 4, dimtdec = 4, dimaltu = 2,
                 dimalttd = 2;
    double dimscale = 1, dimasz = 0.18, dimexo = 0.0625, dimdli = 0.38, dimexe = 0.18,
           dimrnd = 0, dimdle = 0, dimtp = 0, dimtm = 0, dimtxt = 0.18, dimcen = 0.09,
           dimtsz = 0, dimaltf = 25.4, dimlfac = 1, dimtvp = 0, dimtfac = 1, dimgap = 0.09;
    std::string dimpost, dimapost, dimblk, dimblk1, dimblk2;
    std::int16_t dimclrd = 0, dimclre = 0, dimclrt = 0;
};

// Header variables written to the file (the R13 set, in file order in fields.h).
struct HeaderVars : DimVars {
    double unit1 = 412148564080.0, unit2 = 1.0, unit3 = 1.0, unit4 = 1.0;
    std::string unit1_name = "meter", unit2_name = "inch", unit3_name = "inch",
                unit4_name = "sq inch";
    std::int32_t unknown8 = 24, unknown9 = 0;
    std::int16_t unknown10 = 0;
    bool dimaso = true, dimsho = true, dimsav = false, plinegen = false, orthomode = false,
         regenmode = true, fillmode = true, qtextmode = false, psltscale = true,
         limcheck = false, blipmode = false, usrtimer = true, skpoly = false, angdir = false,
         splframe = false, attreq = true, attdia = false, mirrtext = true, worldview = true,
         wireframe = false, tilemode = true, plimcheck = false, visretain = false,
         delobj = true, dispsilh = false, pellipse = false;
    std::int16_t proxygraphics = 1, dragmode = 2, treedepth = 3020, lunits = 2, luprec = 4,
                 aunits = 0, auprec = 0, osmode = 0, attmode = 1, coords = 1, pdmode = 0,
                 pickstyle = 1, useri[5] = {}, splinesegs = 8, surfu = 6, surfv = 6,
                 surftype = 6, surftab1 = 6, surftab2 = 6, splinetype = 6, shadedge = 3,
                 shadedif = 70, unitmode = 0, maxactvp = 16, isolines = 4, cmljust = 0,
                 textqlty = 50;
    double ltscale = 1, textsize = 0.2, tracewid = 0.05, sketchinc = 0.1, filletrad = 0,
           thickness = 0, angbase = 0, pdsize = 0, plinewid = 0, userr[5] = {}, chamfera = 0,
           chamferb = 0, chamferc = 0, chamferd = 0, facetres = 0.5, cmlscale = 1,
           celtscale = 1;
    std::string menu = "acad";
    std::int32_t tdcreate[2] = {2460000, 0}, tdupdate[2] = {2460000, 0}, tdindwg[2] = {0, 0},
                 tdusrtimer[2] = {0, 0};
    std::int16_t cecolor = 256;
    Vec3 pinsbase, pextmin{1e20, 1e20, 1e20}, pextmax{-1e20, -1e20, -1e20};
    Vec2 plimmin{0, 0}, plimmax{12, 9};
    double pelevation = 0;
    Vec3 pucsorg, pucsxdir{1, 0, 0}, pucsydir{0, 1, 0};
    Vec3 insbase, extmin{1e20, 1e20, 1e20}, extmax{-1e20, -1e20, -1e20};
    Vec2 limmin{0, 0}, limmax{12, 9};
    double elevation = 0;
    Vec3 ucsorg, ucsxdir{1, 0, 0}, ucsydir{0, 1, 0};
    // Four short values R14 files carry after the last handle; R13 has no room for them.
    std::int16_t r14_tail[4] = {};
    // Not in the file's variable section but in the library record.
    std::int16_t handling = 1;
    std::int16_t codepage = 30;  // ANSI_1252
    double viewsize = 9;
    Vec2 viewctr{6, 4.5};
};

struct LayerEntry {
    std::string name;
    std::uint8_t flags = 0;   // 1 frozen, 2 frozen in new viewports, 4 locked
    std::int16_t color = 7;   // negative: off
    std::int16_t linetype = 0;  // line-type index
    // The object this entry was read from (0: added since); `changed`: modified since.
    std::uint32_t handle = 0;
    bool changed = false;
};

struct LineTypeEntry {
    std::string name, description;
    std::uint8_t flags = 0;
    std::uint8_t alignment = 'A';
    double pattern_length = 0;
    std::vector<double> dashes;
    // The object this entry was read from (0: added since); `changed`: modified since.
    std::uint32_t handle = 0;
    bool changed = false;
};

struct StyleEntry {
    std::string name;
    std::uint8_t flags = 0;  // 1 shape file, 4 vertical
    double fixed_height = 0, width_factor = 1, oblique_angle = 0, last_height = 0.2;
    std::uint8_t generation = 0;
    std::string font_file = "txt", bigfont_file;
    // The object this entry was read from (0: added since); `changed`: modified since.
    std::uint32_t handle = 0;
    bool changed = false;
};

struct VportEntry {
    std::string name = "*ACTIVE";
    std::uint8_t flags = 0;
    double view_height = 9, aspect_ratio = 1.5;
    Vec2 center{6, 4.5};
    Vec3 target, view_dir{0, 0, 1};
    double twist = 0, lens_length = 50, front_clip = 0, back_clip = 0;
    std::uint8_t view_mode = 0;
    Vec2 lower_left{0, 0}, upper_right{1, 1};
    bool ucsfollow = false;
    std::int16_t circle_zoom = 100;
    bool fast_zoom = true;
    std::uint8_t ucsicon = 3;
    bool grid_on = false;
    Vec2 grid_spacing{0.5, 0.5};
    bool snap_on = false, snap_style = false;
    std::int16_t snap_isopair = 0;
    double snap_rotation = 0;
    Vec2 snap_base{0, 0}, snap_spacing{0.5, 0.5};
    // The object this entry was read from (0: added since); `changed`: modified since.
    std::uint32_t handle = 0;
    bool changed = false;
};

// The geometry of one entity. Angles in radians as in the file.
struct Entity {
    std::uint16_t type = 0;     // ObjType
    std::int16_t layer = 0;     // layer index
    std::int16_t linetype = -1; // line-type index; -1 BYLAYER, -2 BYBLOCK
    std::int16_t color = 256;
    std::uint32_t handle = 0;   // the object it was read from; 0 = added since
    virtual ~Entity() = default;
};

struct LineEnt : Entity { Vec3 start, end; double thickness = 0; Vec3 extrusion{0, 0, 1}; };
struct PointEnt : Entity { Vec3 pos; double thickness = 0; Vec3 extrusion{0, 0, 1}; double x_ang = 0; };
struct CircleEnt : Entity { Vec3 center; double radius = 0; double thickness = 0; Vec3 extrusion{0, 0, 1}; };
struct ArcEnt : CircleEnt { double start_angle = 0, end_angle = 0; };
struct TextEnt : Entity {
    double thickness = 0, elevation = 0, height = 0, rotation = 0, width_factor = 1,
           oblique = 0;
    Vec2 ins, align;
    std::string text;
    std::int16_t style = 0;  // style index
    std::int16_t generation = 0, halign = 0, valign = 0;
    Vec3 extrusion{0, 0, 1};
};
struct SolidEnt : Entity { double thickness = 0, elevation = 0; Vec2 c[4]; Vec3 extrusion{0, 0, 1}; };
struct InsertEnt : Entity {
    Vec3 ins, scale{1, 1, 1};
    double rotation = 0;
    Vec3 extrusion{0, 0, 1};
    std::int16_t block = 0;  // block index
    std::int16_t columns = 1, rows = 1;      // kept in the model; R13 MINSERT not written
    double col_spacing = 0, row_spacing = 0;
};
struct VertexEnt : Entity {
    std::uint8_t flags = 0;
    Vec3 pos;
    double start_width = 0, end_width = 0, bulge = 0, tangent_dir = 0;
};
struct PolylineEnt : Entity {
    std::int16_t flags = 0, curve_type = 0;
    double start_width = 0, end_width = 0, thickness = 0, elevation = 0;
    Vec3 extrusion{0, 0, 1};
    std::vector<VertexEnt> vertices;
    bool open = true;  // still taking VERTEX entities
    std::uint32_t seqend_handle = 0;  // read polylines: their SEQEND
};
struct DimensionEnt : Entity {
    // type: OT_DIM_LINEAR .. OT_DIM_DIAMETER
    Vec3 extrusion{0, 0, 1};
    Vec2 text_mid;
    double elevation = 0;
    std::uint8_t flag1 = 0;
    std::string text;
    double text_rotation = 0, horiz_dir = 0;
    Vec3 ins_scale{1, 1, 1};
    double ins_rotation = 0;
    Vec2 clone_ins;
    Vec3 p10, p13, p14, p15;  // by DXF group
    Vec2 p16;
    double oblique = 0, dim_rotation = 0, leader_len = 0;
    std::int16_t block = 0;   // block index holding the graphics
    std::int16_t dimstyle = 0;
};

struct Block {
    std::string name;            // as given ("*D3" style for anonymous dimension blocks)
    std::int16_t flags = 0;      // 1 anonymous, 2 attributes, 4 xref, 64 referenced
    Vec3 base;
    std::string xref_path;
    std::vector<std::unique_ptr<Entity>> entities;
    // Read blocks: the block header's handle, and the entities of the block the model
    // does not hold, each with the number of modelled entities before it in the chain.
    std::uint32_t handle = 0;
    std::vector<std::pair<std::size_t, std::uint32_t>> foreign;
};

inline Block NamedBlock(std::string name) {
    Block b;
    b.name = std::move(name);
    return b;
}

struct Drawing {
    HeaderVars vars;
    std::vector<LayerEntry> layers;
    std::vector<LineTypeEntry> linetypes;  // table entries; BYLAYER/BYBLOCK are implicit
    std::vector<StyleEntry> styles;
    std::vector<VportEntry> vports;
    std::vector<std::string> appids{"ACAD"};
    std::vector<std::string> dimstyles{"STANDARD"};
    Block model_space = NamedBlock("*MODEL_SPACE");
    Block paper_space = NamedBlock("*PAPER_SPACE");
    std::deque<Block> blocks;  // named and anonymous blocks, in table order
    // Objects of the file read that the model does not hold (type and handle each), so
    // that a writer can say what it leaves out.
    std::vector<std::string> not_modelled;
};

}  // namespace txdwg
