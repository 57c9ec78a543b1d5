// LibreDWG's dwgread at verbosity 3 on what the library writes: the template the build
// makes, that template saved through the library unchanged, the drawing with every entity
// kind, and every drawing of another program saved unchanged and used as a template.
// dwgread is not part of the repository (KS_DWGREAD names it); without it these tests skip.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "codec.h"
#include "dwgread.h"
#include "scene.h"

using namespace dwgtest;

namespace {

#define REQUIRE_DWGREAD(program)                       \
    const std::string program = DwgreadProgram();      \
    if (program.empty()) GTEST_SKIP() << kNoDwgread;

void ExpectClean(const std::string& program, const std::string& path) {
    SCOPED_TRACE(path);
    const DwgreadReport r = RunDwgread(program, path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(r.findings.empty()) << ::testing::PrintToString(r.findings);
}

TEST(Dwgread, FindsNothingInWhatTheLibraryWrites) {
    REQUIRE_DWGREAD(dwgread);
    ExpectClean(dwgread, TXDWG_TEST_TEMPLATE);

    const std::string same = ScratchPath("template-saved.dwg");
    std::int16_t db = NewDatabase(same);
    ASSERT_GE(db, 0) << CDBLastError();
    ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
    CDBEndOperation(db);
    ExpectClean(dwgread, same);

    for (const char* codepage : {"ANSI_932", "ANSI_1252"}) {
        const std::string scene = ScratchPath(std::string("scene-") + codepage + ".dwg");
        db = NewDatabase(scene);
        ASSERT_GE(db, 0) << CDBLastError();
        LowStrings s;
        BuildScene(db, s, codepage);
        ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
        CDBEndOperation(db);
        ExpectClean(dwgread, scene);
    }
}

// dwgread guesses that no handle lies above twice the size of the object map in bytes, and
// warns when one does although the map entry is sound. An R14 drawing written as R13 can
// lose many objects that have no R13 form while the handles of the others stay as they
// were (and what is converted gets handles above the seed), so the map becomes small for
// its handles. That warning is the reader's guess, not damage, when the entry names an
// object of the file that our reader finds there.
bool IsSoundHandleGap(const std::string& finding, const txdwg::ParsedFile& f) {
    unsigned long long off = 0, max = 0, last = 0;
    if (std::sscanf(finding.c_str(), "Warning: handleoff 0x%llX looks wrong, max_handles %llx - last_handle %llX",
                    &off, &max, &last) != 3)
        return false;
    return off > max - last && f.objects.count(std::uint32_t(last + off)) == 1;
}

// A drawing of another program may already draw warnings of its own; what we write from it
// must not add any (the same messages, or fewer).
TEST(Dwgread, FindsNothingNewInDrawingsOfOtherProgramsWrittenBack) {
    REQUIRE_DWGREAD(dwgread);
    const auto files = ForeignFiles();
    ASSERT_FALSE(files.empty()) << "no drawings of other programs in tests/data/foreign";
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        const DwgreadReport original = RunDwgread(dwgread, path);
        const std::set<std::string> known(original.findings.begin(), original.findings.end());
        const std::string name = std::filesystem::path(path).filename().string();
        for (bool add : {false, true}) {
            const std::string out = ScratchPath(name + (add ? ".template.dwg" : ".same.dwg"));
            std::int16_t db = CDBNew(path.c_str(), out.c_str());
            ASSERT_GE(db, 0) << CDBLastError();
            if (add) {
                LowStrings s;
                ASSERT_GT(AddLine(db, CDB_MODEL_SPACE, {}, {0, 0, 0}, {100, 50, 0}), 0) << CDBLastError();
                ASSERT_GT(AddText(db, CDB_MODEL_SPACE, {}, s, {10, 10, 0}, 2.5, kSjisText), 0) << CDBLastError();
            }
            ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
            CDBEndOperation(db);
            SCOPED_TRACE(out);
            const DwgreadReport r = RunDwgread(dwgread, out);
            EXPECT_EQ(r.exit_code, 0);
            if (original.success) {
                EXPECT_TRUE(r.success);
            }
            std::ifstream in(out, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            txdwg::ParsedFile parsed;
            std::string error;
            ASSERT_TRUE(txdwg::ParseDrawing(bytes.data(), bytes.size(), parsed, error)) << error;
            for (const auto& f : r.findings)
                EXPECT_TRUE(known.count(f) || IsSoundHandleGap(f, parsed)) << "new: " << f;
        }
    }
}

}  // namespace
