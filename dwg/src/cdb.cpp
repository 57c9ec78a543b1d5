// The CDB operations over the drawing model.
#include <txdwg/cdb.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <numbers>
#include <stdexcept>

#include "win32/fileops.h"
#include "codec.h"
#include "low_arena.h"

namespace txdwg {
namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr std::size_t kMaxDatabases = 64;

struct Database {
    Drawing d;
    // The template as read: what the model does not hold is written back from it.
    std::vector<std::uint8_t> template_bytes;
    ParsedFile template_file;
    std::vector<std::string> notes;  // what the last save left out, and why
    std::string output;
    LowArena arena;
    std::size_t template_blocks = 0;  // blocks the template brought; numbers count after them
    std::map<std::int16_t, std::vector<std::unique_ptr<Entity>>> pending;  // for blocks not added yet
    std::map<std::int16_t, PolylineEnt*> open_polyline;  // by space (-1 = model space)
    unsigned anonymous_count = 0;
};

std::vector<std::unique_ptr<Database>> g_dbs;
std::string g_error;

void SetError(std::string msg) { g_error = std::move(msg); }

Database* Db(std::int16_t h) {
    if (h < 0 || std::size_t(h) >= g_dbs.size() || !g_dbs[std::size_t(h)]) {
        SetError("no open database has the handle " + std::to_string(h));
        return nullptr;
    }
    return g_dbs[std::size_t(h)].get();
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

template <class T>
std::int16_t FindByName(const std::vector<T>& v, std::string_view name) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (SameName(v[i].name, name)) return std::int16_t(i);
    return CDB_NOT_FOUND;
}

Vec3 V3(const TxVec3& p) { return {p.x, p.y, p.z}; }
Vec2 V2(const TxVec3& p) { return {p.x, p.y}; }
TxVec3 T3(const Vec3& p) { return {p.x, p.y, p.z}; }
TxVec2 T2(const Vec2& p) { return {p.x, p.y}; }

std::size_t CountHandles(const Drawing& d) {
    std::size_t n = 15 + d.linetypes.size() + d.layers.size() + d.styles.size() +
                    d.vports.size() + d.appids.size() + d.dimstyles.size() + 2;
    auto block = [&](const Block& b) {
        n += 3 + b.entities.size();  // header, BLOCK, ENDBLK
        for (const auto& e : b.entities)
            if (e->type == OT_POLYLINE_2D)
                n += static_cast<const PolylineEnt&>(*e).vertices.size() + 1;
    };
    block(d.model_space);
    block(d.paper_space);
    for (const auto& b : d.blocks) block(b);
    return n + 1;
}

bool ValidName(const char* s) { return s && *s; }

constexpr double kMsPerDay = 86400000.0;

// The clock's local time as the file keeps dates: Julian day and milliseconds of the day.
// The clock, or SOURCE_DATE_EPOCH (seconds since 1970) where it is set, so that the same
// drawing exported twice can give the same bytes (tests, reproducible output).
void JulianNow(std::int32_t (&out)[2]) {
    std::time_t t = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        const long long v = std::strtoll(epoch, &end, 10);
        if (end != nullptr && *end == '\0' && v >= 0) t = static_cast<std::time_t>(v);
    }
    std::tm local{};
    localtime_r(&t, &local);
    std::int64_t secs = std::int64_t(t) + std::int64_t(local.tm_gmtoff);  // local seconds since 1970
    std::int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    out[0] = std::int32_t(2440588 + days);  // 1970-01-01 is Julian day 2440587.5 (noon based)
    out[1] = std::int32_t((secs - days * 86400) * 1000);
}

}  // namespace
}  // namespace txdwg

using namespace txdwg;

TXDWG_API const char* CDBLastError() { return g_error.c_str(); }

TXDWG_API const char* CDBSaveNotes(std::int16_t h) {
    static std::string text;
    text.clear();
    if (Database* db = Db(h))
        for (const auto& n : db->notes) text += n + "\n";
    return text.c_str();
}

TXDWG_API std::int16_t CDBNew(const char* template_path, const char* output) {
    if (!template_path || !*template_path || !output || !*output) {
        SetError("CDBNew needs a template path and an output file name");
        return -1;
    }
    std::ifstream in(template_path, std::ios::binary);
    if (!in) {
        SetError(std::string("cannot open the template drawing ") + template_path);
        return -1;
    }
    in.seekg(0, std::ios::end);
    std::streamoff len = in.tellg();
    if (len < 0 || std::size_t(len) > kMaxFileSize) {
        SetError(std::string("the template drawing ") + template_path + " is too large");
        return -1;
    }
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(len));
    in.read(reinterpret_cast<char*>(bytes.data()), len);
    if (!in) {
        SetError(std::string("cannot read the template drawing ") + template_path);
        return -1;
    }
    auto db = std::make_unique<Database>();
    ParsedFile& f = db->template_file;
    std::string err;
    if (!ParseDrawing(bytes.data(), bytes.size(), f, err) || !BuildDrawing(f, db->d, err)) {
        SetError(std::string("the template drawing ") + template_path + " cannot be used: " + err);
        return -1;
    }
    // The output must be creatable: its folder exists and takes new files.
    std::string dir = output;
    std::size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(dir.c_str(), W_OK) != 0) {
        SetError(std::string("the output file ") + output + " cannot be created in " + dir);
        return -1;
    }
    db->output = output;
    // A new drawing: created now (the template's own dates are not this drawing's).
    JulianNow(db->d.vars.tdcreate);
    JulianNow(db->d.vars.tdupdate);
    db->d.vars.tdindwg[0] = db->d.vars.tdindwg[1] = 0;
    db->template_blocks = db->d.blocks.size();
    db->template_bytes = std::move(bytes);
    for (std::size_t i = 0; i < kMaxDatabases; ++i) {
        if (i == g_dbs.size()) g_dbs.emplace_back();
        if (!g_dbs[i]) {
            g_dbs[i] = std::move(db);
            return std::int16_t(i);
        }
    }
    SetError("too many databases are open");
    return -1;
}

