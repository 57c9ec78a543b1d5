// The contract the export relies on: results of the CDB operations, the records' fields,
// and what happens on refusals.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec.h"
#include "scene.h"

using namespace dwgtest;

namespace {

// Reads the file whole, then parses, builds and audits it and has the independent readers check
// it. The checks are EXPECTs, so the drawing is returned even after a failure and later assertions
// still report.
txdwg::Drawing Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the declaration from being parsed as a function.
    // istreambuf_iterator takes the bytes unformatted.
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    txdwg::ParsedFile f;
    txdwg::Drawing d;
    std::string err;
    EXPECT_TRUE(txdwg::ParseDrawing(b.data(), b.size(), f, err)) << err;
    EXPECT_TRUE(txdwg::BuildDrawing(f, d, err)) << err;
    EXPECT_TRUE(txdwg::Audit(f)) << ::testing::PrintToString(f.problems);
    ExpectIndependentReadersAccept(path);
    return d;
}

// Each refusal returns a negative handle and leaves a reason in CDBLastError: first for a missing
// template, then for a folder where the file cannot be created.
TEST(CDBNew, FailsWithAReasonWithoutTemplateOrWritableFolder) {
    EXPECT_LT(CDBNew("/nonexistent/ACAD.DWG", ScratchPath("a.dwg").c_str()), 0);
    EXPECT_NE(std::string(CDBLastError()).find("template"), std::string::npos);
    EXPECT_LT(CDBNew(TXDWG_TEST_TEMPLATE, "/nonexistent-folder/x.dwg"), 0);
    EXPECT_NE(std::string(CDBLastError()).find("cannot be created"), std::string::npos);
}

TEST(CDBNew, TemplateHoldsContinuousLayerZeroStandardAndActive) {
    std::int16_t db = NewDatabase(ScratchPath("t.dwg"));
    ASSERT_GE(db, 0) << CDBLastError();
    // Finding a table entry returns its index, which is 0 for the template's first entry, and
    // ignores case. An absent name gives CDB_NOT_FOUND.
    EXPECT_EQ(CDBStyleTableFind(db, "STANDARD"), 0);
    EXPECT_EQ(CDBStyleTableFind(db, "standard"), 0);  // table names ignore case
    EXPECT_EQ(CDBVportTableFind(db, "*ACTIVE"), 0);
    EXPECT_EQ(CDBStyleTableFind(db, "TATEGAKI"), CDB_NOT_FOUND);
    LowStrings s;
    TxLineType lt;
    CDBLineTypeTableDefault(&lt);
    lt.name = s("CONTINUOUS");
    // Adding a line type that already exists is refused with a negative value. A layer of an
    // existing name instead returns that layer's index, as the duplicate test also shows with
    // WALLS.
    EXPECT_LT(CDBLineTypeTableAdd(db, &lt), 0);  // exists: the export stores 0 for it
    TxLayer layer;
    CDBLayerTableDefault(&layer);
    layer.name = s("0");
    EXPECT_EQ(CDBLayerTableAdd(db, &layer), 0);  // the template's first layer is number 0
    // Ends the use of the handle. The save test shows that a handle used after this gets −1.
    CDBEndOperation(db);
}

