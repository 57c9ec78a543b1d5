// The settings record, its defaults and the settings file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "settings/store.h"

using namespace quarnex;

namespace {

// Fills every byte of a record with one value, so any field a call leaves alone still shows that
// value afterwards and can be compared against a fresh Filled copy.
ExportSettings Filled(unsigned char byte) {
    ExportSettings s;
    std::memset(&s, byte, sizeof s);
    return s;
}

// Copies the whole object representation, padding included, so two records compare equal only when
// every one of their bytes matches.
std::vector<unsigned char> Bytes(const ExportSettings& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(&s);
    return std::vector<unsigned char>(p, p + sizeof s);
}

TEST(SettingsDefaults, EveryGroupAndWhatItLeavesAlone) {
    ExportSettings s = Filled(0xAB);
    // The line-end group sets only the arrow length, the arrow angle and the dot radius; the
    // checks below confirm that fields outside that group keep the 0xAB pattern.
    DefaultSettings(s, kGroupLineEnds);
    EXPECT_EQ(s.ArrowLength, 4.0);
    EXPECT_EQ(s.ArrowAngle, 10.0);
    EXPECT_EQ(s.DotRadius, 2.0);
    // A fresh 0xAB record is the reference, since s itself has just been changed.
    const ExportSettings untouched = Filled(0xAB);
    EXPECT_EQ(s.LineEndDialogType, untouched.LineEndDialogType);
    EXPECT_EQ(s.GroupOutputMode, untouched.GroupOutputMode);
    EXPECT_EQ(s.DimensionOutputMode, untouched.DimensionOutputMode);
    EXPECT_EQ(s.ColorMap[3], untouched.ColorMap[3]);

    // The full group sets both maps, both output modes and the layer names, but LineEndDialogType
    // still keeps the filler.
    DefaultSettings(s, kGroupAll);
    const std::int32_t colors[16] = {7, 5, 1, 6, 3, 4, 2, 7, 9, 150, 232, 190, 60, 43, 32, 8};
    const std::int32_t linetypes[9] = {0, 11, 10, 12, 21, 7, 4, 13, 23};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.ColorMap[i], colors[i]) << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s.LineTypeMap[i], linetypes[i]) << i;
    EXPECT_EQ(s.GroupOutputMode, 2);
    EXPECT_EQ(s.DimensionOutputMode, 2);
    EXPECT_EQ(s.LineEndDialogType, untouched.LineEndDialogType);  // never written
    // Names are numbered from 1 across 16 blocks of 16 layers: index block·16 + layer gives [0][0]
    // Layer_1 and [15][15] Layer_256.
    EXPECT_STREQ(s.LayerNameTable[0][0], "Layer_1");
    EXPECT_STREQ(s.LayerNameTable[15][15], "Layer_256");
    // Host layer 37: block 2, layer 5, at record offset 1110; the rest of the slot is zero.
    const char* slot = reinterpret_cast<const char*>(&s) + 1110;
    EXPECT_STREQ(slot, "Layer_38");
    // The slot started full of 0xAB, so zeros after the terminator show that DefaultSettings
    // clears the whole slot and does not just write a terminated string.
    for (int i = 8; i < 30; ++i) EXPECT_EQ(slot[i], 0) << i;
}

TEST(SettingsDefaults, LayerNamesAreCutWithoutSplittingACharacter) {
    char slot[kLayerNameSize];
    // A 40-byte name is cut to 29 bytes, which leaves room in the slot for the terminator.
    CopyLayerName(slot, std::string(40, 'A').c_str());
    EXPECT_EQ(std::strlen(slot), 29u);
    // 28 ASCII bytes and then a double-byte character: it does not fit whole.
    CopyLayerName(slot, (std::string(28, 'B') + "\x82\xa0" + "C").c_str());
    // 28 + 2 = 30 bytes is over the 29-byte limit, so the whole pair is dropped, and so is the C
    // that follows it.
    EXPECT_EQ(std::string(slot), std::string(28, 'B'));
    CopyLayerName(slot, "\x83\x8c\x83\x43\x83\x84");  // レイヤ
    // Six bytes in three whole pairs fit, so the name is copied unchanged.
    EXPECT_STREQ(slot, "\x83\x8c\x83\x43\x83\x84");
}

