// Test-local stand-ins for the few path and file helpers of the platform layer that the
// dialog model uses (file-name part of a picture path, reading a bitmap file), for the
// Windows playback until the platform layer's Win32 back ends are in the tree.
#include <optional>
#include <string>
#include <string_view>

#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace ks::win32 {

void* OpenForReading(std::string_view path);
bool ReadSome(void* file, char* buf, unsigned long size, unsigned long* got);
void CloseFile(void* file);

std::size_t LastSeparator(std::string_view path) {
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); i += SjisCharBytes(path, i))
        if (path[i] == '\\' || path[i] == '/') last = i;
    return last;
}

std::string_view FileNamePart(std::string_view path) {
    const std::size_t s = LastSeparator(path);
    if (s != std::string_view::npos) return path.substr(s + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(2);
    return path;
}

std::optional<std::string> ReadWholeFile(std::string_view path) {
    void* f = OpenForReading(path);
    if (f == nullptr) return std::nullopt;
    std::string out;
    char buf[65536];
    unsigned long got = 0;
    while (ReadSome(f, buf, sizeof buf, &got) && got > 0) out.append(buf, got);
    CloseFile(f);
    return out;
}

}  // namespace ks::win32