TEST(Variables, RecordFieldsSitWhereTheExportWritesThem) {
    std::string path = ScratchPath("vars.dwg");
    std::int16_t db = NewDatabase(path);
    ASSERT_GE(db, 0);
    LowStrings s;
    TxVariables v;
    ASSERT_EQ(CDBGetAllVariables(db, &v), 1);
    // The record is patched as raw bytes at the export's offsets: eight bytes for a double, two
    // for a short, four for a string pointer. Field names are bypassed, so a layout change shows
    // up after the reload.
    auto* raw = reinterpret_cast<unsigned char*>(&v);
    auto put_d = [&](std::size_t off, double x) { std::memcpy(raw + off, &x, 8); };
    auto put_s = [&](std::size_t off, std::int16_t x) { std::memcpy(raw + off, &x, 2); };
    auto put_p = [&](std::size_t off, TxPtr p) { std::memcpy(raw + off, &p, 4); };
    // Offsets as the export uses them.
    put_s(22, 0);
    put_s(54, 256);
    put_p(56, s(""));
    put_d(152, 2.0);
    put_d(172, 1.5);
    put_d(198, 1.5);
    put_d(206, 0.75);
    put_d(214, 0.25);
    put_d(224, 0.25);
    put_s(278, 1);
    put_s(286, 1);
    put_d(288, 1.0);
    put_s(296, 0);
    put_s(298, 1);
    put_s(310, 0);
    put_d(332, 1.0);
    put_d(340, 2.0);
    put_p(368, s("mac-roman"));
    put_d(380, 420);
    put_d(388, 297);
    put_d(404, 0);
    put_s(458, 0);
    put_p(460, s("0"));
    put_d(490, 420);
    put_d(498, 297);
    put_d(522, 0.25);
    put_s(532, 0);
    put_d(616, 210);
    put_d(632, -210);
    put_s(658, 1);
    put_d(1056, 297);
    // A set returns 1 on success and a save returns 0. The checks below read the values back from
    // the saved file, not from the library.
    ASSERT_EQ(CDBSetAllVariables(db, &v), 1);
    ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
    CDBEndOperation(db);

    txdwg::Drawing d = Load(path);
    EXPECT_EQ(d.vars.codepage, 23);
    EXPECT_DOUBLE_EQ(d.vars.dimasz, 2.0);
    EXPECT_DOUBLE_EQ(d.vars.dimcen, 1.5);
    EXPECT_DOUBLE_EQ(d.vars.dimexe, 0.75);
    EXPECT_DOUBLE_EQ(d.vars.dimtxt, 2.0);
    EXPECT_EQ(d.vars.dimtad, 1);
    EXPECT_TRUE(d.vars.dimsho);
    EXPECT_TRUE(d.vars.dimtix);
    EXPECT_FALSE(d.vars.dimtih);
    EXPECT_DOUBLE_EQ(d.vars.extmax.y, 297);
    EXPECT_DOUBLE_EQ(d.vars.limmax.x, 420);
    EXPECT_DOUBLE_EQ(d.vars.plimmin.x, -210);
    EXPECT_DOUBLE_EQ(d.vars.ltscale, 0.25);
    EXPECT_EQ(d.vars.luprec, 0);
    // Created and saved now (local time), not on the template's date; the record gives
    // the same instant as a Julian date.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Julian day number 2440588 falls on the Unix epoch's civil day. The local offset is added
    // before whole days are taken: with now = 86400 at offset 0 the result is 2440589. The
    // tolerance of 1 covers a midnight passed during the test.
    double today = 2440588 + double((std::int64_t(now) + local.tm_gmtoff) / 86400);
    EXPECT_NEAR(d.vars.tdcreate[0], today, 1);
    EXPECT_NEAR(d.vars.tdupdate[0], today, 1);
    // The file keeps each date as a day and milliseconds into it. The update must not come before
    // the creation.
    EXPECT_GE(d.vars.tdupdate[0] * 86400000.0 + d.vars.tdupdate[1], d.vars.tdcreate[0] * 86400000.0 + d.vars.tdcreate[1]);
    // The record holds the creation as one double of days. It matches the file's day plus
    // milliseconds / 86400000 within 1e-6 of a day, about 86 ms.
    EXPECT_NEAR(v.tdcreate, d.vars.tdcreate[0] + d.vars.tdcreate[1] / 86400000.0, 1e-6);
}

TEST(Variables, UnknownCodePageIsRefusedAndNothingChanges) {
    std::int16_t db = NewDatabase(ScratchPath("cp.dwg"));
    LowStrings s;
    TxVariables v;
    CDBGetAllVariables(db, &v);
    EXPECT_STREQ(TxString(v.dwgcodepage), "ANSI_1252");
    v.dwgcodepage = s("KLINGON");
    v.ltscale = 7;
    // The whole record is refused, with the unknown name in the error, so the ltscale of 7 set
    // alongside never takes effect.
    EXPECT_EQ(CDBSetAllVariables(db, &v), 0);
    EXPECT_NE(std::string(CDBLastError()).find("KLINGON"), std::string::npos);
    CDBGetAllVariables(db, &v);
    EXPECT_DOUBLE_EQ(v.ltscale, 1.0);
    CDBEndOperation(db);
}

