// The settings file and the option file in a host session: load, merge of the host's
// layer names, store and reload; DWGOPT values read and written. And the disk-space
// query through the platform's file layer.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "context.h"
#include "export_harness.h"
#include "files.h"
#include "platform_calls.h"
#include "settings/store.h"
#include "win32/fileops.h"

using namespace quarnex;
using qtest::ExportTest;

namespace {

TEST_F(ExportTest, LoadMergesHostLayerNamesAndStoreReloadsByteForByte) {
    Load("[]", R"(, "layers": [{"number": 0, "name": "WALLS"}, {"number": 37, "name": "寸法"},
                  {"number": 255, "name": "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"}])");
    LoadSettings();
    const SettingsState& s = Settings();
    EXPECT_STREQ(s.working.LayerNameTable[0][0], "WALLS");
    EXPECT_EQ(std::string(s.working.LayerNameTable[2][5]), qtest::Sjis("寸法"));
    EXPECT_STREQ(s.working.LayerNameTable[0][1], "Layer_2");
    EXPECT_STREQ(s.working.LayerNameTable[15][15], "ABCDEFGHIJKLMNOPQRSTUVWXYZ012");  // cut to 29 bytes
    EXPECT_STREQ(s.stored.LayerNameTable[0][0], "Layer_1");  // the stored copy keeps its names
    EXPECT_EQ(s.stored.GroupOutputMode, 2);

    char path[600];
    SettingsFilePath(path, sizeof path);
    EXPECT_EQ(NativePath(path), dir_ + "/install/CONFIG/KELPIE.INI");
    EXPECT_FALSE(std::filesystem::exists(NativePath(path)));  // nothing written before a save

    std::filesystem::create_directories(dir_ + "/install/CONFIG");
    Settings().stored.ColorMap[3] = 77;
    Settings().stored.DimensionOutputMode = 1;
    const ExportSettings saved = Settings().stored;
    ASSERT_EQ(StoreSettings(), 1);
    std::memset(&Settings().stored, 0, sizeof(ExportSettings));
    LoadSettings();
    EXPECT_EQ(std::memcmp(&Settings().stored, &saved, sizeof saved), 0);
    EXPECT_EQ(Settings().working.ColorMap[3], 77);
    EXPECT_EQ(Settings().working.DimensionOutputMode, 1);
}

TEST_F(ExportTest, OptionFileValuesAndTheirDefaults) {
    std::filesystem::create_directories(dir_ + "/install/CONFIG");
    {
        std::ofstream ini(dir_ + "/install/CONFIG/DWGOPT.INI");
        ini << "[TERM9]\r\nLEN=7.5\r\nANG=abc\r\n[SYSTEM]\r\nTIFFCTRL=0\r\n";
    }
    ReadDwgOptions();
    const DwgOptions& o = Settings().options;
    EXPECT_EQ(o.Term9Length, 7.5);
    EXPECT_EQ(o.Term9Angle, 0.0);  // not a number
    EXPECT_EQ(o.Term10Length, 6.0);  // missing keys: the defaults
    EXPECT_EQ(o.Term10Height, 3.0);
    EXPECT_EQ(o.TIFFCTRL, 0);

    Settings().options.Term9Angle = 22.5;
    Settings().options.Term10Height = 0.125;
    WriteTermOptions();
    Settings().options = DwgOptions{};
    Settings().options.TIFFCTRL = 5;
    ReadDwgOptions();
    EXPECT_EQ(Settings().options.Term9Length, 7.5);
    EXPECT_EQ(Settings().options.Term9Angle, 22.5);
    EXPECT_EQ(Settings().options.Term10Length, 6.0);
    EXPECT_EQ(Settings().options.Term10Height, 0.125);
    EXPECT_EQ(Settings().options.TIFFCTRL, 0);

    std::filesystem::remove(dir_ + "/install/CONFIG/DWGOPT.INI");
    ReadDwgOptions();
    EXPECT_EQ(Settings().options.Term9Angle, 15.0);
    EXPECT_EQ(Settings().options.TIFFCTRL, 1);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return in ? s.str() : std::string("<missing>");
}