// Each test gets its own folder, named from the process id and the test name, so runs and tests
// never share files; leftovers are removed before the folder is created.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quarnex_settings_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) {
        const auto p = dir_ / name;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its path is returned and read.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::filesystem::path dir_;
};

TEST_F(SettingsFile, MissingUnreadableZeroShortAndLongFiles) {
    ExportSettings defaults;
    // Zeroing before defaulting makes every byte that DefaultSettings never writes equal to zero,
    // matching what ReadSettingsFile is expected to produce.
    std::memset(&defaults, 0, sizeof defaults);
    DefaultSettings(defaults, kGroupAll);

    ExportSettings r = Filled(0x5A);
    EXPECT_EQ(ReadSettingsFile((dir_ / "missing.ini").string().c_str(), r), 0u);
    // No 0x5A byte survives: a missing file yields a return of 0 and the full default record.
    EXPECT_EQ(Bytes(r), Bytes(defaults));

    r = Filled(0x5A);
    EXPECT_EQ(ReadSettingsFile(dir_.string().c_str(), r), 0u);  // a folder cannot be read as the file
    EXPECT_EQ(Bytes(r), Bytes(defaults));

    const std::string zeros = Write("zero.ini", std::vector<unsigned char>(7816, 0));
    // An all-zero file of exactly the record size is taken as it is, and zero fields are not
    // replaced by defaults.
    EXPECT_EQ(ReadSettingsFile(zeros.c_str(), r), 7816u);
    EXPECT_EQ(Bytes(r), std::vector<unsigned char>(7816, 0));
    EXPECT_EQ(r.LayerNameTable[2][5][0], 0);
    EXPECT_EQ(r.LineTypeMap[4], 0);
    EXPECT_EQ(r.ColorMap[9], 0);

    // A cut-short file: its bytes, then the defaults, never an earlier export's values.
    const std::string short_file = Write("short.ini", std::vector<unsigned char>(100, 'x'));
    r = Filled(0x5A);
    EXPECT_EQ(ReadSettingsFile(short_file.c_str(), r), 100u);
    const auto got = Bytes(r);
    const auto want = Bytes(defaults);
    // ASSERT stops at the first mismatching byte, so one failure does not bring thousands of
    // reports.
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(got[i], 'x') << i;
    for (std::size_t i = 100; i < 7816; ++i) ASSERT_EQ(got[i], want[i]) << i;

    std::vector<unsigned char> longer(9000, 0x11);
    const std::string long_file = Write("long.ini", longer);
    // Only the first 7816 bytes are taken, and the return value is capped at the record size.
    EXPECT_EQ(ReadSettingsFile(long_file.c_str(), r), 7816u);
    EXPECT_EQ(Bytes(r), std::vector<unsigned char>(7816, 0x11));
}

TEST_F(SettingsFile, StoredCopyIsWrittenWholeAndReadBackByteForByte) {
    // Without a host system folder the path is relative: work inside the test folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    char path[600];
    // The path is relative here, so NativePath converts it for the filesystem calls, and the
    // parent folder is created before the store runs.
    SettingsFilePath(path, sizeof path);
    const std::string target = NativePath(path);
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    SettingsState& st = Settings();
    DefaultSettings(st.stored, kGroupAll);
    // LineEndDialogType is never set by DefaultSettings, so changing it checks that the stored
    // copy really round-trips every field.
    st.stored.ColorMap[5] = 201;
    std::strcpy(st.stored.LayerNameTable[3][4], "WALLS");
    st.stored.LineEndDialogType = 2;
    // StoreSettings writes Settings().stored and returns 1 when it succeeds.
    ASSERT_EQ(StoreSettings(), 1);
    EXPECT_EQ(std::filesystem::file_size(target), 7816u);
    ExportSettings back = Filled(0);
    EXPECT_EQ(ReadSettingsFile(path, back), 7816u);
    EXPECT_EQ(Bytes(back), Bytes(st.stored));
    // Once the store succeeds, no side file named after the target with ".new" remains.
    EXPECT_FALSE(std::filesystem::exists(target + ".new"));
    std::filesystem::remove(target);
    // The working folder is restored so that later tests in the same process resolve paths as
    // before.
    std::filesystem::current_path(previous);
}

}  // namespace
