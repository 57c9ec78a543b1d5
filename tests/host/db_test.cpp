// The drawing database through the host calls the plug-ins make.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "kslib/host.h"
#include "../../bench/host/nested_figures.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The session is reset before and after each test, so elements, handles, marks and transcript
// lines from one test never reach another.
class Db : public ::testing::Test {
protected:
    void SetUp() override { kshost::ResetSession(); }
    void TearDown() override { kshost::ResetSession(); }
};

// Starts from a zeroed element, so every field not set here is 0; colour 1.
KsElement Line(double x1, double y1, double x2, double y2, std::uint16_t layer = 0) {
    KsElement e = KsZeroElement();
    e.type = KS_LINE;
    e.layer = layer;
    e.color = 1;
    KsSet(e, ksf::line_p1, KsPoint{x1, y1, 0});
    KsSet(e, ksf::line_p2, KsPoint{x2, y2, 0});
    return e;
}

KsElement Circle(double x, double y, double r) {
    KsElement e = KsZeroElement();
    e.type = KS_CIRCLE;
    KsSet(e, ksf::circle_center, KsPoint{x, y, 0});
    KsSet(e, ksf::circle_radius, r);
    return e;
}

// A nonzero reverse flag makes the arc the complement of s..en. The extents test shows this:
// reversed 0..π/2 spans three quarters of the circle.
KsElement Arc(double x, double y, double r, double s, double en, std::uint16_t reverse = 0) {
    KsElement e = KsZeroElement();
    e.type = KS_ARC;
    KsSet(e, ksf::arc_center, KsPoint{x, y, 0});
    KsSet(e, ksf::arc_radius, r);
    KsSet(e, ksf::arc_start, s);
    KsSet(e, ksf::arc_end, en);
    KsSet(e, ksf::arc_reverse, reverse);
    return e;
}

// The axis end is an absolute point, not an offset from the centre. Start and end angles are
// written only for an elliptic arc.
KsElement Ellipse(double cx, double cy, double ax, double ay, double ratio, bool arc = false, double s = 0,
                  double en = 0) {
    KsElement e = KsZeroElement();
    e.type = arc ? KS_ELLARC : KS_ELLIPSE;
    KsSet(e, ksf::ell_center, KsPoint{cx, cy, 0});
    KsSet(e, ksf::ell_axis_end, KsPoint{ax, ay, 0});
    KsSet(e, ksf::ell_ratio, ratio);
    if (arc) {
        KsSet(e, ksf::ell_start, s);
        KsSet(e, ksf::ell_end, en);
    }
    return e;
}

// Opens every type, selection, block and layer bit. kind picks what a search returns: 1 elements
// wholly inside the rectangle, 2 elements crossing its edge, 3 both, as the search tests show.
KsSerchMask AllMask(std::uint32_t kind = 3) {
    KsSerchMask m{};
    m.kind = kind;
    m.type_bits = 0x7fff;
    m.select_bits = 0x1ff;
    m.select_bits2 = 7;
    m.block_bits = 0xffff;
    for (auto& w : m.layer_bits) w = 0xffff;
    m.extra[0] = m.extra[1] = 255;
    return m;
}

std::vector<std::uint32_t> MarkMembers(std::uint32_t mark) {
    std::vector<std::uint32_t> v;
    // Passing 0 gives the first member and each member gives the next; 0 ends the walk.
    for (std::uint32_t h = KsGET_MARKINDEX(mark, 0); h != 0; h = KsGET_MARKINDEX(mark, h)) v.push_back(h);
    return v;
}

// Sets the mask, searches and copies the mark's members out before freeing the mark. A search that
// finds nothing returns mark 0, which is not freed. The parameters follow KsSERCH_EW's own order.
std::vector<std::uint32_t> Search(double x0, double y1, double x1, double y0, const KsSerchMask& m) {
    KsSET_SERCHMASK(&m);
    const std::uint32_t mark = KsSERCH_EW(x0, y1, x1, y0);
    std::vector<std::uint32_t> v = mark == 0 ? std::vector<std::uint32_t>{} : MarkMembers(mark);
    if (mark != 0) KsMARK_FREE(mark);
    return v;
}

TEST_F(Db, WalkFollowsTheHandleAndPositionConvention) {
    // The cast to a const reference lets the address of the temporary be taken; the temporary
    // lives until the end of the full expression, which covers the call.
    const std::uint32_t a = KsAPD_ELEMENT(&(const KsElement&)Line(0, 0, 1, 0));
    const std::uint32_t b = KsAPD_ELEMENT(&(const KsElement&)Line(0, 1, 1, 1));
    const std::uint32_t c = KsAPD_ELEMENT(&(const KsElement&)Line(0, 2, 1, 2));
    ASSERT_TRUE(a && b && c);
    KsElement r;
    // Position 1 with handle 0 gives the first element; with a handle it gives the next one.
    EXPECT_EQ(KsGET_ELEMENT(0, 1, &r), a);
    EXPECT_EQ(KsGET_ELEMENT(a, 1, &r), b);
    // Position 0 returns the handle itself and fills r with its record.
    EXPECT_EQ(KsGET_ELEMENT(b, 0, &r), b);
    EXPECT_EQ(KsGet(r, ksf::line_p1).y, 1.0);
    // Position 3 from 0 counts three elements forward; position 4 runs past the end and gives 0.
    EXPECT_EQ(KsGET_ELEMENT(0, 3, &r), c);
    EXPECT_EQ(KsGET_ELEMENT(0, 4, &r), 0u);
    EXPECT_EQ(KsGET_ELEMENT(c, 1, &r), 0u);
    // Neither position 0 with handle 0 nor a negative position names an element.
    EXPECT_EQ(KsGET_ELEMENT(0, 0, &r), 0u);
    EXPECT_EQ(KsGET_ELEMENT(0, -2, &r), 0u);
    // The handle is the node's address: type in the first 16 bits, no parent at top level.
    EXPECT_EQ(KsNodeType(b), KS_LINE);
    EXPECT_EQ(KsNodeParent(b), 0u);
}

TEST_F(Db, RecordKeepsEveryByteAndDeletedHandlesStayDead) {
    KsElement e = Line(1, 2, 3, 4);
    auto* bytes = reinterpret_cast<unsigned char*>(&e);
    // Bytes from offset 60 on are set to their own index. Together with reserved, aux_attr and the
    // point's aux word, any byte the database drops or rewrites shows in the memcmp below.
    for (std::size_t i = 60; i < sizeof e; ++i) bytes[i] = static_cast<unsigned char>(i);
    e.reserved = 117;
    e.aux_attr = 2;
    KsPoint p = KsGet(e, ksf::line_p1);
    p.aux = 0xDEADBEEFCAFEULL;
    KsSet(e, ksf::line_p1, p);
    const std::uint32_t h = KsAPD_ELEMENT(&e);
    KsElement r;
    ASSERT_EQ(KsGET_ELEMENT(h, 0, &r), h);
    EXPECT_EQ(std::memcmp(&r, &e, sizeof e), 0);
    KsSet(r, ksf::line_p2, KsPoint{9, 9, 0});
    // A change returns 1 and the record read back afterwards must equal the one written, byte for
    // byte.
    EXPECT_EQ(KsCHG_ELEMENT(h, 0, &r), 1);
    KsElement r2;
    KsGET_ELEMENT(h, 0, &r2);
    EXPECT_EQ(std::memcmp(&r, &r2, sizeof r), 0);
    // A simple element cannot become a group, nor take an unknown type.
    KsElement bad = r;
    // Both the change and the append refuse a group type and type 9; the change returns 0 and the
    // append returns handle 0.
    bad.type = KS_GROUP;
    EXPECT_EQ(KsCHG_ELEMENT(h, 0, &bad), 0);
    bad.type = 9;
    EXPECT_EQ(KsCHG_ELEMENT(h, 0, &bad), 0);
    EXPECT_EQ(KsAPD_ELEMENT(&bad), 0u);
    EXPECT_EQ(KsDEL_ELEMENT(h, 0), 1);
    EXPECT_EQ(KsGET_ELEMENT(h, 0, &r), 0u);
    // A second delete of the same handle returns 0.
    EXPECT_EQ(KsDEL_ELEMENT(h, 0), 0);
    const std::uint32_t h2 = KsAPD_ELEMENT(&e);
    EXPECT_NE(h2, h);  // a stale handle never names a new element
    EXPECT_EQ(KsGET_ELEMENT(0x12345678, 0, &r), 0u);
    // h2 + 8 is not a handle; only exact node handles are accepted.
    EXPECT_EQ(KsGET_ELEMENT(h2 + 8, 0, &r), 0u);
}