TEST(Entities, RefusalsReturnZeroAndSayWhy) {
    std::int16_t db = NewDatabase(ScratchPath("refuse.dwg"));
    ASSERT_GE(db, 0);
    Attr a;
    TxEntity v = Default(db, TX_VERTEX, a);
    // A vertex needs an open POLYLINE before it, and a SEQEND is refused outright.
    EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &v), 0);
    EXPECT_NE(std::string(CDBLastError()).find("POLYLINE"), std::string::npos);
    TxEntity end = Default(db, TX_SEQEND, a);
    EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &end), 0);
    // A layer number the database lacks, or 42 in the second field, makes the add fail with 0.
    EXPECT_EQ(AddLine(db, CDB_MODEL_SPACE, Attr{99, -1, 7}, {0, 0, 0}, {1, 1, 0}), 0);
    EXPECT_NE(std::string(CDBLastError()).find("layer"), std::string::npos);
    EXPECT_EQ(AddLine(db, CDB_MODEL_SPACE, Attr{0, 42, 7}, {0, 0, 0}, {1, 1, 0}), 0);
    TxEntity unknown;
    // Default for kind 12 leaves kind 0, and adding that record is refused.
    CDBEntityDefault(db, &unknown, 12);  // block begin never reaches the library
    EXPECT_EQ(unknown.kind, 0);
    EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &unknown), 0);
    CDBEndOperation(db);
}

TEST(Entities, AReferenceToABlockNeverAddedFailsTheSaveAndLeavesNoFile) {
    std::string path = ScratchPath("dangling.dwg");
    // Removing the file first makes the exists check below mean that the failed save wrote
    // nothing.
    std::filesystem::remove(path);
    std::int16_t db = NewDatabase(path);
    TxEntity ins = Default(db, TX_INSERT, Attr{});
    ins.u.insert.block = 3;
    // The add accepts a block number that does not exist yet, and only the save checks it.
    EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &ins), 1);  // the block may come later
    EXPECT_NE(CDBSave(db), 0);
    EXPECT_NE(std::string(CDBLastError()).find("block number 3"), std::string::npos) << CDBLastError();
    EXPECT_FALSE(std::filesystem::exists(path));
    // No temporary file ".tmp-txdwg" is left behind either.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp-txdwg"));
    CDBEndOperation(db);
}

TEST(Entities, AnOpenPolylineIsClosedBySaveAndByTheNextEntity) {
    std::string path = ScratchPath("open.dwg");
    std::int16_t db = NewDatabase(path);
    TxEntity pl = Default(db, TX_POLYLINE, Attr{});
    ASSERT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &pl), 1);
    TxEntity v = Default(db, TX_VERTEX, Attr{});
    v.u.vertex.position = {1, 2, 0};
    v.u.vertex.start_width = v.u.vertex.end_width = 0.5;
    v.u.vertex.bulge = 0.25;
    ASSERT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &v), 1);
    ASSERT_EQ(AddLine(db, CDB_MODEL_SPACE, Attr{}, {0, 0, 0}, {1, 0, 0}), 1);
    // The line ended the first polyline's sequence, so another vertex is refused until a new
    // polyline starts.
    EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &v), 0);  // the sequence has ended
    // This polyline and its vertex stay open until CDBSave closes them. The file holds polyline,
    // line, polyline.
    ASSERT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &pl), 1);  // left open until the save
    ASSERT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &v), 1);
    ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
    CDBEndOperation(db);
    txdwg::Drawing d = Load(path);
    ASSERT_EQ(d.model_space.entities.size(), 3u);
    const auto& first = static_cast<const txdwg::PolylineEnt&>(*d.model_space.entities[0]);
    ASSERT_EQ(first.vertices.size(), 1u);
    // The vertex keeps both widths and its bulge through the save.
    EXPECT_DOUBLE_EQ(first.vertices[0].start_width, 0.5);
    EXPECT_DOUBLE_EQ(first.vertices[0].end_width, 0.5);
    EXPECT_DOUBLE_EQ(first.vertices[0].bulge, 0.25);
}

