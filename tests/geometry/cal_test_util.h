// Helpers of the geometry tests: initialisation, Shift-JIS texts built independently of
// the library (by iconv from UTF-8), and checks of the error record.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <cmath>
#include <cstring>
#include <string>

#include "geometry/geometry.h"

namespace caltest {

inline constexpr double kPi = 3.14159265358979323846;

// UTF-8 text as Shift-JIS (code page 932) bytes.
inline std::string Sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv CP932 unavailable";
        return {};
    }
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size();
    std::size_t ol = out.size();
    const std::size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    EXPECT_NE(rc, static_cast<std::size_t>(-1)) << utf8;
    out.resize(out.size() - ol);
    return out;
}

inline void Init(double eps, double eps_angle) {
    const double tol[2] = {eps, eps_angle};
    ASSERT_EQ(KsCAL_INIT(tol), 1);
}

// Disables the library the way a module sees it before its first accepted call
// (a refused initialisation clears the marker of success).
inline void Disable() {
    const double bad[2] = {1.0, 0.0};
    ASSERT_EQ(KsCAL_INIT(bad), 0);
}

inline void ClearError() { KsCALSetError("", 0, ""); }

// The last error: function name as stored (cut to 9 bytes), code, message (UTF-8,
// converted here to Shift-JIS).
inline void ExpectError(const std::string& func9, int code, const std::string& msg_utf8) {
    const KsCALCommon& c = KsCALCommonArea();
    EXPECT_EQ(std::string(c.err_func), func9);
    EXPECT_EQ(c.err_code, code);
    EXPECT_EQ(std::string(c.err_msg), Sjis(msg_utf8));
}

inline void ExpectNoError() {
    const KsCALCommon& c = KsCALCommonArea();
    EXPECT_EQ(std::string(c.err_func), "");
    EXPECT_EQ(c.err_code, 0);
}

// A copy of a field of a packed record: gtest's checks bind references, and a
// reference to a packed member may be misaligned.
template <class T>
T V(T v) {
    return v;
}

inline KsPoint P(double x, double y) { return KsPoint{x, y, 0}; }

// Texts of the error record, as the user-facing tables give them.
inline const std::string kNotInit = "図形演算共通エリアが初期化されていない！";
inline const std::string kNotInitAscii = "図形演算共通エリアが初期化されていない! ";

}  // namespace caltest
