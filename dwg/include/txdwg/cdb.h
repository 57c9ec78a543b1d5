// TXDWGW32: the DWG database library the export writes through.
//
// A database is opened from a template drawing (CDBNew), filled through the table, block
// and entity operations below, written as an AutoCAD R13 (AC1012) drawing by CDBSave and
// closed by CDBEndOperation. Every operation that takes a record takes a packed,
// byte-aligned structure owned by the caller; the caller obtains defaults first (the
// Default operation, or the Get operation for an existing entry), overwrites the fields it
// cares about and passes the record on.
//
// Small numbers, not DWG handles. The layer, line-type, style and viewport "handles" that
// the operations take and return are indices into the table in its order (the template's
// first layer "0" and its line type "CONTINUOUS" are number 0); block numbers count the
// blocks in the order CDBBlockAdd added them (0 = first block added; *MODEL_SPACE and
// *PAPER_SPACE are not numbered). The DWG object handles are the library's business.
//
// Strings. A `TxPtr` field is a 32-bit address of a zero-terminated byte string (Shift-JIS
// from the export; written to the file byte for byte). Addresses come from the host's
// low-memory arena (KsLowAlloc, framework/lowmem.h), so they fit 32 bits; the library
// reads them through TxString() and hands out strings of its own (Get operations) from
// the same arena, valid until CDBEndOperation. Address 0 reads as the empty string.
//
// Results: database handles and table indices are i16, negative on failure; Find gives
// CDB_NOT_FOUND (−123) for a missing name; CDBSave gives 0 when the file was written;
// CDBEntityAdd gives 0 when the entity was not added. CDBLastError() tells why the last
// failing operation failed (a sentence in English, ASCII).
#pragma once

#include "framework/export.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "framework/lowmem.h"

#if defined(TXDWG_BUILD)
#define TXDWG_API extern "C" KS_EXPORT
#else
#define TXDWG_API extern "C"
#endif

// A 32-bit string address (see above).
using TxPtr = std::uint32_t;

// Resolves a string field: the host's low-memory arena (framework/lowmem.h) gives the
// 32-bit addresses these fields hold.
inline const char* TxString(TxPtr p) {
    const char* s = KsLowPtr<const char>(p);
    return s ? s : "";
}
// The 32-bit field value of an address in the low-memory arena (aborts with a message
// for an address that does not fit, instead of truncating it).
inline TxPtr TxAddress(const void* p) { return KsLowAddr(p); }

inline constexpr std::int16_t CDB_NOT_FOUND = -123;
inline constexpr std::int16_t CDB_MODEL_SPACE = -1;  // block number of model space

// Entity kinds (argument of CDBEntityDefault; kept at offset 0 of the entity record).
enum TxEntityKind : std::int16_t {
    TX_LINE = 1,
    TX_POINT = 2,
    TX_CIRCLE = 3,
    TX_TEXT = 7,
    TX_ARC = 8,
    TX_SOLID = 11,
    TX_INSERT = 14,
    TX_SEQEND = 17,
    TX_POLYLINE = 19,
    TX_VERTEX = 20,
    TX_DIMENSION = 23,
};

// DIMENSION subtypes (the DXF group-70 type numbers), field `dim_type` of TxDimension.
enum TxDimType : std::int16_t {
    TX_DIM_INFER = -1,  // CDBEntityDefault's value: the library infers the type, see TxDimension
    TX_DIM_LINEAR = 0,  // rotated: dimension line at `rotation` degrees
    TX_DIM_ALIGNED = 1,
    TX_DIM_ANGULAR = 2,  // two lines
    TX_DIM_DIAMETER = 3,
    TX_DIM_RADIUS = 4,
};

#pragma pack(push, 1)

struct TxVec2 {
    double x, y;
};
struct TxVec3 {
    double x, y, z;
};