// The settings file and the option file saved together (the line-end dialog's Save):
// after a failure at any step both are as they were, after success both are new, and no
// temporary file is left.
class SettingsPair : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        config_ = dir_ + "/install/CONFIG";
        std::filesystem::create_directories(config_);
    }
    void TearDown() override {
        if (mounted_) ::umount2(config_.c_str(), MNT_DETACH);
        ExportTest::TearDown();
    }
    void WriteOld() {
        std::ofstream(config_ + "/KELPIE.INI", std::ios::binary | std::ios::trunc) << std::string(7816, 'o');
        std::ofstream(config_ + "/DWGOPT.INI", std::ios::binary | std::ios::trunc)
            << "[TERM9]\r\nLEN=5\r\n[SYSTEM]\r\nTIFFCTRL=1\r\n";
        old_kelpie_ = FileText(config_ + "/KELPIE.INI");
        old_dwgopt_ = FileText(config_ + "/DWGOPT.INI");
    }
    // 1 both new, 0 both old; anything else fails the test.
    int State(const std::string& what) {
        const std::string k = FileText(config_ + "/KELPIE.INI"), d = FileText(config_ + "/DWGOPT.INI");
        for (const auto& e : std::filesystem::directory_iterator(config_)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "KELPIE.INI" || name == "DWGOPT.INI" || name == "filler") << what << ": " << name;
        }
        const bool k_new = k.size() == sizeof(ExportSettings) && k != old_kelpie_;
        const bool d_new = d.find("LEN=7.25") != std::string::npos && d.find("TIFFCTRL=1") != std::string::npos;
        if (k_new && d_new) return 1;
        EXPECT_EQ(k, old_kelpie_) << what;
        EXPECT_EQ(d, old_dwgopt_) << what;
        return 0;
    }
    void Change() {
        DefaultSettings(Settings().stored, kGroupAll);
        Settings().options.Term9Length = 7.25;
    }
    std::string config_, old_kelpie_, old_dwgopt_;
    bool mounted_ = false;
};

TEST_F(SettingsPair, EveryFailingFileCallLeavesBothOldOrBothNew) {
    int kept_old = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 200);
        WriteOld();
        Change();
        ks::win32::FaultyFileOps faulty(n);
        int ok = 0;
        {
            ks::win32::ScopedFileOps scope(faulty);
            ok = StoreSettingsAndTermOptions();
        }
        const int state = State("call " + std::to_string(n) + " failing");
        EXPECT_EQ(ok, state) << n;
        if (!faulty.fired()) {
            EXPECT_EQ(state, 1);
            break;
        }
        // A call failing before the last rename leaves both old; one failing after it
        // (tidying, flushing the folder) leaves both new.
        kept_old += state == 0 ? 1 : 0;
    }
    EXPECT_GT(kept_old, 10);
}

TEST_F(SettingsPair, FullDiskLeavesBothOldOrBothNew) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: no tmpfs can be mounted";
    if (::mount("tmpfs", config_.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mount -t tmpfs refused: " << std::strerror(errno);
    mounted_ = true;
    int full = 0;
    for (std::size_t keep = 0;; keep += 4096) {
        ASSERT_LT(keep, 64u * 1024);
        std::filesystem::remove(config_ + "/filler");
        WriteOld();
        {
            // Fill the disk, then give back `keep` bytes.
            std::ofstream filler(config_ + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size())) {
            }
        }
        std::filesystem::resize_file(config_ + "/filler",
                                     std::filesystem::file_size(config_ + "/filler") > keep
                                         ? std::filesystem::file_size(config_ + "/filler") - keep
                                         : 0);
        Change();
        const int ok = StoreSettingsAndTermOptions();
        const int state = State(std::to_string(keep) + " bytes free");
        EXPECT_EQ(ok, state) << keep;
        if (state == 1) break;
        ++full;
    }
    EXPECT_GT(full, 0);
}

TEST_F(ExportTest, DiskQueryFailingInTheFileLayerStopsTheExport) {
    // The platform's own free-space query, on a disk with room for the whole drawing:
    // asked once, at the first entity; failing there stops the export before anything.
    platform::TestHooks().free_clusters = nullptr;
    ks::win32::FaultyFileOps faulty(1, true);
    ks::win32::ScopedFileOps scope(faulty);
    Load(R"([{"type": "line", "p1": [0, 0], "p2": [1, 1]}, {"type": "circle", "center": [0, 0], "radius": 1},
             {"type": "point", "pos": [2, 2]}, {"type": "point", "pos": [3, 3]}])");
    ASSERT_EQ(Export(), 0);
    EXPECT_EQ(outcome_.end, quarnex::ExportEnd::kDiskFull);
    EXPECT_TRUE(faulty.fired());
    EXPECT_EQ(Ctx().disk_full, 1);
    EXPECT_TRUE(dwg_.model_space.entities.empty());
    EXPECT_FALSE(std::filesystem::exists(OutputPath()));  // nothing cut short is saved
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_NE(qtest::Rec().messages[0].text.find("no enough disk space"), std::string::npos);
}

}  // namespace
