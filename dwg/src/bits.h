// Bit-level codes of the R13 drawing format: raw values (RC, RS, RL, RD), the compressed
// codes (B, BB, BS, BL, BD), modular numbers (MC, UMC, MS), handle references (H) and
// texts (TV). Each code is a writer/reader pair.
//
// BitReader never reads past its limit: a read that would does not move, returns 0 and
// clears ok() for good (sticky); callers check ok() at object boundaries. No read returns
// a special value that could be real data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

class BitWriter {
public:
    void b(bool v) { put_bits(v ? 1u : 0u, 1); }
    void bb(unsigned v) { put_bits(v & 3u, 2); }
    void bits4(unsigned v) { put_bits(v & 15u, 4); }
    void rc(std::uint8_t v) { put_bits(v, 8); }
    // Raw values are little-endian: the low byte comes first.
    void rs(std::uint16_t v) { put_bits(std::uint32_t(v & 0xFFu) << 8 | std::uint32_t(v >> 8), 16); }
    void rl(std::uint32_t v) { put_bits(Swap32(v), 32); }
    void rd(double v);
    void bs(std::int32_t v);   // 16-bit value
    void bl(std::int64_t v);   // 32-bit value
    void bd(double v);
    void rd2(const Vec2& p) { rd(p.x); rd(p.y); }
    void bd3(const Vec3& p) { bd(p.x); bd(p.y); bd(p.z); }
    void mc(std::int64_t v);   // byte aligned callers only
    void umc(std::uint64_t v);
    void ms(std::uint32_t v);
    void h(std::uint8_t code, std::uint32_t value);
    void tv(const std::string& bytes);  // BS length, bytes (no terminator)
    void raw(const std::uint8_t* p, std::size_t n);
    void append_bits(const BitWriter& other);  // other's bits after ours
    // Bits [from, to) of a byte buffer (most significant bit of each byte first).
    void copy_bits(const std::uint8_t* data, std::size_t from, std::size_t to);
    // Overwrites one bit written earlier.
    void set_bit(std::size_t bitpos, bool v) {
        std::uint8_t mask = std::uint8_t(0x80u >> (bitpos & 7u));
        if (v) buf_[bitpos >> 3] = std::uint8_t(buf_[bitpos >> 3] | mask);
        else buf_[bitpos >> 3] = std::uint8_t(buf_[bitpos >> 3] & ~mask);
    }
    // The bits after the last one written in its byte are zero already.
    void pad_to_byte() { bit_ = (bit_ + 7) & ~std::size_t(7); }
    // Overwrites 32 bits written earlier as RL at bit position `bitpos`.
    void patch_rl(std::size_t bitpos, std::uint32_t v);

    std::size_t bit_size() const { return bit_; }
    std::size_t byte_size() const { return (bit_ + 7) / 8; }
    const std::uint8_t* data() const { return buf_.data(); }  // byte_size() bytes
    const std::vector<std::uint8_t>& bytes() const {
        buf_.resize(byte_size());
        return buf_;
    }
    void clear() {
        std::memset(buf_.data(), 0, std::min(byte_size(), buf_.size()));
        bit_ = 0;
    }

private:
    // Room for `bytes` bytes from the start; what is added is zero.
    void reserve_bytes(std::size_t bytes) {
        if (bytes > buf_.size()) buf_.resize(bytes < 64 ? 64 : (bytes > 2 * buf_.size() ? bytes : 2 * buf_.size()));
    }
    static std::uint32_t Swap32(std::uint32_t v) {
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
    // The low `n` bits of `v` (1 to 32), most significant first, in one 8-byte step: every
    // bit after the last one written is zero, so the new bits are or-ed in.
    void put_bits(std::uint32_t v, unsigned n) {
        std::size_t at = bit_ >> 3;
        reserve_bytes(at + 8);
        unsigned used = unsigned(bit_ & 7u);
        std::uint64_t w = (std::uint64_t(v) & ((std::uint64_t(1) << n) - 1u)) << (64 - used - n);
        std::uint8_t* p = buf_.data() + at;
        std::uint64_t cur;
        std::memcpy(&cur, p, 8);
        cur = __builtin_bswap64(__builtin_bswap64(cur) | w);
        std::memcpy(p, &cur, 8);
        bit_ += n;
    }
    // Bytes past byte_size() are zero; bytes() trims the vector to byte_size().
    mutable std::vector<std::uint8_t> buf_;
    std::size_t bit_ = 0;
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
