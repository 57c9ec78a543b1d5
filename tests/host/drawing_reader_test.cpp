// The fast drawing reader against the general one. Whatever the general reader loads,
// the fast one loads to the same records byte for byte (the text characters compared
// by content), the same members, labels, companions, header, layers, raster and
// selection, or gives up; whatever the general reader refuses, the fast one refuses,
// and LoadDrawingText says exactly what the general reader says.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/host_interface.h"
#include "kslib/host.h"

namespace {

namespace fs = std::filesystem;
using kshost::DrawingReader;

// Every element, members included, as record bytes (the text address cleared) and
// characters, in file order; then the drawing as saved (labels, companions, header,
// layers, raster, selection, references).
struct State {
    std::vector<std::string> records;
    std::string saved;
    bool operator==(const State&) const = default;
};

void Walk(std::uint32_t h, State& s) {
    KsElement r;
    KsGET_ELEMENT(h, 0, &r);
    std::string chars = r.type == KS_TEXT && KsTextChars(r) != nullptr ? KsTextChars(r) : "";
    if (r.type == KS_TEXT) KsSet(r, ksf::text_chars, std::uint32_t{0});
    s.records.push_back(std::string(reinterpret_cast<const char*>(&r), sizeof r) + "|" + chars + "|" +
                        std::to_string(KsGET_TAGVALUE(h)));
    if (r.type == KS_GROUP || r.type == KS_DIMGROUP) {
        for (std::uint32_t m = KsGET_FIRSTMEMBER(h); m != 0;) {
            Walk(m, s);
            std::uint32_t next = KsGET_NEXTMEMBER(m);
            while (next != 0 && KsNodeParent(next) != h) next = KsGET_NEXTMEMBER(next);
            m = next;
        }
    }
    if (r.type == KS_FGRPDEF)
        for (std::uint32_t m = KsGET_FGRPMEMBER(h); m != 0; m = KsGET_FGRPMEMBER(m)) Walk(m, s);
}

State Capture() {
    State s;
    KsElement r;
    for (std::uint32_t h = KsGET_ELEMENT(0, 1, &r); h != 0; h = KsGET_ELEMENT(h, 1, &r)) Walk(h, s);
    s.saved = kshost::DrawingText();
    return s;
}

struct Outcome {
    bool ok = false;
    std::string error;
    State state;
};

// Every load names the file by the path it is written to for the load from a file, so
// that all messages can be compared.
const std::string& Path() {
    // One file per process: the test cases run side by side.
    static const std::string path =
        (fs::path(testing::TempDir()) / ("drawing_reader_test_" + std::to_string(::getpid()) + ".json")).string();
    return path;
}

Outcome Load(DrawingReader reader, const std::string& text) {
    kshost::ResetSession();
    Outcome o;
    o.ok = kshost::LoadDrawingTextWith(reader, text, Path(), &o.error);
    if (o.ok) o.state = Capture();
    return o;
}

// As kshost loads a drawing: from its file.
Outcome LoadFile(const std::string& text) {
    {
        fs::remove(Path());  // a new file: writing over an old one waits for the disk
        std::ofstream f(Path(), std::ios::binary);
        f << text;
    }
    kshost::ResetSession();
    Outcome o;
    o.ok = kshost::LoadDrawing(Path(), &o.error);
    fs::remove(Path());
    if (o.ok) o.state = Capture();
    return o;
}

// Loads `text` with each reader and checks that they agree: the fast reader with its own
// windows from text in memory, and with windows of one element (every element a join
// between windows, the buffer read a few bytes at a time) from a file as kshost loads it. `fast` asks that the fast reader
// took the file itself. Returns whether the general reader loaded it.
bool Agree(const std::string& text, bool fast, const std::string& what) {
    const Outcome general = Load(DrawingReader::General, text);
    for (const std::size_t window : {std::size_t{0}, std::size_t{1}}) {
        kshost::SetDrawingWindow(window);
        const std::string how = what + (window == 0 ? "" : " (windows of one element)");
        const Outcome quick = Load(DrawingReader::FastOnly, text);
        const Outcome normal = window == 0 ? Load(DrawingReader::Normal, text) : LoadFile(text);
        kshost::SetDrawingWindow(0);
        EXPECT_EQ(normal.ok, general.ok) << how << "\n" << general.error << "\n" << normal.error;
        EXPECT_EQ(normal.error, general.error) << how;
        if (!general.ok) {
            EXPECT_FALSE(quick.ok) << how << ": the fast reader took a file the general one refuses ("
                                   << general.error << ")\n" << text;
            continue;
        }
        EXPECT_TRUE(normal.state == general.state) << how;
        if (fast) {
            EXPECT_TRUE(quick.ok) << how << ": the fast reader gave up on a good file: " << quick.error;
        }
        if (quick.ok) {
            EXPECT_EQ(quick.state.records.size(), general.state.records.size()) << how;
            for (std::size_t i = 0; i < std::min(quick.state.records.size(), general.state.records.size()); ++i)
                EXPECT_EQ(quick.state.records[i], general.state.records[i]) << how << ": record " << i;
            EXPECT_EQ(quick.state.saved, general.state.saved) << how;
        }
    }
    return general.ok;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every key the format has, in orders a person writes them in (members first, the
// label and companions after the members).
const char* kRichText = R"({"format":"orvel-drawing","version":1,
  "header":{"sheet":[594,420],"frame":[574,400],"scale":50,"title":"平面図","flags":3,"version":2,
            "tolerances":{"eps":0.001,"eps_angle":1e-6},"reserved":"RESERVED"},
  "current_layer":7,
  "layers":[{"number":0,"name":"壁"},{"number":5,"visible":false,"searchable":false},{"number":9,"name_bytes":"8140"}],
  "raster":{"file":"plan.tif","width":594,"height":420,"dpi":400},
  "elements":[
    {"id":"w","type":"line","reserved":3,"layer":0,"color":2,"linetype":3,"aux_attr":1,"term_start":2,"term_end":5,
     "p1":[0,-0,77],"p2":[1000.125,-3.5e-7,18446744073709551615],"tag":9,"exbuf":"0102ff","tagstr":"タグ\\~",
     "exttags":{"210":4,"212":4294967295,"0":1}},
    {"type":"point","pos":["0x7ff8000000000001","0xfff0000000000000"],"extra":[[20,"0102"],[150,"ffffffffffff"],[21,"aa"]]},
    {"type":"circle","center":[1e-310,-2.2250738585072014e-308],"radius":1.7976931348623157e308,"tagstr_bytes":"82a0ff"},
    {"type":"arc","center":[-9223372036854775808,9223372036854775807],"radius":12345678901234567890,"start":0.1,
     "end":6.2831853071795862,"reverse":1,"text_bytes":"zz","note_bytes":"41"},
    {"type":"text","layer":1,"color":7,"base_code":11,"offset_x":0.5,"offset_y":-1,"angle":0.25,"slant":0.1,
     "height":350,"width":0.8,"spacing":20,"note":"注","flags":160,"base_point":[10,20],"text":"居間 ｷｯﾁﾝ \"\u3042\\\/\t"},
    {"type":"text","text_bytes":"8e8a","text":"ignored","note_bytes":"8e8a41","note":"ignored"},
    {"type":"text","text":""},
    {"type":"text","extra":[[123,"01020304"],[127,"05"]]},
    {"id":"d","type":"dimension","kind":1,"kind2":5,"color":4,"members":[
      {"type":"line","reserved":110,"p1":[0,0],"p2":[0,10]},
      {"type":"group","members":[{"id":"deep","type":"text","reserved":113,"height":2.5,"text":"3,640"}]},
      {"type":"group","members":[]}]},
    {"type":"group","members":[{"type":"point","pos":[1,2]}],"id":"after","tag":5,"exbuf":"","exttags":{"7":7}},
    {"id":"f","type":"figure","base":[1,1],"members":[{"type":"ellarc","center":[0,0],"axis_end":[5,0],"ratio":0.4,
      "start":0.5,"end":6,"reverse":1},{"type":"figure_ref","definition":"g","scale":1,"rotation":0,"placement":[0,0]}]},
    {"id":"g","type":"figure","base":[0,0],"members":[{"type":"ellipse","center":[0,0],"axis_end":[1,0],"ratio":0.5}]},
    {"definition":"f","type":"figure_ref","color":65535,"scale":2,"rotation":0.5,"placement":[100,100]},
    {"type":"figure_ref","color":3,"scale":1,"rotation":0,"placement":[300,100],"definition":"f"}
  ],
  "selection":["w","deep","after"]})";

std::string Rich() {
    std::string t = kRichText;
    t.replace(t.find("RESERVED"), 8, std::string(286, '0') + "ff");  // the header's 144 reserved bytes
    return t;
}

TEST(DrawingReaders, AgreeOnSamplesRegressionDrawingsAndEveryKey) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(KS_SAMPLES))
        if (e.path().extension() == ".json") files.push_back(e.path());
    for (const auto& e : fs::directory_iterator(std::string(KS_HOST_TEST_DATA) + "/hostile")) {
        if (e.path().extension() == ".json") files.push_back(e.path());
    }
    ASSERT_GE(files.size(), 6u);
    std::size_t loaded = 0;
    for (const auto& f : files) {
        const bool sample = f.parent_path() == fs::path(KS_SAMPLES);
        loaded += Agree(ReadFile(f), sample, f.string());
    }
    EXPECT_EQ(loaded, 2u);  // the two samples; every regression drawing is refused
    const std::string rich = Rich();
    ASSERT_TRUE(Agree(rich, true, "every key")) << Load(DrawingReader::General, rich).error;
    // The writer's own form of the same drawing (hex reals, one element a line).
    ASSERT_TRUE(kshost::LoadDrawingText(rich, "rich", nullptr));
    EXPECT_TRUE(Agree(kshost::DrawingText(), true, "every key, saved"));
}