// ---------------------------------------------------------------------------------------
// Header variables, in alphabetical order of their names: flags and integers i16, reals
// f64, points as consecutive reals, strings TxPtr. `reserved_*` bytes hold variables this
// library does not expose; they are kept as they are.
//
// dimsho (278) and dimtad (286) are the two dimension flags between DIMSASE2 and DIMTFAC.
// handseed is informative: CDBGetAllVariables reports the database's next free handle;
// CDBSetAllVariables ignores the value (the library keeps the seed above every handle it
// gives out, as a DWG file must). handling is likewise always 1 in an R13 file.
struct TxVariables {
    TxPtr acadver;            // 0  "AC1012"
    double angbase;           // 4
    std::uint8_t reserved_12[10];
    std::int16_t angdir;      // 22
    std::int16_t attdia;      // 24
    std::int16_t attmode;     // 26
    std::int16_t attreq;      // 28
    std::int16_t aunits;      // 30
    std::int16_t auprec;      // 32
    std::int16_t axismode;    // 34
    TxVec2 axisunit;          // 36
    std::int16_t blipmode;    // 52
    std::int16_t cecolor;     // 54
    TxPtr celtype;            // 56  "" = BYLAYER
    double chamfera;          // 60
    double chamferb;          // 68
    double chamferc;          // 76
    double chamferd;          // 84
    TxPtr clayer;             // 92
    std::int16_t cmljust;     // 96
    double cmlscale;          // 98
    TxPtr cmlstyle;           // 106
    std::int16_t coords;      // 110
    std::int16_t delobj;      // 112
    std::int16_t dimalt;      // 114
    std::int16_t dimaltd;     // 116
    double dimaltf;           // 118
    std::int16_t dimalttd;    // 126
    std::int16_t dimalttz;    // 128
    std::int16_t dimaltu;     // 130
    std::int16_t dimaltz;     // 132
    TxPtr dimapost;           // 134
    std::int16_t dimaso;      // 138
    std::uint8_t reserved_140[12];
    double dimasz;            // 152
    TxPtr dimblk;             // 160
    TxPtr dimblk1;            // 164
    TxPtr dimblk2;            // 168
    double dimcen;            // 172
    std::int16_t dimclrd;     // 180
    std::int16_t dimclre;     // 182
    std::int16_t dimclrt;     // 184
    std::int16_t dimdec;      // 186
    double dimdle;            // 188
    std::uint8_t reserved_196[2];
    double dimdli;            // 198
    double dimexe;            // 206
    double dimexo;            // 214
    std::int16_t dimfit;      // 222
    double dimgap;            // 224
    std::int16_t dimjust;     // 232
    double dimlfac;           // 234
    std::int16_t dimlim;      // 242
    TxPtr dimpost;            // 244
    double dimrnd;            // 248
    std::int16_t dimsah;      // 256
    double dimscale;          // 258
    std::int16_t dimsd1;      // 266
    std::int16_t dimsd2;      // 268
    std::int16_t dimse1;      // 270
    std::int16_t dimse2;      // 272
    std::uint8_t reserved_274[4];
    std::int16_t dimsho;      // 278
    std::int16_t dimsoxd;     // 280
    TxPtr dimstyle;           // 282
    std::int16_t dimtad;      // 286
    double dimtfac;           // 288
    std::int16_t dimtih;      // 296
    std::int16_t dimtix;      // 298
    double dimtm;             // 300
    std::int16_t dimtofl;     // 308
    std::int16_t dimtoh;      // 310
    std::int16_t dimtol;      // 312
    std::int16_t dimtolj;     // 314
    double dimtp;             // 316
    double dimtsz;            // 324
    double dimtvp;            // 332
    double dimtxt;            // 340
    std::int16_t dimtzin;     // 348
    std::int16_t dimunit;     // 350
    std::int16_t dimupt;      // 352
    std::int16_t dimzin;      // 354
    std::int16_t dispsilh;    // 356
    std::int16_t dragmode;    // 358
    std::uint8_t reserved_360[8];
    TxPtr dwgcodepage;        // 368  "ANSI_932", "ANSI_1252", "mac-roman", ...
    double elevation;         // 372
    TxVec3 extmax;            // 380
    TxVec3 extmin;            // 404
    double filletrad;         // 428
    std::int16_t fillmode;    // 436
    std::uint8_t reserved_438[20];
    std::int16_t handling;    // 458
    TxPtr handseed;           // 460  hexadecimal
    TxVec3 insbase;           // 464
    std::int16_t limcheck;    // 488
    TxVec2 limmax;            // 490
    TxVec2 limmin;            // 506
    double ltscale;           // 522
    std::int16_t lunits;      // 530
    std::int16_t luprec;      // 532
    std::int16_t maxactvp;    // 534
    TxPtr menu;               // 536
    std::int16_t mirrtext;    // 540
    std::int16_t orthomode;   // 542
    std::int16_t osmode;      // 544
    std::int16_t pdmode;      // 546
    double pdsize;            // 548
    double pelevation;        // 556
    TxVec3 pextmax;           // 564
    TxVec3 pextmin;           // 588
    std::int16_t plimcheck;   // 612
    std::uint8_t reserved_614[2];
    TxVec2 plimmax;           // 616
    TxVec2 plimmin;           // 632
    std::int16_t plinegen;    // 648
    double plinewid;          // 650
    std::int16_t proxygraphics;  // 658
    std::int16_t psltscale;   // 660
    TxPtr pucsname;           // 662
    TxVec3 pucsorg;           // 666
    TxVec3 pucsxdir;          // 690
    TxVec3 pucsydir;          // 714
    std::int16_t qtextmode;   // 738
    std::int16_t regenmode;   // 740
    std::int16_t shadedge;    // 742
    std::int16_t shadedif;    // 744
    double sketchinc;         // 746
    std::int16_t skpoly;      // 754
    std::int16_t splframe;    // 756
    std::int16_t splinesegs;  // 758
    std::int16_t splinetype;  // 760
    std::int16_t surftab1;    // 762
    std::int16_t surftab2;    // 764
    std::int16_t surftype;    // 766
    std::int16_t surfu;       // 768
    std::int16_t surfv;       // 770
    double tdcreate;          // 772  Julian day
    double tdindwg;           // 780  days
    double tdupdate;          // 788
    double tdusrtimer;        // 796
    double textsize;          // 804
    TxPtr textstyle;          // 812
    double thickness;         // 816
    std::int16_t tilemode;    // 824
    double tracewid;          // 826
    std::int16_t treedepth;   // 834
    TxPtr ucsname;            // 836
    TxVec3 ucsorg;            // 840
    TxVec3 ucsxdir;           // 864
    TxVec3 ucsydir;           // 888
    std::int16_t unitmode;    // 912
    std::int16_t useri[5];    // 914  USERI1..USERI5
    double userr[5];          // 924  USERR1..USERR5
    std::int16_t usrtimer;    // 964
    TxVec2 viewctr;           // 966
    TxVec3 viewdir;           // 982
    std::uint8_t reserved_1006[50];
    double viewsize;          // 1056
    std::int16_t visretain;   // 1064
    std::int16_t worldview;   // 1066
};

