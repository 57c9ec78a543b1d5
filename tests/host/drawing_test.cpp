// The JSON drawing format: every record byte survives load → save → load, and a bad
// file is refused with the place named, leaving the open drawing as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "kslib/host.h"

namespace {

// Every test starts and ends on an empty session, so no drawing, selection or tag from one test is
// seen by the next.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override { kshost::ResetSession(); }
    void TearDown() override { kshost::ResetSession(); }
};

// The three vectors run in parallel, one entry per element in the order Collect visits them, so
// index i in one snapshot pairs with index i in another.
struct Snapshot {
    std::vector<KsElement> records;  // with the text address cleared
    std::vector<std::string> texts;
    std::vector<std::uint32_t> tags;
};

// Every element of the drawing, members included, in walk order.
void Collect(std::uint32_t h, Snapshot& s) {
    KsElement r;
    KsGET_ELEMENT(h, 0, &r);
    // A non-text record, or a text whose chars are null, gets an empty string so the vectors stay
    // aligned.
    s.texts.push_back(r.type == KS_TEXT && KsTextChars(r) != nullptr ? KsTextChars(r) : "");
    // The text address is zeroed in the copy so the byte comparison of records does not depend on
    // where the text lives; the characters are compared through texts instead.
    if (r.type == KS_TEXT) KsSet(r, ksf::text_chars, std::uint32_t{0});
    s.records.push_back(r);
    s.tags.push_back(KsGET_TAGVALUE(h));
    if (r.type == KS_GROUP || r.type == KS_DIMGROUP) {
        // direct members only (the flat walk would visit nested members twice)
        for (std::uint32_t m = KsGET_FIRSTMEMBER(h); m != 0;) {
            Collect(m, s);
            // Following the member chain from a member can reach members of a nested group; those
            // are skipped until the parent is h again, because the recursive Collect of the nested
            // group already visited them.
            std::uint32_t next = KsGET_NEXTMEMBER(m);
            while (next != 0 && KsNodeParent(next) != h) next = KsGET_NEXTMEMBER(next);
            m = next;
        }
    }
    // A figure definition's members form their own chain through KsGET_FGRPMEMBER, ending at 0.
    if (r.type == KS_FGRPDEF)
        for (std::uint32_t m = KsGET_FGRPMEMBER(h); m != 0; m = KsGET_FGRPMEMBER(m)) Collect(m, s);
}

// Mode 1 of KsGET_ELEMENT steps to the next top-level element, starting from 0 and ending when it
// returns 0; members come in through Collect.
Snapshot Take() {
    Snapshot s;
    KsElement r;
    for (std::uint32_t h = KsGET_ELEMENT(0, 1, &r); h != 0; h = KsGET_ELEMENT(h, 1, &r)) Collect(h, s);
    return s;
}

// The sample has a line with every named attribute, an exbuf shorter than the buffer and extra
// tags. It also has a text with Japanese and half-width characters, a dimension whose members
// carry reserved codes, and a figure with two references to it.
const char* kSample = R"({"format":"orvel-drawing","version":1,
  "header":{"sheet":[594,420],"frame":[574,400],"scale":50,"title":"平面図"},
  "layers":[{"number":0,"name":"壁"},{"number":5,"visible":false}],
  "raster":{"file":"plan.tif","width":594,"height":420,"dpi":400},
  "elements":[
    {"id":"w","type":"line","layer":0,"color":2,"linetype":3,"aux_attr":1,"term_start":2,"term_end":5,
     "p1":[0,0,77],"p2":[1000.125,-3.5e-7],"tag":9,"exbuf":"0102ff","tagstr":"タグ","exttags":{"210":4,"212":1}},
    {"type":"text","layer":1,"color":7,"base_code":11,"offset_x":0.5,"offset_y":-1,"angle":0.25,"slant":0.1,
     "height":350,"width":0.8,"spacing":20,"note":"注","flags":160,"base_point":[10,20],"text":"居間 ｷｯﾁﾝ"},
    {"id":"d","type":"dimension","kind":1,"kind2":5,"color":4,"members":[
      {"type":"line","reserved":110,"p1":[0,0],"p2":[0,10]},
      {"type":"text","reserved":113,"height":2.5,"width":1,"base_point":[5,12],"text":"3,640"}]},
    {"id":"f","type":"figure","base":[1,1],"members":[{"type":"ellarc","center":[0,0],"axis_end":[5,0],"ratio":0.4,
      "start":0.5,"end":6,"reverse":1}]},
    {"type":"figure_ref","color":65535,"scale":2,"rotation":0.5,"placement":[100,100],"definition":"f"},
    {"type":"figure_ref","color":3,"scale":1,"rotation":0,"placement":[300,100],"definition":"f"}
  ]})";

