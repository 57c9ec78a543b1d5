#include "files.h"

namespace quarnex {

std::string NativePath(const char* host_path) {
    std::string p = host_path != nullptr ? host_path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

std::FILE* OpenHostFile(const char* host_path, const char* mode) {
    return std::fopen(NativePath(host_path).c_str(), mode);
}

bool RemoveHostFile(const char* host_path) { return std::remove(NativePath(host_path).c_str()) == 0; }

}  // namespace quarnex
