// The option file DWGOPT of any content: the five values are read (numbers or 0.0, the
// conversion of TIFFCTRL never overflows), the line-end dialog's Save writes the four TERM
// values back in one save, and a second read gives exactly the values written ("%g") while
// every other section of the file keeps its value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "export_hooks.h"
#include "platform_calls.h"
#include "kslib/host.h"
#include "settings/store.h"
#include "win32/profile.h"

namespace {

std::string g_dir;

void Setup() {
    g_dir = (std::filesystem::temp_directory_path() / ("dwgopt_fuzz_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(g_dir + "/state");
    std::filesystem::create_directories(g_dir + "/install/CONFIG");
    kshost::ResetSession();
    kshost::SetFolders(g_dir + "/state", g_dir + "/install");
    fuzzhooks::Install();
}

double Rounded(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return std::strtod(text, nullptr);
}

bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;
    char path[600] = {};
    quarnex::OptionFilePath(path, sizeof path);
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    quarnex::ReadDwgOptions();
    const quarnex::DwgOptions before = quarnex::Settings().options;
    char other[256] = {};
    GetPrivateProfileStringA("OTHER", "KEY", "-", other, sizeof other, path);
    if (quarnex::WriteTermOptions() != 1) __builtin_trap();
    quarnex::ReadDwgOptions();
    const quarnex::DwgOptions& after = quarnex::Settings().options;
    if (!Same(after.Term9Length, Rounded(before.Term9Length)) || !Same(after.Term9Angle, Rounded(before.Term9Angle)) ||
        !Same(after.Term10Length, Rounded(before.Term10Length)) ||
        !Same(after.Term10Height, Rounded(before.Term10Height)))
        __builtin_trap();
    if (after.TIFFCTRL != before.TIFFCTRL) __builtin_trap();
    char again[256] = {};
    GetPrivateProfileStringA("OTHER", "KEY", "-", again, sizeof again, path);
    if (std::string(other) != again) __builtin_trap();
    return 0;
}