// ---------------------------------------------------------------------------------------
// Layer table entry. colour < 0: the layer is off (its colour is −colour).
struct TxLayer {
    TxPtr name;               // 0
    std::uint8_t reserved_4[4];
    std::uint8_t flags;       // 8   1 frozen, 4 locked
    std::uint8_t reserved_9;
    std::int16_t color;       // 10
    std::int16_t linetype;    // 12  line-type number
    TxPtr linetype_name;      // 14  informative; "" = use `linetype`
};

// Line-type table entry. The per-dash arrays hold `dash_count` items each; only the dash
// lengths reach the file: this library writes plain dash/gap/dot patterns (no shapes, so
// shape numbers, offsets, rotations, scales and shape references are accepted and kept
// in the record but not written).
struct TxLineType {
    TxPtr name;               // 0
    std::uint8_t flags;       // 4
    std::uint8_t reserved_5[8];
    TxPtr description;        // 13
    std::int16_t alignment;   // 17  'A'
    std::int16_t dash_count;  // 19  0..12
    double pattern_length;    // 21
    TxPtr shape_numbers;      // 29  i16[n]
    TxPtr dash_lengths;       // 33  f64[n]: > 0 dash, < 0 gap, 0 dot
    std::uint8_t reserved_37[2];
    TxPtr x_offsets;          // 39  f64[n]
    TxPtr y_offsets;          // 43  f64[n]
    TxPtr rotations;          // 47  f64[n]
    TxPtr scales;             // 51  f64[n]
    TxPtr reserved_55;        // 55  f64[n]
    TxPtr shape_refs;         // 59  n × {i16 flags, u32 style}
};

