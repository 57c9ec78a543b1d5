// Bit-level codes of the R13 drawing format: raw values (RC, RS, RL, RD), the compressed
// codes (B, BB, BS, BL, BD), modular numbers (MC, UMC, MS), handle references (H) and
// texts (TV). Each code is a writer/reader pair.
//
// BitReader never reads past its limit: a read that would does not move, returns 0 and
// clears ok() for good (sticky); callers check ok() at object boundaries. No read returns
// a special value that could be real data.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The bit writer's innermost steps go inline wherever they are used.
#define TXDWG_HOT_INLINE inline __attribute__((always_inline))

namespace txdwg {

struct Vec2 {
    double x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};
struct Vec3 {
    double x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

// A handle reference: 4-bit code, value (0 = none).
struct HandleRef {
    std::uint8_t code = 0;
    std::uint32_t value = 0;
};

// CRC-16 (reflected polynomial 0xA001) as the drawing format uses it with seed 0xC0C1.
std::uint16_t Crc16(std::uint16_t seed, const std::uint8_t* data, std::size_t size);

// Bits go into a 64-bit accumulator and from it to the buffer eight bytes at a time; the
// buffer is brought up to date (data(), bytes()) only when someone looks.
class BitWriter {
public:
    TXDWG_HOT_INLINE void b(bool v) { put_bits(v ? 1u : 0u, 1); }
    TXDWG_HOT_INLINE void bb(unsigned v) { put_bits(v & 3u, 2); }
    TXDWG_HOT_INLINE void bits4(unsigned v) { put_bits(v & 15u, 4); }
    TXDWG_HOT_INLINE void rc(std::uint8_t v) { put_bits(v, 8); }
    // Raw values are little-endian: the low byte comes first.
    TXDWG_HOT_INLINE void rs(std::uint16_t v) { put_bits(std::uint32_t(v & 0xFFu) << 8 | std::uint32_t(v >> 8), 16); }
    TXDWG_HOT_INLINE void rl(std::uint32_t v) { put_bits(Swap32(v), 32); }
    // The eight bytes of the value, low first.
    TXDWG_HOT_INLINE void rd(double v) { put64(__builtin_bswap64(std::bit_cast<std::uint64_t>(v))); }
    TXDWG_HOT_INLINE void bs(std::int32_t v) {  // 16-bit value
        std::uint32_t u = std::uint16_t(v);
        if (u == 0) bb(2);
        else if (u == 256) bb(3);
        else if (u < 256) put_bits(0x100u | u, 10);  // 01 and the byte
        else put_bits(std::uint32_t(u & 0xFFu) << 8 | (u >> 8), 18);  // 00 and RS
    }
    TXDWG_HOT_INLINE void bl(std::int64_t v) {  // 32-bit value
        std::uint32_t u = std::uint32_t(v);
        if (u == 0) bb(2);
        else if (u < 256) put_bits(0x100u | u, 10);
        else { bb(0); rl(u); }
    }
    TXDWG_HOT_INLINE void bd(double v) {
        // Only exact 0.0 and 1.0 are compressed; -0.0 keeps its sign bit.
        if (std::bit_cast<std::uint64_t>(v) == 0) {
            bb(2);
        } else if (v == 1.0) {
            bb(1);
        } else {
            bb(0);
            rd(v);
        }
    }
    TXDWG_HOT_INLINE void rd2(const Vec2& p) { rd(p.x); rd(p.y); }
    TXDWG_HOT_INLINE void bd3(const Vec3& p) {
        if (std::bit_cast<std::uint64_t>(p.x) == 0 && std::bit_cast<std::uint64_t>(p.y) == 0 && p.z == 1.0) {
            put_bits(0x29u, 6);  // 10 10 01: the usual normal (0, 0, 1)
            return;
        }
        bd(p.x);
        bd(p.y);
        bd(p.z);
    }
    // The low `n` bits of `v` (1 to 63) as they are, most significant first: several codes
    // put together by the caller.
    TXDWG_HOT_INLINE void bits(std::uint64_t v, unsigned n) { put_bits(v, n); }
    void mc(std::int64_t v);   // byte aligned callers only
    void umc(std::uint64_t v);
    void ms(std::uint32_t v);
    TXDWG_HOT_INLINE void h(std::uint8_t code, std::uint32_t value) {
        // code and byte count in one byte, then the value's bytes, most significant first
        unsigned n = unsigned(std::bit_width(value) + 7) / 8;
        std::uint64_t x = (std::uint64_t((unsigned(code) << 4) | n) << (8 * n)) | value;
        put_bits(x, 8 + 8 * n);
    }
    void tv(const std::string& bytes);  // BS length, bytes (no terminator)
    void raw(const std::uint8_t* p, std::size_t n);
    void append_bits(const BitWriter& other);  // other's bits after ours
    // Bits [from, to) of a byte buffer (most significant bit of each byte first).
    void copy_bits(const std::uint8_t* data, std::size_t from, std::size_t to);
    // Overwrites one bit written earlier.
    void set_bit(std::size_t bitpos, bool v);
    // The bits after the last one written are zero already.
    TXDWG_HOT_INLINE void pad_to_byte() {
        nacc_ = (nacc_ + 7) & ~7u;
        if (nacc_ == 64) store_acc();
    }
    // Overwrites 32 bits written earlier as RL at bit position `bitpos`.
    void patch_rl(std::size_t bitpos, std::uint32_t v);