// The transcript lines of the calls a command makes once per element are written
// directly; they must stay byte for byte what nlohmann::json::dump() writes for the same
// entry: keys in order, numbers in its shortest form (1.0, -0.0, 1e+300, null for NaN),
// texts escaped as it escapes them.
TEST_F(Db, PerElementTranscriptLinesAreWhatTheJsonWriterWrites) {
    using nlohmann::json;
    // The transcript ends with "\n]" and each entry sits on its own line after "\n ". The last
    // line therefore starts two bytes after the newline before that end. A trailing comma is
    // dropped because only the final entry lacks one.
    auto last_line = [] {
        const std::string t = kshost::TranscriptText();
        const std::size_t end = t.rfind("\n]");
        std::size_t begin = t.rfind('\n', end - 1) + 2;  // after "\n "
        std::string line = t.substr(begin, end - begin);
        if (!line.empty() && line.back() == ',') line.pop_back();
        return line;
    };
    // Points are written as two-number arrays, without the third field.
    auto pt = [](double x, double y) { return json::array({x, y}); };
    // -0.0, the smallest denormal, a long fraction and 1e300 test the shortest number form. NaN
    // must appear as null.
    const double nan = std::nan(""), awkward[] = {0.1, -0.0, 3.0, 1e300, 5e-324, -123456.789012345678, nan};
    // The characters are copied into the low arena because an element can store only low-arena
    // addresses, as TextCharactersBelongToTheHost shows.
    char* plain = KsLowStrDup("ABC");
    char* marks = KsLowStrDup("a\"b\\c\td\x01");
    char* tab = KsLowStrDup("x\ty");
    char* kana = KsLowStrDup("\x8b\x8f\x8a\xd4");  // 居間
    struct Case {
        KsElement e;
        json record;
    };
    std::vector<Case> cases;
    for (double v : awkward) {
        const json jv = v;
        cases.push_back({Line(v, 1, 2, v), {{"p1", pt(v, 1)}, {"p2", pt(2, v)}}});
        cases.push_back({Circle(v, v, v), {{"center", pt(v, v)}, {"radius", jv}}});
        // The end angle is -v, so the negated values, including -NaN, go through the same writer.
        cases.push_back({Arc(1, 2, 3, v, -v), {{"center", pt(1, 2)}, {"radius", 3.0}, {"start", jv}, {"end", -v}}});
        cases.push_back({Ellipse(v, 0, 4, 1, 0.5),
                         {{"center", pt(v, 0)}, {"axis_end", pt(4, 1)}, {"ratio", 0.5}}});
        cases.push_back({Ellipse(0, 0, 4, v, 0.25, true, v, 2),
                         {{"center", pt(0, 0)}, {"axis_end", pt(4, v)}, {"ratio", 0.25}, {"start", jv}, {"end", 2.0}}});
        KsElement p = KsZeroElement();
        p.type = KS_POINT;
        KsSet(p, ksf::point_pos, KsPoint{v, -1, 0});
        cases.push_back({p, {{"pos", pt(v, -1)}}});
    }
    // Each text's expected transcript string is given separately. For the last one it differs from
    // the stored bytes, so the conversion of the element's characters is checked as well.
    for (const auto& [chars, utf8] : {std::pair<char*, const char*>{plain, "ABC"}, {marks, "a\"b\\c\td\x01"},
                                      {tab, "x\ty"},
                                      {kana, "\xe5\xb1\x85\xe9\x96\x93"}}) {
        KsElement t = KsZeroElement();
        t.type = KS_TEXT;
        KsSet(t, ksf::text_base_point, KsPoint{1.5, 2, 0});
        KsSet(t, ksf::text_chars, KsLowAddr(chars));
        cases.push_back({t, {{"base_point", pt(1.5, 2)}, {"text", utf8}}});
    }
    int n = 0;
    for (Case& c : cases) {
        // Layers and the two colours change from case to case, so numbers of different widths
        // appear in the lines.
        c.e.layer = static_cast<std::uint16_t>(n % 256);
        c.e.color = static_cast<std::uint16_t>(n % 2 ? 65535 : 7);
        // nlohmann::json keeps object keys sorted. Adding these keys after the geometry therefore
        // changes nothing, and the direct writer must emit all keys in that sorted order.
        c.record["type"] = c.e.type;
        c.record["layer"] = c.e.layer;
        c.record["color"] = c.e.color;
        const std::uint32_t h = KsAPD_ELEMENT(&c.e);
        ASSERT_NE(h, 0u) << n;
        // The session is reset in SetUp, so the n-th append in this test is element n + 1.
        const std::string label = "#" + std::to_string(n + 1);  // the n + 1st element of the session
        EXPECT_EQ(last_line(), json({{"call", "KsAPD_ELEMENT"}, {"element", label}, {"record", c.record}}).dump()) << n;
        EXPECT_EQ(KsCHG_ELEMENT(h, 0, &c.e), 1);
        EXPECT_EQ(last_line(), json({{"call", "KsCHG_ELEMENT"}, {"element", label}, {"record", c.record}}).dump()) << n;
        KsDSP_ONE(h, -3);
        EXPECT_EQ(last_line(), json({{"call", "KsDSP_ONE"}, {"element", label}, {"mode", -3}}).dump());
        KsDSP_ONECOL(h, 12);
        EXPECT_EQ(last_line(), json({{"call", "KsDSP_ONECOL"}, {"element", label}, {"colour", 12}}).dump());
        KsDSP_HILIGHT_ON(h);
        EXPECT_EQ(last_line(), json({{"call", "highlight"}, {"element", label}, {"on", true}, {"colour", 0}}).dump());
        KsDSP_HILIGHT_OFF(h);
        EXPECT_EQ(last_line(), json({{"call", "highlight"}, {"element", label}, {"on", false}}).dump());
        // Every third element is deleted after its calls, so delete lines are checked too and the
        // labels of later elements still count deleted ones.
        if (n % 3 == 0) {
            KsDEL_ELEMENT(h, 0);
            EXPECT_EQ(last_line(), json({{"call", "KsDEL_ELEMENT"}, {"element", label}}).dump());
        }
        ++n;
    }
    // The whole transcript is still one JSON list.
    EXPECT_TRUE(json::parse(kshost::TranscriptText()).is_array());
    KsLowFree(plain);
    KsLowFree(marks);
    KsLowFree(tab);
    KsLowFree(kana);
}

TEST_F(Db, TextCharactersBelongToTheHost) {
    char* chars = KsLowStrDup("\x8b\x8f\x8a\xd4");  // 居間
    KsElement t = KsZeroElement();
    t.type = KS_TEXT;
    KsSet(t, ksf::text_height, 3.0);
    KsSet(t, ksf::text_width, 1.0);
    KsSet(t, ksf::text_chars, KsLowAddr(chars));
    const std::uint32_t h = KsAPD_ELEMENT(&t);
    ASSERT_NE(h, 0u);
    // The plug-in's buffer is overwritten and freed after the append. The read-back below still
    // shows the original bytes, so the append copied the characters.
    std::memset(chars, 'x', 4);  // the plug-in's buffer is its own
    KsLowFree(chars);
    KsElement r;
    KsGET_ELEMENT(h, 0, &r);
    EXPECT_STREQ(KsTextChars(r), "\x8b\x8f\x8a\xd4");
    // Writing back the record read (same characters) keeps the host's copy.
    const std::uint32_t addr = KsGet(r, ksf::text_chars);
    KsSet(r, ksf::text_angle, 1.0);
    EXPECT_EQ(KsCHG_ELEMENT(h, 0, &r), 1);
    KsGET_ELEMENT(h, 0, &r);
    EXPECT_EQ(KsGet(r, ksf::text_chars), addr);
    // A copy appended from the read record gets characters of its own.
    const std::uint32_t h2 = KsAPD_ELEMENT(&r);
    KsElement r2;
    KsGET_ELEMENT(h2, 0, &r2);
    EXPECT_NE(KsGet(r2, ksf::text_chars), addr);
    KsDEL_ELEMENT(h, 0);
    EXPECT_STREQ(KsTextChars(r2), "\x8b\x8f\x8a\xd4");
    // Characters outside the low arena cannot be stored (and are never read).
    KsSet(t, ksf::text_chars, std::uint32_t{0x10000});
    EXPECT_EQ(KsAPD_ELEMENT(&t), 0u);
}

