// Session state of the host library (one per process, single-threaded).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db.h"
#include "framework/events.h"

namespace kslib {

// An ordered set of handles. Removed members keep their position so that a walk
// (GET after a removed handle) continues from where that handle was.
class MarkSet {
public:
    bool Add(std::uint32_t h);
    bool Remove(std::uint32_t h);
    bool Contains(std::uint32_t h) const {
        const std::uint32_t* p = place_.Find(h);
        return p != nullptr && !(*p & kRemoved);
    }
    std::uint32_t After(std::uint32_t previous) const;  // 0 = first; 0 at the end
    std::size_t Count() const { return live_; }
    std::vector<std::uint32_t> Members() const;

private:
    static constexpr std::uint32_t kRemoved = 0x80000000u;
    std::vector<std::uint32_t> order_;  // 0 where a member was removed
    U32Map place_;                      // handle → its place in order_, | kRemoved once removed
    std::size_t live_ = 0;
};

// The transcript: each entry kept as its one line of JSON text the moment it is recorded,
// in blocks of about a megabyte, rather than as a JSON value. A command that changes
// 200 000 elements records about 800 000 entries.
class Transcript {
public:
    void Add(const nlohmann::json& entry);
    void AddLine(std::string_view line);  // one entry's JSON text
    std::size_t Size() const { return count_; }
    // "[\n", one entry a line (" {...},"), "]\n".
    std::string Text() const;

private:
    static constexpr std::size_t kBlock = 1u << 20;
    std::vector<std::string> blocks_;
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
};

struct RadioGroup {
    std::vector<std::string> labels;  // UTF-8
    std::int32_t value = 0;
};

struct PropertyBox {
    std::string title;  // UTF-8
    std::map<std::int32_t, RadioGroup> radios;
    bool shown = false;
};

struct Session {
    std::int32_t language = 0;        // 1 English, 0 Japanese
    std::uint32_t hwnd = 0x00010001;  // the host's main window handle given to StartCmd
    std::uint32_t registered_module = 0;
    KsParaBlock* para_block = nullptr;
    Transcript transcript;

    std::unique_ptr<Database> db = std::make_unique<Database>();
    std::map<std::uint32_t, MarkSet> marks;
    std::uint32_t next_mark = 1;
    KsSerchMask mask{};
    bool mask_set = false;

    double eps = 1e-6;
    double eps_angle = 1e-6;
    // Set by the runner's command line: a drawing's own tolerances do not replace them.
    bool eps_pinned = false;
    bool eps_angle_pinned = false;
    double cursor_area = 1.0;
    bool locked = false;
    std::int32_t zumen_flag = 0;

    // Display state.
    std::map<std::uint32_t, std::int32_t> erased;       // handles erased from the screen
    std::set<std::uint32_t> highlighted;
    std::int32_t highlight_colour = 0;
    std::vector<KsElement> rubber;
    bool temp_db = false;
    std::map<std::uint32_t, std::int32_t> temp_shown;  // temporary handle → colour (0 hidden)
    std::string prompt;                                 // UTF-8 of the last prompt

    // Menu and boxes.
    std::vector<std::pair<std::int32_t, std::string>> menu;  // id (0 = separator), UTF-8 text
    bool menu_on = false;
    std::map<std::uint32_t, PropertyBox> boxes;
    std::uint32_t next_box = 1;

    // Settings and state folder.
    std::string state_dir = "kshost-state";
    std::string install_dir;  // empty: <state_dir>/install
    bool save_parameters = true;
    nlohmann::json params;     // section → key (UTF-8) → value (UTF-8)
    bool params_loaded = false;
    bool params_broken = false;
    nlohmann::json system;     // section → key → value (UTF-8), overrides the defaults
    // The host's 16 colours (KsGetSysColor, 0x00BBGGRR), drawn on a black screen:
    //   0 white (the default colour)  1 blue     2 red       3 magenta
    //   4 green                       5 cyan     6 yellow    7 white
    //   8 light grey   9 azure   10 dark rose   11 violet   12 lime   13 khaki   14 brown
    //   15 dark grey
    // These are the colours of the DWG colour numbers that the export's default colour
    // map gives each host colour (7, 5, 1, 6, 3, 4, 2, 7, 9, 150, 232, 190, 60, 43, 32, 8),
    // so an exported drawing shows in a CAD program as it shows here. The renderer
    // (render/) and the export's colour dialog take them from here.
    std::uint32_t colours[16] = {0xFFFFFF, 0xFF0000, 0x0000FF, 0xFF00FF, 0x00FF00, 0xFFFF00, 0x00FFFF, 0xFFFFFF,
                                 0xC0C0C0, 0xFF7F00, 0x5200A5, 0xFF007F, 0x00FFBF, 0x5291A5, 0x0052A5, 0x808080};
    KsRstSysInfo raster_info{};
    KsRasterDesc* raster_desc = nullptr;  // low arena

    // Event script.
    nlohmann::json steps = nlohmann::json::array();
    std::size_t step = 0;
    std::size_t ends_delivered = 0;
    std::vector<std::string> errors;  // faults of the command seen by the host

    // Outcome reported by the command (KsCmdReport): failure flag and texts (UTF-8).
    std::vector<std::pair<bool, std::string>> reports;
};

// Whether message boxes and reports are echoed to stderr (kshost in script use).
bool& EchoMessages();

Session& S();
Database& Db();

// Appends one entry to the transcript: {"call": name, ...fields}.
void Record(const char* call, nlohmann::json fields = nlohmann::json::object());

// Writes one transcript entry straight as text, byte for byte what
// nlohmann::json::dump() writes for the same object, for the calls a command makes once
// per element. Keys must be given in the order dump() writes them (sorted), "call"
// among them.
class Entry {
public:
    Entry() { line_ += '{'; }
    Entry& Str(const char* key, std::string_view text);
    Entry& Int(const char* key, std::int64_t value);
    Entry& Bool(const char* key, bool value);
    Entry& Num(const char* key, double value);
    Entry& Point(const char* key, double x, double y);
    Entry& Record(const char* key, const KsElement& e);  // as Describe()
    void Done();  // appends it to the transcript

private:
    void Key(const char* key);
    void Text(std::string_view text);
    void Number(double value);
    std::string line_;
    bool first_ = true;
};
// Notes a fault of the command (also in the transcript).
void Fault(const std::string& what);
// UTF-8 form of a Shift-JIS text for the transcript (invalid bytes as "?").
std::string Utf8(const char* sjis);
// Language id of texts for the current interface language.
std::uint16_t TextLanguage();
// Label of a handle for the transcript.
std::string L(std::uint32_t handle);
// Summary of a record for the transcript.
nlohmann::json Describe(const KsElement& e);

}  // namespace kslib
