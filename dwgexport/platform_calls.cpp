/*
 * Carries the export's Windows calls: profile texts, message boxes, free disk space, string
 * resources, text conversion and the program path. Tests set hooks in the shared record that
 * TestHooks returns. When a hook is set, the message box, free-space and executable-path calls use
 * it instead of the system.
 */
#include "platform_calls.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/resource.h"
#include "system.h"
#include "win32/codepage.h"
#include "win32/fileops.h"
#include "win32/profile.h"

namespace quarnex::platform {

namespace {
Hooks g_hooks;
// Bytes per cluster used when counting free space.
constexpr std::uint64_t kClusterBytes = 4096;
}  // namespace

Hooks& TestHooks() { return g_hooks; }

void GetProfileText(const char* section, const char* key, const char* def, char* out, std::size_t size,
                    const char* path) {
    if (size == 0) return;
    GetPrivateProfileStringA(section, key, def, out, static_cast<DWORD>(size), path);
    // The last byte is forced to a terminator, whatever the read wrote.
    out[size - 1] = '\0';
}

bool PutProfileText(const char* section, const char* key, const char* value, const char* path) {
    return WritePrivateProfileStringA(section, key, value, path) != FALSE;
}

bool PutProfileTexts(const ProfileValue* values, std::size_t count, const char* path) {
    std::vector<ks::win32::ProfileChange> changes;
    // Each value becomes one change, and all the changes are written in one call.
    for (std::size_t i = 0; i < count; ++i) changes.push_back({values[i].section, values[i].key, values[i].value});
    return ks::win32::WritePrivateProfileStrings(changes, path);
}

int MessageBox(const char* text, const char* caption, unsigned flags) {
    if (g_hooks.message_box != nullptr) return g_hooks.message_box(text, caption, flags);
    // Without a hook the message goes to standard error as "[caption] text", with null texts
    // printed as empty.
    std::fprintf(stderr, "[%s] %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    return (flags & 0xF) == kMbOkCancel ? kIdOk : kIdOk;
}

bool FreeClusters(std::uint64_t& clusters) {
    if (g_hooks.free_clusters != nullptr) return g_hooks.free_clusters(clusters);
    std::uint64_t free_bytes = 0, total = 0;
    // FreeSpace returns nonzero on failure. Free bytes are counted in 4096-byte clusters, rounding
    // down: 10000 free bytes give 2 clusters.
    if (ks::win32::Files().FreeSpace(".", &free_bytes, &total) != 0) return false;
    clusters = free_bytes / kClusterBytes;
    return true;
}

const void* StringBlock(std::uint32_t module, std::uint32_t block, std::uint16_t language, bool& found,
                        std::size_t& size) {
    found = false;
    size = 0;
    HRSRC res = FindResourceExA(module, KS_RT_STRING_A, MAKEINTRESOURCEA(block), language);
    if (res == nullptr) return nullptr;
    // found is true once the resource exists, even if it then cannot be loaded.
    found = true;
    HGLOBAL data = LoadResource(module, res);
    if (data == nullptr) return nullptr;
    const void* bytes = LockResource(data);
    if (bytes == nullptr) {
        // Loaded but not lockable: an empty text rather than a message.
        static const std::uint16_t kEmpty[16] = {};
        size = sizeof kEmpty;
        return kEmpty;
    }
    size = SizeofResource(module, res);
    return bytes;
}

std::size_t WideToSystem(const char16_t* text, std::size_t count, char* out, std::size_t size) {
    const std::string sjis = KsUtf16ToSjis(std::u16string(text, count));
    // Never end inside a double-byte character.
    const std::size_t keep = ks::win32::SjisCutLength(sjis, size);
    // No terminator is written. The return value is the number of bytes placed in out, at most
    // size.
    std::memcpy(out, sjis.data(), keep);
    return keep;
}

void ExecutablePath(char* out, std::size_t size) {
    if (size == 0) return;
    if (g_hooks.executable_path != nullptr) {
        std::strncpy(out, g_hooks.executable_path, size - 1);
        out[size - 1] = '\0';
        return;
    }
    // Without a hook, the running program's path is copied, cut to size-1 bytes and always
    // terminated.
    const std::string path = sys::RunningProgramPath();
    std::strncpy(out, path.c_str(), size - 1);
    out[size - 1] = '\0';
}

}  // namespace quarnex::platform
