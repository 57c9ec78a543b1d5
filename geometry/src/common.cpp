// Initialisation, the error record and read access to the module's common area.
#include <cmath>
#include <cstring>

#include "geometry/tolerance.h"
#include "messages.h"
#include "state.h"

namespace ks::cal {

ModuleState g_state{};

namespace {

constexpr std::size_t kFuncBytes = sizeof(KsCALCommon{}.err_func) - 1;  // 9
constexpr std::size_t kMsgBytes = sizeof(KsCALCommon{}.err_msg) - 1;    // 61

// Copies at most `limit` bytes of `src` into `dst` and terminates it (bytes, not
// characters: a cut may split a two-byte character).
void CopyCut(char* dst, const char* src, std::size_t limit) {
    std::size_t n = 0;
    if (src != nullptr) {
        while (n < limit && src[n] != '\0') ++n;
        std::memcpy(dst, src, n);
    }
    dst[n] = '\0';
}

void SetMarker(const char* text) {
    std::memset(g_state.common.marker, 0, sizeof g_state.common.marker);
    CopyCut(g_state.common.marker, text, sizeof g_state.common.marker - 1);
}

// The accepted range of both tolerances: [0, 0.1], ends included.
bool ToleranceInRange(double v) { return v >= 0.0 && v <= kMaxTolerance; }

}  // namespace

bool CheckReady(const char* func, const char* message) {
    if (g_state.ready) return true;
    KsCALSetError(func, kErrNotInitialised, message);
    return false;
}

void SetErrorNameAndCode(const char* func, int code) {
    CopyCut(g_state.common.err_func, func, kFuncBytes);
    g_state.common.err_code = code;
}

}  // namespace ks::cal

using namespace ks::cal;

void KsCALSetError(const char* func, int code, const char* msg) {
    CopyCut(g_state.common.err_func, func, kFuncBytes);
    g_state.common.err_code = code;
    CopyCut(g_state.common.err_msg, msg, kMsgBytes);
}

int KsCAL_INIT(const double* tol) {
    KsCALCommon& c = g_state.common;
    c.err_func[0] = '\0';
    c.err_code = 1;
    c.err_msg[0] = '\0';
    SetMarker("");
    g_state.ready = false;
    // A NaN fails both comparisons and is refused like any value out of range; so is a
    // missing pair.
    if (tol == nullptr || !ToleranceInRange(tol[0])) {
        KsCALSetError("KsCAL_INIT", 101, msg::kEpsOutOfRange);
        SetMarker(msg::kMarkerFailed);
        return 0;
    }
    c.eps = tol[0];
    if (!ToleranceInRange(tol[1])) {
        KsCALSetError("KsCAL_INIT", 102, msg::kEpsAngleOutOfRange);
        SetMarker(msg::kMarkerFailed);
        return 0;
    }
    c.eps_angle = tol[1];
    g_state.tan_eps_angle = std::tan(tol[1]);
    c.reserved1 = 0;
    c.reserved2 = 0;
    SetMarker(msg::kMarkerOk);
    g_state.ready = true;
    return 1;
}

const KsCALCommon& KsCALCommonArea() noexcept { return g_state.common; }
double KsCALEps() noexcept { return g_state.common.eps; }
double KsCALEpsAngle() noexcept { return g_state.common.eps_angle; }
bool KsCALReady() noexcept { return g_state.ready; }
