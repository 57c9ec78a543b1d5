// A drawing with every entity kind, table entry, block and dimension subtype goes through
// the CDB operations to an R13 file, which is then read three times: by our reader (entity
// for entity), by LibreDWG and by libdxfrw (both under Node, from npm, pinned). Expected
// values are the scene's inputs (scene.cpp), never what the writer produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>

#include "codec.h"
#include "dump.h"
#include "scene.h"

using nlohmann::json;
using namespace dwgtest;

namespace {

// The tolerance is shared by the checks on our reader and on both outside readers, so an exact
// IEEE round trip passes everywhere and even a last-bit change fails.
constexpr double kTol = 1e-9;  // coordinates travel as IEEE doubles; nothing may drift

// Reads the whole file into memory and runs parse, build and audit in that order, each a non-fatal
// expectation, so a failure is reported with its error text or problem list and the caller still
// gets the drawing and the parsed file. The parsed file is an out-parameter because tests check
// its code page, problems and dump as well as the built drawing.
txdwg::Drawing ReadBack(const std::string& path, txdwg::ParsedFile& f) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string err;
    txdwg::Drawing d;
    EXPECT_TRUE(txdwg::ParseDrawing(bytes.data(), bytes.size(), f, err)) << err;
    EXPECT_TRUE(txdwg::BuildDrawing(f, d, err)) << err;
    // The audit runs on the parsed file after the drawing is built; on failure the whole problem
    // list is printed.
    EXPECT_TRUE(txdwg::Audit(f)) << ::testing::PrintToString(f.problems);
    return d;
}

// Each axis is compared on its own, so the failure message names the coordinate that drifted.
void ExpectNear3(const txdwg::Vec3& p, double x, double y, double z) {
    EXPECT_NEAR(p.x, x, kTol);
    EXPECT_NEAR(p.y, y, kTol);
    EXPECT_NEAR(p.z, z, kTol);
}

// The ASSERT returns only from this helper, so a missing or non-object point skips the coordinate
// checks while the calling test goes on. Only x and y are compared; any z in the reader's output
// is ignored.
void ExpectPoint(const json& p, double x, double y) {
    ASSERT_TRUE(p.is_object()) << p.dump();
    EXPECT_NEAR(p["x"].get<double>(), x, kTol);
    EXPECT_NEAR(p["y"].get<double>(), y, kTol);
}

// Records a type mismatch as a failure, then returns the entity viewed as T so the caller can
// check its fields.
template <class T>
const T& As(const std::unique_ptr<txdwg::Entity>& e, std::uint16_t type) {
    EXPECT_EQ(e->type, type);
    return static_cast<const T&>(*e);
}

// Takes the vector by value, so a JSON array or a braced list can be passed. It is used where the
// outside reader's listing order is not part of the check, so lists compare as multisets.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// libdxfrw takes the code page of an R13 file as ANSI_1252 whatever the header says, so
// it returns Shift-JIS bytes decoded as Windows-1252, dropping the bytes 1252 lacks. This
// is what it must return when it read exactly our bytes.
std::string AsLibdxfrwSeesIt(const std::string& bytes) {
    // Each byte is decoded on its own through code page 30, the ANSI_1252 number the code-page
    // cases use. A two-byte Shift-JIS character such as 0x93 0xFA therefore becomes two separate
    // 1252 characters, and the five bytes skipped are the ones 1252 leaves undefined.
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) continue;
        out += txdwg::ToUtf8(std::string(1, char(c)), 30);
    }
    return out;
}