TXDWG_API std::int16_t CDBGetAllVariables(std::int16_t h, TxVariables* v) {
    Database* db = Db(h);
    if (!db || !v) return 0;
    const HeaderVars& x = db->d.vars;
    LowArena& a = db->arena;
    std::memset(v, 0, sizeof *v);
    v->acadver = a.store("AC1012");
    v->angbase = x.angbase;
    v->angdir = x.angdir;
    v->attdia = x.attdia;
    v->attmode = x.attmode;
    v->attreq = x.attreq;
    v->aunits = x.aunits;
    v->auprec = x.auprec;
    v->blipmode = x.blipmode;
    v->cecolor = x.cecolor;
    v->celtype = a.store("");
    v->chamfera = x.chamfera;
    v->chamferb = x.chamferb;
    v->chamferc = x.chamferc;
    v->chamferd = x.chamferd;
    v->clayer = a.store(db->d.layers.empty() ? "" : db->d.layers[0].name);
    v->cmljust = x.cmljust;
    v->cmlscale = x.cmlscale;
    v->cmlstyle = a.store("");
    v->coords = x.coords;
    v->delobj = x.delobj;
    v->dimalt = x.dimalt;
    v->dimaltd = x.dimaltd;
    v->dimaltf = x.dimaltf;
    v->dimalttd = x.dimalttd;
    v->dimalttz = x.dimalttz;
    v->dimaltu = x.dimaltu;
    v->dimaltz = x.dimaltz;
    v->dimapost = a.store(x.dimapost);
    v->dimaso = x.dimaso;
    v->dimasz = x.dimasz;
    v->dimblk = a.store(x.dimblk);
    v->dimblk1 = a.store(x.dimblk1);
    v->dimblk2 = a.store(x.dimblk2);
    v->dimcen = x.dimcen;
    v->dimclrd = x.dimclrd;
    v->dimclre = x.dimclre;
    v->dimclrt = x.dimclrt;
    v->dimdec = x.dimdec;
    v->dimdle = x.dimdle;
    v->dimdli = x.dimdli;
    v->dimexe = x.dimexe;
    v->dimexo = x.dimexo;
    v->dimfit = x.dimfit;
    v->dimgap = x.dimgap;
    v->dimjust = x.dimjust;
    v->dimlfac = x.dimlfac;
    v->dimlim = x.dimlim;
    v->dimpost = a.store(x.dimpost);
    v->dimrnd = x.dimrnd;
    v->dimsah = x.dimsah;
    v->dimscale = x.dimscale;
    v->dimsd1 = x.dimsd1;
    v->dimsd2 = x.dimsd2;
    v->dimse1 = x.dimse1;
    v->dimse2 = x.dimse2;
    v->dimsho = x.dimsho;
    v->dimsoxd = x.dimsoxd;
    v->dimstyle = a.store(db->d.dimstyles.empty() ? "" : db->d.dimstyles[0]);
    v->dimtad = x.dimtad;
    v->dimtfac = x.dimtfac;
    v->dimtih = x.dimtih;
    v->dimtix = x.dimtix;
    v->dimtm = x.dimtm;
    v->dimtofl = x.dimtofl;
    v->dimtoh = x.dimtoh;
    v->dimtol = x.dimtol;
    v->dimtolj = x.dimtolj;
    v->dimtp = x.dimtp;
    v->dimtsz = x.dimtsz;
    v->dimtvp = x.dimtvp;
    v->dimtxt = x.dimtxt;
    v->dimtzin = x.dimtzin;
    v->dimunit = x.dimunit;
    v->dimupt = x.dimupt;
    v->dimzin = x.dimzin;
    v->dispsilh = x.dispsilh;
    v->dragmode = x.dragmode;
    v->dwgcodepage = a.store(CodePageName(x.codepage));
    v->elevation = x.elevation;
    v->extmax = T3(x.extmax);
    v->extmin = T3(x.extmin);
    v->filletrad = x.filletrad;
    v->fillmode = x.fillmode;
    v->handling = 1;
    char seed[16];
    std::snprintf(seed, sizeof seed, "%zX", CountHandles(db->d));
    v->handseed = a.store(seed);
    v->insbase = T3(x.insbase);
    v->limcheck = x.limcheck;
    v->limmax = T2(x.limmax);
    v->limmin = T2(x.limmin);
    v->ltscale = x.ltscale;
    v->lunits = x.lunits;
    v->luprec = x.luprec;
    v->maxactvp = x.maxactvp;
    v->menu = a.store(x.menu);
    v->mirrtext = x.mirrtext;
    v->orthomode = x.orthomode;
    v->osmode = x.osmode;
    v->pdmode = x.pdmode;
    v->pdsize = x.pdsize;
    v->pelevation = x.pelevation;
    v->pextmax = T3(x.pextmax);
    v->pextmin = T3(x.pextmin);
    v->plimcheck = x.plimcheck;
    v->plimmax = T2(x.plimmax);
    v->plimmin = T2(x.plimmin);
    v->plinegen = x.plinegen;
    v->plinewid = x.plinewid;
    v->proxygraphics = x.proxygraphics;
    v->psltscale = x.psltscale;
    v->pucsname = a.store("");
    v->pucsorg = T3(x.pucsorg);
    v->pucsxdir = T3(x.pucsxdir);
    v->pucsydir = T3(x.pucsydir);
    v->qtextmode = x.qtextmode;
    v->regenmode = x.regenmode;
    v->shadedge = x.shadedge;
    v->shadedif = x.shadedif;
    v->sketchinc = x.sketchinc;
    v->skpoly = x.skpoly;
    v->splframe = x.splframe;
    v->splinesegs = x.splinesegs;
    v->splinetype = x.splinetype;
    v->surftab1 = x.surftab1;
    v->surftab2 = x.surftab2;
    v->surftype = x.surftype;
    v->surfu = x.surfu;
    v->surfv = x.surfv;
    v->tdcreate = x.tdcreate[0] + x.tdcreate[1] / kMsPerDay;
    v->tdindwg = x.tdindwg[0] + x.tdindwg[1] / kMsPerDay;
    v->tdupdate = x.tdupdate[0] + x.tdupdate[1] / kMsPerDay;
    v->tdusrtimer = x.tdusrtimer[0] + x.tdusrtimer[1] / kMsPerDay;
    v->textsize = x.textsize;
    v->textstyle = a.store(db->d.styles.empty() ? "" : db->d.styles[0].name);
    v->thickness = x.thickness;
    v->tilemode = x.tilemode;
    v->tracewid = x.tracewid;
    v->treedepth = x.treedepth;
    v->ucsname = a.store("");
    v->ucsorg = T3(x.ucsorg);
    v->ucsxdir = T3(x.ucsxdir);
    v->ucsydir = T3(x.ucsydir);
    v->unitmode = x.unitmode;
    for (int i = 0; i < 5; ++i) {
        v->useri[i] = x.useri[i];
        v->userr[i] = x.userr[i];
    }
    v->usrtimer = x.usrtimer;
    v->viewctr = T2(x.viewctr);
    v->viewdir = {0, 0, 1};
    v->viewsize = x.viewsize;
    v->visretain = x.visretain;
    v->worldview = x.worldview;
    return 1;
}