    std::size_t bit_size() const { return full_ * 8 + nacc_; }
    std::size_t byte_size() const { return (bit_size() + 7) / 8; }
    const std::uint8_t* data() const {  // byte_size() bytes
        sync();
        return buf_.data();
    }
    // A copy of the bytes (kept until the next call).
    const std::vector<std::uint8_t>& bytes() const {
        const std::uint8_t* p = data();
        view_.assign(p, p + byte_size());
        return view_;
    }
    void clear() {
        full_ = 0;
        acc_ = 0;
        nacc_ = 0;
    }

private:
    static std::uint32_t Swap32(std::uint32_t v) {
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
    TXDWG_HOT_INLINE void reserve_bytes(std::size_t bytes) const {
        if (bytes > buf_.size()) grow(bytes);
    }
    void grow(std::size_t bytes) const {
        buf_.resize(bytes < 64 ? 64 : (bytes > 2 * buf_.size() ? bytes : 2 * buf_.size()));
    }
    TXDWG_HOT_INLINE void store_acc() {
        reserve_bytes(full_ + 8);
        std::uint64_t be = __builtin_bswap64(acc_);
        std::memcpy(buf_.data() + full_, &be, 8);
        full_ += 8;
        acc_ = 0;
        nacc_ = 0;
    }
    // The accumulated bits into the buffer (the partial last byte padded with zeros).
    void sync() const {
        reserve_bytes(full_ + 8);
        std::uint64_t be = __builtin_bswap64(acc_);
        std::memcpy(buf_.data() + full_, &be, 8);
    }
    // Everything in the buffer, the accumulator holding only the partial last byte.
    void spill() {
        sync();
        std::size_t bits = bit_size();
        full_ = bits / 8;
        nacc_ = unsigned(bits & 7u);
        acc_ = nacc_ ? std::uint64_t(buf_[full_]) << 56 : 0;
    }
    // All 64 bits of `x`, most significant first.
    TXDWG_HOT_INLINE void put64(std::uint64_t x) {
        unsigned keep = nacc_;
        acc_ |= keep ? x >> keep : x;
        store_acc();
        if (keep) {
            acc_ = x << (64 - keep);
            nacc_ = keep;
        }
    }
    // The low `n` bits of `v` (1 to 63), most significant first.
    TXDWG_HOT_INLINE void put_bits(std::uint64_t v, unsigned n) {
        std::uint64_t x = v & ((std::uint64_t(1) << n) - 1u);
        unsigned room = 64 - nacc_;
        if (n < room) {
            acc_ |= x << (room - n);
            nacc_ += n;
            return;
        }
        unsigned rest = n - room;
        acc_ |= x >> rest;
        store_acc();
        if (rest) {
            acc_ = x << (64 - rest);
            nacc_ = rest;
        }
    }
    mutable std::vector<std::uint8_t> buf_;  // full_ whole bytes, then scratch
    mutable std::vector<std::uint8_t> view_;
    std::size_t full_ = 0;
    std::uint64_t acc_ = 0;  // the bits after them, from the top
    unsigned nacc_ = 0;      // how many (below 64)
};

class BitReader {
public:
    BitReader() = default;
    BitReader(const std::uint8_t* data, std::size_t size_bytes)
        : data_(data), limit_(size_bytes * 8) {}

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    std::size_t pos() const { return bit_; }
    std::size_t limit() const { return limit_; }
    std::size_t remaining() const { return limit_ > bit_ ? limit_ - bit_ : 0; }
    void seek(std::size_t bit) { if (bit > limit_) ok_ = false; else bit_ = bit; }
    void set_limit(std::size_t bit) { if (bit < limit_) limit_ = bit; }
    void align_byte() { bit_ = (bit_ + 7) & ~std::size_t(7); if (bit_ > limit_) ok_ = false; }

    bool b() { return get_bits(1) != 0; }
    unsigned bb() { return get_bits(2); }
    unsigned bits4() { return get_bits(4); }
    std::uint8_t rc() { return std::uint8_t(get_bits(8)); }
    std::uint16_t rs() {
        if (!need(16)) return 0;
        unsigned lo = rc();
        return std::uint16_t(lo | (unsigned(rc()) << 8));
    }
    std::uint32_t rl() {
        if (!need(32)) return 0;
        std::uint32_t lo = rs();
        return lo | (std::uint32_t(rs()) << 16);
    }
    double rd();
    std::int16_t bs();
    std::int32_t bl();
    double bd();
    Vec2 rd2() { Vec2 p; p.x = rd(); p.y = rd(); return p; }
    Vec3 bd3() { Vec3 p; p.x = bd(); p.y = bd(); p.z = bd(); return p; }
    std::int64_t mc();
    std::uint64_t umc();
    std::uint32_t ms();
    HandleRef h();
    std::string tv(std::size_t max_len = 65535);
    void raw(std::uint8_t* out, std::size_t n) { for (std::size_t i = 0; i < n; ++i) out[i] = rc(); }

private:
    bool need(std::size_t bits) {
        if (ok_ && bits <= remaining()) return true;
        ok_ = false;
        return false;
    }
    std::uint32_t get_bits(unsigned n);
    const std::uint8_t* data_ = nullptr;
    std::size_t limit_ = 0;
    std::size_t bit_ = 0;
    bool ok_ = true;
};

}  // namespace txdwg