// The scene is built, saved and read by both outside readers once for the whole suite. The four
// tests share the file path, the table indices from BuildScene and the two JSON results through
// static members, which are heap-allocated in SetUpTestSuite and freed in TearDownTestSuite.
class FullDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        path_ = new std::string(ScratchPathFor("scene.dwg"));
        LowStrings s;
        std::int16_t db = NewDatabase(*path_);
        ASSERT_GE(db, 0) << CDBLastError();
        // The database is saved and its operation ended before the outside readers open the file.
        ids_ = BuildScene(db, s, "ANSI_932");
        ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
        CDBEndOperation(db);
        libredwg_ = new json(ReadIndependently("read-libredwg.mjs", *path_));
        libdxfrw_ = new json(ReadIndependently("read-libdxfrw.mjs", *path_));
    }
    static void TearDownTestSuite() {
        delete path_;
        delete libredwg_;
        delete libdxfrw_;
    }
    // create_directories does nothing when the folder exists; the suite's files go to a fixed
    // FullDrawing subfolder of the scratch root.
    static std::string ScratchPathFor(const std::string& name) {
        std::string dir = std::string(TXDWG_TEST_SCRATCH) + "/FullDrawing";
        std::filesystem::create_directories(dir);
        return dir + "/" + name;
    }
    static std::string* path_;
    // Indices into the drawing's tables (layers, line types, styles) as BuildScene created them.
    // The tests use them both to index the read tables and as the expected entity fields.
    static SceneIds ids_;
    static json* libredwg_;
    static json* libdxfrw_;
};
std::string* FullDrawing::path_ = nullptr;
SceneIds FullDrawing::ids_;
json* FullDrawing::libredwg_ = nullptr;
json* FullDrawing::libdxfrw_ = nullptr;

