// The module's library state and the helpers every function uses for its
// initialisation check and its error record.
#pragma once

#include "geometry/tolerance.h"

namespace ks::cal {

// One instance per module (hidden visibility), zeroed at load.
struct ModuleState {
    KsCALCommon common;
    bool ready;            // mirrors marker == "初期化成功", kept by KsCAL_INIT
    double tan_eps_angle;  // tan(eps_angle), for the parallel test of two directions
};
extern ModuleState g_state;

inline double Eps() { return g_state.common.eps; }
inline double EpsAngle() { return g_state.common.eps_angle; }
inline double TanEpsAngle() { return g_state.tan_eps_angle; }

// Error code of every function run before an accepted KsCAL_INIT.
inline constexpr int kErrNotInitialised = 100;

// Records error 100 under `func` with `message` and answers false when the library is
// not initialised.
bool CheckReady(const char* func, const char* message);

// Records only the function name and the code, keeping the message that an inner
// call recorded.
void SetErrorNameAndCode(const char* func, int code);

}  // namespace ks::cal
