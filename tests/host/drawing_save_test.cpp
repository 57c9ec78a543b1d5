// Saving a drawing larger than the pieces it is written in, onto a tmpfs that really
// fills up: the save fails naming the cause, the file that was there keeps its bytes and
// no temporary file stays behind; with room, the file holds exactly the drawing's text.
// Numbers are written in their shortest form and read back as the same doubles.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/host_interface.h"
#include "kslib/host.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(DrawingSave, AFullDiskMidwayKeepsTheOldFile) {
    const fs::path disk = fs::path(testing::TempDir()) / ("ks_save_disk_" + std::to_string(::getpid()));
    fs::create_directories(disk);
    if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs can be mounted only as root; the real full disk is not tried";
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=5m") != 0)
        GTEST_SKIP() << "mount -t tmpfs is not permitted here (" << std::strerror(errno) << ")";
    kshost::ResetSession();
    for (int i = 0; i < 60000; ++i) {  // about 8 MB of text, written a few MB at a time
        KsElement e = KsZeroElement();
        e.type = KS_LINE;
        e.layer = static_cast<std::uint16_t>(i % 7);
        KsSet(e, ksf::line_p1, KsPoint{i * 0.1, i * 0.3, 0});
        KsSet(e, ksf::line_p2, KsPoint{i * 0.7, -i * 0.01, 0});
        ASSERT_NE(KsAPD_ELEMENT(&e), 0u);
    }
    const fs::path target = disk / "plan.json";
    { std::ofstream(target) << "old drawing"; }
    std::string error;
    EXPECT_FALSE(kshost::SaveDrawing(target.string(), &error));
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_NE(error.find("an existing file is kept"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(target), "old drawing");
    auto entries = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(disk)) ++n;
        return n;
    };
    EXPECT_EQ(entries(), 1u);  // no temporary file left
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=32m"), 0) << std::strerror(errno);
    EXPECT_TRUE(kshost::SaveDrawing(target.string(), &error)) << error;
    const std::string text = kshost::DrawingText();
    EXPECT_GT(text.size(), 8u << 20);  // more than the small disk holds after the first piece
    EXPECT_EQ(ReadFile(target), text);
    EXPECT_EQ(entries(), 1u);
    ::umount2(disk.c_str(), MNT_DETACH);
    fs::remove_all(disk);
    kshost::ResetSession();
}

std::uint64_t Bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

// Every line's p1 as written in the saved text.
std::vector<std::string> P1Texts(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t at = text.find("\"p1\":["); at != std::string::npos; at = text.find("\"p1\":[", at + 1)) {
        const std::size_t from = at + 6;
        found.push_back(text.substr(from, text.find_first_of(",]", from) - from));
    }
    return found;
}

TEST(DrawingSave, NumbersAreShortestAndReadBackAsTheSameDoubles) {
    std::vector<double> values = {0.0, -0.0, 1.0, -2.5, 0.1, 0.1 + 0.2, 1e-4, 1.5e-4, 9.99e-5, 1e-5, 123.0,
                                  1e15, 999999999999999.9, 1e16, 123456789012345678.0, 1e21, 1e22, 9007199254740993.0,
                                  DBL_MAX, -DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), 1e-310,
                                  1e-100, 1e100, 1e300, 12345.678, 2.0 / 3.0, 5e-324, 4.35, 1e-7, 1.7e-308};
    std::mt19937_64 rng(16);
    std::uniform_real_distribution<double> coordinate(-1e5, 1e5);
    while (values.size() < 20000) {
        double v;
        const std::uint64_t bits = rng();
        std::memcpy(&v, &bits, 8);
        if (std::isfinite(v)) values.push_back(v);
        values.push_back(coordinate(rng));
    }
    kshost::ResetSession();
    for (double v : values) {
        KsElement e = KsZeroElement();
        e.type = KS_LINE;
        KsSet(e, ksf::line_p1, KsPoint{v, 0, 0});
        ASSERT_NE(KsAPD_ELEMENT(&e), 0u);
    }
    const std::string text = kshost::DrawingText();
    const std::vector<std::string> written = P1Texts(text);
    ASSERT_EQ(written.size(), values.size());
    std::size_t shorter = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        const std::string& w = written[i];
        // What the JSON library writes: a correct form of the same double, at times longer.
        const std::string library = nlohmann::json(v).dump();
        EXPECT_EQ(Bits(std::strtod(w.c_str(), nullptr)), Bits(v)) << w;
        EXPECT_LE(w.size(), library.size()) << w << " " << library;
        EXPECT_EQ(w.find('e') != std::string::npos, library.find('e') != std::string::npos) << w << " " << library;
        EXPECT_EQ(w.find('.') != std::string::npos, library.find('.') != std::string::npos) << w << " " << library;
        if (i < 32) {
            EXPECT_EQ(w, library);  // the chosen values: both are shortest
        }
        shorter += w.size() < library.size();
        if (HasFailure()) return;
    }
    EXPECT_LT(shorter, values.size() / 100);
    // Both readers take the text back to the same records.
    for (const auto reader : {kshost::DrawingReader::General, kshost::DrawingReader::FastOnly}) {
        std::string error;
        ASSERT_TRUE(kshost::LoadDrawingTextWith(reader, text, "numbers", &error)) << error;
        KsElement r;
        std::size_t i = 0;
        for (std::uint32_t h = KsGET_ELEMENT(0, 1, &r); h != 0; h = KsGET_ELEMENT(h, 1, &r), ++i) {
            ASSERT_LT(i, values.size());
            EXPECT_EQ(Bits(KsGet(r, ksf::line_p1).x), Bits(values[i])) << written[i];
        }
        EXPECT_EQ(i, values.size());
        EXPECT_EQ(kshost::DrawingText(), text);
    }
    kshost::ResetSession();
}

}  // namespace