TEST_F(FullDrawing, OurReaderGetsBackEveryEntity) {
    txdwg::ParsedFile f;
    txdwg::Drawing d = ReadBack(*path_, f);
    EXPECT_EQ(f.codepage, 38);  // ANSI_932
    EXPECT_DOUBLE_EQ(d.vars.ltscale, 0.25);
    ExpectNear3(d.vars.extmax, 420, 297, 0);
    EXPECT_EQ(d.vars.limmax, (txdwg::Vec2{420, 297}));

    // Table order is that of creation. Layer 0 comes first, and the negative colour of HIDDEN must
    // come back with its sign.
    ASSERT_EQ(d.layers.size(), 3u);
    EXPECT_EQ(d.layers[1].name, "WALLS");
    EXPECT_EQ(d.layers[1].color, 1);
    EXPECT_EQ(d.layers[2].name, "HIDDEN");
    EXPECT_EQ(d.layers[2].color, -7);
    ASSERT_EQ(d.linetypes.size(), 3u);
    EXPECT_EQ(d.linetypes[0].name, "CONTINUOUS");
    // A dash list holds positive dashes and negative gaps, so {0.5, -0.25} is one dash and one
    // gap.
    EXPECT_EQ(d.linetypes[ids_.dashed].dashes, (std::vector<double>{0.5, -0.25}));
    EXPECT_DOUBLE_EQ(d.linetypes[ids_.center].pattern_length, 2.0);
    ASSERT_EQ(d.styles.size(), 2u);
    EXPECT_EQ(d.styles[1].name, "TATEGAKI");
    // Bit 4 is the flag tested for the style used by the vertical text.
    EXPECT_EQ(d.styles[1].flags & 4, 4);
    EXPECT_DOUBLE_EQ(d.styles[0].width_factor, 0.6);
    EXPECT_EQ(d.styles[0].bigfont_file, "BIGFONT");
    ASSERT_EQ(d.vports.size(), 1u);
    EXPECT_DOUBLE_EQ(d.vports[0].view_height, 594);

    // Model-space order is line, point, circle, arc, three texts, solid, polyline, insert, then
    // the five dimensions at indices 10 to 14. Vertices stay inside the polyline, so the count is
    // 15.
    const auto& ms = d.model_space.entities;
    ASSERT_EQ(ms.size(), 15u);
    const auto& line = As<txdwg::LineEnt>(ms[0], txdwg::OT_LINE);
    ExpectNear3(line.start, 10, 20, 0);
    ExpectNear3(line.end, 110.5, 20.25, 0);
    EXPECT_EQ(line.layer, ids_.walls);
    EXPECT_EQ(line.linetype, ids_.dashed);
    EXPECT_EQ(line.color, 1);
    ExpectNear3(As<txdwg::PointEnt>(ms[1], txdwg::OT_POINT).pos, 5, 6, 0);
    const auto& circle = As<txdwg::CircleEnt>(ms[2], txdwg::OT_CIRCLE);
    EXPECT_NEAR(circle.radius, 12.5, kTol);
    EXPECT_EQ(circle.layer, ids_.hidden);
    EXPECT_EQ(circle.linetype, ids_.center);
    const auto& arc = As<txdwg::ArcEnt>(ms[3], txdwg::OT_ARC);
    EXPECT_NEAR(arc.start_angle, std::numbers::pi / 6, kTol);
    EXPECT_NEAR(arc.end_angle, 2 * std::numbers::pi / 3, kTol);
    EXPECT_EQ(As<txdwg::TextEnt>(ms[4], txdwg::OT_TEXT).text, "Hello R13");
    EXPECT_EQ(As<txdwg::TextEnt>(ms[5], txdwg::OT_TEXT).text, kSjisText);  // bytes as given
    const auto& vertical = As<txdwg::TextEnt>(ms[6], txdwg::OT_TEXT);
    EXPECT_EQ(vertical.text, kSjisVertical);
    EXPECT_EQ(vertical.style, ids_.tategaki);
    const auto& solid = As<txdwg::SolidEnt>(ms[7], txdwg::OT_SOLID);
    EXPECT_EQ(solid.c[1], (txdwg::Vec2{4, 0}));
    const auto& pl = As<txdwg::PolylineEnt>(ms[8], txdwg::OT_POLYLINE_2D);
    ASSERT_EQ(pl.vertices.size(), 3u);
    ExpectNear3(pl.vertices[2].pos, 30, 40, 0);
    EXPECT_EQ(pl.flags, 128);
    // Block indices point into d.blocks. Index 0 is GROUP_1, and dimension i refers to block i +
    // 1; for example ms[12] (i = 2) refers to block 3, named *D2.
    EXPECT_EQ(As<txdwg::InsertEnt>(ms[9], txdwg::OT_INSERT).block, 0);
    const std::uint16_t dim_types[] = {txdwg::OT_DIM_LINEAR, txdwg::OT_DIM_ALIGNED,
                                       txdwg::OT_DIM_ANG2LN, txdwg::OT_DIM_RADIUS,
                                       txdwg::OT_DIM_DIAMETER};
    for (int i = 0; i < 5; ++i) {
        const auto& dim = As<txdwg::DimensionEnt>(ms[std::size_t(10 + i)], dim_types[i]);
        EXPECT_EQ(dim.block, i + 1);
    }
    // ms[12] is the two-line angular dimension in dim_types, so its definition points are checked
    // directly.
    const auto& ang = static_cast<const txdwg::DimensionEnt&>(*ms[12]);
    ExpectNear3(ang.p10, 100, 0, 0);
    ExpectNear3(ang.p14, 0, 100, 0);
    EXPECT_EQ(ang.p16, (txdwg::Vec2{70, 70}));
    EXPECT_EQ(static_cast<const txdwg::DimensionEnt&>(*ms[14]).text, kSjisText);

    // Model space and paper space are not in d.blocks, which leaves GROUP_1 and *D0 to *D4 of the
    // eight blocks LibreDWG lists.
    ASSERT_EQ(d.blocks.size(), 6u);
    EXPECT_EQ(d.blocks[0].name, "GROUP_1");
    EXPECT_EQ(d.blocks[0].entities.size(), 2u);
    // Block i is named *D(i-1), while the text it holds at index 1 reads D(i). For example block 5
    // is *D4 with text D5, which the LibreDWG test checks as well. Bit 1 of the flags is set on
    // each of these blocks.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(d.blocks[std::size_t(i)].name, "*D" + std::to_string(i - 1));
        EXPECT_EQ(d.blocks[std::size_t(i)].flags & 1, 1);
        ASSERT_EQ(d.blocks[std::size_t(i)].entities.size(), 3u);
        EXPECT_EQ(As<txdwg::TextEnt>(d.blocks[std::size_t(i)].entities[1], txdwg::OT_TEXT).text,
                  "D" + std::to_string(i));
    }
}