// Text-style table entry.
struct TxStyle {
    TxPtr name;               // 0
    std::uint8_t reserved_4[4];
    std::uint8_t flags;       // 8   4 vertical, 64 referenced
    std::uint8_t reserved_9[4];
    double fixed_height;      // 13
    double width_factor;      // 21
    double oblique_angle;     // 29  degrees
    std::uint8_t generation;  // 37  2 backwards, 4 upside down
    double last_height;       // 38
    TxPtr font_file;          // 46
    TxPtr bigfont_file;       // 50
};

// Viewport table entry.
struct TxVport {
    TxPtr name;               // 0
    std::uint8_t flags;       // 4
    TxVec2 lower_left;        // 5
    TxVec2 upper_right;       // 21
    std::int16_t view_mode;   // 37
    double snap_rotation;     // 39  degrees
    TxVec2 view_center;       // 47
    TxVec2 snap_base;         // 63
    TxVec2 snap_spacing;      // 79
    TxVec2 grid_spacing;      // 95
    TxVec3 view_dir;          // 111
    TxVec3 view_target;       // 135
    double view_height;       // 159
    double aspect_ratio;      // 167
    double lens_length;       // 175
    double front_clip;        // 183
    double back_clip;         // 191
    double twist;             // 199 degrees
    std::int16_t circle_zoom; // 207
    std::int16_t fast_zoom;   // 209
    std::int16_t ucsicon;     // 211
    std::int16_t grid_on;     // 213
    std::int16_t snap_on;     // 215
    std::int16_t snap_style;  // 217
    std::int16_t snap_isopair;// 219
    std::int16_t ucsfollow;   // 221
};

// Block table entry. flags: 1 anonymous (a dimension's block: the library names it "*D<n>"
// in the file; the given name stays the library's record of it), 64 referenced.
struct TxBlock {
    std::uint8_t reserved_0[190];
    TxPtr xref_path;          // 190
    TxPtr name;               // 194
    TxPtr name2;              // 198 the same name again
    std::int16_t flags;       // 202
    TxVec3 base;              // 204
};

