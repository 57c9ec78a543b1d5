#include "database.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "context.h"
#include "dwg_calls.h"
#include "files.h"
#include "platform_calls.h"
#include "system.h"
#include "work_buffers.h"

namespace quarnex {

// " DWG 形式でのファイル出力に失敗しました" in Shift-JIS.
const char kSaveFailedText[] =
    " DWG \x8c\x60\x8e\xae\x82\xc5\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x8f\x6f\x97\xcd\x82\xc9"
    "\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

namespace {

int g_scratch = -1;  // the scratch file of the open database: an unnamed file, held open
// The library's fault that stopped this export, once reported (reset by CreateDwgDatabase).
std::string g_library_fault;
// Why the export stopped itself (StopExport), shown when it happened; reset with the above.
std::string g_stopped;

// The scratch file has no name in the folder, so a killed export leaves nothing behind.
void CreateScratchFile() { g_scratch = sys::OpenScratchFile(); }

void DeleteScratchFile() {
    if (g_scratch >= 0) ::close(g_scratch);
    g_scratch = -1;
}

void Set3(TxVec3& v, const double (&a)[3]) { v = TxVec3{a[0], a[1], a[2]}; }
void Set2(TxVec2& v, const double (&a)[2]) { v = TxVec2{a[0], a[1]}; }

}  // namespace

DwgHeaderValues ComputeHeaderValues(double W, double H, double W2, double H2, double S, bool raster, double RW,
                                    double RH) {
    DwgHeaderValues v;
    if (raster) {
        const double mx = (W - RW / S) / 2, my = (H - RH / S) / 2;
        v.extmin[0] = mx;
        v.extmin[1] = my;
        v.extmax[0] = W - mx;
        v.extmax[1] = H - my;
    } else {
        v.extmax[0] = W;
        v.extmax[1] = H;
    }
    v.limmin[0] = v.extmin[0];
    v.limmin[1] = v.extmin[1];
    v.limmax[0] = v.extmax[0];
    v.limmax[1] = v.extmax[1];
    v.plimmin[0] = -W2 * 0.5;
    v.plimmin[1] = -H2 * 0.5;
    v.plimmax[0] = W2 * 0.5;
    v.plimmax[1] = H2 * 0.5;
    v.ltscale = 1 / S;
    v.viewsize = H;
    return v;
}

void TemplatePath(const char* executable, char* out, std::size_t size) {
    std::string base = executable != nullptr ? executable : "";
    for (int cut = 0; cut < 2; ++cut) {
        const std::size_t at = base.find_last_of("\\/");
        if (at != std::string::npos) base.resize(at);
    }
    std::snprintf(out, size, "%s\\CONFIG\\%s", base.c_str(), "ACAD.DWG");
}

std::int16_t CreateDwgDatabase(const char* output_name) {
    char exe[281] = {};
    platform::ExecutablePath(exe, sizeof exe);
    char path[600] = {};
    TemplatePath(exe, path, sizeof path);
    CreateScratchFile();
    g_library_fault.clear();
    g_stopped.clear();
    const std::int16_t db = Cdb().New(NativePath(path).c_str(), NativePath(output_name).c_str());
    Ctx().db = db;
    if (db < 0) {
        // Nothing was opened: the scratch file has no database to live with.
        DeleteScratchFile();
        Ctx().db = kNoDatabase;
    }
    return db;
}

int WriteHeaderVariables(std::int16_t db, const DwgHeaderValues& values) {
    WorkBuffers& wb = Buffers();
    auto* vars = reinterpret_cast<TxVariables*>(wb.header);
    std::memset(vars, 0, sizeof *vars);
    if (Cdb().GetAllVariables(db, vars) == 0) return 0;
    // The strings live in the header buffer itself, behind the record.
    char* strings = reinterpret_cast<char*>(wb.header) + sizeof(TxVariables);
    char* empty = strings;
    char* codepage = strings + 8;
    char* seed = strings + 32;
    empty[0] = '\0';
    // Every text of the export is Shift-JIS, so the drawing declares the Japanese code page.
    std::strcpy(codepage, "ANSI_932");
    std::strcpy(seed, "0");
    vars->angdir = 0;
    vars->cecolor = 256;
    vars->celtype = TxAddress(empty);
    vars->dimasz = 2.0;
    vars->dimcen = 1.5;
    vars->dimdli = 1.5;
    vars->dimexe = 0.75;
    vars->dimexo = 0.25;
    vars->dimgap = 0.25;
    vars->dimsho = 1;
    vars->dimtad = 1;
    vars->dimtfac = 1.0;
    vars->dimtih = 0;
    vars->dimtix = 1;
    vars->dimtoh = 0;
    vars->dimtvp = 1.0;
    vars->dimtxt = 2.0;
    vars->dwgcodepage = TxAddress(codepage);
    Set3(vars->extmax, values.extmax);
    Set3(vars->extmin, values.extmin);
    vars->handling = 0;
    vars->handseed = TxAddress(seed);
    Set2(vars->limmax, values.limmax);
    Set2(vars->limmin, values.limmin);
    vars->ltscale = values.ltscale;
    vars->luprec = 0;
    Set2(vars->plimmax, values.plimmax);
    Set2(vars->plimmin, values.plimmin);
    vars->proxygraphics = 1;
    vars->viewsize = values.viewsize;
    return Cdb().SetAllVariables(db, vars) == 0 ? 0 : 1;
}

int FitViewToDrawing(std::int16_t db) {
    WorkBuffers& wb = Buffers();
    auto* vars = reinterpret_cast<TxVariables*>(wb.header);
    std::memset(vars, 0, sizeof *vars);
    if (Cdb().GetAllVariables(db, vars) == 0) return 0;
    TxVec3 lo{}, hi{};
    if (Cdb().ModelExtents(db, &lo, &hi) != 0) {
        vars->extmin = lo;
        vars->extmax = hi;
    } else {
        lo = vars->extmin;
        hi = vars->extmax;
    }
    auto* port = reinterpret_cast<TxVport*>(wb.table);
    std::memset(port, 0, sizeof *port);
    const std::int16_t found = Cdb().VportTableFind(db, "*ACTIVE");
    if (found < 0 || Cdb().VportTableGet(db, found, port) == 0) return 0;
    // The whole box with a margin of 2.5 % on each side, at the viewport's width to height.
    const double aspect = port->aspect_ratio > 0 && std::isfinite(port->aspect_ratio) ? port->aspect_ratio : 1;
    double height = std::max(hi.y - lo.y, (hi.x - lo.x) / aspect) * 1.05;
    if (!(height > 0) || !std::isfinite(height)) height = vars->viewsize > 0 ? vars->viewsize : 1;
    const TxVec2 center{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
    port->view_center = center;
    port->view_height = height;
    if (Cdb().VportTableModify(db, found, port) < 0) return 0;
    vars->viewctr = center;
    vars->viewsize = height;
    return Cdb().SetAllVariables(db, vars) == 0 ? 0 : 1;
}

int StopOnLibraryFault(std::int16_t db) {
    const char* fault = Cdb().Fault(db);
    if (fault == nullptr || *fault == '\0') return 0;
    if (g_library_fault.empty()) {
        g_library_fault = std::string("cannot save ") + Ctx().output_name + ": " + fault;
        platform::MessageBox(kSaveFailedText, "", platform::kMbOk);
    }
    Ctx().cont = 0;
    return 1;
}

int SaveDwgDatabase(std::int16_t db, std::string& failure) {
    failure.clear();
    // A drawing cut short by a full disk must not replace the file under the output name.
    if (Ctx().disk_full != 0) {
        failure = "not written, the disk is full";
        return 0;
    }
    // Nor one the library stopped taking, or the export stopped itself (told then).
    if (!g_library_fault.empty() || !g_stopped.empty()) {
        failure = !g_library_fault.empty() ? g_library_fault : g_stopped;
        return 0;
    }
    if (FitViewToDrawing(db) == 0) NoteRefusal("the view of the drawing");
    if (Cdb().Save(db) == 0) return 1;
    const char* why = CDBLastError();
    failure = why != nullptr && *why != '\0' ? why : "the DWG file could not be saved";
    platform::MessageBox(kSaveFailedText, "", platform::kMbOk);
    return 0;
}

void StopExport(const std::string& why) {
    if (g_stopped.empty()) g_stopped = why;
    Ctx().cont = 0;
}

void CloseDwgDatabase() {
    if (Ctx().db == kNoDatabase) return;
    Cdb().EndOperation(Ctx().db);
    Ctx().db = kNoDatabase;
    DeleteScratchFile();
}

}  // namespace quarnex