TEST_F(Db, CompanionsAreKeptPerElement) {
    const std::uint32_t h = KsAPD_ELEMENT(&(const KsElement&)Line(0, 0, 1, 1));
    const std::uint32_t other = KsAPD_ELEMENT(&(const KsElement&)Line(0, 0, 2, 2));
    // Both buffers are larger than any record and zeroed, so a write past KS_EXBUF_SIZE would show
    // at buf[KS_EXBUF_SIZE].
    unsigned char buf[512] = {};
    char tag[512] = {};
    EXPECT_EQ(KsGET_TAGVALUE(h), 0u);
    EXPECT_EQ(KsGET_EXBUF(h, buf), 0);
    EXPECT_EQ(KsGET_FTAGSTR(h, tag), 0);
    // An unset extended tag reads as 0, as does tag 211 later, which lies between two set tags.
    EXPECT_EQ(KsGET_EXTTAGVALUE(h, 210), 0u);
    unsigned char ex[KS_EXBUF_SIZE];
    // The pattern 255 - i gives every byte a distinct value, so a shifted or truncated copy fails
    // the memcmp.
    for (std::size_t i = 0; i < sizeof ex; ++i) ex[i] = static_cast<unsigned char>(255 - i);
    KsSET_TAGVALUE(h, 77);
    KsSET_EXBUF(h, ex);
    KsSET_FTAGSTR(h, "\x95\x94\x89\xae");  // 部屋
    KsSET_EXTTAGVALUE(h, 210, 5);
    KsSET_EXTTAGVALUE(h, 212, 6);
    EXPECT_EQ(KsGET_TAGVALUE(h), 77u);
    EXPECT_NE(KsGET_EXBUF(h, buf), 0);
    EXPECT_EQ(std::memcmp(buf, ex, sizeof ex), 0);
    EXPECT_EQ(buf[KS_EXBUF_SIZE], 0);  // no more than the buffer size is written
    EXPECT_NE(KsGET_FTAGSTR(h, tag), 0);
    EXPECT_STREQ(tag, "\x95\x94\x89\xae");
    EXPECT_EQ(KsGET_EXTTAGVALUE(h, 210), 5u);
    EXPECT_EQ(KsGET_EXTTAGVALUE(h, 212), 6u);
    EXPECT_EQ(KsGET_EXTTAGVALUE(h, 211), 0u);
    // Companions belong to one handle; the other line has none.
    EXPECT_EQ(KsGET_TAGVALUE(other), 0u);
    // Deleting the element drops its companions.
    KsDEL_ELEMENT(h, 0);
    // After the delete, the stale handle reads as having no tag.
    EXPECT_EQ(KsGET_TAGVALUE(h), 0u);
}

TEST_F(Db, ExtentsAreTrueExtents) {
    struct Case {
        const char* what;
        KsElement e;
        // The same order as KsCalcElemRect fills r. For example, the circle at (1, 2) with radius
        // 3 gives -2, 5, 4, -1.
        double min_x, max_y, max_x, min_y;
    } cases[] = {
        {"line", Line(3, -1, -2, 4), -2, 4, 3, -1},
        {"circle", Circle(1, 2, 3), -2, 5, 4, -1},
        {"quarter arc", Arc(0, 0, 5, 0, kPi / 2), 0, 5, 5, 0},
        {"arc through angle 0", Arc(0, 0, 5, 3 * kPi / 2, kPi / 2), 0, 5, 5, -5},
        {"reversed quarter is three quarters", Arc(0, 0, 5, 0, kPi / 2, 1), -5, 5, 5, -5},
        {"arc inside a quadrant", Arc(10, 10, 2, kPi / 6, kPi / 3), 10 + 1, 10 + std::sqrt(3.0),
         10 + std::sqrt(3.0), 10 + 1},
        // Rotated by 30°: half widths √(a²cos²φ + b²sin²φ) and √(a²sin²φ + b²cos²φ).
        {"rotated ellipse", Ellipse(0, 0, 10 * std::cos(kPi / 6), 10 * std::sin(kPi / 6), 0.5), -std::sqrt(81.25),
         std::sqrt(43.75), std::sqrt(81.25), -std::sqrt(43.75)},
        {"quarter elliptic arc", Ellipse(0, 0, 10, 0, 0.5, true, 0, kPi / 2), 0, 5, 10, 0},
        {"elliptic arc over the top", Ellipse(0, 0, 10, 0, 0.5, true, kPi / 4, 3 * kPi / 4),
         // end points lie in the directions ±45°: x = ±a b / √(a² + b²) = ±10·5/√125
         -50 / std::sqrt(125.0), 5, 50 / std::sqrt(125.0), 50 / std::sqrt(125.0)},
    };
    // The arc from 3π/2 to π/2 passes angle 0, so its max x is 5 while its min x, 0, comes from
    // its ends. For φ = 30°, a = 10 and b = 5, the rotated ellipse's half widths are 100·¾ + 25·¼
    // = 81.25 and 100·¼ + 25·¾ = 43.75 under the root.
    for (const auto& c : cases) {
        const std::uint32_t h = KsAPD_ELEMENT(&c.e);
        ASSERT_NE(h, 0u) << c.what;
        double r[4] = {};
        ASSERT_EQ(KsCalcElemRect(h, r), 1) << c.what;
        EXPECT_NEAR(r[0], c.min_x, 1e-9) << c.what;
        EXPECT_NEAR(r[1], c.max_y, 1e-9) << c.what;
        EXPECT_NEAR(r[2], c.max_x, 1e-9) << c.what;
        EXPECT_NEAR(r[3], c.min_y, 1e-9) << c.what;
    }
}

