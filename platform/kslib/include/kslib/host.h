// The host's own side of KS_LIB: what the kshost runner, the tests and the benchmarks
// use to set up a session (drawing, plug-in modules, language, state folder, event
// script), run a command, and read what it did (drawing, transcript, faults).
// Plug-ins never include this header.
//
// Event script (JSON, UTF-8): {"language": "en"|"ja", "argument": "...",
//   "save_parameters": true, "selection": ["id", ...], "events": [step, ...]}
// At most 100 000 steps (kMaxScriptEvents): a longer script is refused while it is read.
// Steps, consumed in order:
//   "end" "back" "cancel" "abort" "savepara"          the event of that name
//   {"point": [x, y]}                                 KSEV_POINT (the rubber-band procedure
//                                                     is called at that cursor first)
//   {"cursor": [x, y]}                                only a rubber-band call
//   {"pick": "id"} or {"pick": [x, y]}                KSEV_ELEMENT (at [x, y]: the first element
//   {"pick": [x, y], "aperture": a}                   within a, default the pick aperture)
//   {"pbox": {"id": 11, "value": 2}}, {"menu": 102}   KSEV_PBOX
//   {"layer": {"number": 3, "visible": false, ...}}   layer change, then KSEV_LAYER
//   {"event": 4}                                      any code, delivered as it is
//   {"language": "en"}                                switches the interface language
//   {"answer": "yes"|"no"|"cancel"}                   answers the next KsYN / KsYNC
//   {"select": ["id", ...] | {"rect": [x0, y1, x1, y0]} | "cancel", "frame_mode": 0}
//                                                     answers the next KsSEL_PBOX2
//   {"select": {"parts": [{"rect": [...], "kind": 1}, {"rect": [...], "kind": 3,
//               "first": true, "remove": true}, ...]}}
//                                                     a selection made in steps, as the
//                                                     host window's: kind 1 wholly inside, 3
//                                                     touching; "first" takes only the first
//                                                     element found (a click), "remove" takes
//                                                     out again (Shift); an id the drawing does
//                                                     not have, or a part not so formed,
//                                                     refuses the script
// Events that the command's mask does not request are skipped (noted in the
// transcript); when the script runs out, every wait gets KSEV_END.
#pragma once

#include "framework/export.h"

#include <cstdint>
#include <string>
#include <vector>

#if defined(KS_LIB_BUILD)
#define KS_HOST_API KS_EXPORT
#else
#define KS_HOST_API
#endif

namespace kshost {

// Loads a plug-in module with dlopen, makes its module record (the 32-bit module
// handle), finds its KsResourceDirectory and calls KsModuleEntry(module, 1) when the
// module has one. Returns the handle, or 0 with a message in *error.
KS_HOST_API std::uint32_t LoadModule(const std::string& path, std::string* error);
// KsModuleEntry(module, 0), dlclose, record freed. Unknown handles are ignored.
KS_HOST_API void UnloadModule(std::uint32_t module);
// The address of an exported symbol of a loaded module, or nullptr.
KS_HOST_API void* ModuleSymbol(std::uint32_t module, const char* name);

// Resets the whole session: empty drawing, default settings, no script, empty transcript.
KS_HOST_API void ResetSession();
// Interface language: 1 English (texts 1033), 0 Japanese (1041).
KS_HOST_API void SetLanguage(std::int32_t language);
// Folders: the state folder holds params.json (command parameters) and system.json
// (host settings: {"SYSTEM": {"ZUMENDIR": ...}, "CONFIG": {"DWGOPT": path}}); the
// installation folder (default <state>/install) holds CONFIG/.
KS_HOST_API void SetFolders(const std::string& state_dir, const std::string& install_dir);
KS_HOST_API void SetTolerances(double eps, double eps_angle, double cursor_area);
// A drawing that states its tolerances ("header.tolerances") sets EPS and EPSANGLE when
// it loads, except those pinned here (the runner's --eps, --eps-angle).
KS_HOST_API void PinTolerances(bool eps, bool eps_angle);
// Whether KsCmdParaSave answers 1.
KS_HOST_API void SetSaveParameters(bool save);

// Drawings (format: docs/drawing-format.md). A drawing replaces the open one only
// when it loaded completely; on failure *error names the file, element and field.
KS_HOST_API bool LoadDrawing(const std::string& path, std::string* error);
// Reads a drawing or script file whole: regular files only, at most kMaxInputFileBytes; on
// failure *error is "<path>: <reason>" (cannot open the <what>, a folder, a device such as
// /dev/zero, too large).
inline constexpr std::size_t kMaxInputFileBytes = std::size_t(2) << 30;
KS_HOST_API bool ReadInputFile(const std::string& path, const char* what, std::string* text, std::string* error);
KS_HOST_API bool LoadDrawingText(const std::string& text, const std::string& name, std::string* error);
KS_HOST_API bool SaveDrawing(const std::string& path, std::string* error);
KS_HOST_API std::string DrawingText();
// Which reader loads a drawing: the fast one, with the general one when it gives up (what
// LoadDrawing and LoadDrawingText use); the general one alone (to compare with); the fast
// one alone (fails without a reason when it gives up).
enum class DrawingReader { Normal, General, FastOnly };
KS_HOST_API bool LoadDrawingTextWith(DrawingReader reader, const std::string& text, const std::string& name,
                                     std::string* error);
// Bytes of elements the fast reader parses at once (0: its own choice, about a megabyte);
// tests make it small to try the joins between windows.
KS_HOST_API void SetDrawingWindow(std::size_t bytes);
// Handle of the element with this "id" in the open drawing, 0 if none.
KS_HOST_API std::uint32_t ElementById(const std::string& id);

// KsSERCH_EW without the spatial index: every top-level element tested in turn, with
// the search mask in force (for tests and benchmarks of the index).
KS_HOST_API std::vector<std::uint32_t> SearchWithoutIndex(double min_x, double max_y, double max_x, double min_y);

// The event script (format above); the previous one is dropped.
KS_HOST_API bool SetScript(const std::string& text, const std::string& name, std::string* error);
// The argument text of the script ("" when none).
KS_HOST_API std::string ScriptArgument();

// Runs one command: StartCmd(host window, argument). The argument (Shift-JIS) must be
// at most 255 bytes. Returns false with *error when the module has no StartCmd or the
// argument is too long. Afterwards VwCmdSaveFg is asked when exported, and anything
// the command left behind (marks, boxes, temporary database, lock) is noted as a fault.
KS_HOST_API bool RunCommand(std::uint32_t module, const std::string& argument, std::string* error);

KS_HOST_API std::string TranscriptText();
KS_HOST_API std::vector<std::string> Faults();
KS_HOST_API std::uint32_t HostWindow();

}  // namespace kshost
