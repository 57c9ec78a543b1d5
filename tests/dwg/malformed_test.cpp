// Damaged files: every read ends in a clear error (or, where a byte is not covered by a
// CRC, in a drawing that still holds together) and never in a crash, a hang or an
// allocation the file size does not justify. Run under ASan+UBSan by the test script.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "codec.h"
#include "scene.h"

using namespace dwgtest;

namespace {

// The scene written into this test's own folder (tests run in parallel processes).
std::vector<std::uint8_t> SceneBytes() {
    static std::vector<std::uint8_t> bytes = [] {
        std::string path = ScratchPath("scene.dwg");
        LowStrings s;
        std::int16_t db = NewDatabase(path);
        EXPECT_GE(db, 0) << CDBLastError();
        BuildScene(db, s, "ANSI_932");
        EXPECT_EQ(CDBSave(db), 0) << CDBLastError();
        CDBEndOperation(db);
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

std::string ReadError(const std::vector<std::uint8_t>& bytes) {
    txdwg::ParsedFile f;
    std::string err;
    if (!txdwg::ParseDrawing(bytes.data(), bytes.size(), f, err)) return err;
    txdwg::Drawing d;
    if (!txdwg::BuildDrawing(f, d, err)) return err;
    return "";
}

void FixCrc(std::vector<std::uint8_t>& b, std::size_t offset, std::size_t len) {
    std::uint16_t crc = txdwg::Crc16(0xC0C1, b.data() + offset, len);
    b[offset + len] = std::uint8_t(crc);
    b[offset + len + 1] = std::uint8_t(crc >> 8);
}

TEST(Malformed, TheUndamagedSceneReads) {
    EXPECT_EQ(ReadError(SceneBytes()), "");
    ExpectIndependentReadersAccept(ScratchPath("scene.dwg"));
}

TEST(Malformed, EveryTruncationIsReported) {
    const auto full = SceneBytes();
    for (std::size_t cut = 0; cut < full.size(); cut += (cut < 200 ? 1 : 7)) {
        std::vector<std::uint8_t> b(full.begin(), full.begin() + std::ptrdiff_t(cut));
        EXPECT_NE(ReadError(b), "") << "cut at " << cut;
    }
}

TEST(Malformed, BitFlipsNeverCrash) {
    const auto full = SceneBytes();
    std::size_t reported = 0, flips = 0;
    for (std::size_t at = 0; at < full.size(); at += 3) {
        auto b = full;
        b[at] ^= std::uint8_t(1u << (at % 8));
        ++flips;
        if (!ReadError(b).empty()) ++reported;
    }
    // Only the bytes no CRC covers (sentinels' neighbours, the second header) may pass.
    EXPECT_GT(reported, flips * 8 / 10);
}

struct Hazard {
    const char* name;
    void (*damage)(std::vector<std::uint8_t>&);
    const char* message;  // a part of the error text the user sees
};

std::size_t ObjectOffset(const std::vector<std::uint8_t>& b, std::uint16_t type) {
    txdwg::ParsedFile f;
    std::string err;
    EXPECT_TRUE(txdwg::ParseDrawing(b.data(), b.size(), f, err));
    for (const auto& [h, o] : f.objects)
        if (o.type == type) return o.offset;
    return 0;
}

const Hazard kHazards[] = {
    {"other_version", [](auto& b) { std::memcpy(b.data(), "AC1015", 6); }, "AC1015 (AutoCAD 2000 or later); this library reads AutoCAD R13 and R14"},
    {"older_version", [](auto& b) { std::memcpy(b.data(), "AC1009", 6); }, "AC1009 (AutoCAD R12 or earlier, before R13); this library reads"},
    {"oldest_version", [](auto& b) { std::memcpy(b.data(), "AC2.10", 6); }, "AC2.10 (AutoCAD R2.10 or earlier, before R13); this library reads"},
    {"not_a_drawing", [](auto& b) { std::memcpy(b.data(), "PK\3\4xx", 6); }, "not a DWG"},
    {"header_crc", [](auto& b) { b[0x0B] ^= 1; }, "CRC"},
    {"section_outside_file",
     [](auto& b) {
         b[0x19 + 9 * 2 + 5 + 3] = 0x7F;  // object map size: about 2 GB
         FixCrc(b, 0, 0x19 + 27);
     },
     "outside the file"},
    {"section_count",
     [](auto& b) {
         b[0x15] = 200;
         FixCrc(b, 0, 0x19 + 27);
     },
     "section count"},
    {"variables_crc", [](auto& b) { b[0x19 + 27 + 2 + 16 + 16 + 4 + 3] ^= 0x10; }, "CRC"},
    {"unknown_object_type",
     [](auto& b) {
         // LINE is BS 01 + 8 bits (19); make it type 200, keep the length, fix the CRC.
         std::size_t off = ObjectOffset(b, txdwg::OT_LINE);
         std::uint32_t size = std::uint32_t(b[off] | (b[off + 1] << 8));
         std::uint8_t* d = b.data() + off + 2;
         std::uint16_t bits = std::uint16_t((d[0] << 8) | d[1]);
         bits = std::uint16_t((bits & ~0x3FC0) | (200u << 6));
         d[0] = std::uint8_t(bits >> 8);
         d[1] = std::uint8_t(bits);
         FixCrc(b, off, 2 + size);
     },
     "unknown object type 200"},
    {"object_size_beyond_file",
     [](auto& b) {
         std::size_t off = ObjectOffset(b, txdwg::OT_TEXT);
         b[off] = 0xFF;
         b[off + 1] = 0x7F;
     },
     "size beyond the file"},
    {"object_crc", [](auto& b) { b[ObjectOffset(b, txdwg::OT_CIRCLE) + 5] ^= 4; }, "CRC"},
};

class MalformedHazard : public ::testing::TestWithParam<Hazard> {};

TEST_P(MalformedHazard, IsNamedInTheError) {
    auto b = SceneBytes();
    GetParam().damage(b);
    std::string err = ReadError(b);
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedHazard, ::testing::ValuesIn(kHazards),
                         [](const auto& p) { return std::string(p.param.name); });

// Files of some writers end with the object map: read, with a note for the audit. A second
// header begun and cut short is damage all the same.
TEST(Malformed, AMissingSecondHeaderIsANoteACutOneAnError) {
    auto b = SceneBytes();
    std::size_t map_end = 0;
    for (unsigned i = 0; i < 3; ++i) {
        const std::uint8_t* l = b.data() + 0x19 + 9 * i;
        if (l[0] == 2) map_end = std::size_t(l[1] | l[2] << 8 | l[3] << 16 | l[4] << 24) +
                                 std::size_t(l[5] | l[6] << 8 | l[7] << 16 | l[8] << 24);
    }
    ASSERT_GT(map_end, 0u);
    ASSERT_LT(map_end, b.size());
    std::vector<std::uint8_t> without(b.begin(), b.begin() + std::ptrdiff_t(map_end));
    txdwg::ParsedFile f;
    std::string err;
    ASSERT_TRUE(txdwg::ParseDrawing(without.data(), without.size(), f, err)) << err;
    EXPECT_FALSE(f.second_header);
    EXPECT_FALSE(txdwg::Audit(f));
    EXPECT_NE(::testing::PrintToString(f.problems).find("no second file header"), std::string::npos);
    std::vector<std::uint8_t> cut(b.begin(), b.begin() + std::ptrdiff_t(map_end + 24));
    EXPECT_NE(ReadError(cut).find("second file header"), std::string::npos) << ReadError(cut);
}

// A handle the map lists twice, or an object that runs into another section, is refused
// with the handle named.
TEST(Malformed, ObjectFailuresNameTheHandleAndSection) {
    auto b = SceneBytes();
    txdwg::ParsedFile f;
    std::string err;
    ASSERT_TRUE(txdwg::ParseDrawing(b.data(), b.size(), f, err)) << err;
    // the first object's size made to reach into the object map
    std::uint32_t first = f.map_order.front();
    std::size_t off = f.objects.at(first).offset;
    b[off] = 0xFF;
    b[off + 1] = 0x7F;
    std::string e = ReadError(b);
    EXPECT_NE(e.find("objects section: object " + txdwg::HandleText(first)), std::string::npos) << e;
}

TEST(Malformed, DamagedTemplateMakesCDBNewFailWithAReason) {
    auto b = SceneBytes();
    b.resize(b.size() / 2);
    std::string tpl = ScratchPath("half-template.dwg");
    std::ofstream(tpl, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    std::int16_t db = CDBNew(tpl.c_str(), ScratchPath("out.dwg").c_str());
    EXPECT_LT(db, 0);
    EXPECT_NE(std::string(CDBLastError()).find("cannot be used"), std::string::npos) << CDBLastError();
}

}  // namespace