TEST_F(Db, GroupsHoldMembersAndWalkTheFlatSequence) {
    const std::uint32_t a = KsAPD_ELEMENT(&(const KsElement&)Line(0, 0, 1, 0));
    const std::uint32_t b = KsAPD_ELEMENT(&(const KsElement&)Line(0, 1, 1, 1));
    const std::uint32_t c = KsAPD_ELEMENT(&(const KsElement&)Line(0, 2, 1, 2));
    const std::uint32_t d = KsAPD_ELEMENT(&(const KsElement&)Circle(5, 5, 1));
    // The mark only lists the members. It is freed after KsMAKE_GRP, which keeps its own
    // membership.
    const std::uint32_t m1 = KsMARK_MAKE();
    KsSET_MARKINDEX(m1, b);
    KsSET_MARKINDEX(m1, c);
    const std::uint32_t inner = KsMAKE_GRP(m1);
    ASSERT_NE(inner, 0u);
    KsMARK_FREE(m1);
    const std::uint32_t m2 = KsMARK_MAKE();
    KsSET_MARKINDEX(m2, a);
    KsSET_MARKINDEX(m2, inner);
    KsSET_MARKINDEX(m2, d);
    const std::uint32_t outer = KsMAKE_GRP(m2);
    KsMARK_FREE(m2);
    ASSERT_NE(outer, 0u);
    KsElement r;
    // After both groups, the only top-level element is the outer group, drawn with colour 0xFFFF.
    EXPECT_EQ(KsGET_ELEMENT(0, 1, &r), outer);  // members left the top level
    EXPECT_EQ(r.type, KS_GROUP);
    EXPECT_EQ(r.color, 0xFFFF);
    EXPECT_EQ(KsGET_ELEMENT(outer, 1, &r), 0u);
    EXPECT_EQ(KsGET_MEMBERCOUNT(outer), 3);
    EXPECT_EQ(KsGET_MEMBERCOUNT(inner), 2);
    std::vector<std::uint32_t> flat;
    // The walk is depth-first: a nested group comes before its own members, then the outer group
    // continues.
    for (std::uint32_t h = KsGET_FIRSTMEMBER(outer); h != 0; h = KsGET_NEXTMEMBER(h)) flat.push_back(h);
    EXPECT_EQ(flat, (std::vector<std::uint32_t>{a, inner, b, c, d}));
    EXPECT_EQ(KsGET_NEXTMEMBER(c), d);  // after the nested group's last member: the outer group goes on
    EXPECT_EQ(KsNodeParent(b), inner);
    EXPECT_EQ(KsNodeParent(inner), outer);
    EXPECT_EQ(KsNodeParent(outer), 0u);
    // The lines span x 0..1 and y 0..2, and the circle x and y 4..6, so the group's box is 0..6
    // both ways.
    double rect[4];
    KsCalcElemRect(outer, rect);
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[1], 6);
    EXPECT_EQ(rect[2], 6);
    EXPECT_EQ(rect[3], 0);
    // A mark of nothing usable makes no group; deleting a group deletes its members.
    const std::uint32_t m3 = KsMARK_MAKE();
    // b already belongs to the inner group, so the mark holds nothing a group can take and
    // KsMAKE_GRP returns 0.
    KsSET_MARKINDEX(m3, b);  // a member, not a top-level element
    EXPECT_EQ(KsMAKE_GRP(m3), 0u);
    KsMARK_FREE(m3);
    // Deleting the outer group also removes its members, so b is gone and the top level is empty.
    EXPECT_EQ(KsDEL_ELEMENT(outer, 0), 1);
    EXPECT_EQ(KsGET_ELEMENT(b, 0, &r), 0u);
    EXPECT_EQ(KsGET_ELEMENT(0, 1, &r), 0u);
}

TEST_F(Db, FigureGroupReferencesPlaceTheirDefinition) {
    // A definition with base (10, 10) holding the line (10, 10)-(20, 10), placed at
    // (100, 0), rotated by π/2 and scaled by 2: the line lands on (100, 0)-(100, 20).
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawingText(R"({"format":"orvel-drawing","version":1,"elements":[
        {"id":"def","type":"figure","base":[10,10],"members":[{"id":"m1","type":"line","p1":[10,10],"p2":[20,10]},
                                                               {"id":"m2","type":"point","pos":[15,15]}]},
        {"id":"ref","type":"figure_ref","color":65535,"scale":2,"rotation":1.5707963267948966,"placement":[100,0],
         "definition":"def"}]})",
                                        "fig", &error))
        << error;
    const std::uint32_t def = kshost::ElementById("def"), ref = kshost::ElementById("ref");
    // A reference leads to its definition. KsGET_FGRPMEMBER steps from the definition through its
    // members in file order and ends with 0.
    EXPECT_EQ(KsGET_FGRPHEADER(ref), def);
    EXPECT_EQ(KsGET_FGRPMEMBER(def), kshost::ElementById("m1"));
    EXPECT_EQ(KsGET_FGRPMEMBER(kshost::ElementById("m1")), kshost::ElementById("m2"));
    EXPECT_EQ(KsGET_FGRPMEMBER(kshost::ElementById("m2")), 0u);
    // The transform is q ↦ p + s R(θ)(q − h). Take the point (15, 15): q − h = (5, 5), turned by
    // π/2 gives (-5, 5), doubled (-10, 10), placed (90, 10). The line ends go to (100, 0) and
    // (100, 20), so the box is 90, 20, 100, 0.
    double r[4];
    ASSERT_EQ(KsCalcElemRect(ref, r), 1);
    EXPECT_NEAR(r[0], 90, 1e-9);  // the point (15, 15) lands at (100 − 10, 10)
    EXPECT_NEAR(r[1], 20, 1e-9);
    EXPECT_NEAR(r[2], 100, 1e-9);
    EXPECT_NEAR(r[3], 0, 1e-9);
    // The definition is walked but never found by a search; the reference is.
    const auto found = Search(-1000, 1000, 1000, -1000, AllMask());
    EXPECT_EQ(found, (std::vector<std::uint32_t>{ref}));
}

// The lines a figure reference expands to, placed, found by walking the definitions.
void ExpandedLines(std::uint32_t ref, double a, double b, double c, double d, double e, double f,
                   std::vector<std::array<double, 4>>* out) {
    KsElement r, def;
    const std::uint32_t dh = KsGET_FGRPHEADER(ref);
    ASSERT_EQ(KsGET_ELEMENT(ref, 0, &r), ref);
    ASSERT_EQ(KsGET_ELEMENT(dh, 0, &def), dh);
    // h is the definition's base point, which the reference maps onto its placement p.
    const KsPoint h = KsGet(def, ksf::fgrpdef_base), p = KsGet(r, ksf::fgrpref_placement);
    const double s = KsGet(r, ksf::fgrpref_scale), th = KsGet(r, ksf::fgrpref_rotation);
    // inner: q ↦ p + s R(th) (q − h); composed with the outer (a b; c d) + (e, f).
    const double ia = s * std::cos(th), ib = -s * std::sin(th), ic = s * std::sin(th), id = s * std::cos(th);
    const double ie = p.x - (ia * h.x + ib * h.y), iff = p.y - (ic * h.x + id * h.y);
    // Composes the outer map (a b; c d) + (e, f) with the inner one. The outer matrix multiplies
    // the inner matrix and the inner translation, then (e, f) is added.
    const double na = a * ia + b * ic, nb = a * ib + b * id, nc = c * ia + d * ic, nd = c * ib + d * id;
    const double ne = a * ie + b * iff + e, nf = c * ie + d * iff + f;
    for (std::uint32_t m = KsGET_FGRPMEMBER(dh); m != 0; m = KsGET_FGRPMEMBER(m)) {
        KsElement x;
        ASSERT_EQ(KsGET_ELEMENT(m, 0, &x), m);
        // Nested references recurse with the composed map; any other member must be a line.
        if (x.type == KS_FGRPREF) {
            ExpandedLines(m, na, nb, nc, nd, ne, nf, out);
        } else {
            ASSERT_EQ(x.type, KS_LINE);
            const KsPoint p1 = KsGet(x, ksf::line_p1), p2 = KsGet(x, ksf::line_p2);
            out->push_back({na * p1.x + nb * p1.y + ne, nc * p1.x + nd * p1.y + nf, na * p2.x + nb * p2.y + ne,
                            nc * p2.x + nd * p2.y + nf});
        }
    }
}

