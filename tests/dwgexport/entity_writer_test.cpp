// The entity writer against a recording DWG library: what each emitter hands over, block
// scoping, refusals and the disk-space guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "context.h"
#include "database.h"
#include "dwg_calls.h"
#include "entities.h"
#include "export_fixture.h"
#include "settings/store.h"
#include "tables.h"
#include "work_buffers.h"

using namespace quarnex;

namespace {

// One call the writer made to the library's EntityAdd: the block number it passed, and a copy of
// the record as it stood at that moment.
struct Added {
    std::int16_t block;
    TxEntity rec;
};
// Every record FakeAdd received, in call order. SetUp empties it, so indexes in each test count
// from that test's first emit.
std::vector<Added> g_added;
// FakeAdd returns this value. 1 is taken as accepted; the refusal tests set 0 or CDB_NOT_FOUND to
// make the writer report and count a refusal.
std::int16_t g_result = 1;

// Counts the default records the writer asks for, so tests can check that it asks only once for
// each kind, database and export.
int g_default_calls = 0;
// FakeDefault puts this thickness into every default record. The writer never sets thickness, so
// 99 in an added record shows that it started from the library's default.
double g_default_thickness = 99;
void FakeDefault(std::int16_t, TxEntity* rec, std::int16_t kind) {
    ++g_default_calls;
    std::memset(rec, 0, sizeof *rec);
    rec->kind = kind;
    rec->thickness = g_default_thickness;  // a library default the writer must keep
}
// Copies *rec by value, so later checks see each record as it was handed over.
std::int16_t FakeAdd(std::int16_t, std::int16_t block, const TxEntity* rec) {
    g_added.push_back(Added{block, *rec});
    return g_result;
}
// Counts the style lookups, so tests can check that the writer reuses a looked-up style index.
int g_style_finds = 0;
// FakeStyleFind returns this index for "TATEGAKI" and 1 for any other name. Tests change it to
// tell an old cached index from a fresh lookup.
std::int16_t g_tategaki_index = 3;
std::int16_t FakeStyleFind(std::int16_t, const char* name) {
    ++g_style_finds;
    return std::strcmp(name, "TATEGAKI") == 0 ? g_tategaki_index : 1;
}

// Swaps the library's entity and style calls for the fakes above and resets every global the fakes
// keep. The globals outlive a test, so each test starts from the same counts.
class EntityWriter : public ::testing::Test {
protected:
    void SetUp() override {
        // With 1 the messages come in the English texts these tests compare against;
        // export_elements_test shows that 0 gives the Japanese texts.
        qtest::InstallHooks(1);
        // Keeps the real operations table so TearDown can put it back; otherwise later tests in
        // the binary would still write into the fakes.
        saved_ = Cdb();
        Cdb().EntityDefault = &FakeDefault;
        Cdb().EntityAdd = &FakeAdd;
        Cdb().StyleTableFind = &FakeStyleFind;
        g_added.clear();
        g_result = 1;
        g_style_finds = 0;
        g_tategaki_index = 3;
        g_default_calls = 0;
        g_default_thickness = 99;
        ASSERT_TRUE(AllocateWorkBuffers());
        // Clears per-export state, including the cached default records and style indexes, which
        // several tests below count on.
        ResetContext();
        ResetPatternHandles();
        DefaultSettings(Settings().working, kGroupAll);
        // Each added record takes its layer from here, as the checks for layer 6 show.
        Ctx().current_layer = 6;
    }
    void TearDown() override {
        // Restores the real operations before the buffers are freed.
        Cdb() = saved_;
        FreeWorkBuffers();
    }
    CdbOps saved_;
};

// Radians-to-degrees factor. The writer hands angles to the library in degrees: 3π/2 becomes 270
// and 0.2 rad becomes 0.2·kDeg.
constexpr double kDeg = 180 / 3.141592653589793;

TEST_F(EntityWriter, EachEmitterFillsItsKindsFields) {
    PatternHandle(11) = 4;  // DASHED2, host line type 1
    // Database 0, host line type 1, colour 5. Host type 1 leads to pattern 11, whose handle was
    // just set to 4, so the record should carry line type 4.
    EmitLine(0, 1, 5, Pt{1, 2}, Pt{3, 4});
    EmitPoint(0, 0, 7, Pt{5, 6});
    EmitCircle(0, 0, 7, Pt{1, 1}, 2.5);
    // The angles go over as given, 270° then 90°. They are neither swapped nor reduced to a
    // smaller span.
    EmitArc(0, 0, 7, Pt{0, 0}, 3, 3 * 3.141592653589793 / 2, 3.141592653589793 / 2);
    // true asks for vertical text, which takes the TATEGAKI style looked up through FakeStyleFind
    // (index 3). The string bytes pass through unchanged, and π/6 becomes 30°.
    EmitText(0, 0, 2, true, Pt{9, 8}, 2.5, 0.75, 0.2, "\x82\xa0" "AB", 3.141592653589793 / 6);
    EmitPolyline(0, 0, 7);
    EmitVertex(0, 0, 7, Pt{4, 4}, 0, 0, 0, 0);
    EmitSeqend(0, 0, 7);
    ASSERT_EQ(g_added.size(), 8u);
    // Each emit outside a block goes to block −1, and keeps the default's thickness of 99.
    for (const Added& a : g_added) {
        EXPECT_EQ(a.block, -1);
        EXPECT_EQ(+a.rec.thickness, 99);
    }
    const TxEntity& line = g_added[0].rec;
    EXPECT_EQ(+line.kind, TX_LINE);
    EXPECT_EQ(+line.layer, 6);
    EXPECT_EQ(+line.linetype, 4);
    EXPECT_EQ(+line.color, 5);
    EXPECT_EQ(+line.u.line.start.x, 1);
    EXPECT_EQ(+line.u.line.end.y, 4);
    EXPECT_EQ(+line.u.line.end.z, 0);
    const TxEntity& point = g_added[1].rec;
    EXPECT_EQ(+point.u.point.position.y, 6);
    EXPECT_EQ(+point.u.point.x_axis_angle, 0);
    EXPECT_EQ(+g_added[2].rec.u.circle.radius, 2.5);
    const TxEntity& arc = g_added[3].rec;
    EXPECT_DOUBLE_EQ(+arc.u.arc.start_angle, 270);
    EXPECT_DOUBLE_EQ(+arc.u.arc.end_angle, 90);
    const TxEntity& text = g_added[4].rec;
    EXPECT_EQ(+text.kind, TX_TEXT);
    EXPECT_STREQ(TxString(text.u.text.text), "\x82\xa0" "AB");
    EXPECT_STREQ(TxString(text.u.text.style_name), "TATEGAKI");
    EXPECT_EQ(+text.u.text.style, 3);
    EXPECT_DOUBLE_EQ(+text.u.text.rotation, 30);
    EXPECT_DOUBLE_EQ(+text.u.text.oblique_angle, 0.2 * kDeg);
    EXPECT_EQ(+text.u.text.width_factor, 0.75);
    EXPECT_EQ(+text.u.text.halign, 0);
    EXPECT_EQ(+text.u.text.alignment.x, 0);
    // The polyline header carries flag 128.
    EXPECT_EQ(+g_added[5].rec.u.polyline.flags, 128);
    EXPECT_EQ(+g_added[6].rec.u.vertex.position.x, 4);
    EXPECT_EQ(+g_added[7].rec.kind, TX_SEQEND);
    // No refusal and no disk message came up on the way.
    EXPECT_TRUE(qtest::Rec().messages.empty());
}

// The text styles are looked up once per export; the next export (or text styles written
// again) asks the library afresh, so a style index never outlives its database.
TEST_F(EntityWriter, TextStyleIndexesBelongToOneExport) {
    // Three vertical and three horizontal texts. Only two lookups are expected, one per style
    // name, and the later texts reuse the cached index.
    for (int i = 0; i < 3; ++i) {
        EmitText(0, 0, 7, true, Pt{0, 0}, 1, 1, 0, "V", 0);
        EmitText(0, 0, 7, false, Pt{0, 0}, 1, 1, 0, "H", 0);
    }
    EXPECT_EQ(g_style_finds, 2);
    g_tategaki_index = 5;
    // After the reset, the next vertical text looks the style up again and gets 5, not the cached
    // 3.
    ResetContext();  // the next export's database numbers its styles differently
    EmitText(0, 0, 7, true, Pt{0, 0}, 1, 1, 0, "V", 0);
    g_tategaki_index = 6;
    // Stubs that accept every style table call, so that WriteTextStyles runs through and drops the
    // cached indexes.
    Cdb().StyleTableDefault = [](TxStyle*) {};
    Cdb().StyleTableGet = [](std::int16_t, std::int16_t, TxStyle*) -> std::int16_t { return 1; };
    Cdb().StyleTableModify = [](std::int16_t, std::int16_t, const TxStyle*) -> std::int16_t { return 1; };
    Cdb().StyleTableAdd = [](std::int16_t, const TxStyle*) -> std::int16_t { return 1; };
    WriteTextStyles(0);  // styles written again: their indexes are asked again
    EmitText(0, 0, 7, true, Pt{0, 0}, 1, 1, 0, "V", 0);
    // Six texts in the loop, one after the reset and one after WriteTextStyles: 8 records.
    ASSERT_EQ(g_added.size(), 8u);
    EXPECT_EQ(+g_added[0].rec.u.text.style, 3);
    EXPECT_EQ(+g_added[1].rec.u.text.style, 1);
    EXPECT_EQ(+g_added[6].rec.u.text.style, 5);
    EXPECT_EQ(+g_added[7].rec.u.text.style, 6);
}

// Each of the three runs emits a polyline, two vertices and a seqend. That is three kinds on
// database 0, so three default requests in all.
TEST_F(EntityWriter, DefaultRecordsAreAskedOnceAKindAndDatabaseAndExport) {
    for (int i = 0; i < 3; ++i) {
        EmitPolyline(0, 0, 7);
        EmitVertex(0, 0, 7, Pt{1.0 * i, 2}, 0, 0, 0, 0);
        EmitVertex(0, 0, 7, Pt{3, 4.0 * i}, 0, 0, 0, 0);
        EmitSeqend(0, 0, 7);
    }
    EXPECT_EQ(g_default_calls, 3);
    g_default_thickness = 5;
    // Database 1 asks for a new LINE default (call 4) and gets thickness 5. The second line reuses
    // it, and the line after ResetContext asks again (call 5).
    EmitLine(1, 0, 7, Pt{0, 0}, Pt{1, 1});  // another database
    EmitLine(1, 0, 7, Pt{0, 0}, Pt{1, 1});
    ResetContext();                         // another export
    EmitLine(1, 0, 7, Pt{0, 0}, Pt{1, 1});
    EXPECT_EQ(g_default_calls, 5);
    // 3 runs × 4 entities, plus 3 lines: 15.
    ASSERT_EQ(g_added.size(), 15u);
    // Each entity starts from the whole default record, whatever the one before it held.
    EXPECT_DOUBLE_EQ(g_added[1].rec.u.vertex.position.x, 0);
    EXPECT_DOUBLE_EQ(g_added[2].rec.u.vertex.position.y, 0);
    // In the third run (i = 2), the first vertex has x = 1.0·2 = 2 and the second has y = 4.0·2 =
    // 8.
    EXPECT_DOUBLE_EQ(g_added[9].rec.u.vertex.position.x, 2);
    EXPECT_DOUBLE_EQ(g_added[10].rec.u.vertex.position.y, 8);
    // The twelve entities on database 0 kept the first default's thickness; the three lines on
    // database 1 kept the new default's 5.
    for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(g_added[static_cast<std::size_t>(i)].rec.thickness, 99) << i;
    for (int i = 12; i < 15; ++i) EXPECT_DOUBLE_EQ(g_added[static_cast<std::size_t>(i)].rec.thickness, 5) << i;
}

TEST_F(EntityWriter, RefusedEntityIsReportedAndCountedInModelSpaceAndInABlock) {
    g_result = 0;
    EmitLine(0, 0, 7, Pt{0, 0}, Pt{1, 1});
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_EQ(qtest::Rec().messages[0].text, "Error adding line entity !");
    EXPECT_EQ(qtest::Rec().messages[0].caption, " DWG OUT ");
    EXPECT_EQ(qtest::Rec().messages[0].flags, 0x40u);
    // One refused line so far.
    EXPECT_EQ(Ctx().refused, 1u);

    // Inside a block a refusal is a refusal too: the block would be written without it.
    qtest::Rec().messages.clear();
    EntityDesc begin;
    begin.kind = kEntBlockBegin;
    // Opening the block succeeds even while FakeAdd refuses.
    ASSERT_EQ(AddEntity(0, begin), 1);
    EmitLine(0, 0, 7, Pt{0, 0}, Pt{1, 1});
    EntityDesc insert;
    insert.kind = kEntInsert;
    // The insert is refused. The refused count goes from 1 to 3, the line inside the block and the
    // insert, yet only the line produced a message.
    EXPECT_EQ(AddEntity(0, insert), 0);
    // The last record handed over went to block 0, the block just opened.
    EXPECT_EQ(g_added.back().block, 0);
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_EQ(qtest::Rec().messages[0].text, "Error adding line entity !");
    EXPECT_EQ(Ctx().refused, 3u);
    EntityDesc end;
    end.kind = kEntBlockEnd;
    // Closes the block, so the circle below goes to model space (block −1).
    AddEntity(0, end);

    // The library's "not found" is no success either.
    qtest::Rec().messages.clear();
    // The library's "not found" is reported like any other refusal, with the circle's own message.
    g_result = CDB_NOT_FOUND;
    EmitCircle(0, 0, 7, Pt{0, 0}, 1);
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_EQ(qtest::Rec().messages[0].text, "Error adding circle entity !");
    EXPECT_EQ(g_added.back().block, -1);
    qtest::Rec().messages.clear();

    // The point's refusal uses the block message, the vertex's the line message.
    g_result = 0;
    EmitPoint(0, 0, 7, Pt{0, 0});
    EmitVertex(0, 0, 7, Pt{0, 0}, 0, 0, 0, 0);
    EmitSeqend(0, 0, 7);
    EmitText(0, 0, 7, false, Pt{0, 0}, 1, 1, 0, "A", 0);
    // One message per refused entity, each with the text the writer uses for that kind.
    ASSERT_EQ(qtest::Rec().messages.size(), 4u);
    EXPECT_EQ(qtest::Rec().messages[0].text, "Error adding block entity !");
    EXPECT_EQ(qtest::Rec().messages[1].text, "Error adding line entity !");
    EXPECT_EQ(qtest::Rec().messages[2].text, "Error adding seqend entity !");
    EXPECT_EQ(qtest::Rec().messages[3].text, "Error adding string entity !");
}

// Each block opened takes the next number from 0. After the last block end, the line goes to model
// space as −1.
TEST_F(EntityWriter, BlocksAreNumberedInTheOrderTheyAreOpened) {
    EntityDesc begin, end;
    begin.kind = kEntBlockBegin;
    end.kind = kEntBlockEnd;
    for (int b = 0; b < 3; ++b) {
        AddEntity(0, begin);
        EmitLine(0, 0, 7, Pt{0, 0}, Pt{1, 1});
        AddEntity(0, end);
    }
    EmitLine(0, 0, 7, Pt{0, 0}, Pt{1, 1});
    ASSERT_EQ(g_added.size(), 4u);
    EXPECT_EQ(g_added[0].block, 0);
    EXPECT_EQ(g_added[1].block, 1);
    EXPECT_EQ(g_added[2].block, 2);
    EXPECT_EQ(g_added[3].block, -1);
}

TEST_F(EntityWriter, AVertexRunIsOneEntityAPointUntilTheDiskIsFull) {
    // The disk-full message quotes this name.
    std::strcpy(Ctx().output_name, "C:\\DWG\\PLAN.DWG");
    const Pt points[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    PatternHandle(11) = 4;
    // Three vertices with host line type 1 and colour 5, so line type 4. Each vertex is its own
    // entity and asks the disk before it is added.
    EmitVertices(0, 1, 5, points, 3);
    qtest::Rec().full_after = 5;  // room for two more entities
    // Five points, but after the first run's three checks only two more checks pass. Records 3 and
    // 4 are points[0] and points[1], and the third check fails.
    EmitVertices(0, 0, 7, points, 5);
    // Once the disk is full, the seqend is neither added nor checked.
    EmitSeqend(0, 0, 7);
    ASSERT_EQ(g_added.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const TxEntity& v = g_added[i].rec;
        const Pt& p = points[i < 3 ? i : i - 3];
        EXPECT_EQ(+v.kind, TX_VERTEX) << i;
        EXPECT_EQ(+v.u.vertex.position.x, p.x) << i;
        EXPECT_EQ(+v.u.vertex.position.y, p.y) << i;
        EXPECT_EQ(+v.u.vertex.position.z, 0) << i;
        EXPECT_EQ(+v.u.vertex.bulge, 0) << i;
        EXPECT_EQ(+v.thickness, 99) << i;
        EXPECT_EQ(+v.layer, 6) << i;
        // The second run, with host line type 0 and colour 7, gets handle 0 and colour 7.
        EXPECT_EQ(+v.linetype, i < 3 ? 4 : 0) << i;
        EXPECT_EQ(+v.color, i < 3 ? 5 : 7) << i;
    }
    // Only the disk-full message: it is shown once.
    EXPECT_EQ(qtest::Rec().messages.size(), 1u);
    // 3 checks in the first run, plus 2 that pass and 1 that fails in the second: 6.
    EXPECT_EQ(qtest::Rec().disk_checks, 6);
    // cont at 0 tells the export to stop its walk.
    EXPECT_EQ(Ctx().cont, 0);
}

TEST_F(EntityWriter, FullDiskStopsEverythingAfterOneMessage) {
    std::strcpy(Ctx().output_name, "C:\\DWG\\PLAN.DWG");
    // Two checks pass and the third fails.
    qtest::Rec().full_after = 2;
    EmitLine(0, 0, 7, Pt{0, 0}, Pt{1, 1});
    EmitLine(0, 0, 7, Pt{0, 0}, Pt{1, 1});
    EmitLine(0, 0, 7, Pt{0, 0}, Pt{1, 1});  // the third check fails
    // After the failure, the circle and the polyline are dropped without another disk check, so
    // disk_checks stays at 3.
    EmitCircle(0, 0, 7, Pt{0, 0}, 1);
    EmitPolyline(0, 0, 7);
    EXPECT_EQ(g_added.size(), 2u);
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_EQ(qtest::Rec().messages[0].text, "File :  C:\\DWG\\PLAN.DWG\nkelpie failed\nno enough disk space");
    // The disk-full message uses other flags than a refusal, which used 0x40.
    EXPECT_EQ(qtest::Rec().messages[0].flags, 0x30u);
    EXPECT_EQ(Ctx().cont, 0);
    EXPECT_EQ(Ctx().disk_full, 1);
    EXPECT_EQ(qtest::Rec().disk_checks, 3);
}

TEST_F(EntityWriter, LineTypeHandleFollowsTheMapAndRefusedPatterns) {
    // Pattern 0's handle is the fallback in the cases below.
    PatternHandle(0) = 0;
    PatternHandle(21) = -5;  // HIDDENX2 refused by the library
    PatternHandle(7) = 9;    // DASHDOT
    // Host type 4 leads to the refused pattern 21 and gives 0, pattern 0's handle.
    EXPECT_EQ(LineTypeHandle(4), 0);
    // Host type 5 leads to pattern 7, DASHDOT, whose handle is 9.
    EXPECT_EQ(LineTypeHandle(5), 9);
    EXPECT_EQ(LineTypeHandle(9), 0);   // outside 0..8: pattern 0
    EXPECT_EQ(LineTypeHandle(-1), 0);
    // A map entry past the pattern table falls back to pattern 0 as well.
    Settings().working.LineTypeMap[5] = 77;  // outside the table: pattern 0
    EXPECT_EQ(LineTypeHandle(5), 0);
}

}  // namespace

namespace {

TEST(DatabaseValues, TemplatePathTwoFoldersAboveTheProgram) {
    char out[600];
    // The program name and the folder holding it are dropped, and CONFIG\ACAD.DWG is added to what
    // is left.
    TemplatePath("X:\\APP\\BIN\\HOST.EXE", out, sizeof out);
    EXPECT_STREQ(out, "X:\\APP\\CONFIG\\ACAD.DWG");
    // A path with no separator is kept whole as the folder.
    TemplatePath("HOST.EXE", out, sizeof out);
    EXPECT_STREQ(out, "HOST.EXE\\CONFIG\\ACAD.DWG");
    // Forward slashes are split on too, but the added part still uses backslashes.
    TemplatePath("/opt/orvel/bin/kshost", out, sizeof out);
    EXPECT_STREQ(out, "/opt/orvel\\CONFIG\\ACAD.DWG");
}

TEST(DatabaseValues, HeaderValuesWithAndWithoutRaster) {
    // Sheet 420 × 297, frame 400 × 280, scale 4, no raster. The extents and limits are the sheet,
    // the plot limits are the frame centred on 0 (−200..200 by −140..140), ltscale is 1/4 and
    // viewsize is the sheet height.
    const DwgHeaderValues plain = ComputeHeaderValues(420, 297, 400, 280, 4, false, 0, 0);
    EXPECT_EQ(plain.extmin[0], 0);
    EXPECT_EQ(plain.extmax[0], 420);
    EXPECT_EQ(plain.limmax[1], 297);
    EXPECT_EQ(plain.plimmin[0], -200);
    EXPECT_EQ(plain.plimmax[1], 140);
    EXPECT_EQ(plain.ltscale, 0.25);
    EXPECT_EQ(plain.viewsize, 297);
    // Raster 600 × 400 at scale 2: a box of 300 × 200 centred on the sheet.
    const DwgHeaderValues r = ComputeHeaderValues(420, 297, 400, 280, 2, true, 600, 400);
    // 600/2 = 300 wide and 400/2 = 200 high. x runs from (420 − 300)/2 = 60 to 360, and y from
    // (297 − 200)/2 = 48.5 to 248.5. With a raster the limits equal these extents.
    EXPECT_EQ(r.extmin[0], 60);
    EXPECT_EQ(r.extmin[1], 48.5);
    EXPECT_EQ(r.extmax[0], 360);
    EXPECT_EQ(r.extmax[1], 248.5);
    EXPECT_EQ(r.limmin[0], 60);
    EXPECT_EQ(r.limmax[1], 248.5);
}

}  // namespace