// A drawing of every element type with random values: bit patterns of doubles (JSON
// numbers, or hex where JSON has none), whole numbers at the ends of their ranges,
// bytes no field names, nested groups, figures and their references, companions.
std::string RandomDrawing(std::uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    auto pick = [&](std::uint64_t n) { return static_cast<std::uint64_t>(rng() % n); };
    auto real = [&]() -> std::string {
        char b[40];
        switch (pick(5)) {
            case 0: return std::to_string(static_cast<std::int64_t>(rng()) >> pick(64));
            case 1: return pick(2) ? "-0" : "0";
            case 2: {
                std::snprintf(b, sizeof b, "%.17g", std::uniform_real_distribution<double>(-1e5, 1e5)(rng));
                return b;
            }
            default: {
                const std::uint64_t bits = rng();
                double d;
                std::memcpy(&d, &bits, 8);
                if (std::isfinite(d)) std::snprintf(b, sizeof b, "%.17g", d);
                else std::snprintf(b, sizeof b, "\"0x%016" PRIx64 "\"", bits);
                return b;
            }
        }
    };
    auto point = [&] {
        std::string p = "[" + real() + "," + real();
        if (pick(4) == 0) p += "," + std::to_string(rng() >> pick(64));
        return p + "]";
    };
    auto hex = [&](std::size_t n, bool zero_free) {
        std::string h;
        static const char* d = "0123456789abcdef";
        for (std::size_t i = 0; i < n; ++i) {
            unsigned v = static_cast<unsigned>(pick(256));
            if (zero_free && v == 0) v = 1;
            h += d[v >> 4];
            h += d[v & 15];
        }
        return "\"" + h + "\"";
    };
    static const char* texts[] = {"", "A", "平面図", "ｷｯﾁﾝ", "a\\\\b~c", "\\u3042\\\"", "①Ⅱ", "寸法 3,640"};
    int id = 0;
    std::vector<std::string> figures;
    std::function<std::string(int, bool)> element = [&](int depth, bool in_figure) -> std::string {
        std::string e = "{";
        auto key = [&](const char* k, const std::string& v) {
            if (e.size() > 1) e += ",";
            e += "\"" + std::string(k) + "\":" + v;
        };
        const std::uint64_t kind = pick(depth < 3 ? 12 : 8);
        const bool figure = kind >= 8 && depth == 0 && pick(3) == 0;
        if (!figure && pick(3) == 0) key("id", "\"n" + std::to_string(id++) + "\"");
        std::string members;
        auto header = [&] {
            if (pick(2)) key("layer", std::to_string(pick(65536)));
            if (pick(2)) key("color", std::to_string(pick(65536)));
            if (pick(2)) key("linetype", std::to_string(pick(256)));
            if (pick(4) == 0) key("reserved", std::to_string(pick(65536)));
            if (pick(4) == 0) key("term_end", std::to_string(pick(256)));
        };
        switch (kind) {
            case 0: key("type", "\"line\""), header(), key("p1", point()), key("p2", point()); break;
            case 1: key("type", "\"point\""), header(), key("pos", point()); break;
            case 2: key("type", "\"circle\""), header(), key("center", point()), key("radius", real()); break;
            case 3:
                key("type", "\"arc\""), header(), key("center", point()), key("radius", real());
                key("start", real()), key("end", real()), key("reverse", std::to_string(pick(2)));
                break;
            case 4:
                key("type", "\"text\""), key("height", real()), key("base_point", point());
                if (pick(2)) key("note", "\"" + std::string(texts[pick(8)]) + "\"");
                if (pick(4)) key("text", "\"" + std::string(texts[pick(8)]) + "\"");
                else key("text_bytes", hex(pick(6), true));
                key("flags", std::to_string(pick(65536)));
                break;
            case 5: key("type", "\"ellipse\""), header(), key("center", point()), key("ratio", real()); break;
            case 6:
                key("type", "\"ellarc\""), key("center", point()), key("axis_end", point()), key("start", real());
                break;
            case 7:
                if (!figures.empty() && !in_figure) {
                    key("type", "\"figure_ref\""), key("scale", real()), key("placement", point());
                    key("definition", "\"" + figures[pick(figures.size())] + "\"");
                } else {
                    key("type", "\"line\"");
                }
                break;
            default: {
                const std::string fid = "fig" + std::to_string(id++);
                if (figure) key("id", "\"" + fid + "\"");
                key("type", figure ? "\"figure\"" : pick(2) ? "\"group\"" : "\"dimension\"");
                std::string m = "[";
                for (std::uint64_t i = 0, n = pick(4); i < n; ++i)
                    m += (i ? "," : "") + element(depth + 1, in_figure || figure);
                members = m + "]";
                if (figure) figures.push_back(fid);
                break;
            }
        }
        if (pick(3) == 0) {
            std::string x = "[";
            for (std::uint64_t i = 0, n = 1 + pick(3); i < n; ++i) {
                const std::uint64_t at = 130 + pick(20);
                x += (i ? ",[" : "[") + std::to_string(at) + "," + hex(pick(sizeof(KsElement) - at), false) + "]";
            }
            key("extra", x + "]");
        }
        // Members before the companions, or after them, as the writer puts them.
        const bool members_first = pick(2) == 0;
        if (!members.empty() && members_first) key("members", members);
        if (pick(5) == 0) key("tag", std::to_string(rng() >> 32));
        if (pick(6) == 0) key("exbuf", hex(pick(KS_EXBUF_SIZE), false));
        if (pick(6) == 0) key("tagstr", "\"" + std::string(texts[pick(8)]) + "\"");
        if (pick(6) == 0) key("exttags", "{\"" + std::to_string(pick(1000)) + "\":" + std::to_string(rng() >> 32) + "}");
        if (!members.empty() && !members_first) key("members", members);
        return e + "}";
    };
    std::string d = R"({"format":"orvel-drawing","version":1,"elements":[)";
    for (int i = 0; i < count; ++i) d += (i ? ",\n" : "\n") + element(0, false);
    return d + "]}";
}