TEST_F(FullDrawing, LibreDwgReadsItWithoutAnyErrorBit) {
    const json& r = *libredwg_;
    ASSERT_TRUE(r.value("ok", false)) << r.dump();
    EXPECT_EQ(r["error"], 0);
    EXPECT_EQ(r["codepage"], 38);
    // 10 table controls, 3 dictionaries, 5 line types (with BYLAYER, BYBLOCK), 3 layers,
    // 2 styles, a viewport, an application, a dimension style, 8 blocks with header, BLOCK
    // and ENDBLK each, 15 model-space entities with 3 vertices and a SEQEND, 2 + 5 * 3 in
    // the blocks.
    EXPECT_EQ(r["objects"], 10 + 3 + 5 + 3 + 2 + 1 + 1 + 1 + 8 * 3 + 15 + 4 + 2 + 15);
    // The counts split by owner: each *D block holds one LINE, one TEXT and one SOLID (three
    // entities, as checked above). GROUP_1 holds one LINE and one CIRCLE, which is why CIRCLE
    // totals 2 here.
    const json& t = r["objectTypes"];
    EXPECT_EQ(t["LINE"], 1 + 1 + 5);  // model space, GROUP_1, dimension blocks
    EXPECT_EQ(t["TEXT"], 3 + 5);
    EXPECT_EQ(t["SOLID"], 1 + 5);
    EXPECT_EQ(t["CIRCLE"], 2);
    EXPECT_EQ(t["ARC"], 1);
    EXPECT_EQ(t["POINT"], 1);
    EXPECT_EQ(t["POLYLINE_2D"], 1);
    EXPECT_EQ(t["VERTEX_2D"], 3);
    EXPECT_EQ(t["SEQEND"], 1);
    EXPECT_EQ(t["INSERT"], 1);
    for (const char* k : {"DIMENSION_LINEAR", "DIMENSION_ALIGNED", "DIMENSION_ANG2LN",
                          "DIMENSION_RADIUS", "DIMENSION_DIAMETER"})
        EXPECT_EQ(t[k], 1) << k;
    // One header, one BLOCK and one ENDBLK for each of the eight listed blocks, model and paper
    // space included.
    EXPECT_EQ(t["BLOCK_HEADER"], 8);
    EXPECT_EQ(t["BLOCK"], 8);
    EXPECT_EQ(t["ENDBLK"], 8);

    // LibreDWG's table order is checked exactly; the libdxfrw test compares sorted lists instead.
    EXPECT_EQ(r["layers"], json({"0", "WALLS", "HIDDEN"}));
    EXPECT_EQ(r["layerColorIndex"]["HIDDEN"], -7);
    EXPECT_EQ(r["layerColorIndex"]["WALLS"], 1);
    EXPECT_EQ(r["linetypes"], json({"BYLAYER", "BYBLOCK", "CONTINUOUS", "DASHED", "CENTER"}));
    EXPECT_EQ(r["styles"], json({"STANDARD", "TATEGAKI"}));
    EXPECT_EQ(r["blocks"], json({"*MODEL_SPACE", "*PAPER_SPACE", "GROUP_1", "*D0", "*D1", "*D2", "*D3", "*D4"}));

    const json& m = r["model"];
    ASSERT_EQ(m.size(), 15u);
    EXPECT_EQ(m[0]["type"], "LINE");
    EXPECT_EQ(m[0]["layer"], "WALLS");
    EXPECT_EQ(m[0]["lineType"], "DASHED");
    ExpectPoint(m[0]["endPoint"], 110.5, 20.25);
    EXPECT_EQ(m[2]["layer"], "HIDDEN");
    EXPECT_NEAR(m[2]["radius"].get<double>(), 12.5, kTol);
    EXPECT_NEAR(m[3]["endAngle"].get<double>(), 2 * std::numbers::pi / 3, kTol);
    EXPECT_EQ(m[5]["text"], kSjisTextUtf8);  // Shift-JIS decoded back through ANSI_932
    EXPECT_EQ(m[6]["text"], kSjisVerticalUtf8);
    EXPECT_EQ(m[6]["styleName"], "TATEGAKI");
    EXPECT_EQ(m[9]["name"], "GROUP_1");
    // Listed in model-space order, so radius (4) comes before diameter (3). Linear and aligned
    // dimensions share a subclass and differ only in the type number.
    const char* subclass[] = {"AcDbAlignedDimension", "AcDbAlignedDimension",
                              "AcDb2LineAngularDimension", "AcDbRadialDimension",
                              "AcDbDiametricDimension"};
    const int subtype[] = {0, 1, 2, 4, 3};
    for (int i = 0; i < 5; ++i) {
        const json& dim = m[std::size_t(10 + i)];
        EXPECT_EQ(dim["type"], "DIMENSION");
        EXPECT_EQ(dim["subclassMarker"], subclass[i]);
        // The mask keeps the low three bits, where the subtype is, and drops the flag bits above
        // them.
        EXPECT_EQ(dim["dimensionType"].get<int>() & 7, subtype[i]);
        // Dimension i names block *D(i), the same pairing the block index checks in our reader.
        EXPECT_EQ(dim["name"], "*D" + std::to_string(i));
    }
    ExpectPoint(m[10]["definitionPoint"], 10, 30);
    ExpectPoint(m[10]["textPoint"], 35, 31);
    EXPECT_EQ(m[14]["text"], kSjisTextUtf8);
    // Vertices straight from the objects (its polyline helper leaves out the last vertex
    // of R13 polylines, so the objects are the reliable view).
    const json& v = r["vertices"];
    ASSERT_EQ(v.size(), 3u);
    ExpectPoint(v[1], 30, 0);
    ExpectPoint(v[2], 30, 40);
    EXPECT_EQ(r["blockEntities"]["GROUP_1"].size(), 2u);
    EXPECT_EQ(r["blockEntities"]["*D4"][1]["text"], "D5");
}