TXDWG_API std::int16_t CDBSetAllVariables(std::int16_t h, const TxVariables* vp) {
    Database* db = Db(h);
    if (!db || !vp) return 0;
    TxVariables v;
    std::memcpy(&v, vp, sizeof v);
    std::int16_t cp = CodePageFromName(TxString(v.dwgcodepage));
    if (cp < 0) {
        SetError(std::string("unknown code page name \"") + TxString(v.dwgcodepage) +
                 "\" (known: ANSI_932, ANSI_1252, mac-roman, ...)");
        return 0;
    }
    HeaderVars& x = db->d.vars;
    x.codepage = cp;
    x.angbase = v.angbase;
    x.angdir = v.angdir;
    x.attdia = v.attdia;
    x.attmode = v.attmode;
    x.attreq = v.attreq;
    x.aunits = v.aunits;
    x.auprec = v.auprec;
    x.blipmode = v.blipmode;
    x.cecolor = v.cecolor;
    x.chamfera = v.chamfera;
    x.chamferb = v.chamferb;
    x.chamferc = v.chamferc;
    x.chamferd = v.chamferd;
    x.cmljust = v.cmljust;
    x.cmlscale = v.cmlscale;
    x.coords = v.coords;
    x.delobj = v.delobj;
    x.dimalt = v.dimalt;
    x.dimaltd = std::uint8_t(v.dimaltd);
    x.dimaltf = v.dimaltf;
    x.dimalttd = v.dimalttd;
    x.dimalttz = std::uint8_t(v.dimalttz);
    x.dimaltu = v.dimaltu;
    x.dimaltz = std::uint8_t(v.dimaltz);
    x.dimapost = TxString(v.dimapost);
    x.dimaso = v.dimaso;
    x.dimasz = v.dimasz;
    x.dimblk = TxString(v.dimblk);
    x.dimblk1 = TxString(v.dimblk1);
    x.dimblk2 = TxString(v.dimblk2);
    x.dimcen = v.dimcen;
    x.dimclrd = v.dimclrd;
    x.dimclre = v.dimclre;
    x.dimclrt = v.dimclrt;
    x.dimdec = v.dimdec;
    x.dimdle = v.dimdle;
    x.dimdli = v.dimdli;
    x.dimexe = v.dimexe;
    x.dimexo = v.dimexo;
    x.dimfit = std::uint8_t(v.dimfit);
    x.dimgap = v.dimgap;
    x.dimjust = std::uint8_t(v.dimjust);
    x.dimlfac = v.dimlfac;
    x.dimlim = v.dimlim;
    x.dimpost = TxString(v.dimpost);
    x.dimrnd = v.dimrnd;
    x.dimsah = v.dimsah;
    x.dimscale = v.dimscale;
    x.dimsd1 = v.dimsd1;
    x.dimsd2 = v.dimsd2;
    x.dimse1 = v.dimse1;
    x.dimse2 = v.dimse2;
    x.dimsho = v.dimsho;
    x.dimsoxd = v.dimsoxd;
    x.dimtad = std::uint8_t(v.dimtad);
    x.dimtfac = v.dimtfac;
    x.dimtih = v.dimtih;
    x.dimtix = v.dimtix;
    x.dimtm = v.dimtm;
    x.dimtofl = v.dimtofl;
    x.dimtoh = v.dimtoh;
    x.dimtol = v.dimtol;
    x.dimtolj = std::uint8_t(v.dimtolj);
    x.dimtp = v.dimtp;
    x.dimtsz = v.dimtsz;
    x.dimtvp = v.dimtvp;
    x.dimtxt = v.dimtxt;
    x.dimtzin = std::uint8_t(v.dimtzin);
    x.dimunit = v.dimunit;
    x.dimupt = v.dimupt;
    x.dimzin = std::uint8_t(v.dimzin);
    x.dispsilh = v.dispsilh;
    x.dragmode = v.dragmode;
    x.elevation = v.elevation;
    x.extmax = V3(v.extmax);
    x.extmin = V3(v.extmin);
    x.filletrad = v.filletrad;
    x.fillmode = v.fillmode;
    x.insbase = V3(v.insbase);
    x.limcheck = v.limcheck;
    x.limmax = {v.limmax.x, v.limmax.y};
    x.limmin = {v.limmin.x, v.limmin.y};
    x.ltscale = v.ltscale;
    x.lunits = v.lunits;
    x.luprec = v.luprec;
    x.maxactvp = v.maxactvp;
    x.menu = TxString(v.menu);
    x.mirrtext = v.mirrtext;
    x.orthomode = v.orthomode;
    x.osmode = v.osmode;
    x.pdmode = v.pdmode;
    x.pdsize = v.pdsize;
    x.pelevation = v.pelevation;
    x.pextmax = V3(v.pextmax);
    x.pextmin = V3(v.pextmin);
    x.plimcheck = v.plimcheck;
    x.plimmax = {v.plimmax.x, v.plimmax.y};
    x.plimmin = {v.plimmin.x, v.plimmin.y};
    x.plinegen = v.plinegen;
    x.plinewid = v.plinewid;
    x.proxygraphics = v.proxygraphics;
    x.psltscale = v.psltscale;
    x.pucsorg = V3(v.pucsorg);
    x.pucsxdir = V3(v.pucsxdir);
    x.pucsydir = V3(v.pucsydir);
    x.qtextmode = v.qtextmode;
    x.regenmode = v.regenmode;
    x.shadedge = v.shadedge;
    x.shadedif = v.shadedif;
    x.sketchinc = v.sketchinc;
    x.skpoly = v.skpoly;
    x.splframe = v.splframe;
    x.splinesegs = v.splinesegs;
    x.splinetype = v.splinetype;
    x.surftab1 = v.surftab1;
    x.surftab2 = v.surftab2;
    x.surftype = v.surftype;
    x.surfu = v.surfu;
    x.surfv = v.surfv;
    x.textsize = v.textsize;
    x.thickness = v.thickness;
    x.tilemode = v.tilemode;
    x.tracewid = v.tracewid;
    x.treedepth = v.treedepth;
    x.ucsorg = V3(v.ucsorg);
    x.ucsxdir = V3(v.ucsxdir);
    x.ucsydir = V3(v.ucsydir);
    x.unitmode = v.unitmode;
    for (int i = 0; i < 5; ++i) {
        x.useri[i] = v.useri[i];
        x.userr[i] = v.userr[i];
    }
    x.usrtimer = v.usrtimer;
    x.viewctr = {v.viewctr.x, v.viewctr.y};
    x.viewsize = v.viewsize;
    x.visretain = v.visretain;
    x.worldview = v.worldview;
    // HANDSEED and HANDLING are the library's: handles are given out when the file is
    // written, always above every handle in it.
    return 1;
}