TEST(DrawingReaders, AgreeOnRandomDrawings) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        const std::string text = RandomDrawing(seed, 300);
        ASSERT_TRUE(Agree(text, true, "seed " + std::to_string(seed))) << text.substr(0, 2000);
        ASSERT_TRUE(kshost::LoadDrawingText(text, "random", nullptr));
        EXPECT_TRUE(Agree(kshost::DrawingText(), true, "seed " + std::to_string(seed) + ", saved"));
    }
}

// Files that are wrong in one place each, and files right in ways the fast reader does
// not take as they stand; the same messages and results either way.
TEST(DrawingReaders, AgreeOnFaultsAndUnusualForms) {
    const std::string head = R"({"format":"orvel-drawing","version":1,"elements":[)";
    const char* elements[] = {
        R"({"type":"line","type":"point"})",                            // a key twice (refused)
        R"({"type":"line","layer":1,"layer":70000})",
        R"({"members":[],"type":"group"})",                             // members before the type
        R"({"type":"group","members":[],"layer":2})",                   // a field after the members
        R"({"type":"group","members":[{"id":"a","type":"line"}],"id":"a"})",
        R"({"id":"a","type":"group","members":[{"id":"a","type":"line"}]})",
        R"({"id":"","type":"line"})",
        R"({"type":"line","layer":-0})",
        R"({"type":"line","layer":1.0})",
        R"({"type":"line","layer":1e1})",
        R"({"type":"line","layer":18446744073709551616})",
        R"({"type":"line","p1":[1,2,-1]})",
        R"({"type":"line","p1":[1,2,3,4]})",
        R"({"type":"line","p1":[1e400,2]})",
        R"({"type":"line","p1":[123456789012345678901234567890,-123456789012345678901234567890]})",
        R"({"type":"line","p1":["0x7ff0000000000000",2]})",
        R"({"type":"line","p1":["0x7ff000000000000",2]})",
        R"({"type":"line","p1":["0X7ff0000000000000",2]})",
        R"({"type":"line","extra":[[18446744073709551615,"ab"]]})",     // an offset that wraps around
        R"({"type":"line","extra":[[155,"abab"]]})",
        R"({"type":"line","extra":[[1,"ab"]]})",
        R"({"type":"line","extra":[[2,"ab",3]]})",
        R"({"type":"line","extra":[[2,"a"]]})",
        R"({"type":"text","text":"é\u0100"})",
        R"({"type":"text","text":"a\u0000b"})",
        R"({"type":"text","text_bytes":"4100"})",
        R"({"type":"text","note":"0123456789012345678901234567890123"})",
        R"({"type":"text","note":"\ud800"})",
        R"({"type":"text","text":"tab	inside"})",
        R"({"type":"line","text":"x"})",
        R"({"type":"line","note":"x"})",
        R"({"type":"line","text_bytes":5})",
        R"({"type":"line","exttags":{"+5":1}})",
        R"({"type":"line","exttags":{"05":1,"5":2}})",
        R"({"type":"line","exttags":{"5":4294967296}})",
        R"({"type":"line","exttags":{"99999999999":1}})",
        R"({"type":"line","tag":0,"exbuf":"zz"})",
        R"({"type":"line","tagstr":"\u00e9\u0100"})",
        R"({"type":"line","definition":"f"})",
        R"({"type":"figure_ref"})",
        R"({"id":"f","type":"figure","members":[{"type":"figure","members":[]}]})",
        R"({"type":"line","members":[]})",
        R"({"type":"spline"})",
        R"({"type":"l\u0069ne"})",
        R"({"type":"line","\u006cayer":3})",
        R"([])",
        R"({"type":"line",})",
    };
    for (const char* e : elements) Agree(head + e + "]}", false, e);
    const std::string good = head + R"({"id":"a","type":"line"}]})";
    const std::string files[] = {
        "\xEF\xBB\xBF" + good,                                            // a byte-order mark
        good + " x",
        good + "}",
        good + " \n\t",
        R"({"format":"orvel-drawing","version":1,"elements":[],"format":"orvel-drawing"})",
        R"({"format":"orvel-drawing","version":4294967297,"elements":[]})",
        R"({"version":1,"elements":[]})",
        R"({"format":"orvel-drawing","version":1,"elements":{}})",
        R"({"format":"orvel-drawing","version":1,"elements":[],"raster":null,"selection":[]})",
        R"({"format":"orvel-drawing","version":1,"elements":[],"selection":[1]})",
        R"({"format":"orvel-drawing","version":1,"elements":[],"header":{"title":"x","title_bytes":"00"}})",
        R"({"format":"orvel-drawing","version":1,"elements":[],"layers":[{"number":0,"name":[],"name_bytes":"41"}]})",
        R"({"format":"orvel-drawing","version":1,"elements":[],"current_layer":256})",
        R"({"format":"orvel-drawing","version":1,"elements":[],"other":1})",
        R"({"format":"orvel-drawing","version":1,"elements":[{"type":"line"}]} {})",
        "[1]",
        "",
        "\"x\"",
        head + R"({"type":"line","p1":[1,2]})",
        head + "{\"type\":\"line\",\"layer\":\x01}]}",
        head + "{\"type\":\"line\xff\"}]}",
    };
    for (const auto& f : files) Agree(f, false, f);
}

