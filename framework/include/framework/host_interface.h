// KS_LIB: the host application library as the plug-ins see it.
//
// Every call has C linkage and lives in libKS_LIB.so (platform/kslib), which every
// plug-in links. Results are 32-bit integers: 1 success (or yes), 0 failure (or no),
// unless a call says otherwise. Element, mark, box and temporary handles are 32-bit,
// 0 = none. Texts are Shift-JIS (CP932), zero-terminated.
//
// Element handles are the low-arena addresses of the host's element nodes (see
// lowmem.h): the first 16 bits of a node are the element type and the 32-bit value at
// byte 176 links to the node of the group that holds the element (0 at top level), so
// a reader may look through a handle with KsNodeType / KsNodeParent below. Every call
// that takes a handle checks it: an unknown or deleted handle gives 0, never a crash.
#pragma once

#include "framework/export.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/element_record.h"
#include "framework/events.h"

#if defined(KS_LIB_BUILD)
#define KS_API extern "C" KS_EXPORT
#else
#define KS_API extern "C"
#endif

// ---------------------------------------------------------------------------------
// Records of the host that cross into the plug-ins.

#pragma pack(push, 1)

// Drawing header filled by KsGET_DB_HEAD.
struct KsDbHead {
    std::uint32_t version;      // 1
    std::uint32_t flags;        // host's; stored and returned unchanged
    double sheet_width;         // W: sheet size in drawing coordinates
    double sheet_height;        // H
    double frame_width;         // W2: the second size pair (paper frame)
    double frame_height;        // H2
    double scale;               // S: drawing scale (1 = full size)
    char title[64];             // drawing title, Shift-JIS
    std::uint8_t reserved[144]; // host's; stored and returned unchanged
};

// Raster background description (112 bytes), reached through KsRstSysInfo.
struct KsRasterDesc {
    char file[64];              // raster file name as the host keeps it, Shift-JIS
    double width;               // RW at 64
    double height;              // RH at 72
    double dpi;                 // resolution the raster was read with
    std::uint8_t reserved[24];
};

// Record filled by VwRst_SYSINFO; the 32-bit address at byte 58 leads to the raster
// description (host memory in the low arena, valid until the drawing changes).
struct KsRstSysInfo {
    std::uint32_t size;         // sizeof(KsRstSysInfo)
    std::uint32_t has_raster;   // 1 when the drawing has a raster background
    std::uint8_t reserved1[50];
    std::uint32_t desc;         // at 58: address of a KsRasterDesc
    std::uint8_t reserved2[66];
};

#pragma pack(pop)

static_assert(sizeof(KsDbHead) == 256);
static_assert(offsetof(KsDbHead, sheet_width) == 8);
static_assert(offsetof(KsDbHead, scale) == 40);
static_assert(sizeof(KsRasterDesc) == 112);
static_assert(offsetof(KsRasterDesc, width) == 64);
static_assert(offsetof(KsRasterDesc, height) == 72);
static_assert(offsetof(KsRstSysInfo, desc) == 58);
static_assert(sizeof(KsRstSysInfo) == 128);

// Element node as the handle addresses it.
inline constexpr std::size_t KS_NODE_TYPE_OFFSET = 0;
inline constexpr std::size_t KS_NODE_PARENT_OFFSET = 176;

inline std::uint16_t KsNodeType(std::uint32_t handle) {
    std::uint16_t t = 0;
    if (handle != 0)
        std::memcpy(&t, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(handle)), sizeof t);
    return t;
}
inline std::uint32_t KsNodeParent(std::uint32_t handle) {
    std::uint32_t p = 0;
    if (handle != 0)
        std::memcpy(&p,
                    reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(handle)) +
                        KS_NODE_PARENT_OFFSET,
                    sizeof p);
    return p;
}

// Sizes of the companion buffers.
inline constexpr std::size_t KS_EXBUF_SIZE = 256;    // extension buffer, bytes
inline constexpr std::size_t KS_FTAGSTR_SIZE = 512;  // tag string incl. terminating zero
inline constexpr std::size_t KS_TEXT_SIZE = 256;     // texts returned by the host (incl. zero)

// Private message of the host's main window: write the raster background as a TIFF
// file; wParam 5, lParam the address of the zero-terminated file name.
inline constexpr std::uint32_t KS_WM_WRITE_RASTER = 2665;

// ---------------------------------------------------------------------------------
// Set-up: registration and tolerances.
KS_API std::int32_t KsSetPara(std::uint32_t hwnd, KsParaBlock* block);
KS_API std::int32_t KsGetEPS(double* eps);
KS_API std::int32_t KsGetEPSANGLE(double* eps_angle);
KS_API double KsGetCursorArea();  // pick aperture in drawing units