// Entities are encoded as they come, the last one waiting for its successor; a save ends the
// chain there. Adding after a save must take that end back: the second file holds every
// entity in order, a layer and a block added in between resolve, and both readers agree.
TEST(Entities, AddingAfterASaveContinuesTheChainAndTheSecondSaveHoldsEverything) {
    std::string path = ScratchPath("twice.dwg");
    LowStrings s;
    std::int16_t db = NewDatabase(path);
    ASSERT_EQ(AddLine(db, CDB_MODEL_SPACE, Attr{}, {0, 0, 0}, {1, 0, 0}), 1);
    TxEntity pl = Default(db, TX_POLYLINE, Attr{});
    ASSERT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &pl), 1);
    for (int k = 0; k < 3; ++k) {
        TxEntity v = Default(db, TX_VERTEX, Attr{});
        v.u.vertex.position = {double(k), 1, 0};
        ASSERT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &v), 1);
    }
    // The first save ends the chain at the open polyline with its 3 vertices. The file holds the
    // line and the polyline.
    ASSERT_EQ(CDBSave(db), 0) << CDBLastError();  // the open polyline ends the first file
    {
        txdwg::Drawing d = Load(path);
        ASSERT_EQ(d.model_space.entities.size(), 2u);
        EXPECT_EQ(static_cast<const txdwg::PolylineEnt&>(*d.model_space.entities[1]).vertices.size(), 3u);
    }
    TxLayer l;
    CDBLayerTableDefault(&l);
    l.name = s("LATER");
    l.color = 3;
    l.linetype_name = s("");
    // A layer added after the save still gets a valid index for the entities that follow.
    std::int16_t later = CDBLayerTableAdd(db, &l);
    ASSERT_GE(later, 0);
    TxEntity ins = Default(db, TX_INSERT, Attr{later, -1, 256});
    // Block number 0 is referenced before CDBBlockAdd creates it. That add returns 0 as the first
    // block number.
    ins.u.insert.block = 0;  // its block comes after it
    ASSERT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &ins), 1);
    ASSERT_EQ(AddCircle(db, CDB_MODEL_SPACE, Attr{later, -1, 256}, {5, 5, 0}, 2), 1);
    TxBlock b;
    CDBBlockDefault(db, &b);
    b.xref_path = s("");
    b.name = s("LATER_BLOCK");
    b.name2 = b.name;
    ASSERT_EQ(CDBBlockAdd(db, &b), 0);
    // The second argument 0 puts the line into block 0, not model space.
    ASSERT_EQ(AddLine(db, 0, Attr{}, {0, 0, 0}, {0, 1, 0}), 1);
    ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
    CDBEndOperation(db);

    txdwg::Drawing d = Load(path);
    const auto& ms = d.model_space.entities;
    // All four entities come back in the order added. The end from the first save was taken back,
    // and the polyline keeps its 3 vertices.
    ASSERT_EQ(ms.size(), 4u);
    std::vector<std::uint16_t> types;
    for (const auto& e : ms) types.push_back(e->type);
    EXPECT_EQ(types, (std::vector<std::uint16_t>{txdwg::OT_LINE, txdwg::OT_POLYLINE_2D,
                                                  txdwg::OT_INSERT, txdwg::OT_CIRCLE}));
    EXPECT_EQ(static_cast<const txdwg::PolylineEnt&>(*ms[1]).vertices.size(), 3u);
    EXPECT_EQ(d.layers.at(std::size_t(ms[2]->layer)).name, "LATER");
    EXPECT_EQ(d.layers.at(std::size_t(ms[3]->layer)).name, "LATER");
    const auto& insert = static_cast<const txdwg::InsertEnt&>(*ms[2]);
    ASSERT_LT(std::size_t(insert.block), d.blocks.size());
    EXPECT_EQ(d.blocks[std::size_t(insert.block)].name, "LATER_BLOCK");
    EXPECT_EQ(d.blocks[std::size_t(insert.block)].entities.size(), 1u);
}

TEST(Entities, AColourOutsideTheRangeBecomesByLayer) {
    std::string path = ScratchPath("colour.dwg");
    std::int16_t db = NewDatabase(path);
    // −1 comes back as 256, the by-layer colour, while 0 stays 0.
    ASSERT_EQ(AddLine(db, CDB_MODEL_SPACE, Attr{0, -1, -1}, {0, 0, 0}, {1, 0, 0}), 1);  // a group's "no colour"
    ASSERT_EQ(AddLine(db, CDB_MODEL_SPACE, Attr{0, -1, 0}, {0, 0, 0}, {1, 0, 0}), 1);
    ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
    CDBEndOperation(db);
    txdwg::Drawing d = Load(path);
    EXPECT_EQ(d.model_space.entities[0]->color, 256);
    EXPECT_EQ(d.model_space.entities[1]->color, 0);
}

TEST(Save, ReplacesAnExistingFileWhole) {
    std::string path = ScratchPath("replace.dwg");
    // A file of plain text is in the way. The save must replace it whole for Load to parse the
    // result.
    std::ofstream(path) << "old content";
    std::int16_t db = NewDatabase(path);
    ASSERT_EQ(CDBSave(db), 0);
    CDBEndOperation(db);
    Load(path);
    EXPECT_EQ(CDBSave(db), -1);  // closed: no database behind the handle any more
}

