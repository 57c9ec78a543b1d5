// File access of the export by the host's path texts (backslash separators).
#pragma once

#include <cstdio>
#include <string>

namespace quarnex {

// The host's path text as a path of this system.
std::string NativePath(const char* host_path);
std::FILE* OpenHostFile(const char* host_path, const char* mode);
bool RemoveHostFile(const char* host_path);

}  // namespace quarnex