// Texts of the registered plug-in's string table, in the host's interface language.
// VwGetCmdMessage (module, id, buffer, size) → 1 found (text cut to size − 1 bytes),
// 0 not found (buffer empty). VwDspMessage (id) shows the text as the prompt of the
// plug-in registered with KsSetPara. Ksprintf is sprintf writing into a buffer that
// the caller sizes (the host's formatter; returns the length).
KS_API std::int32_t VwGetCmdMessage(std::uint32_t module, std::int32_t id, char* buf, std::int32_t size);
KS_API std::int32_t VwDspMessage(std::int32_t id);
KS_API std::int32_t Ksprintf(char* buf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Message line (QUARNEX's progress text).
KS_API std::int32_t KsDSP_MSG(const char* text);

// Questions (0, 0, text): KsYN 1 = yes, else no; KsYNC 1 = yes, 2 = cancel, else no.
KS_API std::int32_t KsYN(std::int32_t a, std::int32_t b, const char* text);
KS_API std::int32_t KsYNC(std::int32_t a, std::int32_t b, const char* text);

// Command parameters and events.
// KsCmdParaGet (section, key, default, value): value gets the stored text or the
// default (value holds at least 256 bytes; default and value may be the same buffer).
// KsCmdParaSave () → 1 when the host wants the command's parameter stored now.
KS_API std::int32_t KsCmdParaGet(const char* section, const char* key, const char* def, char* value);
KS_API std::int32_t KsCmdParaSet(const char* section, const char* key, const char* value);
KS_API std::int32_t KsCmdParaSave();
// Waits for the next event; returns its code (KSEV_...). While it waits, the host calls
// the rubber-band procedure at ev->rubber_proc when ev->mask has KSEV_RUBBER.
KS_API std::int32_t KsGET_EVENT(KsEvent* ev);

// Right-click menu: entries come back as KSEV_PBOX with the entry id at offset 48.
KS_API std::int32_t KsRMENU_INIT();
KS_API std::int32_t KsRMENU_SETMSK(std::int32_t mask);
KS_API std::int32_t KsRMENU_ADDSTRING(std::int32_t id, const char* text);
KS_API std::int32_t KsRMENU_SEPARATOR();
KS_API std::int32_t KsRMENU_MODE_ON();

// Property box: KsMAKE_PBOX (title) → box handle; KsMK_PBOX_RBTN (box, id, labels
// "a,b,c", x, y, width, rows, count) a radio group; KsINIT_PBOX (box, a, b) shows it;
// KsSET_PBOX_RBTN (box, id, value) selects a button; KsDEL_PBOX (box) removes it.
// KsSEL_PBOX2 (mask, &frame_mode, &other): the host's interactive selection with its
// own box; returns a new mark of the chosen elements, or 0 when cancelled.
KS_API std::uint32_t KsMAKE_PBOX(const char* title);
KS_API std::int32_t KsMK_PBOX_RBTN(std::uint32_t box, std::int32_t id, const char* labels, std::int32_t x,
                                   std::int32_t y, std::int32_t width, std::int32_t rows, std::int32_t count);
KS_API std::int32_t KsINIT_PBOX(std::uint32_t box, std::int32_t a, std::int32_t b);
KS_API std::int32_t KsSET_PBOX_RBTN(std::uint32_t box, std::int32_t id, std::int32_t value);
KS_API std::int32_t KsDEL_PBOX(std::uint32_t box);
KS_API std::uint32_t KsSEL_PBOX2(KsSerchMask mask, std::int32_t* frame_mode, std::int32_t* other);

// Database lock.
KS_API std::int32_t KsLOCK_DB();
KS_API std::int32_t KsUNLOCK_DB();

// Elements. KsGET_ELEMENT (h, 0, rec) reads h; (0, 1, rec) the first element of the
// drawing; (h, 1, rec) the element after h; (0, n > 1, rec) the first then n − 1 further;
// returns the handle read or 0. Only top-level elements are walked; group members are
// read by handle. Temporary handles (VwTempAddElement) are accepted too.
// KsAPD_ELEMENT (rec) → new handle or 0. A text's characters are copied into the host;
// the stored record's chars field then addresses the host's copy.
// KsCHG_ELEMENT (h, 0, rec) overwrites h (type may not change between simple and
// composite). KsDEL_ELEMENT (h, 0) deletes h (a group with its members).
// KsDEL_ELMS (mark) deletes every element of the mark.
// KsCalcElemRect (h, rect) writes min x, max y, max x, min y of the true extents.
KS_API std::uint32_t KsGET_ELEMENT(std::uint32_t handle, std::int32_t position, KsElement* rec);
KS_API std::uint32_t KsAPD_ELEMENT(const KsElement* rec);
KS_API std::int32_t KsCHG_ELEMENT(std::uint32_t handle, std::int32_t mode, const KsElement* rec);
KS_API std::int32_t KsDEL_ELEMENT(std::uint32_t handle, std::int32_t mode);
KS_API std::int32_t KsDEL_ELMS(std::uint32_t mark);
KS_API std::int32_t KsCalcElemRect(std::uint32_t handle, double* rect);

// Companion data of an element: tag value, extension buffer (KS_EXBUF_SIZE bytes),
// tag string (KS_FTAGSTR_SIZE bytes), numbered extended tags (210, 212, ...).
// KsGET_EXBUF / KsGET_FTAGSTR return non-zero when the element has one (and fill buf).
KS_API std::uint32_t KsGET_TAGVALUE(std::uint32_t handle);
KS_API std::int32_t KsSET_TAGVALUE(std::uint32_t handle, std::uint32_t value);
KS_API std::int32_t KsGET_EXBUF(std::uint32_t handle, void* buf);
KS_API std::int32_t KsSET_EXBUF(std::uint32_t handle, const void* buf);
KS_API std::int32_t KsGET_FTAGSTR(std::uint32_t handle, char* buf);
KS_API std::int32_t KsSET_FTAGSTR(std::uint32_t handle, const char* text);
KS_API std::uint32_t KsGET_EXTTAGVALUE(std::uint32_t handle, std::int32_t number);
KS_API std::int32_t KsSET_EXTTAGVALUE(std::uint32_t handle, std::int32_t number, std::uint32_t value);

// Marks: ordered sets of handles. SET adds (at the end; adding a member again changes
// nothing); GET (mark, h) returns the member after h (h = 0: the first; 0: end), also
// when h was removed from the mark meanwhile; DEL removes. The INDEX and EXTR forms
// address the same sets. KsMARK_CEHCK (mark, h) → 1 when h is a member.
// KsGET_SYSTEMMARK () hands over the host's current selection as a new mark (0 when
// nothing is selected); the host's selection is empty afterwards.
KS_API std::uint32_t KsMARK_MAKE();
KS_API std::int32_t KsMARK_FREE(std::uint32_t mark);
KS_API std::int32_t KsSET_MARKINDEX(std::uint32_t mark, std::uint32_t handle);
KS_API std::uint32_t KsGET_MARKINDEX(std::uint32_t mark, std::uint32_t previous);
KS_API std::int32_t KsDEL_MARKINDEX(std::uint32_t mark, std::uint32_t handle);
KS_API std::int32_t KsSET_MARKEXTR(std::uint32_t mark, std::uint32_t handle);
KS_API std::uint32_t KsGET_MARKEXTR(std::uint32_t mark, std::uint32_t previous);
KS_API std::int32_t KsDEL_MARKEXTR(std::uint32_t mark, std::uint32_t handle);
KS_API std::int32_t KsCOUNT_MARKINDEX(std::uint32_t mark);
KS_API std::int32_t KsMARK_CEHCK(std::uint32_t mark, std::uint32_t handle);
KS_API std::uint32_t KsGET_SYSTEMMARK();

// Search. KsSET_SERCHMASK (mask) sets the mask of later searches and picks.
// KsSERCH_EW (min x, max y, max x, min y) → a new mark of the top-level elements that
// the mask admits, or 0 when none: kind bit 1 admits elements wholly inside the
// rectangle, bit 2 elements crossing its border; type bit n − 1 admits type n, and
// 0x7fff (bits of types 1 to 15 all set) is the host's "every type", which admits
// groups, dimension groups and figure-group references as well; layer block bit b
// and bit k of layer word b admit layer b·16 + k. Only visible layers are found.
// KsSERCH_TAGSTR (text) → a new mark of the elements whose tag string equals text.
// KsGET_DB_LAY (record of KS_DBLAY_SIZE bytes): u16 current layer at 0, visibility
// words at 4, search words at 132, 32-byte layer names from 260 (events.h).
KS_API std::int32_t KsSET_SERCHMASK(const KsSerchMask* mask);
KS_API std::uint32_t KsSERCH_EW(double min_x, double max_y, double max_x, double min_y);
KS_API std::uint32_t KsSERCH_TAGSTR(const char* text);
KS_API std::int32_t KsGET_DB_LAY(void* record);

// Groups. KsGET_FIRSTMEMBER (group) → its first member. KsGET_NEXTMEMBER (h) → the next
// element of the flat member sequence of h's top-level group: the sequence lists every
// member depth-first, a nested group directly followed by its own members; 0 after the
// last. KsGET_MEMBERCOUNT (group) → the number of its direct members.
// KsMAKE_GRP (mark) → a new group (type 21) made of the mark's top-level elements, or 0.
// KsGET_FGRPHEADER (reference) → its definition (type 31); KsGET_FGRPMEMBER (definition)
// → its first member, KsGET_FGRPMEMBER (member) → the next member of that definition.
KS_API std::uint32_t KsGET_FIRSTMEMBER(std::uint32_t group);
KS_API std::uint32_t KsGET_NEXTMEMBER(std::uint32_t handle);
KS_API std::int32_t KsGET_MEMBERCOUNT(std::uint32_t group);
KS_API std::uint32_t KsMAKE_GRP(std::uint32_t mark);
KS_API std::uint32_t KsGET_FGRPHEADER(std::uint32_t reference);
KS_API std::uint32_t KsGET_FGRPMEMBER(std::uint32_t handle);

// Display (kept as state and written to the transcript): KsDSP_ONE (h, 0) draws,
// KsDSP_ONECOL (h, 0) erases, KsDSP_MARKCOL (mark, −1) redraws in own colours;
// highlight of one element or a mark; KsSET_HILIGHT_COL (2, 1) switches the highlight
// colour, (2, 0) back. Rubber band: queue records with KsRUB_ADDELEM (0, rec) or
// KsRUB_ELEM (rec), show them with KsRUB_DSPALL (0).
KS_API std::int32_t KsDSP_ONE(std::uint32_t handle, std::int32_t mode);
KS_API std::int32_t KsDSP_ONECOL(std::uint32_t handle, std::int32_t colour);
KS_API std::int32_t KsDSP_MARKCOL(std::uint32_t mark, std::int32_t colour);
KS_API std::int32_t KsDSP_HILIGHT_ON(std::uint32_t handle);
KS_API std::int32_t KsDSP_HILIGHT_OFF(std::uint32_t handle);
KS_API std::int32_t KsDSP_HILIGHT_MON(std::uint32_t mark);
KS_API std::int32_t KsDSP_HILIGHT_MOFF(std::uint32_t mark);
KS_API std::int32_t KsSET_HILIGHT_COL(std::int32_t which, std::int32_t on);
KS_API std::int32_t KsRUB_ADDELEM(std::int32_t mode, const KsElement* rec);
KS_API std::int32_t KsRUB_ELEM(const KsElement* rec);
KS_API std::int32_t KsRUB_DSPALL(std::int32_t mode);

// Temporary display database: records outside the drawing with their own handles.
// VwTempDispOne (h, 3) draws in colour 3, (h, 0) erases; VwTempDispCol (0) erases all;
// VwTempMakeMark () → a new (empty) mark for temporary handles.
KS_API std::int32_t VwTempDBCreate();
KS_API std::int32_t VwTempDBDestroy();
KS_API std::uint32_t VwTempAddElement(const KsElement* rec);
KS_API std::int32_t VwTempDispOne(std::uint32_t handle, std::int32_t colour);
KS_API std::int32_t VwTempDispCol(std::int32_t colour);
KS_API std::int32_t VwTempDelAll();
KS_API std::int32_t VwTempDelElement(std::uint32_t handle);
KS_API std::uint32_t VwTempMakeMark();

// Drawing header, system settings, raster background, language, colours.
// KsGetSysIni (section, key, buffer ≥ 256) → 1 and the setting, or 0 and "".
// Folder settings (SYSTEMDIR, ZUMENDIR) end with the separator.
// KsGetConfigPath (name, buffer ≥ 256) → 1 and the full path of the option file.
// KsLanguage () → 1 English interface, 0 Japanese.
// KsGetSysColor () → the host's 16 colours as 0x00BBGGRR, indexed by colour number.
// KsSetZumenFg (flag) sets the drawing's changed flag (0 = unchanged).
KS_API std::int32_t KsGET_DB_HEAD(KsDbHead* head);
KS_API std::int32_t KsGetSysIni(const char* section, const char* key, char* buf);
KS_API std::int32_t KsGetConfigPath(const char* name, char* buf);
KS_API std::int32_t KsLanguage();
KS_API const std::uint32_t* KsGetSysColor();
KS_API std::int32_t KsSetZumenFg(std::int32_t flag);
KS_API std::int32_t VwRst_CHKRSTR();
KS_API std::int32_t VwRst_SYSINFO(KsRstSysInfo* info);

// The host's main window (the first argument of StartCmd) as a message target:
// KS_WM_WRITE_RASTER is answered by writing the raster background as a TIFF file.
// Returns the message result (1 done, 0 refused).
KS_API std::intptr_t KsSendHostMessage(std::uint32_t hwnd, std::uint32_t msg, std::uintptr_t wparam,
                                       std::intptr_t lparam);
