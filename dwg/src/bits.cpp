#include "bits.h"

#include <array>
#include <bit>
#include <cstring>

namespace txdwg {

namespace {
// Sixteen tables: kCrc[k][b] is the CRC of byte b followed by k zero bytes, so that sixteen
// bytes go in one step (objects are short: a few dozen bytes each).
constexpr std::array<std::array<std::uint16_t, 256>, 16> MakeCrcTables() {
    std::array<std::array<std::uint16_t, 256>, 16> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xA001u : c >> 1;
        t[0][i] = std::uint16_t(c);
    }
    for (unsigned k = 1; k < 16; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = std::uint16_t((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu]);
    return t;
}
constexpr auto kCrc = MakeCrcTables();

// The CRC after the N bytes at `d`: the running CRC goes into the first two.
template <unsigned N>
inline unsigned CrcStep(unsigned crc, const std::uint8_t* d) {
    // two running sums, so that the lookups do not wait on each other
    unsigned r = unsigned(kCrc[N - 1][(crc ^ d[0]) & 0xFFu] ^ kCrc[N - 2][((crc >> 8) ^ d[1]) & 0xFFu]);
    unsigned q = 0;
#pragma GCC unroll 16
    for (unsigned k = 2; k < N; k += 2) {
        r ^= kCrc[N - 1 - k][d[k]];
        q ^= kCrc[N - 2 - k][d[k + 1]];
    }
    return r ^ q;
}
}  // namespace

std::uint16_t Crc16(std::uint16_t seed, const std::uint8_t* data, std::size_t size) {
    unsigned crc = seed;
    for (; size >= 16; size -= 16, data += 16) crc = CrcStep<16>(crc, data);
    if (size >= 8) {
        crc = CrcStep<8>(crc, data);
        size -= 8;
        data += 8;
    }
    if (size >= 4) {
        crc = CrcStep<4>(crc, data);
        size -= 4;
        data += 4;
    }
    if (size >= 2) {
        crc = CrcStep<2>(crc, data);
        size -= 2;
        data += 2;
    }
    if (size) crc = (crc >> 8) ^ kCrc[0][(crc ^ *data) & 0xFFu];
    return std::uint16_t(crc);
}

void BitWriter::patch_rl(std::size_t bitpos, std::uint32_t v) {
    // The 32 bits as written (low byte first), over the five bytes they may touch: in the
    // buffer already, or brought there.
    unsigned used = unsigned(bitpos & 7u);
    std::uint64_t w = std::uint64_t(Swap32(v)) << (32 - used);
    std::uint64_t mask = std::uint64_t(0xFFFFFFFFu) << (32 - used);
    if ((bitpos >> 3) + 5 <= full_) {
        // One eight-byte step: the bytes past full_ it rewrites are scratch (the
        // accumulator holds their bits), and the buffer has eight past full_.
        std::uint8_t* p = buf_.data() + (bitpos >> 3);
        std::uint64_t be;
        std::memcpy(&be, p, 8);
        std::uint64_t x = __builtin_bswap64(be);
        x = (x & ~mask) | w;
        be = __builtin_bswap64(x);
        std::memcpy(p, &be, 8);
        return;
    }
    spill();
    std::uint8_t* p = buf_.data() + (bitpos >> 3);
    unsigned count = used ? 5 : 4;
    for (unsigned k = 0; k < count; ++k) {
        unsigned shift = 56 - 8 * k;
        p[k] = std::uint8_t((p[k] & ~unsigned(mask >> shift)) | unsigned(w >> shift));
    }
    if (nacc_) acc_ = std::uint64_t(buf_[full_]) << 56;
}

void BitWriter::set_bit(std::size_t bitpos, bool v) {
    spill();
    std::uint8_t mask = std::uint8_t(0x80u >> (bitpos & 7u));
    if (v) buf_[bitpos >> 3] = std::uint8_t(buf_[bitpos >> 3] | mask);
    else buf_[bitpos >> 3] = std::uint8_t(buf_[bitpos >> 3] & ~mask);
    if (nacc_) acc_ = std::uint64_t(buf_[full_]) << 56;
}

void BitWriter::raw(const std::uint8_t* p, std::size_t n) {
    if ((nacc_ & 7u) == 0 && n >= 16) {
        // whole bytes: what the accumulator holds, then a copy
        sync();
        full_ += nacc_ / 8;
        acc_ = 0;
        nacc_ = 0;
        reserve_bytes(full_ + n + 8);
        std::memcpy(buf_.data() + full_, p, n);
        full_ += n;
        return;
    }
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        put_bits(std::uint32_t(p[i]) << 24 | std::uint32_t(p[i + 1]) << 16 |
                     std::uint32_t(p[i + 2]) << 8 | p[i + 3],
                 32);
    for (; i < n; ++i) put_bits(p[i], 8);
}

void BitWriter::mc(std::int64_t v) {
    bool neg = v < 0;
    std::uint64_t u = neg ? std::uint64_t(-v) : std::uint64_t(v);
    // 7 bits a byte, low first; the last byte keeps 6 value bits and the sign in 0x40.
    for (;;) {
        if (u < 0x40) {
            rc(std::uint8_t(u | (neg ? 0x40u : 0u)));
            return;
        }
        rc(std::uint8_t((u & 0x7Fu) | 0x80u));
        u >>= 7;
    }
}

void BitWriter::umc(std::uint64_t u) {
    for (;;) {
        if (u < 0x80) {
            rc(std::uint8_t(u));
            return;
        }
        rc(std::uint8_t((u & 0x7Fu) | 0x80u));
        u >>= 7;
    }
}

void BitWriter::ms(std::uint32_t v) {
    if (v > 0x7FFF) {
        rs(std::uint16_t((v & 0x7FFFu) | 0x8000u));
        rs(std::uint16_t(v >> 15));
    } else {
        rs(std::uint16_t(v));
    }
}

void BitWriter::tv(const std::string& bytes) {
    std::size_t n = bytes.size() > 65535 ? 65535 : bytes.size();
    bs(std::int32_t(n));
    raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), n);
}