TEST_F(FullDrawing, LibdxfrwReadsItAndFindsTheSameDrawing) {
    const json& r = *libdxfrw_;
    ASSERT_TRUE(r.value("ok", false)) << r.dump();
    EXPECT_EQ(r["error"], 0);
    // Sorted on both sides because libdxfrw's listing order is not relied upon.
    EXPECT_EQ(Sorted(r["layers"]), Sorted({"0", "WALLS", "HIDDEN"}));
    EXPECT_EQ(r["layerColors"]["HIDDEN"], -7);
    EXPECT_EQ(Sorted(r["linetypes"]), Sorted({"BYLAYER", "BYBLOCK", "CONTINUOUS", "DASHED", "CENTER"}));
    EXPECT_EQ(Sorted(r["styles"]), Sorted({"STANDARD", "TATEGAKI"}));
    EXPECT_EQ(Sorted(r["blocks"]),
              Sorted({"*MODEL_SPACE", "*PAPER_SPACE", "GROUP_1", "*D0", "*D1", "*D2", "*D3", "*D4"}));
    // libdxfrw's entity kinds: 1 ARC, 3 CIRCLE, 4 DIMENSION, 15 INSERT, 17 LINE, 20 POINT,
    // 21 POLYLINE, 23 SOLID, 25 TEXT.
    EXPECT_EQ(r["entities"], json({{"1", 1}, {"3", 1}, {"4", 5}, {"15", 1}, {"17", 1},
                                   {"20", 1}, {"21", 1}, {"23", 1}, {"25", 3}}));
    // Model entities are grouped by libdxfrw's kind number. .at(0) throws when a kind is absent,
    // which gtest reports as a failure of this test.
    std::map<int, std::vector<json>> by_type;
    for (const json& e : r["model"]) by_type[e["type"].get<int>()].push_back(e);
    const json& line = by_type[17].at(0);
    EXPECT_EQ(line["layer"], "WALLS");
    EXPECT_EQ(line["lineType"], "DASHED");
    ExpectPoint(line["secPoint"], 110.5, 20.25);
    const json& pl = by_type[21].at(0);
    ASSERT_EQ(pl["vertices"].size(), 3u);
    ExpectPoint(pl["vertices"][2], 30, 40);
    std::vector<std::string> texts;
    for (const json& t : by_type[25]) texts.push_back(t["text"]);
    // The two Shift-JIS texts are expected as libdxfrw mis-decodes them, which holds only if it
    // read exactly the bytes written.
    EXPECT_EQ(Sorted(texts), Sorted({"Hello R13", AsLibdxfrwSeesIt(kSjisText), AsLibdxfrwSeesIt(kSjisVertical)}));
    std::map<std::string, json> dims;
    // Dimensions are keyed by their text, so a later one with the same text replaces an earlier
    // one; only the two distinct texts are looked up.
    for (const json& dm : by_type[4]) dims[dm["text"]] = dm;
    ExpectPoint(dims.at("R12.5")["defPoint"], 50, 60);
    ExpectPoint(dims.at("90%%d")["textPoint"], 72, 72);
    EXPECT_EQ(r["blockEntities"]["GROUP_1"].size(), 2u);
    EXPECT_EQ(r["blockEntities"]["*D2"].size(), 3u);
}