// Whether the segment meets the closed rectangle (clipped against each side in turn).
bool SegmentMeetsRect(const std::array<double, 4>& s, double x0, double y0, double x1, double y1) {
    // Clips the segment's parameter range [0, 1] against each side. A side with p < 0 raises the
    // entry t0 and one with p > 0 lowers the exit t1. For (0,0)-(10,0) against x 2..5, the first
    // side gives t0 = 0.2 and the second t1 = 0.5. A parallel side (p = 0) rejects only when the
    // segment lies outside it (q < 0).
    double t0 = 0, t1 = 1;
    const double dx = s[2] - s[0], dy = s[3] - s[1];
    for (const auto& [p, q] : {std::pair{-dx, s[0] - x0}, std::pair{dx, x1 - s[0]}, std::pair{-dy, s[1] - y0},
                               std::pair{dy, y1 - s[1]}}) {
        if (p == 0) {
            if (q < 0) return false;
            continue;
        }
        const double t = q / p;
        if (p < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

TEST_F(Db, NestedFiguresCostWhatTheFileHolds) {
    // Ten levels of ten references: 10^11 lines if every reference were expanded. It
    // loads, is searched and gives its extents (a hang here is the fault).
    std::string error;
    // Loading, searching and taking extents of this nest must finish without expanding every
    // reference.
    ASSERT_TRUE(kshost::LoadDrawingText(NestedFiguresDrawing(10, 10), "deep.json", &error)) << error;
    // Ten top-level results for an inside search over the whole drawing.
    EXPECT_EQ(Search(-1e6, 1e6, 1e6, -1e6, AllMask(1)).size(), 10u);
    EXPECT_FALSE(Search(5, 4, 40, 1, AllMask(2)).empty());
    KsElement r;
    // Every top-level element must report extents.
    for (std::uint32_t h = KsGET_ELEMENT(0, 1, &r); h != 0; h = KsGET_ELEMENT(h, 1, &r)) {
        double box[4];
        EXPECT_EQ(KsCalcElemRect(h, box), 1);
    }

    // Smaller nests, against every line expanded: a reference's extents are exact where
    // its figure is small or not turned, and hold the exact ones otherwise; searches
    // inside and crossing find exactly the references that the lines say.
    for (const int depth : {3, 5}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        kshost::ResetSession();
        // Four references per level: 4^depth lines per top-level reference, few enough to expand
        // here.
        ASSERT_TRUE(kshost::LoadDrawingText(NestedFiguresDrawing(depth, 4), "nest.json", &error)) << error;
        std::vector<std::pair<std::uint32_t, std::vector<std::array<double, 4>>>> refs;
        for (std::uint32_t h = KsGET_ELEMENT(0, 1, &r); h != 0; h = KsGET_ELEMENT(h, 1, &r)) {
            if (r.type != KS_FGRPREF) continue;
            refs.emplace_back(h, std::vector<std::array<double, 4>>{});
            // Starts from the identity map; ExpandedLines composes each level's placement on the
            // way down.
            ExpandedLines(h, 1, 0, 0, 1, 0, 0, &refs.back().second);
            ASSERT_EQ(refs.back().second.size(), static_cast<std::size_t>(std::pow(4, depth)));
            // Starts each bound at the opposite extreme, so the first line sets it.
            double box[4], want[4] = {1e300, -1e300, -1e300, 1e300};
            for (const auto& s : refs.back().second) {
                want[0] = std::min({want[0], s[0], s[2]});
                want[1] = std::max({want[1], s[1], s[3]});
                want[2] = std::max({want[2], s[0], s[2]});
                want[3] = std::min({want[3], s[1], s[3]});
            }
            ASSERT_EQ(KsCalcElemRect(h, box), 1);
            // At depth 3, and for references that are not turned, the box must match exactly.
            // Otherwise at depth 5 it need only contain the exact box.
            const bool turned = std::fabs(KsGet(r, ksf::fgrpref_rotation)) > 0;
            if (depth == 3 || !turned) {
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(box[k], want[k], 1e-9) << k;
            } else {
                EXPECT_LE(box[0], want[0] + 1e-9);
                EXPECT_GE(box[1], want[1] - 1e-9);
                EXPECT_GE(box[2], want[2] - 1e-9);
                EXPECT_LE(box[3], want[3] + 1e-9);
            }
        }
        // Seeded with the depth, so each depth always runs the same queries.
        std::mt19937 rng(depth);
        std::uniform_real_distribution<double> pos(-5, 50), size(0.5, 30);
        for (int q = 0; q < 200; ++q) {
            // y is shifted down by 20 so rectangles reach below and around the figures, not only
            // inside them.
            const double x0 = pos(rng), y0 = pos(rng) - 20, x1 = x0 + size(rng), y1 = y0 + size(rng);
            std::vector<std::uint32_t> inside, crossing;
            for (const auto& [h, lines] : refs) {
                bool all = true, any = false;
                for (const auto& s : lines) {
                    // Inside means the whole line lies within the rectangle. A reference is inside
                    // when all its lines are, and crossing when some line meets the rectangle but
                    // not all lie inside.
                    const bool in = std::min(s[0], s[2]) >= x0 && std::max(s[0], s[2]) <= x1 &&
                                    std::min(s[1], s[3]) >= y0 && std::max(s[1], s[3]) <= y1;
                    all = all && in;
                    any = any || SegmentMeetsRect(s, x0, y0, x1, y1);
                }
                if (all) inside.push_back(h);
                if (any && !all) crossing.push_back(h);
            }
            // Compared as vectors, so the search must also return references in drawing order, the
            // order they were collected in.
            EXPECT_EQ(Search(x0, y1, x1, y0, AllMask(1)), inside) << x0 << " " << y0 << " " << x1 << " " << y1;
            EXPECT_EQ(Search(x0, y1, x1, y0, AllMask(2)), crossing) << x0 << " " << y0 << " " << x1 << " " << y1;
        }
    }
}

TEST_F(Db, MarksAreOrderedSetsThatSurviveRemovalDuringAWalk) {
    std::vector<std::uint32_t> h;
    for (int i = 0; i < 5; ++i) h.push_back(KsAPD_ELEMENT(&(const KsElement&)Line(i, 0, i, 1)));
    const std::uint32_t m = KsMARK_MAKE();
    ASSERT_NE(m, 0u);
    // KsSET_MARKEXTR appends in call order; adding h[1] again leaves the count at 5.
    for (std::uint32_t x : h) KsSET_MARKEXTR(m, x);
    KsSET_MARKINDEX(m, h[1]);  // already a member: no change
    EXPECT_EQ(KsCOUNT_MARKINDEX(m), 5);
    std::vector<std::uint32_t> walked;
    // The current member is removed inside the walk. The next call must still find the member
    // after it, so all five are visited.
    for (std::uint32_t x = KsGET_MARKEXTR(m, 0); x != 0; x = KsGET_MARKEXTR(m, x)) {
        walked.push_back(x);
        if (x == h[1] || x == h[2]) KsDEL_MARKEXTR(m, x);  // removed while it is the current one
    }
    EXPECT_EQ(walked, h);
    EXPECT_EQ(MarkMembers(m), (std::vector<std::uint32_t>{h[0], h[3], h[4]}));
    EXPECT_EQ(KsCOUNT_MARKINDEX(m), 3);
    EXPECT_EQ(KsMARK_CEHCK(m, h[3]), 1);
    EXPECT_EQ(KsMARK_CEHCK(m, h[2]), 0);
    // A member added again goes to the end, not back to its old place.
    KsSET_MARKINDEX(m, h[2]);  // comes back at the end
    EXPECT_EQ(MarkMembers(m).back(), h[2]);
    // Deletes every marked element (h0, h3, h4, h2), leaving h1 as the only top-level element.
    EXPECT_EQ(KsDEL_ELMS(m), 1);
    KsElement r;
    EXPECT_EQ(KsGET_ELEMENT(0, 1, &r), h[1]);
    EXPECT_EQ(KsGET_ELEMENT(h[1], 1, &r), 0u);
    EXPECT_EQ(KsMARK_FREE(m), 1);
    // A second free returns 0, and counting a freed mark gives 0.
    EXPECT_EQ(KsMARK_FREE(m), 0);
    EXPECT_EQ(KsCOUNT_MARKINDEX(m), 0);
}

TEST_F(Db, SearchHonoursKindTypeLayerAndVisibility) {
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawingText(R"({"format":"orvel-drawing","version":1,
      "layers":[{"number":20,"visible":false}],
      "elements":[
        {"id":"in","type":"line","p1":[1,1],"p2":[2,2]},
        {"id":"across","type":"line","p1":[5,5],"p2":[15,5]},
        {"id":"out","type":"line","p1":[20,20],"p2":[30,30]},
        {"id":"corner","type":"circle","center":[12.5,12.5],"radius":3},
        {"id":"ring","type":"circle","center":[5,5],"radius":20},
        {"id":"arc","type":"arc","center":[5,-3],"radius":5,"start":0.3,"end":2.8},
        {"id":"l17","type":"line","layer":17,"p1":[3,3],"p2":[4,4]},
        {"id":"l20","type":"line","layer":20,"p1":[3,3],"p2":[4,3]},
        {"id":"grp","type":"group","members":[{"type":"point","pos":[6,6]}]}
      ]})",
                                        "search", &error))
        << error;
    auto ids = [](const std::vector<std::uint32_t>& v) {
        std::set<std::string> out;
        const char* names[] = {"in", "across", "out", "corner", "ring", "arc", "l17", "l20", "grp"};
        for (std::uint32_t h : v)
            for (const char* n : names)
                if (kshost::ElementById(n) == h) out.insert(n);
        return out;
    };
    using S = std::set<std::string>;
    // Rectangle (0, 10)-(10, 0): the circle "corner" has its box over the corner but
    // never reaches the rectangle; "ring" surrounds it; "arc" rises into it.
    EXPECT_EQ(ids(Search(0, 10, 10, 0, AllMask(1))), (S{"in", "l17", "grp"}));
    EXPECT_EQ(ids(Search(0, 10, 10, 0, AllMask(2))), (S{"across", "arc"}));
    EXPECT_EQ(ids(Search(0, 10, 10, 0, AllMask(3))), (S{"in", "across", "arc", "l17", "grp"}));
    KsSerchMask lines = AllMask(3);
    // Bit 0 stands for lines, so the arc and the group drop out.
    lines.type_bits = 1;  // lines only: no group, no arc
    EXPECT_EQ(ids(Search(0, 10, 10, 0, lines)), (S{"in", "across", "l17"}));
    KsSerchMask groups = AllMask(3);
    // A type's bit is its type number minus one.
    groups.type_bits = 1u << (KS_GROUP - 1);
    EXPECT_EQ(ids(Search(0, 10, 10, 0, groups)), (S{"grp"}));
    KsSerchMask block1 = AllMask(3);
    block1.layer_bits[1] = 0;  // layers 16..31 not searchable
    EXPECT_EQ(ids(Search(0, 10, 10, 0, block1)).count("l17"), 0u);
    block1 = AllMask(3);
    // Only block 0 is open, and layer 17 lies in block 1.
    block1.block_bits = 1;  // only block 0
    EXPECT_EQ(ids(Search(0, 10, 10, 0, block1)).count("l17"), 0u);
    // The argument order is min x, max y, max x, min y; a swapped rectangle is the same.
    EXPECT_EQ(ids(Search(10, 0, 0, 10, AllMask(1))), (S{"in", "l17", "grp"}));
    // Nothing found: no mark.
    KsSerchMask m = AllMask(3);
    KsSET_SERCHMASK(&m);
    // An empty area gives mark 0.
    EXPECT_EQ(KsSERCH_EW(100, 200, 200, 100), 0u);
}

