// Encoded entities beyond the memory bound go to an unnamed temporary file and come back in
// order at the save: against a plain copy of every byte, under the seal/take-back pattern
// of the entity stream, with the Nth file operation failing, on a real tmpfs that fills
// up, and through the CDB operations, where the saved file must not change by a byte.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "spill.h"
#include "support.h"
#include "win32/fileops.h"

namespace {

namespace fs = std::filesystem;
using txdwg::EncodedObjects;

// Sets an environment variable for the scope, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

std::vector<std::uint8_t> Copied(const EncodedObjects& o) {
    std::vector<std::uint8_t> out;
    o.copy_to([&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

// Feeds `o` as the entity stream does, and a plain vector beside it: objects of 1 byte to
// 3 chunks under rising handles with gaps; now and then a mark, a few objects (a sealed
// end, one of them large), and a take-back to the mark. Returns the plain copy.
std::vector<std::uint8_t> Feed(EncodedObjects& o, std::vector<std::uint32_t>& offsets, std::size_t total) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> plain, object;
    std::uint32_t handle = o.first_handle = 0x40;
    auto put = [&](std::size_t n) {
        object.resize(n);
        for (auto& b : object) b = std::uint8_t(rng());
        handle += 1 + rng() % 3;
        offsets.resize(handle - o.first_handle, EncodedObjects::kNone);
        offsets.push_back(std::uint32_t(plain.size()));
        plain.insert(plain.end(), object.begin(), object.end());
        o.add(handle, object.data(), n);
    };
    while (plain.size() < total) {
        const unsigned pick = rng() % 100;
        if (pick < 4) {
            const std::size_t size = plain.size(), count = offsets.size();
            const std::uint32_t at = handle;
            o.mark();
            put(1 + rng() % (3 * o.chunk()));
            put(1 + rng() % 200);
            o.truncate(size, count);
            plain.resize(size);
            offsets.resize(count);
            handle = at;
        } else {
            put(pick < 10 ? 1 + rng() % (3 * o.chunk()) : 1 + rng() % 300);
        }
    }
    return plain;
}

TEST(EncodedObjects, ComeBackInOrderWhateverTheBound) {
    const fs::path dir = fs::path(dwgtest::ScratchPath("spill_order"));
    fs::create_directories(dir);
    ScopedEnv tmp("TMPDIR", dir.string());
    struct Case {
        std::size_t memory, total;
        bool spills;
    };
    for (const Case c : {Case{EncodedObjects::kMemory, 3u << 20, false}, Case{64 << 10, 1u << 20, true},
                         Case{16 << 10, 300 << 10, true}, Case{4096, 100 << 10, true}}) {
        SCOPED_TRACE("memory " + std::to_string(c.memory));
        EncodedObjects o(c.memory);
        std::vector<std::uint32_t> offsets;
        const std::vector<std::uint8_t> plain = Feed(o, offsets, c.total);
        EXPECT_EQ(o.size, plain.size());
        EXPECT_EQ(std::vector<std::uint32_t>(o.offsets.begin(), o.offsets.end()), offsets);
        EXPECT_EQ(o.spilled() > 0, c.spills) << o.spilled();
        if (c.spills) {
            // Memory stays at the bound (a take-back region may hold a few chunks more).
            EXPECT_LE(o.held(), std::max<std::size_t>(c.memory, 2 * o.chunk()) + 4 * o.chunk());
            EXPECT_GT(o.spilled(), plain.size() / 2);
        }
        EXPECT_TRUE(Copied(o) == plain);
        EXPECT_TRUE(Copied(o) == plain) << "a second copy differs";
        // Nothing of the temporary file has a name.
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

// Every open, write and read of the temporary file failing in turn: the add (or the copy)
// that meets it throws with the system's reason; after a failed open or write every add
// and copy throws the same, after a failed read the next copy reads again; nothing is
// left in the folder.
TEST(EncodedObjects, AFailingTemporaryFileFailsForGood) {
    const fs::path dir = fs::path(dwgtest::ScratchPath("spill_faults"));
    fs::create_directories(dir);
    ScopedEnv tmp("TMPDIR", dir.string());
    const std::vector<std::uint8_t> object(700, 0x5A);
    int failures = 0;
    for (const int error : {ENOSPC, EIO}) {
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 100);
            ks::win32::FaultyFileOps faults(n, false, error);
            std::string why;
            {
                ks::win32::ScopedFileOps scope(faults);
                EncodedObjects o(16 << 10);
                try {
                    for (std::uint32_t h = 1; h <= 200; ++h) o.add(h, object.data(), object.size());
                    Copied(o);
                } catch (const std::runtime_error& e) {
                    why = e.what();
                }
                if (!faults.fired()) {
                    EXPECT_EQ(why, "");
                    EXPECT_GT(o.spilled(), 0u);
                    break;
                }
                ++failures;
                SCOPED_TRACE("call " + std::to_string(n) + ": " + why);
                EXPECT_NE(why.find(std::strerror(error)), std::string::npos);
                EXPECT_NE(why.find(dir.string()), std::string::npos);
                if (why.find("cannot be read") != std::string::npos) {
                    // Reading back fails that save only; the next one reads again.
                    EXPECT_EQ(o.failure(), "");
                    EXPECT_EQ(Copied(o).size(), 200 * object.size());
                } else {
                    EXPECT_EQ(o.failure(), why);
                    EXPECT_THROW(o.add(1000, object.data(), object.size()), std::runtime_error);
                    EXPECT_THROW(Copied(o), std::runtime_error);
                }
            }
            EXPECT_TRUE(fs::is_empty(dir));
        }
    }
    EXPECT_GE(failures, 6);  // the open, writes, reads; for both errors
}

// The temporary folder on a real tmpfs of 64 KB: the spill that does not fit fails with
// "No space left on device", and the space it took is free again at once.
TEST(EncodedObjects, AFullTmpfsFailsTheSpillAndGetsItsSpaceBack) {
    const fs::path dir = fs::path(dwgtest::ScratchPath("spill_tmpfs"));
    fs::create_directories(dir);
    if (::geteuid() != 0) GTEST_SKIP() << "not root: no tmpfs can be mounted";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mount -t tmpfs refused: " << std::strerror(errno);
    struct Unmount {
        fs::path d;
        ~Unmount() { ::umount2(d.c_str(), MNT_DETACH); }
    } unmount{dir};
    auto free_bytes = [&] {
        struct statvfs s {};
        ::statvfs(dir.c_str(), &s);
        return std::uint64_t(s.f_bavail) * s.f_frsize;
    };
    const std::uint64_t empty = free_bytes();
    ScopedEnv tmp("TMPDIR", dir.string());
    EncodedObjects o(16 << 10);
    const std::vector<std::uint8_t> object(1000, 0xA5);
    std::string why;
    try {
        for (std::uint32_t h = 1; h <= 1000; ++h) o.add(h, object.data(), object.size());
    } catch (const std::runtime_error& e) {
        why = e.what();
    }
    EXPECT_NE(why.find(std::strerror(ENOSPC)), std::string::npos) << why;
    EXPECT_EQ(free_bytes(), empty);
    EXPECT_TRUE(fs::is_empty(dir));
}

// Through the CDB operations: a drawing that spills (long texts and polylines across chunk
// borders, a polyline as the sealed end, entities added after a first save) is saved byte
// for byte as the one held in memory.
std::string SaveScene(const std::string& name, const char* memory) {
    std::unique_ptr<ScopedEnv> bound;
    if (memory != nullptr) bound = std::make_unique<ScopedEnv>("KS_DWG_MEMORY", memory);
    const std::string path = dwgtest::ScratchPath(name);
    dwgtest::LowStrings s;
    const std::int16_t db = dwgtest::NewDatabase(path);
    EXPECT_GE(db, 0) << CDBLastError();
    auto polyline = [&](int vertices, double y) {
        TxEntity pl = dwgtest::Default(db, TX_POLYLINE, {});
        EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &pl), 1);
        for (int k = 0; k < vertices; ++k) {
            TxEntity v = dwgtest::Default(db, TX_VERTEX, {});
            v.u.vertex.position = {k * 0.1, y, 0};
            EXPECT_EQ(CDBEntityAdd(db, CDB_MODEL_SPACE, &v), 1);
        }
    };
    for (int i = 0; i < 600; ++i) {
        const double x = i;
        EXPECT_EQ(dwgtest::AddLine(db, CDB_MODEL_SPACE, {}, {x, 0, 0}, {x, 10, 0}), 1);
        EXPECT_EQ(dwgtest::AddText(db, CDB_MODEL_SPACE, {}, s, {x, 20, 0}, 1, std::string(i % 7 == 0 ? 1000 : 12, 'A' + i % 26)), 1);
        if (i % 50 == 0) polyline(300, x);
    }
    polyline(400, -5);  // the sealed end: longer than the whole bound
    EXPECT_EQ(CDBSave(db), 0) << CDBLastError();
    std::ostringstream first;
    first << std::ifstream(path, std::ios::binary).rdbuf();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(dwgtest::AddCircle(db, CDB_MODEL_SPACE, {}, {i * 1.0, 40, 0}, 0.5), 1);
    EXPECT_EQ(CDBSave(db), 0) << CDBLastError();
    CDBEndOperation(db);
    std::ostringstream second;
    second << std::ifstream(path, std::ios::binary).rdbuf();
    return first.str() + "|" + second.str();
}

TEST(Spill, TheSavedDrawingIsTheSameByteForByte) {
    ScopedEnv date("SOURCE_DATE_EPOCH", "1765000000");
    ScopedEnv tmp("TMPDIR", dwgtest::ScratchPath(""));
    const std::string held = SaveScene("held.dwg", nullptr);
    ASSERT_GT(held.size(), 200000u);
    EXPECT_TRUE(SaveScene("spilled.dwg", "16384") == held);
    EXPECT_TRUE(SaveScene("spilled_min.dwg", "1") == held);
}

// A temporary folder that takes no file: once the bound is passed, model space takes
// nothing more and says why (CDBLastError, CDBFault), blocks still take entities, and the
// save fails with the same reason and writes nothing.
TEST(Spill, AFolderThatTakesNoFileStopsTheDatabase) {
    const std::string missing = dwgtest::ScratchPath("no-such-folder");
    fs::remove_all(missing);
    ScopedEnv tmp("TMPDIR", missing);
    ScopedEnv bound("KS_DWG_MEMORY", "16384");
    const std::string path = dwgtest::ScratchPath("stopped.dwg");
    fs::remove(path);
    const std::int16_t db = dwgtest::NewDatabase(path);
    ASSERT_GE(db, 0) << CDBLastError();
    EXPECT_STREQ(CDBFault(db), "");
    int added = 0;
    while (added < 10000 && dwgtest::AddLine(db, CDB_MODEL_SPACE, {}, {0, 0, 0}, {1, double(added), 0}) == 1) ++added;
    EXPECT_GT(added, 100);
    EXPECT_LT(added, 10000);
    const std::string fault = CDBFault(db);
    EXPECT_NE(fault.find(missing), std::string::npos) << fault;
    EXPECT_NE(fault.find(std::strerror(ENOENT)), std::string::npos) << fault;
    EXPECT_EQ(CDBLastError(), fault);
    EXPECT_EQ(dwgtest::AddLine(db, CDB_MODEL_SPACE, {}, {0, 0, 0}, {1, 1, 0}), 0);
    EXPECT_EQ(dwgtest::AddLine(db, 0, {}, {0, 0, 0}, {1, 1, 0}), 1);  // a block's, held in the model
    EXPECT_NE(CDBSave(db), 0);
    EXPECT_NE(std::string(CDBLastError()).find(fault), std::string::npos) << CDBLastError();
    CDBEndOperation(db);
    EXPECT_FALSE(fs::exists(path));
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(e.path().filename().string().rfind(".ks~", 0), std::string::npos) << e.path();
}

}  // namespace
