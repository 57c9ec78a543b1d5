// The system services of the export: profile file, message boxes, free disk space and
// the module's string-table resources. Tests replace the message box and the disk query
// through the hooks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnex::platform {

void GetProfileText(const char* section, const char* key, const char* def, char* out, std::size_t size,
                    const char* path);
bool PutProfileText(const char* section, const char* key, const char* value, const char* path);
// Several (section, key, value) writes in one save of the file: all of them or none.
struct ProfileValue {
    const char* section;
    const char* key;
    const char* value;
};
bool PutProfileTexts(const ProfileValue* values, std::size_t count, const char* path);

// Message box flags and results (the values of the Windows API).
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

int MessageBox(const char* text, const char* caption, unsigned flags);

// Free clusters of the drive of the current directory; false when the query fails.
bool FreeClusters(std::uint64_t& clusters);

// The module's string-table block `block` (id / 16 + 1) in `language`: its bytes, or
// nullptr when missing (found = false) or not loadable (found = true).
const void* StringBlock(std::uint32_t module, std::uint32_t block, std::uint16_t language, bool& found,
                        std::size_t& size);

// UTF-16 to the system code page (Shift-JIS); returns the bytes written (no terminator).
std::size_t WideToSystem(const char16_t* text, std::size_t count, char* out, std::size_t size);

struct Hooks {
    int (*message_box)(const char* text, const char* caption, unsigned flags) = nullptr;
    bool (*free_clusters)(std::uint64_t& clusters) = nullptr;
    // The running program's path, for the template folder.
    const char* executable_path = nullptr;
};
Hooks& TestHooks();

}  // namespace quarnex::platform

namespace quarnex::platform {
// Full path of the running program (at most size − 1 bytes).
void ExecutablePath(char* out, std::size_t size);
}  // namespace quarnex::platform