TXDWG_API std::int32_t CDBSave(std::int16_t h) {
    Database* db = Db(h);
    if (!db) return -1;
    for (auto& [space, pl] : db->open_polyline) pl->open = false;  // close open sequences
    db->open_polyline.clear();
    if (!db->pending.empty()) {
        SetError("entities were added to block number " + std::to_string(db->pending.begin()->first) +
                 ", which was never added");
        return -1;
    }
    // Saved the system's one safe way (win32/fileops.h): a temporary file in the target's
    // folder, flushed, renamed over the target, the folder flushed. The target holds its old
    // or its complete new content at every moment; a failure removes the temporary file.
    ks::win32::SafeFileWriter out;
    if (!out.Open(db->output)) {
        SetError("cannot save " + db->output + ": " + std::strerror(out.error()));
        return -1;
    }
    // The writer goes back to the start for the file header, so the drawing is made in
    // memory first (a stream over a buffer that can seek) and then written out in one
    // checked run.
    struct Buffer {
        std::string bytes;
        std::size_t pos = 0;
    } buffer;
    cookie_io_functions_t io{};
    io.write = [](void* c, const char* data, std::size_t n) -> ssize_t {
        auto* b = static_cast<Buffer*>(c);
        if (b->pos + n > b->bytes.size()) b->bytes.resize(b->pos + n);
        std::memcpy(b->bytes.data() + b->pos, data, n);
        b->pos += n;
        return static_cast<ssize_t>(n);
    };
    io.seek = [](void* c, off64_t* offset, int whence) -> int {
        auto* b = static_cast<Buffer*>(c);
        const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(b->pos) : off64_t(b->bytes.size());
        if (base + *offset < 0) return -1;
        b->pos = std::size_t(base + *offset);
        *offset = off64_t(b->pos);
        return 0;
    };
    std::FILE* f = ::fopencookie(&buffer, "wb", io);
    if (!f) {
        SetError("cannot save " + db->output + ": " + std::strerror(errno));
        return -1;
    }
    std::string err;
    JulianNow(db->d.vars.tdupdate);
    TemplateSource source{&db->template_file, db->template_bytes.data()};
    db->notes.clear();
    bool ok = WriteDrawingToFile(db->d, f, err, &source, &db->notes);
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = std::strerror(errno);
    }
    if (ok && !out.Write(buffer.bytes.data(), buffer.bytes.size())) {
        ok = false;
        err = std::string("writing failed: ") + std::strerror(out.error());
    }
    buffer.bytes = std::string();
    if (ok && !out.Commit()) {
        ok = false;
        err = std::strerror(out.error());
    }
    if (!ok) {
        out.Abandon();
        SetError("cannot save " + db->output + ": " + err);
        return -1;
    }
    return 0;
}

TXDWG_API void CDBEndOperation(std::int16_t h) {
    if (Db(h)) g_dbs[std::size_t(h)].reset();
}

// ---- layers and line types -------------------------------------------------------------
TXDWG_API void CDBLayerTableDefault(TxLayer* rec) {
    if (!rec) return;
    std::memset(rec, 0, sizeof *rec);
    rec->color = 7;
}