TEST_F(Drawing, LoadSaveLoadKeepsEveryByte) {
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawingText(kSample, "sample", &error)) << error;
    // Put bytes that no field names into every record, and values JSON cannot write.
    KsElement r;
    for (std::uint32_t h = KsGET_ELEMENT(0, 1, &r); h != 0; h = KsGET_ELEMENT(h, 1, &r)) {
        auto* b = reinterpret_cast<unsigned char*>(&r);
        // Every byte from offset 127 to the end gets (i * 7 + 1) mod 256, so byte 127 gets 890 mod
        // 256 = 122; no two neighbouring bytes are equal, so a shifted or dropped byte shows.
        for (std::size_t i = 127; i < sizeof r; ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
        if (r.type == KS_LINE) {
            // NaN, negative zero, infinity and the denormal 1e-310 have no plain JSON number, and
            // aux ~0ULL sets every bit, so the save must carry them some other way for the bytes
            // to survive.
            KsSet(r, ksf::line_p2, KsPoint{std::numeric_limits<double>::quiet_NaN(), -0.0, ~0ULL});
            KsSet(r, ksf::line_p1, KsPoint{std::numeric_limits<double>::infinity(), 1e-310, 1});
        }
        // The round trip must keep all text_extra_size bytes of the area, not only up to a
        // terminator.
        if (r.type == KS_TEXT) std::memset(b + ksf::text_extra_offset, 'N', ksf::text_extra_size);  // no terminator
        // The changed record is written back in place; the test requires KsCHG_ELEMENT to report
        // 1.
        ASSERT_EQ(KsCHG_ELEMENT(h, 0, &r), 1);
    }
    const Snapshot before = Take();
    const std::string saved = kshost::DrawingText();
    // Loading the saved text replaces the open drawing, so the second snapshot is taken from the
    // reloaded records alone.
    ASSERT_TRUE(kshost::LoadDrawingText(saved, "saved", &error)) << error << "\n" << saved;
    const Snapshot after = Take();
    ASSERT_EQ(before.records.size(), after.records.size());
    for (std::size_t i = 0; i < before.records.size(); ++i) {
        EXPECT_EQ(std::memcmp(&before.records[i], &after.records[i], sizeof(KsElement)), 0) << "record " << i;
        EXPECT_EQ(before.texts[i], after.texts[i]) << "record " << i;
        EXPECT_EQ(before.tags[i], after.tags[i]) << "record " << i;
    }
    // A second save of the reloaded drawing must give the same text byte for byte.
    EXPECT_EQ(kshost::DrawingText(), saved);  // and the file itself is stable
}

