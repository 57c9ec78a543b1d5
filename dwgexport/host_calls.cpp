/*
 * Puts each host and system call the export makes behind a small function that copies the result
 * into the export's own types and buffers. Text settings are read into a fixed 1024-byte buffer,
 * emptied on failure and then copied out, cut to the caller's size. Element, member and node
 * queries pass straight through to the host. Profile reads and writes go through the platform
 * layer.
 */
#include "host_calls.h"

#include <cstring>

#include "framework/events.h"
#include "framework/host_interface.h"
#include "platform_calls.h"

namespace quarnex::host {

namespace {

// Copies at most size-1 bytes and always ends the text; a size of 0 writes nothing. For example,
// size 4 with the text "ABCDEF" gives "ABC".
void CopyOut(const char* text, char* out, std::size_t size) {
    if (size == 0) return;
    std::strncpy(out, text, size - 1);
    out[size - 1] = '\0';
}

}  // namespace

void SysIni(const char* section, const char* key, char* out, std::size_t size) {
    char buf[1024] = {};
    // A failed read gives an empty text. The last byte is forced to a terminator, so CopyOut never
    // reads past the buffer.
    if (KsGetSysIni(section, key, buf) == 0) buf[0] = '\0';
    buf[sizeof buf - 1] = '\0';
    CopyOut(buf, out, size);
}

void ConfigPath(const char* name, char* out, std::size_t size) {
    char buf[1024] = {};
    if (KsGetConfigPath(name, buf) == 0) buf[0] = '\0';
    buf[sizeof buf - 1] = '\0';
    CopyOut(buf, out, size);
}

bool EnglishInterface() { return KsLanguage() == 1; }

double Eps() {
    double eps = 0;
    KsGetEPS(&eps);
    return eps;
}

bool ReadDrawingHeader(DrawingHeader& out) {
    KsDbHead head;
    // The header is zeroed before the read, so any field the host leaves unset reads as 0.
    std::memset(&head, 0, sizeof head);
    if (KsGET_DB_HEAD(&head) == 0) return false;
    out.sheet_w = head.sheet_width;
    out.sheet_h = head.sheet_height;
    out.frame_w = head.frame_width;
    out.frame_h = head.frame_height;
    out.scale = head.scale;
    return true;
}

bool ReadLayerTable(LayerTable& out) {
    // The static record is reused and zeroed on each call. Only the visibility masks and names are
    // copied out, from their offsets within it.
    static unsigned char record[KS_DBLAY_SIZE];
    std::memset(record, 0, sizeof record);
    if (KsGET_DB_LAY(record) == 0) return false;
    std::memcpy(out.visible_mask, record + KS_DBLAY_VISIBLE_OFFSET, sizeof out.visible_mask);
    std::memcpy(out.names, record + KS_DBLAY_NAMES_OFFSET, sizeof out.names);
    return true;
}

bool HasRaster() { return VwRst_CHKRSTR() != 0; }

bool RasterSize(double& width, double& height) {
    KsRstSysInfo info;
    std::memset(&info, 0, sizeof info);
    // The host is told the structure's size before it fills it. A failed call or a zero
    // description address returns false and leaves width and height unchanged.
    info.size = sizeof info;
    if (VwRst_SYSINFO(&info) == 0 || info.desc == 0) return false;
    KsRasterDesc desc;  // the export keeps its own copy of the 112 bytes
    // info.desc holds an address stored as a number, which is turned back into a pointer to read
    // from.
    std::memcpy(&desc, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(info.desc)), sizeof desc);
    width = desc.width;
    height = desc.height;
    return true;
}

std::uint32_t GetElement(std::uint32_t handle, std::int32_t mode, KsElement& out) {
    return KsGET_ELEMENT(handle, mode, &out);
}
std::uint32_t FirstMember(std::uint32_t group) { return KsGET_FIRSTMEMBER(group); }
std::uint32_t NextMemberRaw(std::uint32_t member) { return KsGET_NEXTMEMBER(member); }
std::int32_t MemberCount(std::uint32_t group) { return KsGET_MEMBERCOUNT(group); }
std::uint32_t FigureGroupHeader(std::uint32_t reference) { return KsGET_FGRPHEADER(reference); }
std::uint32_t FigureGroupMember(std::uint32_t previous) { return KsGET_FGRPMEMBER(previous); }
std::uint16_t NodeType(std::uint32_t handle) { return KsNodeType(handle); }
std::uint32_t NodeParent(std::uint32_t handle) { return KsNodeParent(handle); }

void ProfileString(const char* section, const char* key, const char* def, char* out, std::size_t size,
                   const char* path) {
    platform::GetProfileText(section, key, def, out, size, path);
}

bool WriteProfileString(const char* section, const char* key, const char* value, const char* path) {
    return platform::PutProfileText(section, key, value, path);
}

bool WriteTermProfile(const char* len9, const char* ang9, const char* len10, const char* h10, const char* path) {
    // All four values go to the platform layer as one batch and are written in a single save.
    const platform::ProfileValue values[] = {
        {"TERM9", "LEN", len9}, {"TERM9", "ANG", ang9}, {"TERM10", "LEN", len10}, {"TERM10", "H", h10}};
    return platform::PutProfileTexts(values, 4, path);
}

}  // namespace quarnex::host