TXDWG_API std::int16_t CDBLayerTableAdd(std::int16_t h, const TxLayer* recp) {
    Database* db = Db(h);
    if (!db || !recp) return -1;
    TxLayer rec;
    std::memcpy(&rec, recp, sizeof rec);
    const char* name = TxString(rec.name);
    if (!ValidName(name)) {
        SetError("a layer needs a name");
        return -2;
    }
    std::int16_t found = FindByName(db->d.layers, name);
    if (found >= 0) return found;  // the existing layer, unchanged
    if (db->d.layers.size() >= 32000) {
        SetError("too many layers");
        return -3;
    }
    LayerEntry e;
    e.name = name;
    e.flags = std::uint8_t(rec.flags & 7);
    e.color = rec.color == 0 ? 7 : rec.color;
    e.linetype = (rec.linetype >= 0 && std::size_t(rec.linetype) < db->d.linetypes.size())
                     ? rec.linetype
                     : 0;
    db->d.layers.push_back(e);
    return std::int16_t(db->d.layers.size() - 1);
}

TXDWG_API void CDBLineTypeTableDefault(TxLineType* rec) {
    if (!rec) return;
    std::memset(rec, 0, sizeof *rec);
    rec->alignment = 'A';
}

TXDWG_API std::int16_t CDBLineTypeTableAdd(std::int16_t h, const TxLineType* recp) {
    Database* db = Db(h);
    if (!db || !recp) return -2;
    TxLineType rec;
    std::memcpy(&rec, recp, sizeof rec);
    const char* name = TxString(rec.name);
    if (!ValidName(name)) {
        SetError("a line type needs a name");
        return -2;
    }
    if (FindByName(db->d.linetypes, name) >= 0 || SameName(name, "BYLAYER") || SameName(name, "BYBLOCK")) {
        SetError(std::string("the line type ") + name + " exists already");
        return -1;
    }
    if (rec.dash_count < 0 || rec.dash_count > 12 || (rec.dash_count > 0 && rec.dash_lengths == 0)) {
        SetError(std::string("the line type ") + name + " has an impossible dash count");
        return -2;
    }
    LineTypeEntry e;
    e.name = name;
    e.description = TxString(rec.description);
    e.pattern_length = rec.pattern_length;
    e.dashes.resize(std::size_t(rec.dash_count));
    if (rec.dash_count > 0)
        std::memcpy(e.dashes.data(), TxString(rec.dash_lengths), e.dashes.size() * sizeof(double));
    db->d.linetypes.push_back(std::move(e));
    return std::int16_t(db->d.linetypes.size() - 1);
}

// ---- text styles -----------------------------------------------------------------------
TXDWG_API std::int16_t CDBStyleTableFind(std::int16_t h, const char* name) {
    Database* db = Db(h);
    if (!db || !name) return CDB_NOT_FOUND;
    return FindByName(db->d.styles, name);
}

TXDWG_API void CDBStyleTableDefault(TxStyle* rec) {
    if (!rec) return;
    std::memset(rec, 0, sizeof *rec);
    rec->width_factor = 1.0;
    rec->last_height = 0.2;
}

TXDWG_API std::int16_t CDBStyleTableGet(std::int16_t h, std::int16_t index, TxStyle* rec) {
    Database* db = Db(h);
    if (!db || !rec) return 0;
    if (index < 0 || std::size_t(index) >= db->d.styles.size()) {
        SetError("no text style has the number " + std::to_string(index));
        return 0;
    }
    const StyleEntry& e = db->d.styles[std::size_t(index)];
    CDBStyleTableDefault(rec);
    rec->name = db->arena.store(e.name);
    rec->flags = e.flags;
    rec->fixed_height = e.fixed_height;
    rec->width_factor = e.width_factor;
    rec->oblique_angle = e.oblique_angle / kDegToRad;
    rec->generation = e.generation;
    rec->last_height = e.last_height;
    rec->font_file = db->arena.store(e.font_file);
    rec->bigfont_file = db->arena.store(e.bigfont_file);
    return 1;
}

namespace {
// Stores a style record at `index` (−1 = a new entry); the name must stay unique.
std::int16_t PutStyle(Database& db, std::int16_t index, const TxStyle* recp) {
    TxStyle rec;
    std::memcpy(&rec, recp, sizeof rec);
    const char* name = TxString(rec.name);
    if (!ValidName(name)) {
        SetError("a text style needs a name");
        return -2;
    }
    std::int16_t same = FindByName(db.d.styles, name);
    if (same >= 0 && same != index) {
        SetError(std::string("the text style ") + name + " exists already");
        return -1;
    }
    StyleEntry e;
    e.name = name;
    e.flags = rec.flags;
    e.fixed_height = rec.fixed_height;
    e.width_factor = rec.width_factor;
    e.oblique_angle = rec.oblique_angle * kDegToRad;
    e.generation = rec.generation;
    e.last_height = rec.last_height;
    e.font_file = TxString(rec.font_file);
    e.bigfont_file = TxString(rec.bigfont_file);
    if (index < 0) {
        db.d.styles.push_back(std::move(e));
        return std::int16_t(db.d.styles.size() - 1);
    }
    e.handle = db.d.styles[std::size_t(index)].handle;  // the same object, changed
    e.changed = true;
    db.d.styles[std::size_t(index)] = std::move(e);
    return index;
}

std::int16_t PutVport(Database& db, std::int16_t index, const TxVport* recp) {
    TxVport rec;
    std::memcpy(&rec, recp, sizeof rec);
    const char* name = TxString(rec.name);
    if (!ValidName(name)) {
        SetError("a viewport needs a name");
        return -2;
    }
    VportEntry e;
    e.name = name;
    e.flags = rec.flags;
    e.lower_left = {rec.lower_left.x, rec.lower_left.y};
    e.upper_right = {rec.upper_right.x, rec.upper_right.y};
    e.view_mode = std::uint8_t(rec.view_mode & 15);
    e.snap_rotation = rec.snap_rotation * kDegToRad;
    e.center = {rec.view_center.x, rec.view_center.y};
    e.snap_base = {rec.snap_base.x, rec.snap_base.y};
    e.snap_spacing = {rec.snap_spacing.x, rec.snap_spacing.y};
    e.grid_spacing = {rec.grid_spacing.x, rec.grid_spacing.y};
    e.view_dir = V3(rec.view_dir);
    e.target = V3(rec.view_target);
    e.view_height = rec.view_height;
    e.aspect_ratio = rec.aspect_ratio;
    e.lens_length = rec.lens_length;
    e.front_clip = rec.front_clip;
    e.back_clip = rec.back_clip;
    e.twist = rec.twist * kDegToRad;
    e.circle_zoom = rec.circle_zoom;
    e.fast_zoom = rec.fast_zoom != 0;
    e.ucsicon = std::uint8_t(rec.ucsicon & 3);
    e.grid_on = rec.grid_on != 0;
    e.snap_on = rec.snap_on != 0;
    e.snap_style = rec.snap_style != 0;
    e.snap_isopair = rec.snap_isopair;
    e.ucsfollow = rec.ucsfollow != 0;
    if (index < 0) {
        db.d.vports.push_back(std::move(e));
        return std::int16_t(db.d.vports.size() - 1);
    }
    e.handle = db.d.vports[std::size_t(index)].handle;
    e.changed = true;
    db.d.vports[std::size_t(index)] = std::move(e);
    return index;
}
}  // namespace