// ---------------------------------------------------------------------------------------
// The 507-byte entity record: common part, then the kind's fields from offset 186.
// Angles are degrees. SEQEND has no fields of its own.
struct TxLine {
    std::uint8_t reserved_186[6];
    TxVec3 start;             // 192
    TxVec3 end;               // 216
};
struct TxPointEnt {
    TxVec3 position;          // 186
    double x_axis_angle;      // 210
};
struct TxCircle {
    TxVec3 center;            // 186
    double radius;            // 210
};
struct TxArc {
    TxVec3 center;            // 186
    double radius;            // 210
    double start_angle;       // 218
    double end_angle;         // 226
};
struct TxText {
    TxVec3 insertion;         // 186
    double height;            // 210
    TxPtr text;               // 218
    double rotation;          // 222
    double width_factor;      // 230
    double oblique_angle;     // 238
    std::int16_t style;       // 246 style number (CDBStyleTableFind)
    std::int16_t generation;  // 248
    std::uint8_t halign;      // 250
    std::uint8_t valign;      // 251
    TxVec3 alignment;         // 252
    TxPtr style_name;         // 276 informative; `style` decides
};
struct TxSolid {
    TxVec3 corner[4];         // 186 DWG order: 1, 2, 3, 4 (3 and 4 cross for a quad)
};
struct TxInsert {
    std::int16_t reserved_186;
    std::int16_t block;       // 188 block number
    std::uint8_t reserved_190[4];
    TxVec3 insertion;         // 194
    double x_scale;           // 218
    double y_scale;           // 226
    double z_scale;           // 234
    double rotation;          // 242
    std::int16_t columns;     // 250
    std::int16_t rows;        // 252
    double column_spacing;    // 254
    double row_spacing;       // 262
};
struct TxPolyline {
    std::uint8_t reserved_186[20];
    double elevation;         // 206
    std::int16_t flags;       // 214 1 closed; 128 linetype generation
    double start_width;       // 216
    double end_width;         // 224
    double thickness;         // 232
    double reserved_240;      // 240
    std::int16_t m_count;     // 248
    std::int16_t n_count;     // 250
    std::int16_t m_density;   // 252
    std::int16_t curve_type;  // 254
};
struct TxVertex {
    TxVec3 position;          // 186
    double reserved_210;      // 210
    double start_width;       // 218
    double end_width;         // 226
    double bulge;             // 234
    std::int16_t flags;       // 242
    double tangent_dir;       // 244 degrees
};
// DIMENSION. Points by DXF group: definition point 10, text midpoint 11, insertion 12,
// extension-line origins 13 and 14, 15 and 16 as below. `block` is the number of the block
// holding the dimension's graphics (flags 1 on its TxBlock make it anonymous).
//
// The subtype is `dim_type` (offset 410). A caller that leaves it at CDBEntityDefault's
// TX_DIM_INFER gets the type inferred from which points are set, in this order:
//   arc definition point (16) not at the origin          -> ANGULAR: the lines 13-14 and 10-15,
//                                                            16 on the dimension arc;
//   the 15 point set and both extension origins unset     -> RADIUS: 10 centre, 15 on the curve;
//   otherwise                                             -> LINEAR at `rotation` degrees.
// ALIGNED and DIAMETER are never inferred: set `dim_type` for them (DIAMETER: 10 and 15 are
// the two ends of the diameter; ALIGNED: the dimension line is parallel to 13-14).
struct TxDimension {
    TxPtr text;               // 186 "" = measured value
    std::int16_t block;       // 190 block number
    TxPtr text2;              // 192
    std::int16_t reserved_196;// 196 −1
    TxPtr text3;              // 198
    TxVec3 def_point;         // 202 (10)
    TxVec3 text_mid;          // 226 (11)
    TxVec3 insertion;         // 250 (12)
    TxVec3 ext1;              // 274 (13)
    TxVec3 ext2;              // 298 (14)
    TxVec3 def_point2;        // 322 (15) radius, diameter, angular
    TxVec3 arc_point;         // 346 (16) angular
    double leader_length;     // 370 (40)
    std::uint8_t reserved_378[16];
    double rotation;          // 394 (50) linear: dimension line angle
    double horiz_dir;         // 402 (51)
    std::int16_t dim_type;    // 410 TxDimType
};

struct TxEntity {
    std::int16_t kind;        // 0   TxEntityKind, set by CDBEntityDefault
    std::uint8_t reserved_2[4];
    std::int16_t layer;       // 6   layer number
    std::uint8_t reserved_8[4];
    std::int16_t linetype;    // 12  line-type number; −1 BYLAYER, −2 BYBLOCK
    double thickness;         // 14
    TxVec3 extrusion;         // 22  (0, 0, 1)
    std::uint8_t reserved_46[36];
    std::int16_t color;       // 82  0 BYBLOCK, 256 BYLAYER; others outside 0..256 = BYLAYER
    double linetype_scale;    // 84
    std::uint8_t reserved_92[94];
    union Data {
        TxLine line;
        TxPointEnt point;
        TxCircle circle;
        TxArc arc;
        TxText text;
        TxSolid solid;
        TxInsert insert;
        TxPolyline polyline;
        TxVertex vertex;
        TxDimension dimension;
        std::uint8_t raw[321];
    } u;                      // 186
};

#pragma pack(pop)