TEST_F(Drawing, NamedFieldsLandOnTheirBytes) {
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawingText(kSample, "sample", &error)) << error;
    KsElement r;
    const std::uint32_t w = kshost::ElementById("w");
    KsGET_ELEMENT(w, 0, &r);
    EXPECT_EQ(r.linetype, 3);
    EXPECT_EQ(r.aux_attr, 1);
    EXPECT_EQ(r.term_start, 2);
    EXPECT_EQ(r.term_end, 5);
    EXPECT_EQ(KsGet(r, ksf::line_p1).aux, 77u);
    EXPECT_EQ(KsGet(r, ksf::line_p2).x, 1000.125);
    unsigned char ex[KS_EXBUF_SIZE];
    ASSERT_NE(KsGET_EXBUF(w, ex), 0);
    EXPECT_EQ(ex[0], 1);
    EXPECT_EQ(ex[2], 0xff);
    EXPECT_EQ(ex[3], 0);  // a shorter buffer is filled up with zeros
    char tag[KS_FTAGSTR_SIZE];
    ASSERT_NE(KsGET_FTAGSTR(w, tag), 0);
    // The loader stores text in Shift-JIS, so the expected value is given as those bytes.
    EXPECT_STREQ(tag, "\x83\x5e\x83\x4f");  // タグ
    EXPECT_EQ(KsGET_EXTTAGVALUE(w, 212), 1u);
    // Mode 1 from "w" gives the next element, the text record, which has no id of its own.
    const std::uint32_t t = KsGET_ELEMENT(w, 1, &r);
    ASSERT_EQ(r.type, KS_TEXT);
    EXPECT_EQ(KsGet(r, ksf::text_base_code), 11);
    EXPECT_EQ(KsGet(r, ksf::text_flags), 160);
    EXPECT_EQ(KsGet(r, ksf::text_height), 350.0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&r) + ksf::text_extra_offset, "\x92\x8d", 3), 0);  // 注
    EXPECT_STREQ(KsTextChars(r), "\x8b\x8f\x8a\xd4 \xb7\xaf\xc1\xdd");  // 居間 ｷｯﾁﾝ
    (void)t;
    const std::uint32_t d = kshost::ElementById("d");
    KsGET_ELEMENT(d, 0, &r);
    std::uint16_t kind, kind2;
    // kind and kind2 are read by raw offset (12 and 20) so the check goes by the record's bytes,
    // not by a named field.
    std::memcpy(&kind, reinterpret_cast<const char*>(&r) + 12, 2);
    std::memcpy(&kind2, reinterpret_cast<const char*>(&r) + 20, 2);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(kind2, 5);
    // The dimension's first member is its line, whose reserved code 110 must come from the JSON.
    KsGET_ELEMENT(KsGET_FIRSTMEMBER(d), 0, &r);
    EXPECT_EQ(r.reserved, 110);
    KsDbHead head;
    ASSERT_EQ(KsGET_DB_HEAD(&head), 1);
    EXPECT_EQ(head.sheet_width, 594);
    EXPECT_EQ(head.frame_height, 400);
    EXPECT_EQ(head.scale, 50);
    EXPECT_STREQ(head.title, "\x95\xbd\x96\xca\x90\x7d");  // 平面図
    // The sample's raster entry has to make a raster present, or the system info below would not
    // describe it.
    ASSERT_EQ(VwRst_CHKRSTR(), 1);
    KsRstSysInfo info;
    ASSERT_EQ(VwRst_SYSINFO(&info), 1);
    unsigned char copy[112];
    std::uint32_t addr;
    // The info holds a 4-byte low-memory address at byte 58; KsLowPtr turns it into a pointer to a
    // 112-byte block whose doubles at 64 and 72 are the raster's width and height, 594 and 420
    // from the sample.
    std::memcpy(&addr, reinterpret_cast<const unsigned char*>(&info) + 58, 4);
    std::memcpy(copy, KsLowPtr<const void>(addr), sizeof copy);
    double rw, rh;
    std::memcpy(&rw, copy + 64, 8);
    std::memcpy(&rh, copy + 72, 8);
    EXPECT_EQ(rw, 594);
    EXPECT_EQ(rh, 420);
}