TEST_F(Db, LayerRecordHasTheSharedLayout) {
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawingText(R"({"format":"orvel-drawing","version":1,"current_layer":37,
      "layers":[{"number":37,"name":"壁"},{"number":1,"visible":false},{"number":18,"searchable":false}],
      "elements":[]})",
                                        "layers", &error))
        << error;
    // The buffer is prefilled with 0xCC and 16 bytes longer than the record, so a write past
    // KS_DBLAY_SIZE shows at the end.
    std::vector<unsigned char> rec(KS_DBLAY_SIZE + 16, 0xCC);
    ASSERT_EQ(KsGET_DB_LAY(rec.data()), 1);
    // Reads a little-endian 16-bit word.
    auto u16 = [&](std::size_t off) { return static_cast<unsigned>(rec[off] | (rec[off + 1] << 8)); };
    EXPECT_EQ(u16(0), 37u);
    // Offset 4 starts the visibility bits, one 16-bit word per block. Layer 1 hidden clears bit 1:
    // 0xFFFD.
    EXPECT_EQ(u16(4), 0xFFFDu);         // block 0: layer 1 hidden
    EXPECT_EQ(u16(6), 0xFFFFu);
    // The searchable words start at 132. Hidden layer 1 is cleared there too, and layer 18 is
    // cleared as bit 2 of block 1.
    EXPECT_EQ(u16(132), 0xFFFDu);       // hidden layers are not searchable
    EXPECT_EQ(u16(134), 0xFFFBu);       // block 1: layer 18 = bit 2
    EXPECT_EQ(u16(132 + 2 * 15), 0xFFFFu);
    // Names are 32-byte slots at 260 + 32·layer. Three bytes are compared so the terminator is
    // included; layer 36 has no name and its slot starts with 0.
    EXPECT_EQ(std::memcmp(&rec[260 + 37 * 32], "\x95\xc7", 3), 0);  // 壁 and its terminator
    EXPECT_EQ(rec[260 + 36 * 32], 0);
    EXPECT_EQ(rec[KS_DBLAY_SIZE], 0xCC);  // nothing past the record
}

