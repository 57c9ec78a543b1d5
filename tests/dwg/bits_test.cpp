// Bit codes: each value written and read back, exact encodings from the format's rules
// (worked out by hand), and the reader's sticky failure.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "bits.h"

using txdwg::BitReader;
using txdwg::BitWriter;

namespace {

std::string Bits(const BitWriter& w) {
    std::string s;
    for (std::size_t i = 0; i < w.bit_size(); ++i)
        s += (w.bytes()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

struct ShortCase {
    std::int32_t value;
    const char* bits;
};

TEST(BitShort, EncodesByTheTwoBitPrefix) {
    const ShortCase cases[] = {
        {0, "10"},
        {256, "11"},
        {1, "01" "00000001"},
        {255, "01" "11111111"},
        {257, "00" "00000001" "00000001"},     // little-endian RS
        {-1, "00" "11111111" "11111111"},
        {0x1234, "00" "00110100" "00010010"},
    };
    for (const auto& c : cases) {
        BitWriter w;
        w.bs(c.value);
        EXPECT_EQ(Bits(w), c.bits) << c.value;
        BitReader r(w.bytes().data(), w.byte_size());
        EXPECT_EQ(r.bs(), std::int16_t(c.value));
        EXPECT_TRUE(r.ok());
    }
}

TEST(BitLong, RoundTripsAtEdges) {
    const std::int64_t values[] = {0, 1, 255, 256, 65535, 0x7FFFFFFF, -1, INT32_MIN};
    for (std::int64_t v : values) {
        BitWriter w;
        w.bl(v);
        BitReader r(w.bytes().data(), w.byte_size());
        EXPECT_EQ(r.bl(), std::int32_t(v)) << v;
        EXPECT_TRUE(r.ok());
    }
    BitWriter w;
    w.bl(256);
    EXPECT_EQ(w.bit_size(), 34u);  // 256 has no short form in a bit long
}

TEST(BitDouble, CompressesOnlyExactZeroAndOne) {
    const double values[] = {0.0, 1.0, -0.0, -1.0, 0.1, 1e300, -1e-300,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min()};
    for (double v : values) {
        BitWriter w;
        w.bd(v);
        BitReader r(w.bytes().data(), w.byte_size());
        double back = r.bd();
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << v;
        EXPECT_EQ(w.bit_size(), (v == 1.0 || std::bit_cast<std::uint64_t>(v) == 0) ? 2u : 66u) << v;
    }
    BitWriter w;
    w.bd(std::numeric_limits<double>::quiet_NaN());
    BitReader r(w.bytes().data(), w.byte_size());
    EXPECT_TRUE(std::isnan(r.bd()));
}

struct ByteCase {
    std::int64_t value;
    std::vector<std::uint8_t> bytes;
};

TEST(ModularChar, SignInTheLastByte) {
    const ByteCase cases[] = {
        {0, {0x00}},        {63, {0x3F}},        {64, {0xC0, 0x00}},
        {-1, {0x41}},       {-64, {0xC0, 0x40}}, {4097, {0x81, 0x20}},
        {-4097, {0x81, 0x60}},
    };
    for (const auto& c : cases) {
        BitWriter w;
        w.mc(c.value);
        EXPECT_EQ(w.bytes(), c.bytes) << c.value;
        BitReader r(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(r.mc(), c.value);
        EXPECT_TRUE(r.ok());
    }
}

TEST(ModularChar, UnsignedAndShort) {
    BitWriter w;
    w.umc(127);
    w.umc(128);
    w.ms(0x7FFF);
    w.ms(0x8000);
    EXPECT_EQ(w.bytes(), (std::vector<std::uint8_t>{0x7F, 0x80, 0x01, 0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00}));
    BitReader r(w.bytes().data(), w.byte_size());
    EXPECT_EQ(r.umc(), 127u);
    EXPECT_EQ(r.umc(), 128u);
    EXPECT_EQ(r.ms(), 0x7FFFu);
    EXPECT_EQ(r.ms(), 0x8000u);
    EXPECT_TRUE(r.ok());
}

TEST(HandleRef, CodeCounterThenBigEndianValue) {
    BitWriter w;
    w.h(5, 0x1234);
    w.h(4, 0);
    w.h(3, 0xABCDEF01);
    EXPECT_EQ(w.bytes(), (std::vector<std::uint8_t>{0x52, 0x12, 0x34, 0x40, 0x34, 0xAB, 0xCD, 0xEF, 0x01}));
    BitReader r(w.bytes().data(), w.byte_size());
    auto a = r.h(), b = r.h(), c = r.h();
    EXPECT_EQ(a.code, 5);
    EXPECT_EQ(a.value, 0x1234u);
    EXPECT_EQ(b.value, 0u);
    EXPECT_EQ(c.value, 0xABCDEF01u);
}

TEST(Text, LengthThenBytesAsGiven) {
    const std::string sjis = "\x93\xfa\x96\x7b";  // two Shift-JIS characters
    BitWriter w;
    w.b(true);  // texts need not start on a byte
    w.tv(sjis);
    BitReader r(w.bytes().data(), w.byte_size());
    EXPECT_TRUE(r.b());
    EXPECT_EQ(r.tv(), sjis);
    EXPECT_TRUE(r.ok());
}

TEST(Crc16, MatchesTheStandardCheckValue) {
    const std::string s = "123456789";
    EXPECT_EQ(txdwg::Crc16(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), 0xBB3D);
}

// Every length through several of the many-byte steps and every tail, against the
// polynomial bit by bit; a buffer in two calls gives what it gives in one.
TEST(Crc16, AgreesWithTheBitwiseDefinitionAtEveryLength) {
    auto bitwise = [](std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
        unsigned c = crc;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xA001u : c >> 1;
        }
        return std::uint16_t(c);
    };
    std::uint8_t buf[100];
    for (unsigned i = 0; i < sizeof buf; ++i) buf[i] = std::uint8_t(i * 167u + 13u);
    for (std::size_t n = 0; n <= sizeof buf; ++n) {
        EXPECT_EQ(txdwg::Crc16(0xC0C1, buf, n), bitwise(0xC0C1, buf, n)) << n;
        std::size_t half = n / 3;
        EXPECT_EQ(txdwg::Crc16(txdwg::Crc16(0xC0C1, buf, half), buf + half, n - half), bitwise(0xC0C1, buf, n)) << n;
    }
}

TEST(BitReader, FailureIsStickyAndNeverReadsPastTheEnd) {
    const std::uint8_t data[] = {0xFF};
    BitReader r(data, 1);
    EXPECT_EQ(r.rs(), 0);  // needs 16 bits, has 8
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.pos(), 0u);
    EXPECT_FALSE(r.b());
    EXPECT_FALSE(r.ok());
}

TEST(BitReader, RejectsInvalidPrefixesAndOverlongTexts) {
    const std::uint8_t bl3[] = {0xC0};  // BL prefix 11 does not exist
    BitReader a(bl3, 1);
    a.bl();
    EXPECT_FALSE(a.ok());
    BitReader b(bl3, 1);
    b.bd();
    EXPECT_FALSE(b.ok());
    BitWriter w;
    w.bs(60000);  // a text length far beyond the data that follows
    w.rc('x');
    BitReader c(w.bytes().data(), w.byte_size());
    EXPECT_EQ(c.tv(), "");
    EXPECT_FALSE(c.ok());
}

TEST(BitWriter, AppendsStreamsAtBitPositionsAndPatchesRL) {
    BitWriter a, b;
    a.bb(1);
    a.rl(0);
    b.b(true);
    b.rc(0x5A);
    a.append_bits(b);
    a.patch_rl(2, 0xDEADBEEF);
    BitReader r(a.bytes().data(), a.byte_size());
    EXPECT_EQ(r.bb(), 1u);
    EXPECT_EQ(r.rl(), 0xDEADBEEFu);
    EXPECT_TRUE(r.b());
    EXPECT_EQ(r.rc(), 0x5A);
    EXPECT_EQ(a.bit_size(), 2u + 32 + 9);
}

// An RL patched at every bit offset, in a stream still short (its bits partly in the
// accumulator) and in one long enough that they are written out: the same bits as the
// value written in place, and the bits around it untouched.
TEST(BitWriter, PatchesRLAtEveryBitOffsetShortAndLong) {
    for (unsigned lead = 0; lead < 8; ++lead) {
        for (std::size_t tail : {std::size_t(3), std::size_t(200)}) {
            BitWriter patched, direct;
            for (unsigned i = 0; i < lead; ++i) {
                patched.b(i & 1);
                direct.b(i & 1);
            }
            std::size_t at = patched.bit_size();
            patched.rl(0);
            direct.rl(0x89ABCDEFu);
            for (std::size_t i = 0; i < tail; ++i) {
                patched.b(i % 3 == 0);
                direct.b(i % 3 == 0);
            }
            patched.patch_rl(at, 0x89ABCDEFu);
            EXPECT_EQ(Bits(patched), Bits(direct)) << lead << " " << tail;
            patched.rc(0xA5);  // writing goes on after the patch
            direct.rc(0xA5);
            EXPECT_EQ(Bits(patched), Bits(direct)) << lead << " " << tail;
        }
    }
}

// The usual normal (0, 0, 1) as its three short codes; a -0.0 among them is no zero.
TEST(BitDouble, TriplesCompressLikeTheirThreeValues) {
    BitWriter w;
    w.bd3({0, 0, 1});
    EXPECT_EQ(Bits(w), "101001");
    BitWriter m;
    m.bd3({-0.0, 0, 1});
    BitReader r(m.bytes().data(), m.byte_size());
    EXPECT_TRUE(std::signbit(r.bd()));
    EXPECT_EQ(r.bd(), 0.0);
    EXPECT_EQ(r.bd(), 1.0);
    EXPECT_EQ(m.bit_size(), 2u + 64 + 2 + 2);
}

}  // namespace