// Each case pairs a bad file with a substring its error must contain; the name "bad" given to the
// loader appears as the prefix of the place, as in bad.format or bad: elements[0]. The version
// 4294967297 is 2^32 + 1, too large for 32 bits.
TEST_F(Drawing, BadFilesAreRefusedNamingThePlace) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"{", "bad: not a JSON file"},
        {R"({"format":"other","version":1,"elements":[]})", "bad.format"},
        {R"({"format":"orvel-drawing","version":2,"elements":[]})", "bad.version"},
        {R"({"format":"orvel-drawing","version":4294967297,"elements":[]})", "bad.version"},
        {R"({"format":"orvel-drawing","version":1})", "bad.elements: expected a list"},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"type":"spline"}]})",
         "bad: elements[0].type: unknown element type \"spline\""},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"type":"line"},{"id":"x","type":"line","p1":[1]}]})",
         "bad: elements[1] (id \"x\").p1: expected [x, y]"},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"id":"x","type":"line","layer":70000}]})",
         "elements[0] (id \"x\").layer: expected a whole number 0..65535"},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"type":"line","color":-1}]})", "elements[0].color"},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"type":"circle","radius":"big"}]})",
         "elements[0].radius: expected a number"},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"type":"line","raduis":1}]})",
         "elements[0]: unknown key \"raduis\" for a line"},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"id":"a","type":"line"},{"id":"a","type":"point"}]})",
         "elements[1] (id \"a\").id: used twice"},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"type":"figure_ref","definition":"nope"}]})",
         "elements[0].definition: no figure \"nope\""},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"type":"group","members":[{"type":"text","text":"\u00e9\u0100"}]}]})",
         "elements[0].members[0].text: has characters without a Shift-JIS form"},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"type":"line","members":[]}]})",
         "elements[0].members: a line has no members"},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"id":"f","type":"figure","members":[
            {"type":"figure_ref","definition":"f"}]},{"type":"figure_ref","definition":"f"}]})",
         "contains itself"},
        {R"({"format":"orvel-drawing","version":1,"layers":[{"number":256}],"elements":[]})", "bad.layers[0].number"},
        {R"({"format":"orvel-drawing","version":1,"elements":[{"type":"line","extra":[[0,"ff"]]}]})",
         "elements[0].extra: bad run"},
        // An offset whose sum with the run's length wraps around to a small number.
        {R"({"format":"orvel-drawing","version":1,"elements":[{"type":"line","extra":[[18446744073709551615,"ab"]]}]})",
         "elements[0].extra: bad run"},
        {R"({"format":"orvel-drawing","version":1,"elements":[],"selection":["ghost"]})", "bad.selection"},
    };
    std::string error;
    // A one-point drawing is loaded first, so every refused load below can be checked against it.
    ASSERT_TRUE(kshost::LoadDrawingText(R"({"format":"orvel-drawing","version":1,
        "elements":[{"id":"keep","type":"point","pos":[1,2]}]})",
                                        "good", &error))
        << error;
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(kshost::LoadDrawingText(c.text, "bad", &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nwanted: " << c.message;
        // Never a half-loaded drawing: the open one is untouched.
        KsElement r;
        // The first element is still "keep" and nothing follows it, so the failed load neither
        // added records nor removed the old one.
        EXPECT_EQ(KsGET_ELEMENT(0, 1, &r), kshost::ElementById("keep"));
        EXPECT_EQ(KsGET_ELEMENT(kshost::ElementById("keep"), 1, &r), 0u);
    }
    // A file that cannot be opened is refused with its path in the message.
    EXPECT_FALSE(kshost::LoadDrawing("/nonexistent/plan.json", &error));
    EXPECT_NE(error.find("/nonexistent/plan.json: cannot open"), std::string::npos) << error;
}

TEST_F(Drawing, SamplesLoad) {
    // KS_SAMPLES names the directory of the sample drawings; each must load and hold at least one
    // element.
    for (const char* name : {"floor_plan.json", "site.json"}) {
        std::string error;
        EXPECT_TRUE(kshost::LoadDrawing(std::string(KS_SAMPLES) + "/" + name, &error)) << error;
        KsElement r;
        EXPECT_NE(KsGET_ELEMENT(0, 1, &r), 0u) << name;
    }
}

}  // namespace