// Independent check of a segment against a rectangle: an end point inside, or a proper
// or touching crossing of one of the four sides (orientation tests).
bool SegmentTouchesRect(double ax, double ay, double bx, double by, double x0, double y0, double x1, double y1) {
    // An end point inside the closed rectangle is enough.
    auto inside = [&](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
    if (inside(ax, ay) || inside(bx, by)) return true;
    auto orient = [](double px, double py, double qx, double qy, double rx, double ry) {
        const double v = (qx - px) * (ry - py) - (qy - py) * (rx - px);
        return (v > 0) - (v < 0);
    };
    auto on = [](double px, double py, double qx, double qy, double rx, double ry) {
        return std::min(px, qx) <= rx && rx <= std::max(px, qx) && std::min(py, qy) <= ry && ry <= std::max(py, qy);
    };
    const double cx[4] = {x0, x1, x1, x0}, cy[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        const double px = cx[i], py = cy[i], qx = cx[(i + 1) % 4], qy = cy[(i + 1) % 4];
        const int o1 = orient(ax, ay, bx, by, px, py), o2 = orient(ax, ay, bx, by, qx, qy);
        const int o3 = orient(px, py, qx, qy, ax, ay), o4 = orient(px, py, qx, qy, bx, by);
        // Both sides' end points lie on opposite sides of the other's line (or on it), which means
        // the segments cross or touch.
        if (o1 != o2 && o3 != o4) return true;
        // A corner collinear with the segment and within its span lies on it.
        if (o1 == 0 && on(ax, ay, bx, by, px, py)) return true;
        if (o2 == 0 && on(ax, ay, bx, by, qx, qy)) return true;
    }
    return false;
}

TEST_F(Db, IndexedSearchFindsExactlyWhatAScanFinds) {
    // Enough elements for the spatial index, of very different sizes.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> pos(0, 1000), len(-5, 5), big(-400, 400);
    struct Seg {
        std::uint32_t h;
        double ax, ay, bx, by;
    };
    std::vector<Seg> segs;
    for (int i = 0; i < 5000; ++i) {
        const double ax = pos(rng), ay = pos(rng);
        // Every 97th segment can be up to 400 long in each direction, so some elements are far
        // larger than the others.
        const bool long_one = i % 97 == 0;
        const double bx = ax + (long_one ? big(rng) : len(rng)), by = ay + (long_one ? big(rng) : len(rng));
        const std::uint32_t h = KsAPD_ELEMENT(&(const KsElement&)Line(ax, ay, bx, by));
        segs.push_back({h, ax, ay, bx, by});
    }
    // Changing and deleting elements keeps the index right.
    for (int i = 0; i < 200; ++i) {
        // The first 200 multiples of 7 are lengthened by 50 in x; the local copy is updated so the
        // scan below uses the new ends.
        Seg& s = segs[static_cast<std::size_t>(i) * 7];
        s.bx += 50;
        KsCHG_ELEMENT(s.h, 0, &(const KsElement&)Line(s.ax, s.ay, s.bx, s.by));
    }
    for (int i = 0; i < 100; ++i) {
        // Indices 3, 14, … are deleted; a handle of 0 marks them for the scan.
        KsDEL_ELEMENT(segs[static_cast<std::size_t>(i) * 11 + 3].h, 0);
        segs[static_cast<std::size_t>(i) * 11 + 3].h = 0;
    }
    for (int q = 0; q < 50; ++q) {
        // Every fifth query is 300 wide, the rest 20.
        const double x0 = pos(rng), y0 = pos(rng), w = q % 5 == 0 ? 300 : 20;
        const double x1 = x0 + w, y1 = y0 + w;
        std::set<std::uint32_t> expect_inside, expect_any;
        for (const Seg& s : segs) {
            if (s.h == 0) continue;
            const bool in = std::min(s.ax, s.bx) >= x0 && std::max(s.ax, s.bx) <= x1 && std::min(s.ay, s.by) >= y0 &&
                            std::max(s.ay, s.by) <= y1;
            if (in) expect_inside.insert(s.h);
            if (SegmentTouchesRect(s.ax, s.ay, s.bx, s.by, x0, y0, x1, y1)) expect_any.insert(s.h);
        }
        const auto inside = Search(x0, y1, x1, y0, AllMask(1));
        const auto any = Search(x0, y1, x1, y0, AllMask(3));
        EXPECT_EQ(std::set<std::uint32_t>(inside.begin(), inside.end()), expect_inside) << q;
        EXPECT_EQ(std::set<std::uint32_t>(any.begin(), any.end()), expect_any) << q;
        // The mark lists what it found in drawing order.
        std::vector<std::size_t> order;
        // Indices in segs follow append order, so sorted indices mean the mark lists elements in
        // drawing order.
        for (std::uint32_t h : any)
            for (std::size_t i = 0; i < segs.size(); ++i)
                if (segs[i].h == h) order.push_back(i);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << q;
    }
}

// The index is built by the first search; elements changed, moved far outside the
// drawing, deleted, grouped and appended afterwards must be found (or not) exactly as a
// scan finds them, before and after the index has had enough changes to be rebuilt.
TEST_F(Db, IndexedSearchFollowsChangesMadeAfterItWasBuilt) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<double> pos(0, 1000), len(-5, 5);
    std::vector<std::uint32_t> live;
    for (int i = 0; i < 3000; ++i) {
        const double x = pos(rng), y = pos(rng);
        live.push_back(KsAPD_ELEMENT(&(const KsElement&)Line(x, y, x + len(rng), y + len(rng))));
    }
    const KsSerchMask all = AllMask(3);
    auto agree = [&](int round) {
        for (int q = 0; q < 6; ++q) {
            // Some queries reach beyond the drawing, where moved elements went.
            const double x0 = q == 0 ? -3000 : pos(rng), y0 = q == 0 ? -3000 : pos(rng);
            const double w = q == 0 ? 8000 : q % 2 ? 40 : 300;
            const auto indexed = Search(x0, y0 + w, x0 + w, y0, all);
            // The scan uses the mask last set, so it is set again to match the indexed search
            // exactly.
            KsSET_SERCHMASK(&all);
            const auto scanned = kshost::SearchWithoutIndex(x0, y0 + w, x0 + w, y0);
            ASSERT_EQ(std::set<std::uint32_t>(indexed.begin(), indexed.end()),
                      std::set<std::uint32_t>(scanned.begin(), scanned.end()))
                << "round " << round << " query " << q;
        }
    };
    agree(-1);  // builds the index
    // About 1,900 elements changed in all: more than the index takes before it is rebuilt.
    for (int round = 0; round < 16; ++round) {
        for (int k = 0; k < 200; ++k) {
            // Handles zeroed by deletion or grouping are skipped.
            const std::size_t i = rng() % live.size();
            if (live[i] == 0) continue;
            switch (k % 5) {
                case 0: {  // moved far outside the drawing's original extents
                    // x falls in -2500..1500 and y in -1500..2500, mostly outside the original
                    // 0..1000 area.
                    const double x = -2500 + pos(rng) * 4, y = pos(rng) * 4 - 1500;
                    KsCHG_ELEMENT(live[i], 0, &(const KsElement&)Line(x, y, x + 3, y + 1));
                    break;
                }
                case 1: {  // moved a little
                    const double x = pos(rng), y = pos(rng);
                    KsCHG_ELEMENT(live[i], 0, &(const KsElement&)Line(x, y, x - 2, y + 2));
                    break;
                }
                case 2:
                    KsDEL_ELEMENT(live[i], 0);
                    live[i] = 0;
                    break;
                case 3: {  // grouped with a neighbour: the members leave the top level
                    const std::size_t j = (i + 1) % live.size();
                    if (live[j] == 0 || j == i) break;
                    const std::uint32_t mark = KsMARK_MAKE();
                    KsSET_MARKINDEX(mark, live[i]);
                    KsSET_MARKINDEX(mark, live[j]);
                    const std::uint32_t g = KsMAKE_GRP(mark);
                    KsMARK_FREE(mark);
                    ASSERT_NE(g, 0u);
                    // The group takes i's place in the list; j is no longer a top-level element.
                    live[i] = g;
                    live[j] = 0;
                    break;
                }
                default: {
                    const double x = pos(rng) * 3 - 1000, y = pos(rng);
                    // Appended circles have x in -1000..2000, partly outside the original area.
                    live.push_back(KsAPD_ELEMENT(&(const KsElement&)Circle(x, y, 2)));
                }
            }
        }
        agree(round);
    }
}

// Elements near the ends of the double range make a drawing wider than a double holds;
// the index must still find what a scan finds (and not size itself by that width).
TEST_F(Db, IndexedSearchCopesWithExtentsAtTheEndsOfTheDoubleRange) {
    std::vector<std::uint32_t> far;
    for (int i = 0; i < 400; ++i) KsAPD_ELEMENT(&(const KsElement&)Line(i, i % 7, i + 2, i % 7 + 1));
    // The two far lines give the drawing a width of about 3.4e308, which overflows a double to
    // infinity.
    far.push_back(KsAPD_ELEMENT(&(const KsElement&)Line(-1.7e308, 0, -1.6e308, 1)));
    far.push_back(KsAPD_ELEMENT(&(const KsElement&)Line(1.6e308, -1e308, 1.7e308, 1e308)));
    const KsSerchMask all = AllMask(3);
    const double queries[][4] = {{-1, 10, 50, -1}, {-1.79e308, 2, 0, -2}, {1e308, 1.1e308, 1.75e308, -1.1e308},
                                 {-1.79e308, 1.79e308, 1.79e308, -1.79e308}};
    for (const auto& q : queries) {
        const auto indexed = Search(q[0], q[1], q[2], q[3], all);
        KsSET_SERCHMASK(&all);
        EXPECT_EQ(indexed, kshost::SearchWithoutIndex(q[0], q[1], q[2], q[3])) << q[0] << " " << q[2];
    }
    // Only the line between -1.7e308 and -1.6e308 lies in x ≤ -1; the 400 small lines start at x ≥
    // 0.
    EXPECT_EQ(Search(-1.79e308, 2, -1, -2, all), std::vector<std::uint32_t>{far[0]});
}

