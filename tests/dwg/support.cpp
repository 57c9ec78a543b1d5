/*
 * Implements the shared drawing-test helpers. Each entity helper starts from Default, which takes
 * the database's defaults for the kind and then applies the caller's layer, line type and colour.
 * The helper then sets the geometry and returns CDBEntityAdd's result unchanged. Drawings are
 * checked by running node reader scripts and taking the last line of their output as JSON. Foreign
 * drawings are found by their version bytes rather than their names, and every test gets its own
 * scratch folder named after it.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace dwgtest {

std::int16_t NewDatabase(const std::string& path) { return CDBNew(TXDWG_TEST_TEMPLATE, path.c_str()); }

TxEntity Default(std::int16_t db, std::int16_t kind, const Attr& a) {
    TxEntity e;
    // Defaults come first, so the Attr values always replace whatever the database proposes.
    CDBEntityDefault(db, &e, kind);
    e.layer = a.layer;
    e.linetype = a.linetype;
    e.color = a.color;
    return e;
}

std::int16_t AddLine(std::int16_t db, std::int16_t block, const Attr& a, TxVec3 p, TxVec3 q) {
    TxEntity e = Default(db, TX_LINE, a);
    e.u.line.start = p;
    e.u.line.end = q;
    return CDBEntityAdd(db, block, &e);
}

std::int16_t AddCircle(std::int16_t db, std::int16_t block, const Attr& a, TxVec3 c, double r) {
    TxEntity e = Default(db, TX_CIRCLE, a);
    e.u.circle.center = c;
    e.u.circle.radius = r;
    return CDBEntityAdd(db, block, &e);
}

std::int16_t AddArc(std::int16_t db, std::int16_t block, const Attr& a, TxVec3 c, double r,
                    double start_deg, double end_deg) {
    TxEntity e = Default(db, TX_ARC, a);
    e.u.arc.center = c;
    e.u.arc.radius = r;
    e.u.arc.start_angle = start_deg;
    e.u.arc.end_angle = end_deg;
    return CDBEntityAdd(db, block, &e);
}

std::int16_t AddPoint(std::int16_t db, std::int16_t block, const Attr& a, TxVec3 p) {
    TxEntity e = Default(db, TX_POINT, a);
    e.u.point.position = p;
    return CDBEntityAdd(db, block, &e);
}

std::int16_t AddText(std::int16_t db, std::int16_t block, const Attr& a, LowStrings& s,
                     TxVec3 p, double height, std::string_view text, const char* style) {
    TxEntity e = Default(db, TX_TEXT, a);
    e.u.text.insertion = p;
    e.u.text.height = height;
    e.u.text.text = s(text);
    e.u.text.style_name = s(style);
    // Both the style name and its looked-up table number are set; a missing style yields whatever
    // CDBStyleTableFind returns for it.
    e.u.text.style = CDBStyleTableFind(db, style);
    return CDBEntityAdd(db, block, &e);
}

nlohmann::json ReadIndependently(const std::string& script, const std::string& path) {
    // 2>&1 merges the script's error output into the pipe, so a failure message ends up in `all`
    // and then in the returned JSON.
    std::string cmd = "cd '" TXDWG_READERS_DIR "' && node " + script + " '" + path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    // Failures are reported as JSON with ok false rather than thrown, so callers see them through
    // r.dump().
    if (!pipe) return {{"ok", false}, {"exception", "cannot start node"}};
    std::string all;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) all.append(buf.data(), n);
    // The readers may print their own traces first; the JSON is the last line.
    while (!all.empty() && all.back() == '\n') all.pop_back();
    std::size_t nl = all.rfind('\n');
    // Without any newline, the whole output is taken as the last line.
    std::string last = nl == std::string::npos ? all : all.substr(nl + 1);
    try {
        return nlohmann::json::parse(last);
    } catch (const std::exception&) {
        // The whole captured output is kept, so the script's own error text shows in the failure.
        return {{"ok", false}, {"exception", "no JSON from " + script + ": " + all}};
    }
}

void ExpectIndependentReadersAccept(const std::string& path) {
    for (const char* script : {"read-libredwg.mjs", "read-libdxfrw.mjs"}) {
        nlohmann::json r = ReadIndependently(script, path);
        // value() falls back to false for a missing "ok" and to -1 for a missing "error", so a
        // reply without them fails both checks.
        EXPECT_TRUE(r.value("ok", false)) << script << ": " << r.dump();
        EXPECT_EQ(r.value("error", -1), 0) << script;
    }
}

namespace {
// The R13/R14 drawings of one folder and its subfolders (by version, not by name), sorted.
std::vector<std::string> DrawingsIn(const std::string& dir) {
    std::vector<std::string> out;
    if (dir.empty() || !std::filesystem::is_directory(dir)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        // Lower-casing makes ".DWG" match as well.
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".dwg") continue;
        // Seven zeroed bytes leave a terminator after the six read, so strcmp sees at most those
        // six.
        char magic[7] = {};
        if (FILE* f = std::fopen(e.path().c_str(), "rb")) {
            const std::size_t n = std::fread(magic, 1, 6, f);
            std::fclose(f);
            if (n == 6 && (std::strcmp(magic, "AC1012") == 0 || std::strcmp(magic, "AC1014") == 0))
                out.push_back(e.path().string());
        }
    }
    // Sorted within one folder only; ForeignFiles appends the second folder's list after the
    // fixtures.
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

std::vector<std::string> ForeignFiles() {
    std::vector<std::string> out = DrawingsIn(TXDWG_FOREIGN_FIXTURES);
    // A non-empty environment value replaces the build-time KS_FOREIGN_DWG_DIR folder.
    const char* env = std::getenv("KS_FOREIGN_DWG_DIR");
    for (auto& f : DrawingsIn(env && *env ? env : KS_FOREIGN_DWG_DIR)) out.push_back(std::move(f));
    return out;
}

std::string ScratchPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized test names contain '/', which would otherwise add folder levels.
    for (char& c : test)
        if (c == '/') c = '_';
    std::filesystem::path dir = std::filesystem::path(TXDWG_TEST_SCRATCH) / test;
    std::filesystem::create_directories(dir);
    // An empty name gives the folder itself, as used for TMPDIR.
    return (dir / name).string();
}

}  // namespace dwgtest