// A byte range of a record.
struct Span {
    // A half-open byte range [offset, offset + size).
    std::size_t offset, size;
    bool holds(std::size_t at) const { return at >= offset && at < offset + size; }
};
// The bytes of a record's field.
template <class R, class T>
Span At(T R::*field) {
    // The field's offset is measured on a value-initialised probe, one per record and field type.
    // This gives the same byte positions as the raw copies below.
    static const R probe{};
    const auto* base = reinterpret_cast<const char*>(&probe);
    return {std::size_t(reinterpret_cast<const char*>(&(probe.*field)) - base), sizeof(T)};
}
bool AnyHolds(const std::vector<Span>& spans, std::size_t at) {
    for (const Span& sp : spans)
        if (sp.holds(at)) return true;
    return false;
}

// Puts a record through the model one two-byte slot at a time (every field starts on an
// even offset): the slot is changed (0 ↔ 1, which every field the model keeps can hold),
// the record set and got back. A slot of a field the model keeps must come back changed
// and nothing else with it; a slot of a field the library gives out only, or of reserved
// bytes, must change nothing. String fields are compared by their text (each get stores
// them anew) and are not changed here.
template <class Rec>
void ExpectEverySlotRoundTrips(const Rec& start, const std::vector<Span>& strings,
                               const std::vector<Span>& given_out, auto set, auto get) {
    auto bytes = [](const Rec& r, std::size_t at) { return reinterpret_cast<const unsigned char*>(&r)[at]; };
    // Stepping by 2 with slot + 2 ≤ sizeof(Rec) leaves a trailing odd byte untested.
    for (std::size_t slot = 0; slot + 2 <= sizeof(Rec); slot += 2) {
        // String slots are skipped, because changing their bytes would leave an unusable pointer.
        if (AnyHolds(strings, slot)) continue;
        Rec changed = start;
        std::int16_t old_value;
        std::memcpy(&old_value, reinterpret_cast<const char*>(&changed) + slot, 2);
        // Any nonzero value becomes 0 and only 0 becomes 1: 256 → 0, 0 → 1.
        const std::int16_t new_value = old_value == 0 ? 1 : 0;
        std::memcpy(reinterpret_cast<char*>(&changed) + slot, &new_value, 2);
        ASSERT_TRUE(set(changed)) << "slot " << slot << ": " << CDBLastError();
        Rec back;
        ASSERT_TRUE(get(back)) << CDBLastError();
        // The library must ignore a given-out slot, so its bytes must come back as they started.
        const Rec& expected = AnyHolds(given_out, slot) ? start : changed;
        // Every non-string byte is compared, so a change leaking into a neighbouring field also
        // fails.
        for (std::size_t at = 0; at < sizeof(Rec); ++at) {
            if (AnyHolds(strings, at)) continue;
            ASSERT_EQ(bytes(back, at), bytes(expected, at))
                << "changing the slot at " << slot << " gave a different byte at " << at;
        }
        // Pointers differ on each get, so strings are compared by their text.
        for (const Span& sp : strings) {
            TxPtr a, b;
            std::memcpy(&a, reinterpret_cast<const char*>(&back) + sp.offset, sizeof a);
            std::memcpy(&b, reinterpret_cast<const char*>(&expected) + sp.offset, sizeof b);
            ASSERT_STREQ(TxString(a), TxString(b)) << "string at " << sp.offset << " after the slot at " << slot;
        }
    }
    // Restores the starting record so later steps begin from the template's values.
    ASSERT_TRUE(set(start));
}

