// What a command tells its host about its outcome, beside its message boxes: a failure and
// its cause, or one line on what it did. The host that runs commands from scripts (kshost)
// prints them and turns a failure into its exit status; a host without these calls simply
// never receives them (plug-ins call KsCmdReportIfHosted, which binds the call weakly).
#pragma once

#include "framework/export.h"

#include <cstdint>
#include <string>
#include <vector>

#if defined(KS_LIB_BUILD)
#define KS_RESULT_API extern "C" KS_EXPORT
#define KS_RESULT_HOST_API KS_EXPORT
#else
#define KS_RESULT_API extern "C"
#define KS_RESULT_HOST_API
#endif

// Plug-in side. kind: KS_CMD_FAILED (the command failed; text = the cause) or KS_CMD_DONE
// (the command did its work; text = what was done). Texts are Shift-JIS.
inline constexpr std::int32_t KS_CMD_FAILED = 0;
inline constexpr std::int32_t KS_CMD_DONE = 1;
KS_RESULT_API void KsCmdReport(std::int32_t kind, const char* text);

#if !defined(KS_LIB_BUILD)
#pragma weak KsCmdReport
inline void KsCmdReportIfHosted(std::int32_t kind, const char* text) {
    if (&KsCmdReport != nullptr) KsCmdReport(kind, text);
}
#endif

namespace kshost {

struct CommandReport {
    bool failed = false;
    std::string text;  // UTF-8
};
// The reports of the command run since the session was reset, in order.
KS_RESULT_HOST_API std::vector<CommandReport> CommandReports();
// True when the command reported a failure.
KS_RESULT_HOST_API bool CommandFailed();
// When on, every message box of the command is also printed to stderr (UTF-8) as it is
// shown, with every report: for runs from scripts, where nobody sees the boxes.
KS_RESULT_HOST_API void SetEchoMessages(bool echo);

}  // namespace kshost