// A group's and a reference's extents are kept beside the nodes and follow changes of
// their members; a drawn element's are its record's. Inside-only searches tell them:
// an element is found only when its whole extents lie in the rectangle.
TEST_F(Db, SearchesSeeTheExtentsOfCompositesAsTheirMembersChange) {
    std::string error;
    std::string text = R"({"format":"orvel-drawing","version":1,"elements":[
        {"id":"def","type":"figure","base":[0,0],"members":[{"type":"line","p1":[0,0],"p2":[10,0]}]},
        {"id":"ref","type":"figure_ref","scale":1,"rotation":0,"placement":[500,500],"definition":"def"},
        {"id":"g","type":"group","members":[{"id":"a","type":"line","p1":[0,0],"p2":[10,0]},
                                             {"id":"b","type":"circle","center":[20,0],"radius":5}]})";
    // Enough elements elsewhere for searches to go through the index.
    for (int i = 0; i < 300; ++i)
        text += R"(,{"type":"point","pos":[)" + std::to_string(2000 + i) + ",2000]}";
    ASSERT_TRUE(kshost::LoadDrawingText(text + "]}", "composites", &error)) << error;
    const std::uint32_t ref = kshost::ElementById("ref"), g = kshost::ElementById("g");
    const KsSerchMask inside = AllMask(1), crossing = AllMask(2);
    using V = std::vector<std::uint32_t>;
    // The group spans the line's 0..10 and the circle's 15..25 in x, and -5..5 in y, so x up to
    // 25.5 holds it and 24.5 does not.
    EXPECT_EQ(Search(-1, 6, 25.5, -6, inside), (V{g}));
    EXPECT_EQ(Search(-1, 6, 24.5, -6, inside), V{});  // the circle reaches x = 25
    EXPECT_EQ(Search(499, 501, 511, 499, inside), (V{ref}));
    EXPECT_EQ(Search(499, 501, 509, 499, inside), V{});
    // x from 505 cuts the placed line, so the reference is found as crossing.
    EXPECT_EQ(Search(505, 501, 520, 499, crossing), (V{ref}));
    // A member moved far away: the group now spans both places.
    ASSERT_EQ(KsCHG_ELEMENT(kshost::ElementById("b"), 0, &(const KsElement&)Circle(1000, 0, 5)), 1);
    EXPECT_EQ(Search(-1, 6, 25.5, -6, inside), V{});
    // After the move the group reaches x = 1005, so only rectangles spanning both places hold it.
    EXPECT_EQ(Search(990, 10, 1010, -10, crossing), (V{g}));
    EXPECT_EQ(Search(-1, 6, 1006, -6, inside), (V{g}));
    // A member deleted: the group shrinks to what is left.
    ASSERT_EQ(KsDEL_ELEMENT(kshost::ElementById("b"), 0), 1);
    // Only the line is left, so a box of 0..10 by 0 now holds the group.
    EXPECT_EQ(Search(-1, 1, 11, -1, inside), (V{g}));
    // A drawn element's extents are its record's, before and after a change.
    KsElement line = Line(3000, 3000, 3010, 3000);
    const std::uint32_t h = KsAPD_ELEMENT(&line);
    EXPECT_EQ(Search(2999, 3001, 3011, 2999, inside), (V{h}));
    line = Line(3000, 3000, 3020, 3000);
    ASSERT_EQ(KsCHG_ELEMENT(h, 0, &line), 1);
    // The longer line reaches x = 3020, so the old rectangle no longer holds it.
    EXPECT_EQ(Search(2999, 3001, 3011, 2999, inside), V{});
    EXPECT_EQ(Search(2999, 3001, 3021, 2999, inside), (V{h}));
}

TEST_F(Db, SystemMarkHandsOverTheSelectionOnce) {
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawingText(R"({"format":"orvel-drawing","version":1,
      "elements":[{"id":"a","type":"point","pos":[0,0]},{"id":"b","type":"point","pos":[1,0]}],
      "selection":["b"]})",
                                        "sel", &error))
        << error;
    // The loaded selection comes back as a mark once; the next call returns 0.
    const std::uint32_t m = KsGET_SYSTEMMARK();
    ASSERT_NE(m, 0u);
    EXPECT_EQ(MarkMembers(m), (std::vector<std::uint32_t>{kshost::ElementById("b")}));
    KsMARK_FREE(m);
    EXPECT_EQ(KsGET_SYSTEMMARK(), 0u);
}

TEST_F(Db, TemporaryElementsLiveOutsideTheDrawing) {
    // Appending before the temporary database exists returns 0.
    EXPECT_EQ(VwTempAddElement(&(const KsElement&)Line(0, 0, 1, 1)), 0u);  // no temporary database yet
    VwTempDBCreate();
    const std::uint32_t t = VwTempAddElement(&(const KsElement&)Line(0, 0, 4, 3));
    ASSERT_NE(t, 0u);
    KsElement r;
    EXPECT_EQ(KsGET_ELEMENT(t, 0, &r), t);
    double rect[4];
    EXPECT_EQ(KsCalcElemRect(t, rect), 1);
    EXPECT_EQ(rect[2], 4);
    // The temporary element is read and measured like any other but is not on the drawing's top
    // level.
    EXPECT_EQ(KsGET_ELEMENT(0, 1, &r), 0u);  // not part of the drawing
    const std::uint32_t m = VwTempMakeMark();
    EXPECT_EQ(KsSET_MARKINDEX(m, t), 1);
    // The drawing's delete returns 0 for it; VwTempDelAll removes it instead.
    EXPECT_EQ(KsDEL_ELEMENT(t, 0), 0);  // a drawing call does not delete it
    VwTempDelAll();
    EXPECT_EQ(KsGET_ELEMENT(t, 0, &r), 0u);
    KsMARK_FREE(m);
    VwTempDBDestroy();
}

}  // namespace

namespace {

TEST_F(Db, IndexedSearchAgreesWithAScanForEveryKindOfElement) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<double> pos(-500, 500), size(0.5, 30), ang(0, 2 * kPi), unit(0, 1);
    // All text elements share these characters. They are freed after the appends, which rely on
    // the host keeping copies.
    char* chars = KsLowStrDup("\x95\x94\x89\xae AB");
    const std::uint32_t first_ref_def = [&] {
        std::string error;
        kshost::LoadDrawingText(R"({"format":"orvel-drawing","version":1,"elements":[
            {"id":"def","type":"figure","base":[0,0],"members":[{"type":"arc","center":[0,0],"radius":4,"start":0,"end":3}]}]})",
                                "def", &error);
        return kshost::ElementById("def");
    }();
    (void)first_ref_def;
    for (int i = 0; i < 3000; ++i) {
        const double x = pos(rng), y = pos(rng), s = size(rng);
        KsElement e = KsZeroElement();
        // The six kinds in turn; every twelfth element, the arcs with i % 12 == 1, is reversed.
        switch (i % 6) {
            case 0: e = Line(x, y, x + s * std::cos(ang(rng)), y + s * std::sin(ang(rng))); break;
            case 1: e = Arc(x, y, s, ang(rng), ang(rng), i % 12 == 1); break;
            case 2: e = Ellipse(x, y, x + s * std::cos(ang(rng)), y + s * std::sin(ang(rng)), unit(rng)); break;
            case 3:
                e = Ellipse(x, y, x + s * std::cos(ang(rng)), y + s * std::sin(ang(rng)), unit(rng), true, ang(rng), ang(rng));
                break;
            case 4:
                e.type = KS_TEXT;
                KsSet(e, ksf::text_height, s / 4);
                KsSet(e, ksf::text_width, 1.0);
                KsSet(e, ksf::text_angle, ang(rng));
                KsSet(e, ksf::text_base_code, static_cast<std::uint8_t>(1 + i % 11));
                KsSet(e, ksf::text_base_point, KsPoint{x, y, 0});
                KsSet(e, ksf::text_chars, KsLowAddr(chars));
                break;
            default: e = Circle(x, y, s); break;
        }
        // Layers 0..39 fall into three layer words, so the mask below can drop part of them.
        e.layer = static_cast<std::uint16_t>(i % 40);
        KsAPD_ELEMENT(&e);
    }
    KsLowFree(chars);
    for (int q = 0; q < 40; ++q) {
        const double x0 = pos(rng), y0 = pos(rng), w = q % 4 == 0 ? 400 : 25;
        for (std::uint32_t kind : {1u, 2u, 3u}) {
            KsSerchMask m = AllMask(kind);
            // Keeps only layers 16..23 of the second word; layers 24..31 become unsearchable.
            if (q % 3 == 0) m.layer_bits[1] = 0x00ff;
            if (q % 5 == 0) m.type_bits = 0x48;  // arcs and elliptic arcs only
            const auto indexed = Search(x0, y0 + w, x0 + w, y0, m);
            KsSET_SERCHMASK(&m);
            const auto scanned = kshost::SearchWithoutIndex(x0, y0 + w, x0 + w, y0);
            // Compared as vectors, so the indexed search must return the same elements in the same
            // order as the scan.
            EXPECT_EQ(indexed, scanned) << "query " << q << " kind " << kind;
        }
    }
}

}  // namespace
