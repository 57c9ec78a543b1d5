// The entities encoded ahead of the save: held in memory up to a bound, the rest in an
// unnamed temporary file until the save copies it into the drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace txdwg {

// Output in order, no seeking back; throws std::runtime_error when it cannot write.
using ByteSink = std::function<void(const std::uint8_t*, std::size_t)>;

// A temporary file without a name (O_TMPFILE; where the file system has none, a file
// removed as soon as it is made) in $TMPDIR, else /tmp; on Windows a file of the temporary
// folder that the system deletes on close: nothing of it stays on the disk once it is
// closed, also when the process dies. Written front to back in whole blocks
// from block-aligned memory, read back at the end. Its calls go through
// ks::win32::Files(), so that tests can make them fail. Every failure throws
// std::runtime_error with a sentence naming the folder and the system's reason.
class SpillFile {
public:
    // How large and how aligned every write and read must be (a multiple of every
    // file system's block, so that the file can bypass the page cache).
    static constexpr std::size_t kBlock = 4096;
    SpillFile();
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    void write(const std::uint8_t* p, std::size_t n);  // appends
    void read(std::size_t at, std::uint8_t* p, std::size_t n) const;
    std::size_t size() const { return size_; }

private:
    [[noreturn]] void fail(const char* what, int error) const;
    int fd_ = -1;
    std::string dir_;
    std::size_t size_ = 0;
};

// Objects encoded ahead of the save, one after another in chunks (no copying as they
// grow), and where each starts, by handle. Beyond `memory` bytes, the oldest bytes that no
// later call can change go to a SpillFile, a piece of 64 KB for every 64 KB added, and a
// chunk whose bytes are all there takes the next objects. A typical drawing (below 32 MB
// of entities, some 300 thousand) never touches the disk.
//
// The disk under the temporary folder loses no more than 64 KB at once, and never more
// than what was added since: the export's disk-space guard, which keeps 80 KB back and
// counts 4 KB for every entity, so sees the spill in time when the temporary folder is on
// the disk it watches (an entity encodes to at most some 1.2 KB: its spilled copy and its
// place in the drawing fit in what it counts).
class EncodedObjects {
public:
    static constexpr std::size_t kChunk = std::size_t(2) << 20;
    static constexpr std::size_t kMemory = std::size_t(32) << 20;
    static constexpr std::size_t kPiece = std::size_t(64) << 10;  // written at once
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // a handle without an object here

    // Chunks of kChunk bytes, or, for a bound below 8 of them (tests), of a quarter of
    // the bound in whole blocks of the file.
    explicit EncodedObjects(std::size_t memory = kMemory);
    ~EncodedObjects();
    EncodedObjects(const EncodedObjects&) = delete;
    EncodedObjects& operator=(const EncodedObjects&) = delete;

    std::size_t size = 0;               // bytes of all objects, held and spilled
    std::uint32_t first_handle = 0;     // the handle of offsets[0]
    std::deque<std::uint32_t> offsets;  // by handle - first_handle

    // Appends the object of `handle` (handles rise). Throws std::runtime_error when the
    // temporary file cannot be written; from then on every call throws that again.
    void add(std::uint32_t handle, const std::uint8_t* p, std::size_t n);
    // What is added from here on may be taken back (truncate); what lies before stays.
    void mark();
    // Takes back what was added since mark(), down to `new_size` bytes and `new_offsets`.
    void truncate(std::size_t new_size, std::size_t new_offsets);
    // All objects in order: those in the temporary file read back, then those held.
    void copy_to(const ByteSink& sink) const;

    std::size_t chunk() const { return chunk_; }
    std::size_t spilled() const { return spilled_; }  // bytes in the temporary file
    std::size_t held() const { return (held_.size() + spare_.size()) * chunk_; }  // chunk memory
    // Why the temporary file failed; "" while it has not.
    const std::string& failure() const { return failure_; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    using Chunk = std::unique_ptr<std::uint8_t[], Free>;
    Chunk new_chunk();
    void append(const std::uint8_t* p, std::size_t n);
    void spill();

    std::size_t chunk_, piece_, memory_;  // bytes per chunk, per write, held at most
    std::vector<Chunk> held_;         // chunks first_held_, first_held_ + 1, ... in memory
    std::vector<Chunk> spare_;        // spilled chunks' memory, for the next ones
    std::size_t spilled_ = 0;         // bytes in the file (whole pieces)
    std::size_t first_held_ = 0;      // chunks wholly in the file
    std::size_t mark_ = SIZE_MAX;     // truncate goes back no further than this
    std::uint8_t* cur_ = nullptr;     // where the next byte goes, with `room_` bytes after it
    std::size_t room_ = 0;
    std::unique_ptr<SpillFile> file_;
    std::string failure_;
};

}  // namespace txdwg
