/*
 * Builds one test drawing through the CDB operations in a fixed order. It first rewrites the
 * header variables, then the STANDARD and TATEGAKI styles, the line types, the active viewport and
 * the layers. It then adds every model-space entity, including an insert and five dimensions whose
 * block numbers point to block records that are only added afterwards. Last come those block
 * records and their contents. The table numbers the later expectations need are collected in
 * SceneIds, and every string or array a record points to is stored in the caller's LowStrings.
 */
#include "scene.h"

#include <gtest/gtest.h>

namespace dwgtest {

namespace {
// Returns the table number from CDBLineTypeTableAdd; for a name the template already has, as with
// CONTINUOUS below, the caller expects a negative result.
std::int16_t AddLineType(std::int16_t db, LowStrings& s, const char* name, const char* desc,
                         std::vector<double> dashes) {
    TxLineType lt;
    CDBLineTypeTableDefault(&lt);
    lt.name = s(name);
    lt.description = s(desc);
    lt.dash_count = std::int16_t(dashes.size());
    double len = 0;
    // Dashes are positive and gaps negative, so the pattern length sums absolute values: DASHED
    // {0.5, -0.25} gives 0.75, CENTER {1.25, -0.25, 0.25, -0.25} gives 2.0.
    for (double d : dashes) len += d < 0 ? -d : d;
    lt.pattern_length = len;
    // With an empty list, as for CONTINUOUS, the arena still allocates one byte and copies
    // nothing.
    lt.dash_lengths = s.array(dashes);
    return CDBLineTypeTableAdd(db, &lt);
}

std::int16_t AddLayer(std::int16_t db, LowStrings& s, const char* name, std::int16_t color) {
    TxLayer l;
    CDBLayerTableDefault(&l);
    l.name = s(name);
    l.color = color;
    // Every layer made here gets an empty line type name; the colour is passed through as given,
    // e.g. -7 for HIDDEN.
    l.linetype_name = s("");
    return CDBLayerTableAdd(db, &l);
}

std::int16_t AddBlock(std::int16_t db, LowStrings& s, const char* name, std::int16_t flags) {
    TxBlock b;
    CDBBlockDefault(db, &b);
    b.xref_path = s("");
    b.name = s(name);
    // Both name fields point to the same stored string.
    b.name2 = b.name;
    b.flags = flags;
    return CDBBlockAdd(db, &b);
}

// Maps the numbered points onto the record: p10 to def_point, p13 and p14 to the extension points,
// p15 to def_point2, p16 to arc_point, and mid to the text middle. `block` is the number of a DIMn
// record that BuildScene adds after the model-space walk; the entity always goes to model space.
std::int16_t AddDimension(std::int16_t db, const Attr& a, LowStrings& s, std::int16_t block,
                          std::int16_t type, TxVec3 p10, TxVec3 p13, TxVec3 p14, TxVec3 p15,
                          TxVec3 p16, TxVec3 mid, const char* text) {
    TxEntity e = Default(db, TX_DIMENSION, a);
    auto& d = e.u.dimension;
    d.text = s(text);
    d.block = block;
    d.text2 = s("");
    d.text3 = s("");
    d.def_point = p10;
    d.text_mid = mid;
    d.ext1 = p13;
    d.ext2 = p14;
    d.def_point2 = p15;
    d.arc_point = p16;
    d.dim_type = type;
    return CDBEntityAdd(db, CDB_MODEL_SPACE, &e);
}
}  // namespace

SceneIds BuildScene(std::int16_t db, LowStrings& s, const char* codepage) {
    SceneIds ids;
    TxVariables v;
    // Read-modify-write: every variable not set below keeps the template's value.
    EXPECT_EQ(CDBGetAllVariables(db, &v), 1);
    v.dwgcodepage = s(codepage);
    v.ltscale = 0.25;
    v.extmin = {0, 0, 0};
    v.extmax = {420, 297, 0};
    v.limmin = {0, 0};
    v.limmax = {420, 297};
    v.dimtxt = 2.0;
    v.handseed = s("0");  // what the export passes; the library keeps its own seed
    EXPECT_EQ(CDBSetAllVariables(db, &v), 1);

    // Text styles: STANDARD modified in place, TATEGAKI added (vertical).
    std::int16_t standard = CDBStyleTableFind(db, "STANDARD");
    // The template's STANDARD is expected at table number 0.
    EXPECT_EQ(standard, 0);
    TxStyle st;
    EXPECT_EQ(CDBStyleTableGet(db, standard, &st), 1);
    st.flags = 64;
    st.fixed_height = 0.8;
    st.width_factor = 0.6;
    st.last_height = 0.2;
    st.font_file = s("txt");
    st.bigfont_file = s("BIGFONT");
    CDBStyleTableModify(db, standard, &st);
    // Checking for absence first makes a template that already holds TATEGAKI fail here rather
    // than silently modify it.
    EXPECT_EQ(CDBStyleTableFind(db, "TATEGAKI"), CDB_NOT_FOUND);
    // `st` still holds the modified STANDARD, so TATEGAKI inherits its heights, width factor and
    // fonts; only the name and flags differ.
    st.name = s("TATEGAKI");
    st.flags = 4;
    CDBStyleTableAdd(db, &st);
    ids.tategaki = CDBStyleTableFind(db, "TATEGAKI");

    // Line types: CONTINUOUS exists in the template, DASHED and CENTER are new.
    EXPECT_LT(AddLineType(db, s, "CONTINUOUS", "________", {}), 0);
    ids.dashed = AddLineType(db, s, "DASHED", "__ ", {0.5, -0.25});
    ids.center = AddLineType(db, s, "CENTER", "___ _ ", {1.25, -0.25, 0.25, -0.25});

    // Active viewport modified.
    std::int16_t vp = CDBVportTableFind(db, "*ACTIVE");
    TxVport port;
    // Modify the template's *ACTIVE viewport if there is one, otherwise add a fresh default under
    // that name.
    if (vp >= 0) CDBVportTableGet(db, vp, &port);
    else CDBVportTableDefault(&port);
    port.name = s("*ACTIVE");
    port.view_center = {0, 0};
    // 594, twice the 297 height of the limits set above.
    port.view_height = 2 * 297;
    if (vp >= 0) CDBVportTableModify(db, vp, &port);
    else CDBVportTableAdd(db, &port);

    ids.walls = AddLayer(db, s, "WALLS", 1);
    ids.hidden = AddLayer(db, s, "HIDDEN", -7);

    // Model space, in the export's order: blocks are referenced before they exist.
    Attr walls{ids.walls, ids.dashed, 1};
    // Attr fields are layer, linetype and colour: `walls` uses the WALLS layer, DASHED and colour
    // 1; `plain` uses layer 0, linetype 0 and colour 7.
    Attr plain{0, 0, 7};
    EXPECT_EQ(AddLine(db, CDB_MODEL_SPACE, walls, {10, 20, 0}, {110.5, 20.25, 0}), 1);
    EXPECT_EQ(AddPoint(db, CDB_MODEL_SPACE, plain, {5, 6, 0}), 1);
    EXPECT_EQ(AddCircle(db, CDB_MODEL_SPACE, Attr{ids.hidden, ids.center, 3}, {50, 60, 0}, 12.5), 1);
    EXPECT_EQ(AddArc(db, CDB_MODEL_SPACE, plain, {70, 80, 0}, 5, 30, 120), 1);
    EXPECT_EQ(AddText(db, CDB_MODEL_SPACE, plain, s, {1, 2, 0}, 3.5, "Hello R13"), 1);
    // The Shift-JIS bytes are stored unchanged; the codepage set above is what names their
    // encoding.
    EXPECT_EQ(AddText(db, CDB_MODEL_SPACE, plain, s, {200, 100, 0}, 5, kSjisText), 1);
    // AddText looks up TATEGAKI's table number by name, so the style must already exist here.
    EXPECT_EQ(AddText(db, CDB_MODEL_SPACE, plain, s, {210, 110, 0}, 5, kSjisVertical, "TATEGAKI"), 1);
    {
        TxEntity e = Default(db, TX_SOLID, plain);
        // The fourth corner repeats the third, so only three distinct points are given.
        e.u.solid.corner[0] = {0, 0, 0};
        e.u.solid.corner[1] = {4, 0, 0};
        e.u.solid.corner[2] = {0, 2, 0};
        e.u.solid.corner[3] = {0, 2, 0};
        EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &e), 1);
    }
    {
        // The polyline header, each vertex and the closing SEQEND are separate adds that must come
        // in this order.
        TxEntity e = Default(db, TX_POLYLINE, walls);
        e.u.polyline.flags = 128;
        EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &e), 1);
        const TxVec3 pts[] = {{0, 0, 0}, {30, 0, 0}, {30, 40, 0}};
        for (const auto& p : pts) {
            TxEntity vx = Default(db, TX_VERTEX, walls);
            vx.u.vertex.position = p;
            EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &vx), 1);
        }
        TxEntity end = Default(db, TX_SEQEND, walls);
        EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &end), 1);
    }
    {
        TxEntity e = Default(db, TX_INSERT, plain);
        e.u.insert.block = 0;  // GROUP_1, added after the walk
        e.u.insert.insertion = {0, 0, 0};
        EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &e), 1);
    }
    Attr dim{0, 0, 7};
    // Linear: the extension points (10,10) and (60,10) are 50 apart, hence the text "50", with the
    // middle at x 35.
    EXPECT_EQ(AddDimension(db, dim, s, 1, TX_DIM_LINEAR, {10, 30, 0}, {10, 10, 0}, {60, 10, 0},
                           {}, {}, {35, 31, 0}, "50"), 1);
    // Aligned: (0,0) to (30,40) is 50 long, the 3-4-5 triangle scaled by 10.
    EXPECT_EQ(AddDimension(db, dim, s, 2, TX_DIM_ALIGNED, {15, 45, 0}, {0, 0, 0}, {30, 40, 0},
                           {}, {}, {14, 24, 0}, "50"), 1);
    // Angular about (0,0) between (100,0) and (0,100), a 90° angle; %%d is the drawing text code
    // for the degree sign.
    EXPECT_EQ(AddDimension(db, dim, s, 3, TX_DIM_INFER, {100, 0, 0}, {0, 0, 0}, {0, 100, 0},
                           {0, 0, 0}, {70, 70, 0}, {72, 72, 0}, "90%%d"), 1);
    // Radius of the HIDDEN circle added above (centre (50,60), radius 12.5); (62.5,60) lies on it.
    EXPECT_EQ(AddDimension(db, dim, s, 4, TX_DIM_INFER, {50, 60, 0}, {}, {}, {62.5, 60, 0}, {},
                           {56, 61, 0}, "R12.5"), 1);
    // Diameter from (37.5,60) to (62.5,60), 25 = 2 × 12.5, with the Shift-JIS text as its label.
    EXPECT_EQ(AddDimension(db, dim, s, 5, TX_DIM_DIAMETER, {37.5, 60, 0}, {}, {}, {62.5, 60, 0},
                           {}, {50, 61, 0}, kSjisText.c_str()), 1);

    // Block records after the walk, then their contents.
    EXPECT_EQ(AddBlock(db, s, "GROUP_1", 64), 0);
    // DIM0 to DIM4 must get numbers 1 to 5, the blocks the five dimensions named in order.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(AddBlock(db, s, ("DIM" + std::to_string(i)).c_str(), 65), i + 1);
    // Contents of GROUP_1 (block 0).
    EXPECT_EQ(AddLine(db, 0, plain, {1, 1, 0}, {2, 2, 0}), 1);
    EXPECT_EQ(AddCircle(db, 0, walls, {3, 3, 0}, 1), 1);
    // Each DIMn block gets a line, a "Dn" text and a solid, all offset by b: for b = 2 the line
    // runs (0,2)-(10,2), the text sits at (5,3), and the solid's corners are (0,2), (1,2.25) and
    // (1,1.75).
    for (std::int16_t b = 1; b <= 5; ++b) {
        EXPECT_EQ(AddLine(db, b, plain, {0, double(b), 0}, {10, double(b), 0}), 1);
        EXPECT_EQ(AddText(db, b, plain, s, {5, double(b) + 1, 0}, 2, "D" + std::to_string(b)), 1);
        TxEntity e = Default(db, TX_SOLID, plain);
        e.u.solid.corner[0] = {0, double(b), 0};
        e.u.solid.corner[1] = {1, double(b) + 0.25, 0};
        e.u.solid.corner[2] = {1, double(b) - 0.25, 0};
        e.u.solid.corner[3] = {1, double(b) - 0.25, 0};
        EXPECT_EQ(CDBEntityAdd(db, b, &e), 1);
    }
    return ids;
}

}  // namespace dwgtest