// A key given twice is refused with the key and its place named, wherever it is (the
// fast reader leaves such a file to the general one), and so is a tag number twice.
TEST(DrawingReaders, RefuseAKeyGivenTwice) {
    const std::string head = R"({"format":"orvel-drawing","version":1,"elements":[)";
    const std::pair<std::string, std::string> cases[] = {
        {head + R"({"type":"line","layer":1,"layer":2}]})", R"(elements[0]: key "layer" given twice)"},
        {head + R"({"type":"group","members":[{"type":"point","pos":[1,2],"pos":[3,4]}]}]})",
         R"(elements[0].members[0]: key "pos" given twice)"},
        {head + R"({"type":"line","exttags":{"210":1,"210":2}}]})", R"(elements[0].exttags: key "210" given twice)"},
        {head + R"({"type":"line","exttags":{"210":1,"0210":2}}]})", "exttags: tag 210 given twice"},
        {head + R"({"type":"line"}],"elements":[]})", R"(key "elements" given twice)"},
        {R"({"format":"orvel-drawing","version":1,"header":{"scale":1,"scale":2},"elements":[]})",
         R"(header: key "scale" given twice)"},
    };
    for (const auto& [text, want] : cases) {
        Agree(text, false, text);
        const Outcome general = Load(DrawingReader::General, text);
        EXPECT_FALSE(general.ok) << text;
        EXPECT_NE(general.error.find(want), std::string::npos) << general.error;
        const Outcome normal = Load(DrawingReader::Normal, text);
        EXPECT_EQ(normal.error, general.error);
    }
}