TEST_F(FullDrawing, DumpListsTheFileAndItsAuditIsClean) {
    txdwg::ParsedFile f;
    ReadBack(*path_, f);
    // AC1012 is the R13 version string. The text field is compared in UTF-8, so the dump decodes
    // the stored Shift-JIS bytes through the file's code page.
    json j = txdwg::DumpJson(f);
    EXPECT_EQ(j["version"], "AC1012");
    EXPECT_EQ(j["codepage"], "ANSI_932");
    EXPECT_EQ(j["counts"]["VERTEX"], 3);
    EXPECT_TRUE(j["problems"].empty());
    bool found = false;
    for (const json& o : j["objects"])
        if (o["type"] == "TEXT" && o["fields"]["text_value"] == kSjisTextUtf8) found = true;
    EXPECT_TRUE(found);
}

// ---- empty drawings, code pages ----------------------------------------------------------
struct CodePageCase {
    // number is the code-page index the readers must report for name: 38, 30 and 23 in the cases
    // below.
    const char* name;
    int number;
    const char* sample;  // bytes of a text in that code page
    const char* utf8;    // the same text in UTF-8
};

class CodePages : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePages, EmptyDrawingDeclaresItsCodePageAndReadsClean) {
    const CodePageCase& c = GetParam();
    std::string path = ScratchPath("empty.dwg");
    LowStrings s;
    std::int16_t db = NewDatabase(path);
    ASSERT_GE(db, 0) << CDBLastError();
    TxVariables v;
    // Read-modify-write: all variables are fetched, one field is changed and all are written back,
    // so the rest keep their template values.
    ASSERT_EQ(CDBGetAllVariables(db, &v), 1);
    v.dwgcodepage = s(c.name);
    ASSERT_EQ(CDBSetAllVariables(db, &v), 1);
    // The sample goes in as raw bytes in that code page. LibreDWG must return it in UTF-8, decoded
    // through the declared page.
    ASSERT_EQ(AddText(db, CDB_MODEL_SPACE, Attr{}, s, {1, 1, 0}, 1, c.sample), 1);
    ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
    CDBEndOperation(db);

