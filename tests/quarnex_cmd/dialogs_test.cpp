// The command's rules and dialogs inside one process: layer names, backup and raster
// names, the product label, and the settings dialogs' OK / Cancel / Default / 保存 semantics
// on the two copies of the settings record, answered by the script front end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "kslib/host.h"
#include "savedialog.h"
#include "settings/dialogs.h"
#include "settings/store.h"
#include "ui/forms/script.h"
#include "ui_calls.h"

namespace {

namespace fs = std::filesystem;
using qtest::Sjis;

// Each case pairs a name with what IsBadLayerName must return: 0 when the name holds only ASCII
// letters, digits, '$', '-' and '_', and 1 for an empty name, a space, a dot, CR, LF or any byte
// outside ASCII.
TEST(LayerNames, OnlyLettersDigitsDollarMinusUnderscore) {
    const struct {
        std::string name;
        int bad;
    } cases[] = {
        {"Layer_1", 0}, {"A-b$_9", 0}, {"", 1},        {"a b", 1},          {"a.b", 1},
        {"a\r", 1},     {"a\n", 1},    {Sjis("壁"), 1}, {Sjis("ｶﾍﾞ"), 1}, {"x\x81\x40", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(quarnex::IsBadLayerName(c.name.c_str()), c.bad) << c.name;
}

// Both kinds of bad name are planted here: a Shift-JIS name in [2][5] and an all-zero slot in
// [0][0]. Beside them sit a good name in [0][1] and an unterminated full-width name in [15][15].
TEST(LayerNames, BadOnesBecomeLayerNumbersAndGoodOnesStay) {
    quarnex::ExportSettings r{};
    quarnex::DefaultSettings(r, quarnex::kGroupAll);
    EXPECT_EQ(quarnex::HasBadLayerNames(r), 0);
    // A name that fills its slot without a terminating zero is read within the slot.
    std::memcpy(r.LayerNameTable[15][15], "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", 30);
    // The unterminated 30-byte name still passes, so the check reads no further than the slot's 30
    // bytes.
    EXPECT_EQ(quarnex::HasBadLayerNames(r), 0);
    std::strcpy(r.LayerNameTable[2][5], Sjis("壁").c_str());
    std::memset(r.LayerNameTable[0][0], 0, 30);
    std::strcpy(r.LayerNameTable[0][1], "Good_1");
    // The result is 1, not the number of bad slots, even though two are bad.
    EXPECT_EQ(quarnex::HasBadLayerNames(r), 1);
    // Each bad slot is rewritten as Layer_N with N = block·16 + layer + 1, so [0][0] becomes
    // Layer_1. Good slots are left untouched.
    quarnex::ReplaceBadLayerNames(r);
    EXPECT_EQ(quarnex::HasBadLayerNames(r), 0);
    EXPECT_STREQ(r.LayerNameTable[2][5], "Layer_38");  // block 2, layer 5: 2·16 + 5 + 1
    EXPECT_STREQ(r.LayerNameTable[0][0], "Layer_1");
    EXPECT_STREQ(r.LayerNameTable[0][1], "Good_1");
    EXPECT_EQ(std::memcmp(r.LayerNameTable[15][15], "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", 30), 0);
    // "Layer_38" takes 8 bytes, so bytes 8 to 29 of the slot must all be zero.
    const char zero[30 - 8] = {};
    EXPECT_EQ(std::memcmp(r.LayerNameTable[2][5] + 8, zero, sizeof zero), 0) << "the slot is cleared first";
}

// The backup name takes an upper-case DWK and the raster name a lower-case tif. Only a dot in the
// last path component counts, with either separator: "v1.2" and "A.B" are folders, so those names
// get the extension appended. In "plan.v2.dwg" only the last extension is replaced.
TEST(CompanionNames, ExtensionOfTheFileNameIsReplacedOrAdded) {
    const struct {
        const char *out, *backup, *raster;
    } cases[] = {
        {"C:\\A\\PLAN.DWG", "C:\\A\\PLAN.DWK", "C:\\A\\PLAN.tif"},
        {"/srv/v1.2/plan", "/srv/v1.2/plan.DWK", "/srv/v1.2/plan.tif"},
        {"plan", "plan.DWK", "plan.tif"},
        {"C:\\A.B\\PLAN", "C:\\A.B\\PLAN.DWK", "C:\\A.B\\PLAN.tif"},
        {"/x/plan.v2.dwg", "/x/plan.v2.DWK", "/x/plan.v2.tif"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quarnex::BackupName(c.out), c.backup);
        EXPECT_EQ(quarnex::RasterName(c.out), c.raster);
    }
}

// Full-width letters, digits, space, brackets and full stop become their single-byte forms, as do
// katakana with a half-width form. ベ and kanji stay double-byte, and plain ASCII passes unchanged.
TEST(ProductLabel, DoubleByteCharactersWithASingleByteFormAreReplaced) {
    EXPECT_EQ(quarnex::ToSingleByte(Sjis("ＯＲＶＥＬ２０００")), "ORVEL2000");
    EXPECT_EQ(quarnex::ToSingleByte(Sjis("オーベル　ＣＡＤ")), Sjis("ｵｰ") + Sjis("ベ") + Sjis("ﾙ CAD"));
    EXPECT_EQ(quarnex::ToSingleByte(Sjis("図面「Ａ」。")), Sjis("図面｢A｣｡"));
    EXPECT_EQ(quarnex::ToSingleByte("ORVEL"), "ORVEL");
}

// The value is printed with four decimals and padded on the right to 14 characters: "5.0000" is
// followed by 8 spaces.
TEST(LineEndFields, FormatIsLeftJustifiedFourDecimals) {
    EXPECT_EQ(quarnex::FormatSize(5.0), "5.0000        ");
    EXPECT_EQ(quarnex::FormatSize(7.25), "7.2500        ");
}

// The dialogs over the settings copies, with the host session's installation folder.
class SettingsDialogs : public ::testing::Test {
protected:
    // The folder carries the process id so that concurrent runs do not share it. Settings() is
    // state shared by the whole process, so both copies and the options are reset in every test,
    // or one test's values would reach the next.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quarnex_dialogs_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "install" / "CONFIG");
        fs::create_directories(dir_ / "state");
        kshost::ResetSession();
        kshost::SetFolders((dir_ / "state").string(), (dir_ / "install").string());
        qtest::InstallHooks(0);
        quarnex::SettingsState& s = quarnex::Settings();
        quarnex::DefaultSettings(s.stored, quarnex::kGroupAll);
        s.working = s.stored;
        s.options = quarnex::DwgOptions{};
    }
    // The front end is detached so that no pointer to a destroyed ScriptFrontend stays installed.
    void TearDown() override {
        quarnex::ui::SetUi(nullptr);
        fs::remove_all(dir_);
    }
    // Runs `dialog` with the script lines; returns the transcript.
    std::string Answer(int (*dialog)(), const std::vector<std::string>& lines) {
        std::string transcript;
        // Every line the front end prints is appended to the transcript with a newline.
        ks::ui::forms::ScriptFrontend ui(lines, [&](const std::string& l) { transcript += l + "\n"; });
        quarnex::ui::SetUi(&ui);
        // The dialog runs against the installed script and must return 1.
        EXPECT_EQ(dialog(), 1);
        // The front end is detached before `ui` goes out of scope at the end of this method.
        quarnex::ui::SetUi(nullptr);
        // The script must run without failure and with no unread line, so a missing or extra
        // dialog step fails the test.
        EXPECT_FALSE(ui.failed()) << transcript;
        EXPECT_EQ(ui.remaining(), 0u) << transcript;
        return transcript;
    }
    // KELPIE.INI appears in install/CONFIG only when a dialog writes the settings file.
    bool SettingsFileExists() const { return fs::exists(dir_ / "install" / "CONFIG" / "KELPIE.INI"); }
    fs::path dir_;
};

// Both copies start at mode 1. Clicking 1017 sets both to 2 at once, and Cancel (2) does not roll
// them back. Nothing is written to disk.
TEST_F(SettingsDialogs, MainDialogCancelKeepsWhatWasChosenInBothCopies) {
    quarnex::SettingsState& s = quarnex::Settings();
    s.working.GroupOutputMode = s.stored.GroupOutputMode = 1;
    const std::string t = Answer(quarnex::RunMainSettingsDialog, {"dialog DIALOGBOX_2 click 1017", "dialog DIALOGBOX_2 click 2"});
    EXPECT_EQ(s.working.GroupOutputMode, 2);
    EXPECT_EQ(s.stored.GroupOutputMode, 2);
    EXPECT_FALSE(SettingsFileExists());
    EXPECT_NE(t.find("1016 radio \"分解\" checked"), std::string::npos) << t;
    EXPECT_NE(t.find("1016 radio \"分解\" unchecked"), std::string::npos) << t;
}

// Default (1004) puts both copies back to their defaults: ColorMap[3] goes 99→6, ArrowLength 9→4,
// HOST→Layer_1 and DimensionOutputMode 1→2. Nothing is written until a second run ends with OK
// (1).
TEST_F(SettingsDialogs, MainDefaultResetsBothCopiesAndWritesOnlyOnOk) {
    quarnex::SettingsState& s = quarnex::Settings();
    s.working.ColorMap[3] = s.stored.ColorMap[3] = 99;
    s.working.ArrowLength = s.stored.ArrowLength = 9;
    std::strcpy(s.working.LayerNameTable[0][0], "HOST");
    s.working.DimensionOutputMode = s.stored.DimensionOutputMode = 1;
    Answer(quarnex::RunMainSettingsDialog, {"dialog DIALOGBOX_2 click 1004"});  // then closed by the script's end
    EXPECT_EQ(s.working.ColorMap[3], 6);
    EXPECT_EQ(s.stored.ColorMap[3], 6);
    EXPECT_EQ(s.working.ArrowLength, 4.0);
    EXPECT_STREQ(s.working.LayerNameTable[0][0], "Layer_1");
    EXPECT_EQ(s.stored.DimensionOutputMode, 2);
    EXPECT_FALSE(SettingsFileExists());
    Answer(quarnex::RunMainSettingsDialog, {"dialog DIALOGBOX_2 click 1"});
    EXPECT_TRUE(SettingsFileExists());
}

// Combo 1036 + i edits ColorMap[i], so 1040 is entry 4. After select, Default and Cancel, entry 4
// keeps its default 3 in both copies.
TEST_F(SettingsDialogs, ColourCancelPutsNothingAnywhere) {
    quarnex::SettingsState& s = quarnex::Settings();
    Answer(quarnex::RunColorDialog, {"dialog DIALOGBOX21 select 1040 100", "dialog DIALOGBOX21 click 1001",
                                     "dialog DIALOGBOX21 click 2"});
    EXPECT_EQ(s.working.ColorMap[4], 3);
    EXPECT_EQ(s.stored.ColorMap[4], 3);
    EXPECT_FALSE(SettingsFileExists());
}

// Combo 1037 first shows the entry's 77, then Default shows 5. OK takes the 5. Each combo lists
// 256 values, 0 to 255.
TEST_F(SettingsDialogs, ColourDefaultRestoresTheDefaultsInTheBoxes) {
    quarnex::SettingsState& s = quarnex::Settings();
    s.working.ColorMap[1] = 77;
    const std::string t = Answer(quarnex::RunColorDialog, {"dialog DIALOGBOX21 click 1001", "dialog DIALOGBOX21 click 1"});
    EXPECT_NE(t.find("1037 combo \"77\" sel 77 of 256"), std::string::npos) << t;
    EXPECT_NE(t.find("1037 combo \"5\" sel 5 of 256"), std::string::npos) << t;
    EXPECT_EQ(s.working.ColorMap[1], 5);
    EXPECT_EQ(s.working.ColorMap[0], 7) << "entry 0 is never shown nor changed";
}

// OK checks the rows in order: 1037 = 12 is fine, 1040 = 300 is out of 0..255 and is reported as
// No.4, even though 1045 = "x" is also bad. Once 1040 is 255, the Save click (1019) is refused for
// No.9, and only after that does 1045 = 0 let OK through.
TEST_F(SettingsDialogs, ColourRowsAreCheckedInOrderAndTheFirstBadOneIsNamed) {
    quarnex::SettingsState& s = quarnex::Settings();
    const std::string t =
        Answer(quarnex::RunColorDialog, {"dialog DIALOGBOX21 type 1037 12", "dialog DIALOGBOX21 type 1040 300",
                                         "dialog DIALOGBOX21 type 1045 x", "dialog DIALOGBOX21 click 1", "msgbox ok",
                                         "dialog DIALOGBOX21 type 1040 255", "dialog DIALOGBOX21 click 1019",
                                         "msgbox ok", "dialog DIALOGBOX21 type 1045 0", "dialog DIALOGBOX21 click 1"});
    EXPECT_NE(t.find("msgbox \"DWG出力\" \"The No.4 combobox input error\\n the Value must within 0~255 \" [OK] warning"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("\"The No.9 combobox input error"), std::string::npos) << t;
    EXPECT_EQ(s.working.ColorMap[1], 12);
    EXPECT_EQ(s.working.ColorMap[4], 255);
    EXPECT_EQ(s.working.ColorMap[9], 0);
    EXPECT_EQ(s.stored.ColorMap[1], 5) << "the refused Save stored nothing";
    EXPECT_FALSE(SettingsFileExists());
}

// A zero arrow length and angle are shown as 5 and 15 in their fields, and OK writes those values
// into the working copy.
TEST_F(SettingsDialogs, LineEndZeroSizesShowTheirReplacementsAndOkTakesThem) {
    quarnex::SettingsState& s = quarnex::Settings();
    s.working.ArrowLength = 0.0;
    s.working.ArrowAngle = 0.0;
    s.working.LineEndDialogType = 0;
    const std::string t = Answer(quarnex::RunLineEndDialog, {"dialog DIALOGBOX24 click 1"});
    EXPECT_NE(t.find("1020 edit \"5.0000        \""), std::string::npos) << t;
    EXPECT_EQ(s.working.ArrowLength, 5.0);
    EXPECT_EQ(s.working.ArrowAngle, 15.0);
}

// While the dialog is open, the typed TERM values apply to s.options, and Cancel restores length
// 6. The second run ends with OK, which keeps 8, while the unreadable "abc" leaves the height at 3
// and the chosen type is recorded as 3.
TEST_F(SettingsDialogs, LineEndTermValuesLiveUntilCancelAndDefaultIsTakenOver) {
    quarnex::SettingsState& s = quarnex::Settings();
    Answer(quarnex::RunLineEndDialog, {"dialog DIALOGBOX24 select 1036 上付き線", "dialog DIALOGBOX24 type 1020 8",
                                       "dialog DIALOGBOX24 type 1021 0", "dialog DIALOGBOX24 click 2"});
    EXPECT_EQ(s.options.Term10Length, 6.0) << "Cancel puts the TERM values back";
    Answer(quarnex::RunLineEndDialog, {"dialog DIALOGBOX24 select 1036 上付き線", "dialog DIALOGBOX24 type 1020 8",
                                       "dialog DIALOGBOX24 type 1021 abc", "dialog DIALOGBOX24 click 1"});
    EXPECT_EQ(s.options.Term10Length, 8.0);
    EXPECT_EQ(s.options.Term10Height, 3.0);
    EXPECT_EQ(s.working.LineEndDialogType, 3);
    // Default shows the type's defaults, which the fields then take over.
    s.working.DotRadius = 9;
    Answer(quarnex::RunLineEndDialog, {"dialog DIALOGBOX24 select 1036 黒丸", "dialog DIALOGBOX24 click 1001",
                                       "dialog DIALOGBOX24 click 1"});
    EXPECT_EQ(s.working.DotRadius, 2.0);
    EXPECT_FALSE(SettingsFileExists());
}

}  // namespace