static_assert(sizeof(TxVec3) == 24);
static_assert(sizeof(TxVariables) == 1068);
static_assert(offsetof(TxVariables, angdir) == 22);
static_assert(offsetof(TxVariables, cecolor) == 54);
static_assert(offsetof(TxVariables, celtype) == 56);
static_assert(offsetof(TxVariables, dimasz) == 152);
static_assert(offsetof(TxVariables, dimcen) == 172);
static_assert(offsetof(TxVariables, dimdli) == 198);
static_assert(offsetof(TxVariables, dimexe) == 206);
static_assert(offsetof(TxVariables, dimexo) == 214);
static_assert(offsetof(TxVariables, dimgap) == 224);
static_assert(offsetof(TxVariables, dimsho) == 278);
static_assert(offsetof(TxVariables, dimtad) == 286);
static_assert(offsetof(TxVariables, dimtfac) == 288);
static_assert(offsetof(TxVariables, dimtih) == 296);
static_assert(offsetof(TxVariables, dimtix) == 298);
static_assert(offsetof(TxVariables, dimtoh) == 310);
static_assert(offsetof(TxVariables, dimtvp) == 332);
static_assert(offsetof(TxVariables, dimtxt) == 340);
static_assert(offsetof(TxVariables, dwgcodepage) == 368);
static_assert(offsetof(TxVariables, extmax) == 380);
static_assert(offsetof(TxVariables, extmin) == 404);
static_assert(offsetof(TxVariables, handling) == 458);
static_assert(offsetof(TxVariables, handseed) == 460);
static_assert(offsetof(TxVariables, limmax) == 490);
static_assert(offsetof(TxVariables, limmin) == 506);
static_assert(offsetof(TxVariables, ltscale) == 522);
static_assert(offsetof(TxVariables, luprec) == 532);
static_assert(offsetof(TxVariables, plimmax) == 616);
static_assert(offsetof(TxVariables, plimmin) == 632);
static_assert(offsetof(TxVariables, proxygraphics) == 658);
static_assert(offsetof(TxVariables, viewsize) == 1056);

static_assert(sizeof(TxLayer) == 18);
static_assert(offsetof(TxLayer, flags) == 8);
static_assert(offsetof(TxLayer, color) == 10);
static_assert(offsetof(TxLayer, linetype) == 12);
static_assert(offsetof(TxLayer, linetype_name) == 14);

static_assert(sizeof(TxLineType) == 63);
static_assert(offsetof(TxLineType, description) == 13);
static_assert(offsetof(TxLineType, dash_count) == 19);
static_assert(offsetof(TxLineType, pattern_length) == 21);
static_assert(offsetof(TxLineType, shape_numbers) == 29);
static_assert(offsetof(TxLineType, dash_lengths) == 33);
static_assert(offsetof(TxLineType, x_offsets) == 39);
static_assert(offsetof(TxLineType, y_offsets) == 43);
static_assert(offsetof(TxLineType, rotations) == 47);
static_assert(offsetof(TxLineType, scales) == 51);
static_assert(offsetof(TxLineType, reserved_55) == 55);
static_assert(offsetof(TxLineType, shape_refs) == 59);

static_assert(sizeof(TxStyle) == 54);
static_assert(offsetof(TxStyle, flags) == 8);
static_assert(offsetof(TxStyle, fixed_height) == 13);
static_assert(offsetof(TxStyle, width_factor) == 21);
static_assert(offsetof(TxStyle, oblique_angle) == 29);
static_assert(offsetof(TxStyle, generation) == 37);
static_assert(offsetof(TxStyle, last_height) == 38);
static_assert(offsetof(TxStyle, font_file) == 46);
static_assert(offsetof(TxStyle, bigfont_file) == 50);

static_assert(sizeof(TxVport) == 223);
static_assert(offsetof(TxVport, view_center) == 47);
static_assert(offsetof(TxVport, view_height) == 159);

static_assert(sizeof(TxBlock) == 228);
static_assert(offsetof(TxBlock, xref_path) == 190);
static_assert(offsetof(TxBlock, name) == 194);
static_assert(offsetof(TxBlock, name2) == 198);
static_assert(offsetof(TxBlock, flags) == 202);
static_assert(offsetof(TxBlock, base) == 204);