// Hostile files, made here: each is refused while it is read, and the peak memory of the
// process grows by no more than twice the file's size and 64 MiB (measured with getrusage
// in a child process, one file per child). The general reader is used alone, as when the
// fast one gives up.
TEST(DrawingReaders, HostileFilesAreRefusedWithinAFewTimesTheirSize) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
        bool script;
        const char* message;
    };
    auto repeat = [](const std::string& head, const std::string& item, std::size_t n, const std::string& tail) {
        std::string t;
        t.reserve(head.size() + n * (item.size() + 1) + tail.size());
        t += head;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) t += ',';
            t += item;
        }
        t += tail;  // in place: the text is the only copy, and the peak before loading is its size
        return t;
    };
    const std::string head = R"({"format":"orvel-drawing","version":1,)";
    const Case cases[] = {
        {"48 MB of {} in the selection",
         [&] { return repeat(head + R"("elements":[],"selection":[)", "{}", 16000000, "]}"); }, false,
         "selection[0]: expected the id of an element"},
        {"8 M small objects as elements",
         [&] { return repeat(head + R"("elements":[)", R"({"a":12345})", 8000000, "]}"); }, false, "elements[0]"},
        {"16 M zeros in a point",
         [&] { return repeat(head + R"("elements":[{"type":"line","p1":[)", "0", 16000000, "]}]}"); }, false,
         "list longer than 4096 entries"},
        {"a script of 2 M events",
         [&] { return repeat(R"({"events":[)", R"({"point":[1,2]})", 2000000, "]}"); }, true,
         "list longer than 100000 entries"},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            const std::string text = c.make();
            struct rusage before {};
            ::getrusage(RUSAGE_SELF, &before);
            long resident_pages = 0;
            if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
                long size = 0;
                if (std::fscanf(f, "%ld %ld", &size, &resident_pages) != 2) resident_pages = 0;
                std::fclose(f);
            }
            std::string error;
            kshost::ResetSession();
            const bool ok = c.script ? kshost::SetScript(text, "hostile", &error)
                                     : kshost::LoadDrawingTextWith(DrawingReader::General, text, "hostile", &error);
            struct rusage after {};
            ::getrusage(RUSAGE_SELF, &after);
            const long base_kb = std::max(before.ru_maxrss, resident_pages * (::sysconf(_SC_PAGESIZE) / 1024));
            const std::string report = std::to_string(ok) + " " + std::to_string(text.size()) + " " +
                                       std::to_string(after.ru_maxrss - base_kb) + " " + error.substr(0, 300);
            if (::write(fds[1], report.data(), report.size()) < 0) _exit(2);
            _exit(0);
        }
        ::close(fds[1]);
        std::string report;
        char buf[512];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        int ok = 1;
        unsigned long long size = 0;
        long long grown_kb = 0;
        char message[400] = {};
        ASSERT_GE(std::sscanf(report.c_str(), "%d %llu %lld %399[^\n]", &ok, &size, &grown_kb, message), 3) << report;
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_NE(std::string(message).find(c.message), std::string::npos) << c.what << ": " << message;
        const long long bound_kb = static_cast<long long>(2 * size / 1024) + 64 * 1024;
        EXPECT_LE(grown_kb, bound_kb) << c.what << ": " << size << " bytes";
        std::printf("%s: %llu bytes, refused, peak grew by %lld KiB (bound %lld KiB)\n", c.what, size, grown_kb,
                    bound_kb);
    }
}

