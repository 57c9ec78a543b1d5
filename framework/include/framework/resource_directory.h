// Resources of a module (string tables, dialog templates, raw data), as the host finds
// them through a module handle, the way a DLL's resources are found.
//
// How a plug-in gets its texts:
//   1. Write resources/<DELIVERABLE>/strings.json (UTF-8):
//        { "strings": { "1": { "1033": "Specify the starting point.", "1041": "始点を..." },
//                       "12": { "1033": "KiritoriSyoukyoMode", "1041": "切取消去モード" } },
//          "resources": [ { "type": "DIALOG", "name": "SAVEDWGDLG", "lang": 1041,
//                           "file": "savedwg.dlg.json" } ] }
//      Ids are 0..65535; control characters are written as JSON escapes ("\u001e").
//      "resources" is optional: each entry embeds the bytes of a file (path relative to
//      the JSON file) under a type and a name (numbers or upper-case names).
//   2. In the plug-in's CMakeLists.txt: ks_add_string_table(<target> <strings.json>).
//      The build compiles the table (ks_rcgen) into the Windows string-table layout —
//      text id n in block n / 16 + 1 at position n mod 16, a block being sixteen entries
//      of a 16-bit length followed by that many UTF-16 code units — and links it into
//      the plug-in as the exported symbol KsResourceDirectory.
//   3. At run time: the host's VwGetCmdMessage / VwDspMessage read the table in the
//      host's interface language and convert to Shift-JIS; a plug-in that reads its
//      table itself uses FindResourceExA / LoadResource / LockResource /
//      SizeofResource of platform/win32/resource.h on its module handle.
#pragma once

#include <cstddef>
#include <cstdint>

// Resource types by number, as the Windows resource compiler numbers them.
inline constexpr std::uint32_t KS_RT_DIALOG = 5;
inline constexpr std::uint32_t KS_RT_STRING = 6;
inline constexpr std::uint32_t KS_RT_RCDATA = 10;

inline constexpr std::uint16_t KS_LANG_ENGLISH = 1033;
inline constexpr std::uint16_t KS_LANG_JAPANESE = 1041;

struct KsResEntry {
    std::uint32_t type_id;     // numeric type, or 0 when type_name is used
    const char* type_name;     // upper-case name, or nullptr
    std::uint32_t name_id;     // numeric name (string blocks: id / 16 + 1), or 0
    const char* name;          // upper-case name, or nullptr
    std::uint16_t lang;        // 1033, 1041, or 0 for neutral
    std::uint32_t offset;      // into KsResDirectory::data
    std::uint32_t size;        // bytes
};

struct KsResDirectory {
    char magic[4];             // "KSRD"
    std::uint32_t version;     // 1
    std::uint32_t count;
    const KsResEntry* entries;
    const unsigned char* data;
};

// A module handle is the 32-bit low-arena address of this record, made by the host when
// it loads the module.
struct KsModuleRecord {
    char magic[4];                       // "KSMD"
    std::uint32_t size;                  // sizeof(KsModuleRecord)
    const KsResDirectory* resources;     // the module's KsResourceDirectory, or nullptr
    void* dl_handle;                     // dlopen handle
    char path[1024];                     // file the module was loaded from
};

// The record behind a module handle, or nullptr when the handle names no module.
const KsModuleRecord* KsModuleOf(std::uint32_t module);