static_assert(sizeof(TxEntity) == 507);
static_assert(offsetof(TxEntity, layer) == 6);
static_assert(offsetof(TxEntity, linetype) == 12);
static_assert(offsetof(TxEntity, color) == 82);
static_assert(offsetof(TxEntity, u) == 186);
#define TXDWG_AT(kind, field) (offsetof(TxEntity, u) + offsetof(kind, field))
static_assert(TXDWG_AT(TxLine, start) == 192 && TXDWG_AT(TxLine, end) == 216);
static_assert(TXDWG_AT(TxPointEnt, position) == 186 && TXDWG_AT(TxPointEnt, x_axis_angle) == 210);
static_assert(TXDWG_AT(TxCircle, center) == 186 && TXDWG_AT(TxCircle, radius) == 210);
static_assert(TXDWG_AT(TxArc, radius) == 210 && TXDWG_AT(TxArc, start_angle) == 218 &&
              TXDWG_AT(TxArc, end_angle) == 226);
static_assert(TXDWG_AT(TxText, height) == 210 && TXDWG_AT(TxText, text) == 218 &&
              TXDWG_AT(TxText, rotation) == 222 && TXDWG_AT(TxText, width_factor) == 230 &&
              TXDWG_AT(TxText, oblique_angle) == 238 && TXDWG_AT(TxText, style) == 246 &&
              TXDWG_AT(TxText, generation) == 248 && TXDWG_AT(TxText, halign) == 250 &&
              TXDWG_AT(TxText, valign) == 251 && TXDWG_AT(TxText, alignment) == 252 &&
              TXDWG_AT(TxText, style_name) == 276);
static_assert(TXDWG_AT(TxSolid, corner) == 186 && sizeof(TxSolid) == 96);
static_assert(TXDWG_AT(TxInsert, block) == 188 && TXDWG_AT(TxInsert, insertion) == 194 &&
              TXDWG_AT(TxInsert, x_scale) == 218 && TXDWG_AT(TxInsert, y_scale) == 226 &&
              TXDWG_AT(TxInsert, z_scale) == 234 && TXDWG_AT(TxInsert, rotation) == 242 &&
              TXDWG_AT(TxInsert, columns) == 250 && TXDWG_AT(TxInsert, rows) == 252 &&
              TXDWG_AT(TxInsert, column_spacing) == 254 && TXDWG_AT(TxInsert, row_spacing) == 262);
static_assert(TXDWG_AT(TxPolyline, elevation) == 206 && TXDWG_AT(TxPolyline, flags) == 214 &&
              TXDWG_AT(TxPolyline, start_width) == 216 && TXDWG_AT(TxPolyline, end_width) == 224 &&
              TXDWG_AT(TxPolyline, thickness) == 232 && TXDWG_AT(TxPolyline, reserved_240) == 240 &&
              TXDWG_AT(TxPolyline, m_count) == 248 && TXDWG_AT(TxPolyline, curve_type) == 254);
static_assert(TXDWG_AT(TxVertex, position) == 186 && TXDWG_AT(TxVertex, start_width) == 218 &&
              TXDWG_AT(TxVertex, end_width) == 226 && TXDWG_AT(TxVertex, bulge) == 234 &&
              TXDWG_AT(TxVertex, flags) == 242 && TXDWG_AT(TxVertex, tangent_dir) == 244);
static_assert(TXDWG_AT(TxDimension, text) == 186 && TXDWG_AT(TxDimension, block) == 190 &&
              TXDWG_AT(TxDimension, text2) == 192 && TXDWG_AT(TxDimension, reserved_196) == 196 &&
              TXDWG_AT(TxDimension, text3) == 198 && TXDWG_AT(TxDimension, def_point) == 202 &&
              TXDWG_AT(TxDimension, text_mid) == 226 && TXDWG_AT(TxDimension, insertion) == 250 &&
              TXDWG_AT(TxDimension, ext1) == 274 && TXDWG_AT(TxDimension, ext2) == 298 &&
              TXDWG_AT(TxDimension, def_point2) == 322 && TXDWG_AT(TxDimension, arc_point) == 346 &&
              TXDWG_AT(TxDimension, leader_length) == 370 && TXDWG_AT(TxDimension, rotation) == 394 &&
              TXDWG_AT(TxDimension, horiz_dir) == 402 && TXDWG_AT(TxDimension, dim_type) == 410);
#undef TXDWG_AT
static_assert(std::is_trivially_copyable_v<TxEntity> && std::is_trivially_copyable_v<TxVariables>);