// Each byte of a good drawing cut out, or replaced by a character that changes what the
// JSON says: the readers still agree.
TEST(DrawingReaders, AgreeOnEveryOneByteChange) {
    const std::string good = R"({"format":"orvel-drawing","version":1,"layers":[{"number":2,"name":"壁"}],"elements":[
{"id":"a","type":"text","height":2.5,"base_point":[1,-2],"text":"x\"y","extra":[[150,"0a"]],"tag":3},
{"id":"f","type":"figure","members":[{"type":"arc","center":[0,0],"radius":1e3,"reverse":1}]},
{"type":"figure_ref","placement":[1,2,3],"definition":"f","exttags":{"21":2}}],"selection":["a"]})";
    std::size_t loaded = 0, cases = 0;
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string cut = good;
        cut.erase(i, 1);
        loaded += Agree(cut, false, "without byte " + std::to_string(i));
        for (char c : {'"', '0', '-', ']', 'e'}) {
            if (good[i] == c) continue;
            std::string changed = good;
            changed[i] = c;
            loaded += Agree(changed, false, "byte " + std::to_string(i) + " as " + c);
            ++cases;
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(loaded, 20u);  // some changes leave a good drawing (a digit for a digit, ...)
    EXPECT_GT(cases, 1000u);
}

}  // namespace
