#include "spill.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "spill_backend.h"

namespace txdwg {

// ---- the temporary file ------------------------------------------------------------------
void SpillFile::fail(const char* what, int error) const {
    throw std::runtime_error("the temporary file of the drawing's entities in " + dir_ + " " + what + ": " +
                             std::strerror(error != 0 ? error : EIO));
}

// ---- the encoded objects -----------------------------------------------------------------
void EncodedObjects::Free::operator()(std::uint8_t* p) const { FreeBlocks(p); }

EncodedObjects::EncodedObjects(std::size_t memory) {
    const std::size_t blocks = std::max<std::size_t>(memory / 4 / SpillFile::kBlock, 1);
    chunk_ = memory >= 8 * kChunk ? kChunk : std::min(kChunk, blocks * SpillFile::kBlock);
    piece_ = std::min(kPiece, chunk_);
    while (chunk_ % piece_ != 0) piece_ -= SpillFile::kBlock;
    memory_ = std::max<std::size_t>(memory / chunk_, 2) * chunk_;
}

EncodedObjects::~EncodedObjects() = default;

EncodedObjects::Chunk EncodedObjects::new_chunk() {
    if (!spare_.empty()) {
        Chunk c = std::move(spare_.back());
        spare_.pop_back();
        return c;
    }
    // Aligned for O_DIRECT, in small pages: with huge-page advice the kernel may compact
    // memory on the first touch of each chunk (transparent huge pages with defrag on
    // advice), which cost milliseconds a chunk; a small page's fault costs about a microsecond.
    auto* c = static_cast<std::uint8_t*>(AllocateBlocks(std::max(chunk_, SpillFile::kBlock), chunk_));
    if (c == nullptr) throw std::bad_alloc();
    return Chunk(c);
}

void EncodedObjects::spill() {
    // Only bytes before the mark: no truncate reaches back into them.
    const std::size_t stable = std::min(size, mark_);
    try {
        while (size - spilled_ > memory_ && spilled_ + piece_ <= stable) {
            if (!file_) file_ = std::make_unique<SpillFile>();
            file_->write(held_.front().get() + spilled_ % chunk_, piece_);
            spilled_ += piece_;
            if (spilled_ % chunk_ == 0) {  // the whole chunk is in the file: its memory goes on
                spare_.push_back(std::move(held_.front()));
                held_.erase(held_.begin());
                ++first_held_;
            }
        }
    } catch (const std::exception& e) {
        failure_ = e.what();
        file_.reset();  // the space it took goes back to the disk now
        throw;
    }
}

void EncodedObjects::append(const std::uint8_t* p, std::size_t n) {
    if (n <= room_) {
        std::memcpy(cur_, p, n);
        cur_ += n;
        room_ -= n;
        size += n;
        return;
    }
    while (n > 0) {
        const std::size_t at = size % chunk_;
        const std::size_t local = size / chunk_ - first_held_;
        if (local == held_.size()) held_.push_back(new_chunk());
        std::uint8_t* c = held_[local].get() + at;
        const std::size_t take = std::min(n, chunk_ - at);
        std::memcpy(c, p, take);
        size += take;
        p += take;
        n -= take;
        cur_ = c + take;
        room_ = chunk_ - at - take;
    }
}

void EncodedObjects::add(std::uint32_t handle, const std::uint8_t* p, std::size_t n) {
    if (!failure_.empty()) throw std::runtime_error(failure_);
    if (size + n > 0xFFFFFFF0u) throw std::runtime_error("the drawing would exceed 4 GB");
    if (handle < first_handle + offsets.size())
        throw std::logic_error("objects encoded ahead must come in handle order");
    offsets.resize(handle - first_handle, kNone);
    offsets.push_back(std::uint32_t(size));
    append(p, n);
    if (size - spilled_ > memory_) spill();
}

void EncodedObjects::mark() { mark_ = size; }

void EncodedObjects::truncate(std::size_t new_size, std::size_t new_offsets) {
    if (new_size < spilled_ || new_size > size)
        throw std::logic_error("encoded objects taken back past what was kept");
    size = new_size;
    offsets.resize(new_offsets);
    mark_ = SIZE_MAX;
    cur_ = nullptr;
    room_ = 0;
}

void EncodedObjects::copy_to(const ByteSink& sink) const {
    if (!failure_.empty()) throw std::runtime_error(failure_);
    if (first_held_ > 0) {
        // Read back through the memory of a spilled chunk where there is one.
        std::uint8_t* buffer = spare_.empty() ? nullptr : spare_.back().get();
        Chunk own;
        if (buffer == nullptr) {
            own.reset(static_cast<std::uint8_t*>(AllocateBlocks(std::max(chunk_, SpillFile::kBlock), chunk_)));
            if (!own) throw std::bad_alloc();
            buffer = own.get();
        }
        for (std::size_t i = 0; i < first_held_; ++i) {
            file_->read(i * chunk_, buffer, chunk_);
            sink(buffer, chunk_);
        }
    }
    // The first chunk held may be partly in the file too: its memory still has all of it.
    std::size_t left = size - first_held_ * chunk_;
    for (std::size_t i = 0; left > 0; ++i) {
        const std::size_t n = std::min(left, chunk_);
        sink(held_[i].get(), n);
        left -= n;
    }
}

}  // namespace txdwg