void BitWriter::append_bits(const BitWriter& other) {
    std::size_t bits = other.bit_size();
    const std::uint8_t* p = other.data();
    std::size_t full = bits / 8;
    raw(p, full);
    unsigned rest = unsigned(bits & 7u);
    if (rest) put_bits(unsigned(p[full]) >> (8 - rest), rest);
}

void BitWriter::copy_bits(const std::uint8_t* data, std::size_t from, std::size_t to) {
    std::size_t i = from;
    for (; i < to && (i & 7u); ++i) put_bits((data[i >> 3] >> (7 - (i & 7u))) & 1u, 1);
    std::size_t bytes = (to - i) / 8;
    raw(data + (i >> 3), bytes);
    i += bytes * 8;
    for (; i < to; ++i) put_bits((data[i >> 3] >> (7 - (i & 7u))) & 1u, 1);
}

std::uint32_t BitReader::get_bits(unsigned n) {
    if (!ok_ || n > remaining()) {
        ok_ = false;
        return 0;
    }
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned byte = data_[bit_ >> 3];
        v = (v << 1) | ((byte >> (7 - (bit_ & 7u))) & 1u);
        ++bit_;
    }
    return v;
}

double BitReader::rd() {
    if (!need(64)) return 0.0;
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= std::uint64_t(rc()) << (8 * i);
    return std::bit_cast<double>(u);
}

std::int16_t BitReader::bs() {
    switch (bb()) {
    case 0: return std::int16_t(rs());
    case 1: return std::int16_t(rc());
    case 2: return 0;
    default: return 256;
    }
}

std::int32_t BitReader::bl() {
    switch (bb()) {
    case 0: return std::int32_t(rl());
    case 1: return std::int32_t(rc());
    case 2: return 0;
    default: fail(); return 0;  // 3 is not a valid BL code
    }
}

double BitReader::bd() {
    switch (bb()) {
    case 0: return rd();
    case 1: return 1.0;
    case 2: return 0.0;
    default: fail(); return 0.0;  // 3 is not a valid BD code
    }
}

std::int64_t BitReader::mc() {
    std::uint64_t u = 0;
    for (int i = 0, shift = 0; i < 5; ++i, shift += 7) {
        std::uint8_t c = rc();
        if (!(c & 0x80u)) {
            u |= std::uint64_t(c & 0x3Fu) << shift;
            return (c & 0x40u) ? -std::int64_t(u) : std::int64_t(u);
        }
        u |= std::uint64_t(c & 0x7Fu) << shift;
    }
    fail();
    return 0;
}

std::uint64_t BitReader::umc() {
    std::uint64_t u = 0;
    for (int i = 0, shift = 0; i < 8; ++i, shift += 7) {
        std::uint8_t c = rc();
        u |= std::uint64_t(c & 0x7Fu) << shift;
        if (!(c & 0x80u)) return u;
    }
    fail();
    return 0;
}

std::uint32_t BitReader::ms() {
    std::uint32_t w = rs();
    if (!(w & 0x8000u)) return w;
    std::uint32_t hi = rs();
    if (hi & 0x8000u) fail();  // more than two words: beyond any object size we accept
    return (w & 0x7FFFu) | (hi << 15);
}

HandleRef BitReader::h() {
    HandleRef r;
    std::uint8_t c = rc();
    r.code = std::uint8_t(c >> 4);
    unsigned n = c & 15u;
    if (n > 4) {  // handles of this library fit 32 bits
        fail();
        return r;
    }
    for (unsigned i = 0; i < n; ++i) r.value = (r.value << 8) | rc();
    return r;
}

std::string BitReader::tv(std::size_t max_len) {
    std::uint16_t n = std::uint16_t(bs());
    if (n > max_len || std::size_t(n) * 8 > remaining()) {
        fail();
        return {};
    }
    std::string s(n, '\0');
    raw(reinterpret_cast<std::uint8_t*>(s.data()), n);
    // Writers that count the terminator in the length leave it in the bytes.
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

}  // namespace txdwg
