#include "settings/store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "files.h"
#include "host_calls.h"
#include "kslib/result.h"
#include "system.h"
#include "win32/fileops.h"
#include "win32/profile.h"

namespace quarnex {

namespace {

SettingsState g_settings{};

constexpr std::int32_t kDefaultLineTypeMap[kHostLineTypes] = {0, 11, 10, 12, 21, 7, 4, 13, 23};
constexpr std::int32_t kDefaultColorMap[kHostColors] = {7,   5,   1,   6,   3,  4,  2,  7,
                                                       9, 150, 232, 190, 60, 43, 32, 8};

void DefaultLayerName(char (&slot)[kLayerNameSize], int layer) {
    std::memset(slot, 0, sizeof slot);
    std::snprintf(slot, sizeof slot, "Layer_%d", layer + 1);
}

double ProfileDouble(const char* section, const char* key, const char* def, const char* path) {
    char text[200] = {};
    host::ProfileString(section, key, def, text, sizeof text, path);
    text[sizeof text - 1] = '\0';
    return std::strtod(text, nullptr);  // leading number, otherwise 0.0
}

}  // namespace

SettingsState& Settings() { return g_settings; }

int DefaultSettings(ExportSettings& record, int group) {
    switch (group) {
    case kGroupColors:
        std::memcpy(record.ColorMap, kDefaultColorMap, sizeof record.ColorMap);
        break;
    case kGroupLayerNames:
        for (int b = 0; b < kLayerBlocks; ++b)
            for (int l = 0; l < kLayersPerBlock; ++l) DefaultLayerName(record.LayerNameTable[b][l], b * 16 + l);
        break;
    case kGroupLineTypes:
        std::memcpy(record.LineTypeMap, kDefaultLineTypeMap, sizeof record.LineTypeMap);
        break;
    case kGroupLineEnds:
        record.ArrowLength = 4.0;
        record.ArrowAngle = 10.0;
        record.DotRadius = 2.0;
        break;
    case kGroupAll:
        for (int g = kGroupColors; g <= kGroupLineEnds; ++g) DefaultSettings(record, g);
        record.GroupOutputMode = 2;
        record.DimensionOutputMode = 2;
        break;
    default:
        break;
    }
    return 1;
}

void SettingsFilePath(char* out, std::size_t size) {
    char dir[512] = {};
    host::SysIni("SYSTEM", "SYSTEMDIR", dir, sizeof dir);
    std::snprintf(out, size, "%sCONFIG\\KELPIE.INI", dir);
}

void OptionFilePath(char* out, std::size_t size) { host::ConfigPath("DWGOPT", out, size); }

std::size_t ReadSettingsFile(const char* path, ExportSettings& record) {
    // The rest of a short file must not come from whatever an earlier export left in
    // the record: start from the defaults and lay the file's bytes over them.
    ExportSettings fresh;
    std::memset(&fresh, 0, sizeof fresh);
    DefaultSettings(fresh, kGroupAll);
    std::size_t got = 0;
    if (std::FILE* f = OpenHostFile(path, "rb")) {
        got = std::fread(&fresh, 1, sizeof fresh, f);
        std::fclose(f);
    }
    std::memcpy(&record, &fresh, sizeof record);
    return got;
}

void LoadSettings() {
    char path[600] = {};
    SettingsFilePath(path, sizeof path);
    ReadSettingsFile(path, g_settings.stored);
    std::memcpy(&g_settings.working, &g_settings.stored, sizeof g_settings.working);
    MergeHostLayerNames();
}

void CopyLayerName(char (&slot)[kLayerNameSize], const char* name) {
    std::memset(slot, 0, sizeof slot);
    ks::win32::SjisCopyOut(name, slot, sizeof slot);
}

void MergeHostLayerNames() {
    static host::LayerTable table;  // 8 KiB: kept off the stack
    std::memset(&table, 0, sizeof table);
    host::ReadLayerTable(table);
    for (int n = 0; n < kLayerCount; ++n) {
        const int b = n / 16, l = n % 16;
        char name[33] = {};
        std::memcpy(name, table.names[n], 32);
        if (name[0] != '\0')
            CopyLayerName(g_settings.working.LayerNameTable[b][l], name);
        else
            std::memcpy(g_settings.working.LayerNameTable[b][l], g_settings.stored.LayerNameTable[b][l],
                        kLayerNameSize);
    }
}

int StoreSettings() {
    // The system's safe save: the old file stays whole until the new one is complete.
    char path[600] = {};
    SettingsFilePath(path, sizeof path);
    const std::string target = NativePath(path);
    std::string why = "the drive is not known";
    if (!target.empty() && ks::win32::SaveFile(target, &g_settings.stored, sizeof g_settings.stored, &why)) return 1;
    // No message box here (the dialogs go on with the settings in memory), but the host
    // learns that the settings were not stored, and why.
    KsCmdReportIfHosted(KS_CMD_FAILED, (std::string(path) + ": the settings were not saved (" + why + ")").c_str());
    return 0;
}

void ReadDwgOptions() {
    char path[600] = {};
    OptionFilePath(path, sizeof path);
    DwgOptions& o = g_settings.options;
    o.Term9Length = ProfileDouble("TERM9", "LEN", "5.0", path);
    o.Term9Angle = ProfileDouble("TERM9", "ANG", "15.0", path);
    o.Term10Length = ProfileDouble("TERM10", "LEN", "6.0", path);
    o.Term10Height = ProfileDouble("TERM10", "H", "3.0", path);
    const double tiff = ProfileDouble("SYSTEM", "TIFFCTRL", "1", path);
    o.TIFFCTRL = (tiff > -2147483648.0 && tiff < 2147483648.0) ? static_cast<std::int32_t>(tiff) : 0;
    // A limit that is not a number of at least 1 leaves the default.
    const double limit = ProfileDouble("SYSTEM", "FIGURELIMIT", "2000000", path);
    o.FigureLimit = limit >= 1 && limit < 1e18 ? static_cast<std::uint64_t>(limit) : kDefaultFigureLimit;
}

namespace {

// A name beside `target` for one step of a paired save, as the platform names its
// temporary files (so that one left by a killed process is cleared at a later start).
std::string Beside(const std::string& target, int step) {
    const std::size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    return dir + "/" + ks::win32::kTempPrefix + std::to_string(::getpid()) + "." + std::to_string(9100 + step) + ".tmp";
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

int StoreSettingsAndTermOptions() {
    char kpath[600] = {}, dpath[600] = {};
    SettingsFilePath(kpath, sizeof kpath);
    OptionFilePath(dpath, sizeof dpath);
    const std::string k = NativePath(kpath), d = NativePath(dpath);
    auto fail = [&](const std::string& why) {
        KsCmdReportIfHosted(KS_CMD_FAILED, (std::string(kpath) + " and " + dpath +
                                            ": the settings were not saved, both files are as they were (" + why + ")")
                                               .c_str());
        return 0;
    };
    if (k.empty() || d.empty()) return fail("the drive is not known");
    ks::win32::FileOps& files = ks::win32::Files();
    // Both new files are made whole beside their targets first; only renames are left then,
    // which take no room. The old settings file stays under a second name until the option
    // file is in place, so that a failure of that last step can put it back.
    const std::string knew = Beside(k, 1), dnew = Beside(d, 2), kold = Beside(k, 3);
    auto tidy = [&] {
        for (const std::string& t : {knew, dnew, kold})
            if (Exists(t) && files.Remove(t) != 0) files.Remove(t);  // a removal that fails is tried once more
    };
    std::string why = "the file could not be written";
    if (!ks::win32::SaveFile(knew, &g_settings.stored, sizeof g_settings.stored, &why)) {
        tidy();
        return fail(why);
    }
    std::string old_options;
    if (Exists(d)) {
        std::FILE* in = std::fopen(d.c_str(), "rb");
        char buf[4096];
        std::size_t n = 0;
        while (in != nullptr && (n = std::fread(buf, 1, sizeof buf, in)) > 0) old_options.append(buf, n);
        const bool read = in != nullptr && std::ferror(in) == 0;
        if (in != nullptr) std::fclose(in);
        if (!read) {
            tidy();
            return fail(d + " could not be read");
        }
    }
    const DwgOptions& o = g_settings.options;
    char len9[64], ang9[64], len10[64], h10[64];
    std::snprintf(len9, sizeof len9, "%g", o.Term9Length);
    std::snprintf(ang9, sizeof ang9, "%g", o.Term9Angle);
    std::snprintf(len10, sizeof len10, "%g", o.Term10Length);
    std::snprintf(h10, sizeof h10, "%g", o.Term10Height);
    const std::vector<ks::win32::ProfileChange> changes = {
        {"TERM9", "LEN", len9}, {"TERM9", "ANG", ang9}, {"TERM10", "LEN", len10}, {"TERM10", "H", h10}};
    errno = 0;
    if (!ks::win32::SaveFile(dnew, old_options.data(), old_options.size(), &why) ||
        !ks::win32::WritePrivateProfileStrings(changes, dnew.c_str())) {
        const std::string e = why.empty() || errno != 0 ? std::strerror(errno != 0 ? errno : EIO) : why;
        tidy();
        return fail(e);
    }
    const bool had_settings = Exists(k);
    if (had_settings && sys::HardLink(k, kold) != 0 && files.Rename(k, kold) != 0) {
        const std::string e = std::strerror(errno);
        tidy();
        return fail(e);
    }
    if (files.Rename(knew, k) != 0) {
        const std::string e = std::strerror(errno);
        if (had_settings && !Exists(k)) files.Rename(kold, k);
        tidy();
        return fail(e);
    }
    if (files.Rename(dnew, d) != 0) {
        const std::string e = std::strerror(errno);
        // The settings file goes back to its old content (or away, when there was none).
        if (had_settings) files.Rename(kold, k);
        else files.Remove(k);
        tidy();
        return fail(e);
    }
    tidy();
    ks::win32::SyncFolderOf(k);
    ks::win32::SyncFolderOf(d);
    return 1;
}

int WriteTermOptions() {
    char path[600] = {};
    OptionFilePath(path, sizeof path);
    const DwgOptions& o = g_settings.options;
    // The four values go to the file in one save: it never holds some new and some old.
    char len9[64], ang9[64], len10[64], h10[64];
    std::snprintf(len9, sizeof len9, "%g", o.Term9Length);
    std::snprintf(ang9, sizeof ang9, "%g", o.Term9Angle);
    std::snprintf(len10, sizeof len10, "%g", o.Term10Length);
    std::snprintf(h10, sizeof h10, "%g", o.Term10Height);
    errno = 0;
    if (host::WriteTermProfile(len9, ang9, len10, h10, path)) return 1;
    const std::string why = std::strerror(errno != 0 ? errno : EIO);
    KsCmdReportIfHosted(KS_CMD_FAILED, (std::string(path) + ": the line-end options were not saved (" + why + ")").c_str());
    return 0;
}

}  // namespace quarnex