TXDWG_API std::int16_t CDBStyleTableModify(std::int16_t h, std::int16_t index, const TxStyle* rec) {
    Database* db = Db(h);
    if (!db || !rec) return -2;
    if (index < 0 || std::size_t(index) >= db->d.styles.size()) {
        SetError("no text style has the number " + std::to_string(index));
        return -2;
    }
    return PutStyle(*db, index, rec);
}

TXDWG_API std::int16_t CDBStyleTableAdd(std::int16_t h, const TxStyle* rec) {
    Database* db = Db(h);
    if (!db || !rec) return -2;
    return PutStyle(*db, -1, rec);
}

// ---- viewports -------------------------------------------------------------------------
TXDWG_API std::int16_t CDBVportTableFind(std::int16_t h, const char* name) {
    Database* db = Db(h);
    if (!db || !name) return CDB_NOT_FOUND;
    return FindByName(db->d.vports, name);
}

TXDWG_API void CDBVportTableDefault(TxVport* rec) {
    if (!rec) return;
    std::memset(rec, 0, sizeof *rec);
    VportEntry e;
    rec->lower_left = T2(e.lower_left);
    rec->upper_right = T2(e.upper_right);
    rec->view_center = T2(e.center);
    rec->snap_spacing = T2(e.snap_spacing);
    rec->grid_spacing = T2(e.grid_spacing);
    rec->view_dir = T3(e.view_dir);
    rec->view_height = e.view_height;
    rec->aspect_ratio = e.aspect_ratio;
    rec->lens_length = e.lens_length;
    rec->circle_zoom = e.circle_zoom;
    rec->fast_zoom = 1;
    rec->ucsicon = 3;
}

TXDWG_API std::int16_t CDBVportTableGet(std::int16_t h, std::int16_t index, TxVport* rec) {
    Database* db = Db(h);
    if (!db || !rec) return 0;
    if (index < 0 || std::size_t(index) >= db->d.vports.size()) {
        SetError("no viewport has the number " + std::to_string(index));
        return 0;
    }
    const VportEntry& e = db->d.vports[std::size_t(index)];
    std::memset(rec, 0, sizeof *rec);
    rec->name = db->arena.store(e.name);
    rec->flags = e.flags;
    rec->lower_left = T2(e.lower_left);
    rec->upper_right = T2(e.upper_right);
    rec->view_mode = e.view_mode;
    rec->snap_rotation = e.snap_rotation / kDegToRad;
    rec->view_center = T2(e.center);
    rec->snap_base = T2(e.snap_base);
    rec->snap_spacing = T2(e.snap_spacing);
    rec->grid_spacing = T2(e.grid_spacing);
    rec->view_dir = T3(e.view_dir);
    rec->view_target = T3(e.target);
    rec->view_height = e.view_height;
    rec->aspect_ratio = e.aspect_ratio;
    rec->lens_length = e.lens_length;
    rec->front_clip = e.front_clip;
    rec->back_clip = e.back_clip;
    rec->twist = e.twist / kDegToRad;
    rec->circle_zoom = e.circle_zoom;
    rec->fast_zoom = e.fast_zoom;
    rec->ucsicon = e.ucsicon;
    rec->grid_on = e.grid_on;
    rec->snap_on = e.snap_on;
    rec->snap_style = e.snap_style;
    rec->snap_isopair = e.snap_isopair;
    rec->ucsfollow = e.ucsfollow;
    return 1;
}

TXDWG_API std::int16_t CDBVportTableModify(std::int16_t h, std::int16_t index, const TxVport* rec) {
    Database* db = Db(h);
    if (!db || !rec) return -2;
    if (index < 0 || std::size_t(index) >= db->d.vports.size()) {
        SetError("no viewport has the number " + std::to_string(index));
        return -2;
    }
    return PutVport(*db, index, rec);
}

TXDWG_API std::int16_t CDBVportTableAdd(std::int16_t h, const TxVport* rec) {
    Database* db = Db(h);
    if (!db || !rec) return -2;
    return PutVport(*db, -1, rec);
}

// ---- blocks ----------------------------------------------------------------------------
TXDWG_API void CDBBlockDefault(std::int16_t, TxBlock* rec) {
    if (!rec) return;
    std::memset(rec, 0, sizeof *rec);
}