// ---------------------------------------------------------------------------------------
// Operations. `db` is the handle CDBNew returned.

// Opens a database from the template drawing; `output` is the file CDBSave writes.
TXDWG_API std::int16_t CDBNew(const char* template_path, const char* output);
TXDWG_API std::int16_t CDBGetAllVariables(std::int16_t db, TxVariables* vars);   // 1 / 0
TXDWG_API std::int16_t CDBSetAllVariables(std::int16_t db, const TxVariables* vars);  // 1 / 0
TXDWG_API std::int32_t CDBSave(std::int16_t db);  // 0 = saved
// The box that holds every model-space entity of the database (block references and
// dimensions through their blocks, texts as their character cells): 1, or 0 when model
// space holds nothing (min and max are then left as they are).
TXDWG_API std::int16_t CDBModelExtents(std::int16_t db, TxVec3* min, TxVec3* max);
TXDWG_API void CDBEndOperation(std::int16_t db);

TXDWG_API void CDBLayerTableDefault(TxLayer* rec);
// The new layer's number; an existing name gives that layer's number (the entry is kept
// as it was); negative on failure.
TXDWG_API std::int16_t CDBLayerTableAdd(std::int16_t db, const TxLayer* rec);

TXDWG_API void CDBLineTypeTableDefault(TxLineType* rec);
// The new line type's number; −1 when the name exists already, other negatives on failure.
TXDWG_API std::int16_t CDBLineTypeTableAdd(std::int16_t db, const TxLineType* rec);

TXDWG_API std::int16_t CDBStyleTableFind(std::int16_t db, const char* name);  // −123 absent
TXDWG_API std::int16_t CDBStyleTableGet(std::int16_t db, std::int16_t index, TxStyle* rec);
TXDWG_API void CDBStyleTableDefault(TxStyle* rec);
TXDWG_API std::int16_t CDBStyleTableModify(std::int16_t db, std::int16_t index, const TxStyle* rec);
TXDWG_API std::int16_t CDBStyleTableAdd(std::int16_t db, const TxStyle* rec);

TXDWG_API std::int16_t CDBVportTableFind(std::int16_t db, const char* name);  // −123 absent
TXDWG_API std::int16_t CDBVportTableGet(std::int16_t db, std::int16_t index, TxVport* rec);
TXDWG_API void CDBVportTableDefault(TxVport* rec);
TXDWG_API std::int16_t CDBVportTableModify(std::int16_t db, std::int16_t index, const TxVport* rec);
TXDWG_API std::int16_t CDBVportTableAdd(std::int16_t db, const TxVport* rec);

TXDWG_API void CDBBlockDefault(std::int16_t db, TxBlock* rec);
// The new block's number; negative when the name exists or the record is refused.
TXDWG_API std::int16_t CDBBlockAdd(std::int16_t db, const TxBlock* rec);

// Fills `rec` (all 507 bytes) with the defaults of `kind`; an unknown kind leaves kind 0.
TXDWG_API void CDBEntityDefault(std::int16_t db, TxEntity* rec, std::int16_t kind);
// Adds an entity to model space (block −1) or to block `block`; 1 = added, 0 = refused.
// A POLYLINE opens a vertex sequence in its space: the VERTEX entities that follow belong
// to it and SEQEND closes it (a sequence left open is closed by CDBSave). A block number
// that no block has yet is accepted: the block may be added later, before CDBSave.
TXDWG_API std::int16_t CDBEntityAdd(std::int16_t db, std::int16_t block, const TxEntity* rec);

// Why the last failing operation failed ("" when none did).
TXDWG_API const char* CDBLastError();
// Why database `h` can take no more model-space entities and cannot be saved: the
// temporary file that holds its encoded entities beyond the library's memory bound could
// not be made or written (a sentence naming the folder and the system's reason). "" while
// the database is sound.
TXDWG_API const char* CDBFault(std::int16_t h);
// What the last CDBSave of database `h` left out of the template, one line each
// ("LWPOLYLINE 1A2: left out (...)"); "" when nothing. Valid until the next call.
TXDWG_API const char* CDBSaveNotes(std::int16_t h);
