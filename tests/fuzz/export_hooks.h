// The export's platform calls for the fuzz targets: message boxes answered OK, the disk never
// full, the template of the build found (texts come from no module: the export names a
// missing text in a box and goes on).
#pragma once

#include <cstdint>
#include <string>

#include "platform_calls.h"

namespace fuzzhooks {

inline int AnswerOk(const char*, const char*, unsigned) { return 1; }

inline bool PlentyOfSpace(std::uint64_t& clusters) {
    clusters = 1u << 30;
    return true;
}

inline void Install() {
    auto& hooks = quarnex::platform::TestHooks();
    hooks.message_box = &AnswerOk;
    hooks.free_clusters = &PlentyOfSpace;
    static const std::string exe = std::string(FUZZ_INSTALL_DIR) + "/bin/kshost";
    hooks.executable_path = exe.c_str();
}

}  // namespace fuzzhooks
