// The export settings: the 7816-byte record kept in CONFIG\KELPIE.INI and the handful
// of values read from the host's option file DWGOPT.
//
// Three copies of the record live in the module: the stored copy (what the file holds
// and what Save writes), the working copy (what the export uses; made from the stored
// copy at every command start, changed by the dialogs' OK) and a scratch record that a
// dialog's Default button fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/codepage.h"

namespace quarnex {

inline constexpr int kLayerBlocks = 16;
inline constexpr int kLayersPerBlock = 16;
inline constexpr int kLayerCount = kLayerBlocks * kLayersPerBlock;
inline constexpr std::size_t kLayerNameSize = 30;  // 29 bytes and the terminating zero
inline constexpr int kHostLineTypes = 9;
inline constexpr int kHostColors = 16;
inline constexpr int kLineTypePatterns = 25;

#pragma pack(push, 1)
struct ExportSettings {
    char LayerNameTable[kLayerBlocks][kLayersPerBlock][kLayerNameSize];
    std::int32_t LineTypeMap[kHostLineTypes];
    std::int32_t ColorMap[kHostColors];
    std::int32_t LineEndDialogType;
    double ArrowLength;
    double ArrowAngle;  // degrees
    double DotRadius;
    std::int32_t GroupOutputMode;      // 1 explode, 2 block, 3 group (explode)
    std::int32_t DimensionOutputMode;  // 1 single entities, 2 dimension figures
};
#pragma pack(pop)

static_assert(sizeof(ExportSettings) == 7816);
static_assert(offsetof(ExportSettings, LineTypeMap) == 7680);
static_assert(offsetof(ExportSettings, ColorMap) == 7716);
static_assert(offsetof(ExportSettings, LineEndDialogType) == 7780);
static_assert(offsetof(ExportSettings, ArrowLength) == 7784);
static_assert(offsetof(ExportSettings, ArrowAngle) == 7792);
static_assert(offsetof(ExportSettings, DotRadius) == 7800);
static_assert(offsetof(ExportSettings, GroupOutputMode) == 7808);
static_assert(offsetof(ExportSettings, DimensionOutputMode) == 7812);

// Groups of DefaultSettings.
enum SettingsGroup : int {
    kGroupColors = 1,
    kGroupLayerNames = 2,
    kGroupLineTypes = 3,
    kGroupLineEnds = 4,
    kGroupAll = 5,
};

inline constexpr std::uint64_t kDefaultFigureLimit = 2000000;

// Values of the option file DWGOPT.
struct DwgOptions {
    double Term9Length = 5.0;
    double Term9Angle = 15.0;
    double Term10Length = 6.0;
    double Term10Height = 3.0;
    std::int32_t TIFFCTRL = 1;
    // Drawn elements the export may write for the contents of figure references
    // ([SYSTEM] FIGURELIMIT): references nested in figures multiply what one reference
    // holds, so a small drawing can ask for more than any disk holds.
    std::uint64_t FigureLimit = kDefaultFigureLimit;
};

struct SettingsState {
    ExportSettings stored;
    ExportSettings working;
    ExportSettings scratch;
    DwgOptions options;
};

// The module's one instance (zero records at load).
SettingsState& Settings();

// Writes the defaults of one group into the record; returns 1.
int DefaultSettings(ExportSettings& record, int group);

// Paths of the settings file and of the option file, as the host gives them.
void SettingsFilePath(char* out, std::size_t size);
void OptionFilePath(char* out, std::size_t size);

// Stored copy from the file (or the defaults), working copy from it, host layer names
// merged into the working copy.
void LoadSettings();
// Reads the settings file into `record`. A missing or unreadable file gives the
// defaults; a file shorter than the record gives its bytes followed by the defaults
// of the rest; bytes past the record are ignored. Returns the bytes taken from the file.
std::size_t ReadSettingsFile(const char* path, ExportSettings& record);
// Host layer names (where set) into the working copy; the stored copy's elsewhere.
void MergeHostLayerNames();
// Writes the stored copy to the settings file; 1 when all of it was written.
int StoreSettings();

void ReadDwgOptions();
int WriteTermOptions();
// The stored copy to the settings file and the four TERM values to DWGOPT as one change:
// afterwards both files are new, or (on any failure, which the host is told) both are
// as they were. Returns 1 when both were written.
int StoreSettingsAndTermOptions();

// Copies a layer name into a 30-byte slot, cut to at most 29 bytes without splitting
// a double-byte character.
void CopyLayerName(char (&slot)[kLayerNameSize], const char* name);

// Shift-JIS lead byte (0x81..0x9F, 0xE0..0xFC).
inline bool IsLeadByte(unsigned char c) { return ks::win32::IsSjisLead(c); }

}  // namespace quarnex