TXDWG_API std::int16_t CDBBlockAdd(std::int16_t h, const TxBlock* recp) {
    Database* db = Db(h);
    if (!db || !recp) return -2;
    TxBlock rec;
    std::memcpy(&rec, recp, sizeof rec);
    std::string name = TxString(rec.name);
    if (name.empty()) name = TxString(rec.name2);
    if (name.empty()) {
        SetError("a block needs a name");
        return -2;
    }
    Block b;
    b.flags = std::int16_t(rec.flags & 0x0F);
    // An anonymous block is named as the format wants it: "*D<n>" for dimension graphics.
    if ((b.flags & 1) && name[0] != '*') name = "*D" + std::to_string(db->anonymous_count++);
    for (const Block& o : db->d.blocks)
        if (SameName(o.name, name)) {
            SetError("the block " + name + " exists already");
            return -1;
        }
    if (db->d.blocks.size() - db->template_blocks >= 32000) {
        SetError("too many blocks");
        return -3;
    }
    b.name = name;
    b.base = V3(rec.base);
    b.xref_path = TxString(rec.xref_path);
    std::int16_t number = std::int16_t(db->d.blocks.size() - db->template_blocks);
    auto p = db->pending.find(number);
    if (p != db->pending.end()) {
        b.entities = std::move(p->second);
        db->pending.erase(p);
    }
    db->d.blocks.push_back(std::move(b));
    return number;
}

// ---- entities --------------------------------------------------------------------------
TXDWG_API void CDBEntityDefault(std::int16_t, TxEntity* rec, std::int16_t kind) {
    if (!rec) return;
    std::memset(rec, 0, sizeof *rec);
    switch (kind) {
    case TX_LINE: case TX_POINT: case TX_CIRCLE: case TX_TEXT: case TX_ARC: case TX_SOLID:
    case TX_INSERT: case TX_SEQEND: case TX_POLYLINE: case TX_VERTEX: case TX_DIMENSION:
        rec->kind = kind;
        break;
    default:
        return;
    }
    rec->linetype = -1;
    rec->color = 256;
    rec->extrusion = {0, 0, 1};
    rec->linetype_scale = 1;
    if (kind == TX_TEXT) {
        rec->u.text.width_factor = 1;
        rec->u.text.height = 0.2;
    } else if (kind == TX_INSERT) {
        rec->u.insert.x_scale = rec->u.insert.y_scale = rec->u.insert.z_scale = 1;
        rec->u.insert.columns = rec->u.insert.rows = 1;
    } else if (kind == TX_DIMENSION) {
        rec->u.dimension.reserved_196 = -1;
        rec->u.dimension.dim_type = TX_DIM_INFER;
    }
}

namespace {

bool NonZero(const TxVec3& p) { return p.x != 0 || p.y != 0 || p.z != 0; }

// Turns a record into a model entity; nullptr (with the error set) when refused.
std::unique_ptr<Entity> MakeEntity(Database& db, const TxEntity& r) {
    std::int16_t layer = r.layer;
    if (layer < 0 || std::size_t(layer) >= db.d.layers.size()) {
        SetError("no layer has the number " + std::to_string(layer));
        return nullptr;
    }
    if (r.linetype < -2 || (r.linetype >= 0 && std::size_t(r.linetype) >= db.d.linetypes.size())) {
        SetError("no line type has the number " + std::to_string(r.linetype));
        return nullptr;
    }
    std::unique_ptr<Entity> e;
    switch (r.kind) {
    case TX_LINE: {
        auto x = std::make_unique<LineEnt>();
        x->type = OT_LINE;
        x->start = V3(r.u.line.start);
        x->end = V3(r.u.line.end);
        x->thickness = r.thickness;
        x->extrusion = V3(r.extrusion);
        e = std::move(x);
        break;
    }
    case TX_POINT: {
        auto x = std::make_unique<PointEnt>();
        x->type = OT_POINT;
        x->pos = V3(r.u.point.position);
        x->x_ang = r.u.point.x_axis_angle * kDegToRad;
        x->thickness = r.thickness;
        x->extrusion = V3(r.extrusion);
        e = std::move(x);
        break;
    }
    case TX_CIRCLE: case TX_ARC: {
        std::unique_ptr<CircleEnt> x;
        if (r.kind == TX_ARC) {
            auto a = std::make_unique<ArcEnt>();
            a->type = OT_ARC;
            a->start_angle = r.u.arc.start_angle * kDegToRad;
            a->end_angle = r.u.arc.end_angle * kDegToRad;
            x = std::move(a);
        } else {
            x = std::make_unique<CircleEnt>();
            x->type = OT_CIRCLE;
        }
        x->center = V3(r.u.circle.center);
        x->radius = r.u.circle.radius;
        x->thickness = r.thickness;
        x->extrusion = V3(r.extrusion);
        e = std::move(x);
        break;
    }
    case TX_TEXT: {
        auto x = std::make_unique<TextEnt>();
        const TxText& t = r.u.text;
        x->type = OT_TEXT;
        std::int16_t style = t.style;
        if (style < 0 || std::size_t(style) >= db.d.styles.size())
            style = FindByName(db.d.styles, TxString(t.style_name));
        if (style < 0) {
            SetError("no text style has the number " + std::to_string(t.style));
            return nullptr;
        }
        x->style = style;
        x->ins = V2(t.insertion);
        x->elevation = t.insertion.z;
        x->height = t.height;
        x->text = TxString(t.text);
        if (x->text.size() > 65535) {
            SetError("a text longer than 65535 bytes cannot be written");
            return nullptr;
        }
        x->rotation = t.rotation * kDegToRad;
        x->width_factor = t.width_factor;
        x->oblique = t.oblique_angle * kDegToRad;
        x->generation = t.generation;
        x->halign = t.halign;
        x->valign = t.valign;
        x->align = V2(t.alignment);
        x->thickness = r.thickness;
        x->extrusion = V3(r.extrusion);
        e = std::move(x);
        break;
    }
    case TX_SOLID: {
        auto x = std::make_unique<SolidEnt>();
        x->type = OT_SOLID;
        for (int i = 0; i < 4; ++i) x->c[i] = V2(r.u.solid.corner[i]);
        x->elevation = r.u.solid.corner[0].z;
        x->thickness = r.thickness;
        x->extrusion = V3(r.extrusion);
        e = std::move(x);
        break;
    }
    case TX_INSERT: {
        const TxInsert& t = r.u.insert;
        if (t.columns > 1 || t.rows > 1) {
            SetError("arrays of block references (columns or rows above 1) are not supported");
            return nullptr;
        }
        if (t.block < 0) {
            SetError("no block has the number " + std::to_string(t.block));
            return nullptr;
        }
        auto x = std::make_unique<InsertEnt>();
        x->type = OT_INSERT;
        x->block = std::int16_t(t.block + std::int16_t(db.template_blocks));
        x->ins = V3(t.insertion);
        x->scale = {t.x_scale, t.y_scale, t.z_scale};
        x->rotation = t.rotation * kDegToRad;
        x->extrusion = V3(r.extrusion);
        e = std::move(x);
        break;
    }
    case TX_POLYLINE: {
        const TxPolyline& t = r.u.polyline;
        auto x = std::make_unique<PolylineEnt>();
        x->type = OT_POLYLINE_2D;
        x->flags = std::int16_t(t.flags & 0xFF);
        x->curve_type = t.curve_type;
        x->start_width = t.start_width;
        x->end_width = t.end_width;
        x->thickness = t.thickness != 0 ? t.thickness : r.thickness;
        x->elevation = t.elevation;
        x->extrusion = V3(r.extrusion);
        e = std::move(x);
        break;
    }
    case TX_DIMENSION: {
        const TxDimension& t = r.u.dimension;
        std::int16_t type = t.dim_type;
        if (type == TX_DIM_INFER) {
            if (NonZero(t.arc_point)) type = TX_DIM_ANGULAR;
            else if (NonZero(t.def_point2) && !NonZero(t.ext1) && !NonZero(t.ext2)) type = TX_DIM_RADIUS;
            else type = TX_DIM_LINEAR;
        }
        static const std::uint16_t kTypes[] = {OT_DIM_LINEAR, OT_DIM_ALIGNED, OT_DIM_ANG2LN,
                                               OT_DIM_DIAMETER, OT_DIM_RADIUS};
        if (type < 0 || type > 4) {
            SetError("unknown dimension type " + std::to_string(type));
            return nullptr;
        }
        if (t.block < 0) {
            SetError("a dimension needs the number of its block");
            return nullptr;
        }
        auto x = std::make_unique<DimensionEnt>();
        x->type = kTypes[type];
        x->flag1 = 2;  // graphics in a block, text where the record puts it
        x->block = std::int16_t(t.block + std::int16_t(db.template_blocks));
        x->text = TxString(t.text);
        if (x->text.size() > 65535) {
            SetError("a dimension text longer than 65535 bytes cannot be written");
            return nullptr;
        }
        x->p10 = V3(t.def_point);
        x->text_mid = V2(t.text_mid);
        x->elevation = t.text_mid.z;
        x->clone_ins = V2(t.insertion);
        x->p13 = V3(t.ext1);
        x->p14 = V3(t.ext2);
        x->p15 = V3(t.def_point2);
        x->p16 = V2(t.arc_point);
        x->leader_len = t.leader_length;
        x->dim_rotation = t.rotation * kDegToRad;
        x->horiz_dir = t.horiz_dir * kDegToRad;
        x->extrusion = V3(r.extrusion);
        e = std::move(x);
        break;
    }
    default:
        SetError("entity kind " + std::to_string(r.kind) + " is not one this library adds");
        return nullptr;
    }
    e->layer = layer;
    e->linetype = r.linetype;
    // 0 BYBLOCK, 1..255, 256 BYLAYER; anything else (the export's −1 for "no colour of
    // its own") is BYLAYER rather than a number no reader understands.
    e->color = (r.color >= 0 && r.color <= 256) ? r.color : std::int16_t(256);
    return e;
}

}  // namespace

