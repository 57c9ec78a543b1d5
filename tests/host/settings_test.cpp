// Host settings and services: system settings, option paths, the parameter store, the
// raster request to the host window, questions and selections answered by the script.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "framework/host_interface.h"
#include "kslib/host.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) /
               ("settings_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "state");
        kshost::ResetSession();
        kshost::SetFolders((dir_ / "state").string(), (dir_ / "inst").string());
    }
    void TearDown() override { kshost::ResetSession(); }
    std::string ReadFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    json Transcript() { return json::parse(kshost::TranscriptText()); }
    fs::path dir_;
};

TEST_F(Settings, SystemSettingsAndOptionPaths) {
    char buf[KS_TEXT_SIZE];
    ASSERT_EQ(KsGetSysIni("SYSTEM", "SYSTEMDIR", buf), 1);
    EXPECT_EQ(std::string(buf), (dir_ / "inst").string() + "/");  // ready for "CONFIG\KELPIE.INI"
    ASSERT_EQ(KsGetSysIni("SYSTEM", "ST", buf), 1);
    EXPECT_STREQ(buf, "\x82\x6e\x82\x71\x82\x75\x82\x64\x82\x6b");  // ＯＲＶＥＬ, full-width letters
    ASSERT_EQ(KsGetSysIni("SYSTEM", "ZUMENDIR", buf), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(KsGetSysIni("SYSTEM", "NOSUCHKEY", buf), 0);
    EXPECT_STREQ(buf, "");
    ASSERT_EQ(KsGetConfigPath("DWGOPT", buf), 1);
    EXPECT_EQ(std::string(buf), (dir_ / "inst/CONFIG/DWGOPT.INI").string());
    // The state folder's system.json overrides them.
    std::ofstream(dir_ / "state/system.json")
        << R"({"SYSTEM": {"ZUMENDIR": "/drawings/図面/"}, "CONFIG": {"DWGOPT": "/etc/dwgopt.ini"}})";
    kshost::SetFolders((dir_ / "state").string(), "");
    KsGetSysIni("SYSTEM", "ZUMENDIR", buf);
    EXPECT_STREQ(buf, "/drawings/\x90\x7d\x96\xca/");
    KsGetConfigPath("DWGOPT", buf);
    EXPECT_STREQ(buf, "/etc/dwgopt.ini");
    KsGetSysIni("SYSTEM", "SYSTEMDIR", buf);
    EXPECT_EQ(std::string(buf), (dir_ / "state/install").string() + "/");
}

TEST_F(Settings, LongTextsAreCutBetweenCharactersAndTheStandInInstallationHasItsFolders) {
    // 2 + 200 double-byte characters: 402 bytes, more than a host text holds (255 and the
    // zero). The cut must not keep the first byte of a character without its second.
    std::string path = "//";
    for (int i = 0; i < 200; ++i) path += "図";
    std::ofstream(dir_ / "state/system.json") << json{{"SYSTEM", {{"ZUMENDIR", path}}}}.dump();
    kshost::SetFolders((dir_ / "state").string(), "");
    char buf[KS_TEXT_SIZE];
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(KsGetSysIni("SYSTEM", "ZUMENDIR", buf), 1);
    const std::size_t n = std::strlen(buf);
    EXPECT_EQ(n, 254u);  // "//" and 126 whole characters; 255 would split the 127th
    EXPECT_EQ(static_cast<unsigned char>(buf[n - 2]), 0x90);
    EXPECT_EQ(static_cast<unsigned char>(buf[n - 1]), 0x7d);
    // The installation that a state folder stands in for has a real one's folders.
    EXPECT_TRUE(fs::is_directory(dir_ / "state/install/CONFIG"));
    EXPECT_TRUE(fs::is_directory(dir_ / "state/install/TEMP"));
}

TEST_F(Settings, ParameterStoreSurvivesAndNeverOverwritesAnUnreadableFile) {
    char value[KS_TEXT_SIZE];
    std::strcpy(value, "1");
    EXPECT_EQ(KsCmdParaGet("MIREL", "\x98\x67", value, value), 0);  // default and value share a buffer
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(KsCmdParaSet("MIREL", "\x98\x67", "0"), 1);  // key 枠
    const json stored = json::parse(ReadFile(dir_ / "state/params.json"));
    EXPECT_EQ(stored["MIREL"]["枠"], "0");
    kshost::SetFolders((dir_ / "state").string(), "");  // as a new session would
    EXPECT_EQ(KsCmdParaGet("MIREL", "\x98\x67", "1", value), 1);
    EXPECT_STREQ(value, "0");
    // A damaged store is reported and left exactly as it was.
    std::ofstream(dir_ / "state/params.json", std::ios::trunc) << "{broken";
    kshost::SetFolders((dir_ / "state").string(), "");
    EXPECT_EQ(KsCmdParaGet("MIREL", "\x98\x67", "1", value), 0);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(KsCmdParaSet("MIREL", "\x98\x67", "2"), 0);
    EXPECT_EQ(ReadFile(dir_ / "state/params.json"), "{broken");
    EXPECT_FALSE(kshost::Faults().empty());
}

TEST_F(Settings, RasterRequestWritesATiffBesideTheExport) {
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawing(std::string(KS_SAMPLES) + "/site.json", &error)) << error;
    const std::string name = (dir_ / "site.tif").string();
    EXPECT_EQ(KsSendHostMessage(kshost::HostWindow() + 1, KS_WM_WRITE_RASTER, 5, reinterpret_cast<std::intptr_t>(name.c_str())), 0);
    EXPECT_EQ(KsSendHostMessage(kshost::HostWindow(), KS_WM_WRITE_RASTER, 5, reinterpret_cast<std::intptr_t>(name.c_str())), 1);
    // A TIFF reader opens it: 420 mm × 297 mm at 200 dpi are 3307 × 2339 pixels, one bit each.
    TIFF* tif = TIFFOpen(name.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 0;
    float xres = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    EXPECT_EQ(w, 3307u);
    EXPECT_EQ(h, 2339u);
    EXPECT_EQ(bits, 1u);
    EXPECT_EQ(xres, 200.0f);
    // Every row decodes, and the page is white (zero bits with white as zero).
    std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    EXPECT_EQ(row.size(), 414u);
    std::uint32_t decoded = 0, black = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) != 1) break;
        ++decoded;
        for (unsigned char b : row) black += b != 0 ? 1 : 0;
    }
    EXPECT_EQ(decoded, h);
    EXPECT_EQ(black, 0u);
    TIFFClose(tif);
    // Without a raster background nothing is written.
    ASSERT_TRUE(kshost::LoadDrawing(std::string(KS_SAMPLES) + "/floor_plan.json", &error)) << error;
    EXPECT_EQ(VwRst_CHKRSTR(), 0);
    const std::string none = (dir_ / "none.tif").string();
    EXPECT_EQ(KsSendHostMessage(kshost::HostWindow(), KS_WM_WRITE_RASTER, 5, reinterpret_cast<std::intptr_t>(none.c_str())), 0);
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(Settings, QuestionsAndSelectionsAreAnsweredByTheScript) {
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawing(std::string(KS_SAMPLES) + "/floor_plan.json", &error)) << error;
    ASSERT_TRUE(kshost::SetScript(R"({"events":[{"answer":"yes"},{"answer":"cancel"},{"language":"en"},{"answer":"no"},
        {"select":["table","door_leaf"],"frame_mode":0},{"select":{"rect":[-5000,-1000,0,-4000],"kind":1}},
        {"answer":"cancel"}]})",
                                  "answers", &error))
        << error;
    EXPECT_EQ(KsYN(0, 0, "\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48"), 1);  // よろしいですか？
    EXPECT_EQ(KsYNC(0, 0, "?"), 2);
    EXPECT_EQ(KsLanguage(), 0);
    EXPECT_EQ(KsYNC(0, 0, "?"), 0);
    EXPECT_EQ(KsLanguage(), 1);  // the language step before the answer was applied
    KsSerchMask m{};
    m.kind = 11;
    m.type_bits = 0x7fff;
    m.block_bits = 0xffff;
    for (auto& w : m.layer_bits) w = 0xffff;
    std::int32_t frame = 1, other = 0;
    const std::uint32_t sel = KsSEL_PBOX2(m, &frame, &other);
    ASSERT_NE(sel, 0u);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(KsCOUNT_MARKINDEX(sel), 2);
    EXPECT_EQ(KsGET_MARKINDEX(sel, 0), kshost::ElementById("table"));
    KsMARK_FREE(sel);
    // A rectangle over the south-west: what lies wholly inside it (kind 1).
    const std::uint32_t sel2 = KsSEL_PBOX2(m, &frame, &other);
    ASSERT_NE(sel2, 0u);
    EXPECT_EQ(KsMARK_CEHCK(sel2, kshost::ElementById("chair_s")), 1);
    EXPECT_EQ(KsMARK_CEHCK(sel2, kshost::ElementById("wall1")), 0);
    KsMARK_FREE(sel2);
    // A selection where the script holds an answer, and a question after the script ran
    // out: cancelled, the safe answer, and a note of each in the transcript.
    EXPECT_EQ(KsSEL_PBOX2(m, &frame, &other), 0u);
    EXPECT_EQ(KsYNC(0, 0, "?"), 2);  // the answer step is still there
    EXPECT_EQ(KsYNC(0, 0, "?"), 2);  // none left
    std::size_t notes = 0;
    for (const auto& e : Transcript())
        if (e["call"] == "fault") ++notes;
    EXPECT_EQ(notes, 2u);
}

}  // namespace