TEST(Variables, EveryFieldTheModelKeepsRoundTripsAndNoOtherChanges) {
    std::int16_t db = NewDatabase(ScratchPath("vars-roundtrip.dwg"));
    ASSERT_GE(db, 0) << CDBLastError();
    TxVariables start;
    ASSERT_EQ(CDBGetAllVariables(db, &start), 1);
    // Strings the model keeps, and those the library gives out (the version, the first
    // entries of its tables, the handle seed).
    const std::vector<Span> kept_strings = {At(&TxVariables::dimapost), At(&TxVariables::dimblk), At(&TxVariables::dimblk1), At(&TxVariables::dimblk2),
                                            At(&TxVariables::dimpost), At(&TxVariables::menu)};
    const std::vector<Span> given_strings = {At(&TxVariables::acadver), At(&TxVariables::celtype), At(&TxVariables::clayer), At(&TxVariables::cmlstyle),
                                             At(&TxVariables::dimstyle), At(&TxVariables::handseed), At(&TxVariables::pucsname), At(&TxVariables::textstyle),
                                             At(&TxVariables::ucsname)};
    std::vector<Span> strings = kept_strings;
    strings.insert(strings.end(), given_strings.begin(), given_strings.end());
    // dwgcodepage is in neither list. It is compared separately below, because a set accepts only
    // a known code page name.
    strings.push_back(At(&TxVariables::dwgcodepage));
    const std::vector<Span> given_out = {
        At(&TxVariables::reserved_12), At(&TxVariables::axismode), At(&TxVariables::axisunit), At(&TxVariables::reserved_140), At(&TxVariables::reserved_196),
        At(&TxVariables::reserved_274), At(&TxVariables::reserved_360), At(&TxVariables::reserved_438), At(&TxVariables::handling), At(&TxVariables::reserved_614),
        At(&TxVariables::tdcreate), At(&TxVariables::tdindwg), At(&TxVariables::tdupdate), At(&TxVariables::tdusrtimer), At(&TxVariables::viewdir), At(&TxVariables::reserved_1006)};
    ExpectEverySlotRoundTrips(
        start, strings, given_out, [&](const TxVariables& v) { return CDBSetAllVariables(db, &v) == 1; },
        [&](TxVariables& v) { return CDBGetAllVariables(db, &v) == 1; });

    // Strings: each kept one comes back with its own text, the given-out ones as they were.
    LowStrings s;
    TxVariables v = start;
    auto put = [&](const Span& sp, TxPtr p) { std::memcpy(reinterpret_cast<char*>(&v) + sp.offset, &p, sizeof p); };
    auto text = [&](const TxVariables& r, const Span& sp) {
        TxPtr p;
        std::memcpy(&p, reinterpret_cast<const char*>(&r) + sp.offset, sizeof p);
        return std::string(TxString(p));
    };
    // The kept strings come first in the list, so kept string i receives "S" + i, which the check
    // below expects.
    for (std::size_t i = 0; i < strings.size(); ++i) put(strings[i], s("S" + std::to_string(i)));
    // A known code page replaces its "S" text, which would make the whole set fail.
    v.dwgcodepage = s("ANSI_932");
    ASSERT_EQ(CDBSetAllVariables(db, &v), 1) << CDBLastError();
    TxVariables back;
    ASSERT_EQ(CDBGetAllVariables(db, &back), 1);
    for (std::size_t i = 0; i < kept_strings.size(); ++i)
        EXPECT_EQ(text(back, kept_strings[i]), "S" + std::to_string(i)) << "string at " << kept_strings[i].offset;
    for (const Span& sp : given_strings) EXPECT_EQ(text(back, sp), text(start, sp)) << "string at " << sp.offset;
    EXPECT_STREQ(TxString(back.dwgcodepage), "ANSI_932");
    CDBEndOperation(db);
}

TEST(Tables, DuplicateNamesAndEmptyNames) {
    std::int16_t db = NewDatabase(ScratchPath("dup.dwg"));
    LowStrings s;
    TxLayer l;
    CDBLayerTableDefault(&l);
    l.name = s("WALLS");
    std::int16_t walls = CDBLayerTableAdd(db, &l);
    // The template already holds layer 0, so the first added layer is 1. The same name in another
    // case returns 1 again, and an empty name is refused.
    EXPECT_EQ(walls, 1);
    l.name = s("walls");
    EXPECT_EQ(CDBLayerTableAdd(db, &l), walls);
    l.name = s("");
    EXPECT_LT(CDBLayerTableAdd(db, &l), 0);
    TxBlock b;
    CDBBlockDefault(db, &b);
    b.name = s("GROUP_1");
    EXPECT_EQ(CDBBlockAdd(db, &b), 0);
    // A block of an existing name is refused. Re-adding STANDARD, copied from the style table, is
    // refused too.
    EXPECT_LT(CDBBlockAdd(db, &b), 0);
    TxStyle st;
    CDBStyleTableGet(db, 0, &st);
    EXPECT_STREQ(TxString(st.name), "STANDARD");
    EXPECT_LT(CDBStyleTableAdd(db, &st), 0);
    CDBEndOperation(db);
}

}  // namespace