    txdwg::ParsedFile f;
    txdwg::Drawing d = ReadBack(path, f);
    EXPECT_EQ(f.codepage, c.number);
    json a = ReadIndependently("read-libredwg.mjs", path);
    ASSERT_TRUE(a.value("ok", false)) << a.dump();
    EXPECT_EQ(a["codepage"], c.number);
    ASSERT_EQ(a["model"].size(), 1u);
    EXPECT_EQ(a["model"][0]["text"], c.utf8);
    json b = ReadIndependently("read-libdxfrw.mjs", path);
    ASSERT_TRUE(b.value("ok", false)) << b.dump();
    // For libdxfrw only the entity count is checked, since it decodes R13 text as 1252 whatever
    // the header declares.
    EXPECT_EQ(b["model"].size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CodePages,
    ::testing::Values(CodePageCase{"ANSI_932", 38, "\x93\xfa\x96\x7b", "日本"},
                      CodePageCase{"ANSI_1252", 30, "caf\xe9", "café"},
                      CodePageCase{"mac-roman", 23, "caf\x8e", "café"}),
    [](const auto& p) {
        // gtest parameter names allow only letters, digits and underscores, so mac-roman becomes
        // mac_roman.
        std::string n = p.param.name;
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

// A template saved untouched must come back with no entities and only the default tables: layer 0,
// the three default line types and STANDARD.
TEST(EmptyDrawing, TemplateAloneIsReadByBothReaders) {
    std::string path = ScratchPath("nothing.dwg");
    std::int16_t db = NewDatabase(path);
    ASSERT_GE(db, 0) << CDBLastError();
    ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
    CDBEndOperation(db);
    txdwg::ParsedFile f;
    txdwg::Drawing d = ReadBack(path, f);
    EXPECT_TRUE(d.model_space.entities.empty());
    json a = ReadIndependently("read-libredwg.mjs", path);
    ASSERT_TRUE(a.value("ok", false)) << a.dump();
    EXPECT_TRUE(a["model"].empty());
    EXPECT_EQ(a["layers"], json({"0"}));
    EXPECT_EQ(a["linetypes"], json({"BYLAYER", "BYBLOCK", "CONTINUOUS"}));
    EXPECT_EQ(a["styles"], json({"STANDARD"}));
    json b = ReadIndependently("read-libdxfrw.mjs", path);
    ASSERT_TRUE(b.value("ok", false)) << b.dump();
    EXPECT_TRUE(b["model"].empty());
    EXPECT_EQ(b["layers"], json({"0"}));
}

// ---- large drawings: many object-map pages, long entity chains ---------------------------
TEST(LargeDrawing, TwentyThousandEntitiesSurviveEveryReader) {
    std::string path = ScratchPath("large.dwg");
    LowStrings s;
    std::int16_t db = NewDatabase(path);
    ASSERT_GE(db, 0) << CDBLastError();
    // 4000 groups of five entities give the 20,000 that fill many object-map pages.
    constexpr int kGroups = 4000;
    for (int i = 0; i < kGroups; ++i) {
        // Groups are 0.5 apart in x, so the last group sits at x = 1999.5.
        double x = i * 0.5;
        ASSERT_EQ(AddLine(db, CDB_MODEL_SPACE, Attr{}, {x, 0, 0}, {x, 10, 0}), 1);
        ASSERT_EQ(AddCircle(db, CDB_MODEL_SPACE, Attr{}, {x, 20, 0}, 0.25), 1);
        ASSERT_EQ(AddArc(db, CDB_MODEL_SPACE, Attr{}, {x, 30, 0}, 0.25, 0, 90), 1);
        ASSERT_EQ(AddText(db, CDB_MODEL_SPACE, Attr{}, s, {x, 40, 0}, 0.2, "T" + std::to_string(i)), 1);
        ASSERT_EQ(AddPoint(db, CDB_MODEL_SPACE, Attr{}, {x, 50, 0}), 1);
    }
    ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
    CDBEndOperation(db);

    txdwg::ParsedFile f;
    txdwg::Drawing d = ReadBack(path, f);
    ASSERT_EQ(d.model_space.entities.size(), std::size_t(kGroups) * 5);
    const auto& ents = d.model_space.entities;
    // Entities keep insertion order, so the second-to-last is the final group's text, T3999,
    // followed by its point.
    const auto& last_text = As<txdwg::TextEnt>(ents[ents.size() - 2], txdwg::OT_TEXT);
    EXPECT_EQ(last_text.text, "T" + std::to_string(kGroups - 1));
    json a = ReadIndependently("read-libredwg.mjs", path);
    ASSERT_TRUE(a.value("ok", false)) << a.value("error", -1);
    EXPECT_EQ(a["entities"], json({{"LINE", kGroups}, {"CIRCLE", kGroups}, {"ARC", kGroups},
                                   {"TEXT", kGroups}, {"POINT", kGroups}}));
    // Index 4000 * 5 - 5 = 19995 is the last group's LINE, whose start point is (1999.5, 0).
    ExpectPoint(a["model"][std::size_t(kGroups) * 5 - 5]["startPoint"], (kGroups - 1) * 0.5, 0);
    json b = ReadIndependently("read-libdxfrw.mjs", path);
    ASSERT_TRUE(b.value("ok", false)) << b.value("error", -1);
    // In libdxfrw's kind numbers: 1 ARC, 3 CIRCLE, 17 LINE, 20 POINT and 25 TEXT, each 4000 times.
    EXPECT_EQ(b["entities"], json({{"1", kGroups}, {"3", kGroups}, {"17", kGroups},
                                   {"20", kGroups}, {"25", kGroups}}));
}

}  // namespace