TXDWG_API std::int16_t CDBEntityAdd(std::int16_t h, std::int16_t block, const TxEntity* recp) {
    Database* db = Db(h);
    if (!db || !recp) return 0;
    TxEntity rec;
    std::memcpy(&rec, recp, sizeof rec);
    if (block < -1) {
        SetError("no block has the number " + std::to_string(block));
        return 0;
    }
    std::vector<std::unique_ptr<Entity>>* list = nullptr;
    if (block == CDB_MODEL_SPACE) {
        list = &db->d.model_space.entities;
    } else if (std::size_t(block) + db->template_blocks < db->d.blocks.size()) {
        list = &db->d.blocks[std::size_t(block) + db->template_blocks].entities;
    } else {
        list = &db->pending[block];  // the block record comes later
    }
    auto open = db->open_polyline.find(block);
    if (rec.kind == TX_VERTEX || rec.kind == TX_SEQEND) {
        if (open == db->open_polyline.end()) {
            SetError(rec.kind == TX_VERTEX ? "a VERTEX needs a POLYLINE before it"
                                           : "a SEQEND needs a POLYLINE before it");
            return 0;
        }
        if (rec.kind == TX_SEQEND) {
            open->second->open = false;
            db->open_polyline.erase(open);
            return 1;
        }
        VertexEnt v;
        v.type = OT_VERTEX_2D;
        v.pos = V3(rec.u.vertex.position);
        v.start_width = rec.u.vertex.start_width;
        v.end_width = rec.u.vertex.end_width;
        v.bulge = rec.u.vertex.bulge;
        v.flags = std::uint8_t(rec.u.vertex.flags);
        v.tangent_dir = rec.u.vertex.tangent_dir * kDegToRad;
        open->second->vertices.push_back(v);
        return 1;
    }
    // Any other entity ends a vertex sequence left open in this space.
    if (open != db->open_polyline.end()) {
        open->second->open = false;
        db->open_polyline.erase(open);
    }
    std::unique_ptr<Entity> e = MakeEntity(*db, rec);
    if (!e) return 0;
    if (e->type == OT_POLYLINE_2D) db->open_polyline[block] = static_cast<PolylineEnt*>(e.get());
    list->push_back(std::move(e));
    return 1;
}
