/*
 * Opens and removes files named by host path texts, turning each one into a native path first. A
 * null text counts as empty, and an empty native path makes opening return null and removal return
 * false.
 */
#include "files.h"

#include "win32/paths.h"

namespace quarnex {

std::string NativePath(const char* host_path) { return ks::win32::HostPath(host_path != nullptr ? host_path : ""); }

std::FILE* OpenHostFile(const char* host_path, const char* mode) {
    const std::string p = NativePath(host_path);
    return p.empty() ? nullptr : std::fopen(p.c_str(), mode);
}

bool RemoveHostFile(const char* host_path) {
    const std::string p = NativePath(host_path);
    return !p.empty() && std::remove(p.c_str()) == 0;
}

}  // namespace quarnex
