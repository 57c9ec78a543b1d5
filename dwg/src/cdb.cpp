// The CDB operations over the drawing model.
#include <txdwg/cdb.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "win32/fileops.h"
#include "clock.h"
#include "codec.h"
#include "extents.h"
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
    // Model space: entities are encoded as they are added (the polyline still taking
    // vertices waits here); the stream also gives out the handles of everything added.
    TemplateSource source;
    std::unique_ptr<EntityStream> stream;
    std::unique_ptr<Entity> ms_polyline;
    std::unordered_set<std::string> block_names;  // upper case
    AddedExtents added;  // what the stream's entities cover
};

std::vector<std::unique_ptr<Database>> g_dbs;
std::string g_error;

void SetError(std::string msg) { g_error = std::move(msg); }

std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return u;
}

// Ends the polyline that takes the vertices in `space`; the model space's goes into the
// stream. False (with the error set) when the stream refuses it.
bool ClosePolyline(Database& db, std::int16_t space) {
    auto open = db.open_polyline.find(space);
    if (open == db.open_polyline.end()) return true;
    open->second->open = false;
    db.open_polyline.erase(open);
    if (space != CDB_MODEL_SPACE || !db.ms_polyline) return true;
    try {
        db.added.add(db.d, *db.ms_polyline);
        db.stream->add(std::move(db.ms_polyline));
    } catch (const std::exception& e) {
        SetError(e.what());
        return false;
    }
    return true;
}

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
Vec2 V2(const TxVec2& p) { return {p.x, p.y}; }
TxVec3 T3(const Vec3& p) { return {p.x, p.y, p.z}; }
TxVec2 T2(const Vec2& p) { return {p.x, p.y}; }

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
    std::int64_t secs = std::int64_t(t) + LocalOffset(std::int64_t(t));  // local seconds since 1970
    std::int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    out[0] = std::int32_t(2440588 + days);  // 1970-01-01 is Julian day 2440587.5 (noon based)
    out[1] = std::int32_t((secs - days * 86400) * 1000);
}

// Bytes of encoded entities a database holds in memory before the rest goes to its
// temporary file: KS_DWG_MEMORY where it is set (tests make it small, to spill a small
// drawing), else the library's bound.
std::size_t MemoryBound() {
    if (const char* v = std::getenv("KS_DWG_MEMORY"); v != nullptr && *v != '\0') {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(v, &end, 10);
        if (end != nullptr && *end == '\0' && n > 0) return std::size_t(n);
    }
    return EncodedObjects::kMemory;
}

}  // namespace
}  // namespace txdwg

using namespace txdwg;

TXDWG_API const char* CDBLastError() { return g_error.c_str(); }

TXDWG_API const char* CDBFault(std::int16_t h) {
    // (Asked after any refusal: an unknown handle is no failure of its own here.)
    if (h < 0 || std::size_t(h) >= g_dbs.size() || !g_dbs[std::size_t(h)]) return "";
    return g_dbs[std::size_t(h)]->stream->failure().c_str();
}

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
    // Only a regular file is read, and only as much as a drawing can be: a pipe or a device
    // under the template's name is refused at once instead of being waited on.
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!ReadDrawingFile(template_path, bytes, why)) {
        if (why.rfind("cannot open: ", 0) == 0)
            SetError(std::string("cannot open the template drawing ") + template_path + " (" + why.substr(13) + ")");
        else
            SetError(std::string("the template drawing ") + template_path + ": " + why);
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
    db->source = {&db->template_file, db->template_bytes.data()};
    db->stream = std::make_unique<EntityStream>(db->d, db->source, MemoryBound());
    for (const Block& b : db->d.blocks) db->block_names.insert(Upper(b.name));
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

namespace txdwg {
namespace {

// Copies one record field to or from the model: plain values (with the record's 16-bit
// integers for the model's bools and bytes), points, strings through the low-memory
// arena and five-element arrays. Record members are reached by member pointer and copied
// with memcpy: the records are packed, their members need not be aligned.
template <class R, class T>
T Load(const R& r, T R::*m) {
    T t;
    std::memcpy(&t, &(r.*m), sizeof t);
    return t;
}
template <class R, class T>
void Put(R& r, T R::*m, const T& t) {
    std::memcpy(&(r.*m), &t, sizeof t);
}

// The pairs a plain field may join: the same type, or the record's 16-bit integer for the
// model's flag or byte. Anything else (a double against a short, say) is a slip in a table.
template <class T, class M>
constexpr bool kPlainPair = std::is_same_v<T, M> ||
                            (std::is_same_v<T, std::int16_t> &&
                             (std::is_same_v<M, bool> || std::is_same_v<M, std::uint8_t>));
template <class T, class M>
constexpr bool kArrayPair = std::is_array_v<T> && std::is_same_v<T, M>;

// Record → model.
template <class R>
struct ToModel {
    const R& r;

    template <class T, class M>
    void field(T R::*m, M& x) const {
        if constexpr (std::is_same_v<M, std::string>) x = TxString(Load(r, m));
        else if constexpr (std::is_same_v<M, Vec3>) x = V3(Load(r, m));
        else if constexpr (std::is_same_v<M, Vec2>) x = V2(Load(r, m));
        else if constexpr (kArrayPair<T, M>) std::memcpy(x, &(r.*m), sizeof x);
        else {
            static_assert(kPlainPair<T, M>, "the record field and the model field do not pair");
            x = static_cast<M>(Load(r, m));
        }
    }
    template <class T, class M>
    void masked(T R::*m, M& x, int mask) const { x = static_cast<M>(Load(r, m) & mask); }
    template <class M>
    void degrees(double R::*m, M& radians) const { radians = Load(r, m) * kDegToRad; }
    // What the library derives or fixes is not taken from the record.
    template <class T, class F>
    void derived(T R::*, F&&) const {}
    template <class T>
    void date(T R::*, const std::int32_t (&)[2]) const {}
};

// Model → record; strings are stored in the database's arena.
template <class R>
struct ToRecord {
    R& r;
    LowArena& arena;

    template <class T, class M>
    void field(T R::*m, const M& x) const {
        if constexpr (std::is_same_v<M, std::string>) Put(r, m, arena.store(x));
        else if constexpr (std::is_same_v<M, Vec3>) Put(r, m, T3(x));
        else if constexpr (std::is_same_v<M, Vec2>) Put(r, m, T2(x));
        else if constexpr (kArrayPair<T, M>) std::memcpy(&(r.*m), x, sizeof x);
        else {
            static_assert(kPlainPair<T, M>, "the record field and the model field do not pair");
            Put(r, m, static_cast<T>(x));
        }
    }
    template <class T, class M>
    void masked(T R::*m, const M& x, int) const { field(m, x); }
    template <class M>
    void degrees(double R::*m, const M& radians) const { Put(r, m, radians / kDegToRad); }
    template <class T, class F>
    void derived(T R::*m, F&& value) const {
        if constexpr (std::is_same_v<T, TxPtr>) Put(r, m, arena.store(value()));
        else Put(r, m, static_cast<T>(value()));
    }
    // The file's dates (Julian day, milliseconds) as the record's fractional days.
    template <class T>
    void date(T R::*m, const std::int32_t (&x)[2]) const { Put(r, m, x[0] + x[1] / kMsPerDay); }
};

std::string_view FirstName(const auto& table) {
    if (table.empty()) return {};
    if constexpr (requires { table[0].name; }) return table[0].name;
    else return table[0];
}

// The variables record against the drawing, field for field in record order. `derived`
// and `date` fields are given out only; the code page is checked before a set and
// HANDSEED and HANDLING are the library's: handles are given out when the file is
// written, always above every handle in it.
template <class V, class D>
void VisitVariables(const V& v, D& d, std::uint32_t seed = 0) {
    auto& x = d.vars;
    v.derived(&TxVariables::acadver, [] { return "AC1012"; });
    v.field(&TxVariables::angbase, x.angbase);
    v.field(&TxVariables::angdir, x.angdir);
    v.field(&TxVariables::attdia, x.attdia);
    v.field(&TxVariables::attmode, x.attmode);
    v.field(&TxVariables::attreq, x.attreq);
    v.field(&TxVariables::aunits, x.aunits);
    v.field(&TxVariables::auprec, x.auprec);
    v.field(&TxVariables::blipmode, x.blipmode);
    v.field(&TxVariables::cecolor, x.cecolor);
    v.derived(&TxVariables::celtype, [] { return ""; });
    v.field(&TxVariables::chamfera, x.chamfera);
    v.field(&TxVariables::chamferb, x.chamferb);
    v.field(&TxVariables::chamferc, x.chamferc);
    v.field(&TxVariables::chamferd, x.chamferd);
    v.derived(&TxVariables::clayer, [&] { return FirstName(d.layers); });
    v.field(&TxVariables::cmljust, x.cmljust);
    v.field(&TxVariables::cmlscale, x.cmlscale);
    v.derived(&TxVariables::cmlstyle, [] { return ""; });
    v.field(&TxVariables::coords, x.coords);
    v.field(&TxVariables::delobj, x.delobj);
    v.field(&TxVariables::dimalt, x.dimalt);
    v.field(&TxVariables::dimaltd, x.dimaltd);
    v.field(&TxVariables::dimaltf, x.dimaltf);
    v.field(&TxVariables::dimalttd, x.dimalttd);
    v.field(&TxVariables::dimalttz, x.dimalttz);
    v.field(&TxVariables::dimaltu, x.dimaltu);
    v.field(&TxVariables::dimaltz, x.dimaltz);
    v.field(&TxVariables::dimapost, x.dimapost);
    v.field(&TxVariables::dimaso, x.dimaso);
    v.field(&TxVariables::dimasz, x.dimasz);
    v.field(&TxVariables::dimblk, x.dimblk);
    v.field(&TxVariables::dimblk1, x.dimblk1);
    v.field(&TxVariables::dimblk2, x.dimblk2);
    v.field(&TxVariables::dimcen, x.dimcen);
    v.field(&TxVariables::dimclrd, x.dimclrd);
    v.field(&TxVariables::dimclre, x.dimclre);
    v.field(&TxVariables::dimclrt, x.dimclrt);
    v.field(&TxVariables::dimdec, x.dimdec);
    v.field(&TxVariables::dimdle, x.dimdle);
    v.field(&TxVariables::dimdli, x.dimdli);
    v.field(&TxVariables::dimexe, x.dimexe);
    v.field(&TxVariables::dimexo, x.dimexo);
    v.field(&TxVariables::dimfit, x.dimfit);
    v.field(&TxVariables::dimgap, x.dimgap);
    v.field(&TxVariables::dimjust, x.dimjust);
    v.field(&TxVariables::dimlfac, x.dimlfac);
    v.field(&TxVariables::dimlim, x.dimlim);
    v.field(&TxVariables::dimpost, x.dimpost);
    v.field(&TxVariables::dimrnd, x.dimrnd);
    v.field(&TxVariables::dimsah, x.dimsah);
    v.field(&TxVariables::dimscale, x.dimscale);
    v.field(&TxVariables::dimsd1, x.dimsd1);
    v.field(&TxVariables::dimsd2, x.dimsd2);
    v.field(&TxVariables::dimse1, x.dimse1);
    v.field(&TxVariables::dimse2, x.dimse2);
    v.field(&TxVariables::dimsho, x.dimsho);
    v.field(&TxVariables::dimsoxd, x.dimsoxd);
    v.derived(&TxVariables::dimstyle, [&] { return FirstName(d.dimstyles); });
    v.field(&TxVariables::dimtad, x.dimtad);
    v.field(&TxVariables::dimtfac, x.dimtfac);
    v.field(&TxVariables::dimtih, x.dimtih);
    v.field(&TxVariables::dimtix, x.dimtix);
    v.field(&TxVariables::dimtm, x.dimtm);
    v.field(&TxVariables::dimtofl, x.dimtofl);
    v.field(&TxVariables::dimtoh, x.dimtoh);
    v.field(&TxVariables::dimtol, x.dimtol);
    v.field(&TxVariables::dimtolj, x.dimtolj);
    v.field(&TxVariables::dimtp, x.dimtp);
    v.field(&TxVariables::dimtsz, x.dimtsz);
    v.field(&TxVariables::dimtvp, x.dimtvp);
    v.field(&TxVariables::dimtxt, x.dimtxt);
    v.field(&TxVariables::dimtzin, x.dimtzin);
    v.field(&TxVariables::dimunit, x.dimunit);
    v.field(&TxVariables::dimupt, x.dimupt);
    v.field(&TxVariables::dimzin, x.dimzin);
    v.field(&TxVariables::dispsilh, x.dispsilh);
    v.field(&TxVariables::dragmode, x.dragmode);
    v.derived(&TxVariables::dwgcodepage, [&] { return CodePageName(x.codepage); });
    v.field(&TxVariables::elevation, x.elevation);
    v.field(&TxVariables::extmax, x.extmax);
    v.field(&TxVariables::extmin, x.extmin);
    v.field(&TxVariables::filletrad, x.filletrad);
    v.field(&TxVariables::fillmode, x.fillmode);
    v.derived(&TxVariables::handling, [] { return 1; });
    v.derived(&TxVariables::handseed, [&] {
        char text[16];
        std::snprintf(text, sizeof text, "%X", unsigned(seed));
        return std::string(text);
    });
    v.field(&TxVariables::insbase, x.insbase);
    v.field(&TxVariables::limcheck, x.limcheck);
    v.field(&TxVariables::limmax, x.limmax);
    v.field(&TxVariables::limmin, x.limmin);
    v.field(&TxVariables::ltscale, x.ltscale);
    v.field(&TxVariables::lunits, x.lunits);
    v.field(&TxVariables::luprec, x.luprec);
    v.field(&TxVariables::maxactvp, x.maxactvp);
    v.field(&TxVariables::menu, x.menu);
    v.field(&TxVariables::mirrtext, x.mirrtext);
    v.field(&TxVariables::orthomode, x.orthomode);
    v.field(&TxVariables::osmode, x.osmode);
    v.field(&TxVariables::pdmode, x.pdmode);
    v.field(&TxVariables::pdsize, x.pdsize);
    v.field(&TxVariables::pelevation, x.pelevation);
    v.field(&TxVariables::pextmax, x.pextmax);
    v.field(&TxVariables::pextmin, x.pextmin);
    v.field(&TxVariables::plimcheck, x.plimcheck);
    v.field(&TxVariables::plimmax, x.plimmax);
    v.field(&TxVariables::plimmin, x.plimmin);
    v.field(&TxVariables::plinegen, x.plinegen);
    v.field(&TxVariables::plinewid, x.plinewid);
    v.field(&TxVariables::proxygraphics, x.proxygraphics);
    v.field(&TxVariables::psltscale, x.psltscale);
    v.derived(&TxVariables::pucsname, [] { return ""; });
    v.field(&TxVariables::pucsorg, x.pucsorg);
    v.field(&TxVariables::pucsxdir, x.pucsxdir);
    v.field(&TxVariables::pucsydir, x.pucsydir);
    v.field(&TxVariables::qtextmode, x.qtextmode);
    v.field(&TxVariables::regenmode, x.regenmode);
    v.field(&TxVariables::shadedge, x.shadedge);
    v.field(&TxVariables::shadedif, x.shadedif);
    v.field(&TxVariables::sketchinc, x.sketchinc);
    v.field(&TxVariables::skpoly, x.skpoly);
    v.field(&TxVariables::splframe, x.splframe);
    v.field(&TxVariables::splinesegs, x.splinesegs);
    v.field(&TxVariables::splinetype, x.splinetype);
    v.field(&TxVariables::surftab1, x.surftab1);
    v.field(&TxVariables::surftab2, x.surftab2);
    v.field(&TxVariables::surftype, x.surftype);
    v.field(&TxVariables::surfu, x.surfu);
    v.field(&TxVariables::surfv, x.surfv);
    v.date(&TxVariables::tdcreate, x.tdcreate);
    v.date(&TxVariables::tdindwg, x.tdindwg);
    v.date(&TxVariables::tdupdate, x.tdupdate);
    v.date(&TxVariables::tdusrtimer, x.tdusrtimer);
    v.field(&TxVariables::textsize, x.textsize);
    v.derived(&TxVariables::textstyle, [&] { return FirstName(d.styles); });
    v.field(&TxVariables::thickness, x.thickness);
    v.field(&TxVariables::tilemode, x.tilemode);
    v.field(&TxVariables::tracewid, x.tracewid);
    v.field(&TxVariables::treedepth, x.treedepth);
    v.derived(&TxVariables::ucsname, [] { return ""; });
    v.field(&TxVariables::ucsorg, x.ucsorg);
    v.field(&TxVariables::ucsxdir, x.ucsxdir);
    v.field(&TxVariables::ucsydir, x.ucsydir);
    v.field(&TxVariables::unitmode, x.unitmode);
    v.field(&TxVariables::useri, x.useri);
    v.field(&TxVariables::userr, x.userr);
    v.field(&TxVariables::usrtimer, x.usrtimer);
    v.field(&TxVariables::viewctr, x.viewctr);
    v.derived(&TxVariables::viewdir, [] { return TxVec3{0, 0, 1}; });
    v.field(&TxVariables::viewsize, x.viewsize);
    v.field(&TxVariables::visretain, x.visretain);
    v.field(&TxVariables::worldview, x.worldview);
}

}  // namespace
}  // namespace txdwg

TXDWG_API std::int16_t CDBGetAllVariables(std::int16_t h, TxVariables* v) {
    Database* db = Db(h);
    if (!db || !v) return 0;
    std::memset(v, 0, sizeof *v);
    // The next free handle: the stream's, past what the save still numbers (BLOCK, ENDBLK
    // and entities of the blocks added since).
    std::size_t next = db->stream->next_handle();
    for (std::size_t i = db->template_blocks; i < db->d.blocks.size(); ++i) {
        next += 2 + db->d.blocks[i].entities.size();
        for (const auto& e : db->d.blocks[i].entities)
            if (e->type == OT_POLYLINE_2D) next += static_cast<const PolylineEnt&>(*e).vertices.size() + 1;
    }
    VisitVariables(ToRecord<TxVariables>{*v, db->arena}, std::as_const(db->d), std::uint32_t(next));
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
    db->d.vars.codepage = cp;
    VisitVariables(ToModel<TxVariables>{v}, db->d);
    return 1;
}

TXDWG_API std::int32_t CDBSave(std::int16_t h) {
    Database* db = Db(h);
    if (!db) return -1;
    if (const std::string& fault = db->stream->failure(); !fault.empty()) {
        SetError("cannot save " + db->output + ": " + fault);
        return -1;
    }
    while (!db->open_polyline.empty())  // close open sequences
        if (!ClosePolyline(*db, db->open_polyline.begin()->first)) return -1;
    try {
        db->stream->seal();
    } catch (const std::exception& e) {
        SetError("cannot save " + db->output + ": " + e.what());
        return -1;
    }
    if (long missing = db->stream->missing_block(); missing >= 0) {
        SetError("cannot save " + db->output + ": an entity refers to block number " +
                 std::to_string(missing - long(db->template_blocks)) + ", which the drawing does not have");
        return -1;
    }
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
    // The writer hands the file over front to back.
    ByteSink sink = [&out](const std::uint8_t* p, std::size_t n) {
        if (!out.Write(p, n)) throw std::runtime_error(std::string("writing failed: ") + std::strerror(out.error()));
    };
    std::string err;
    JulianNow(db->d.vars.tdupdate);
    db->notes.clear();
    bool ok = WriteDrawingTo(db->d, sink, err, &db->source, &db->notes, db->stream.get());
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

TXDWG_API std::int16_t CDBModelExtents(std::int16_t h, TxVec3* min, TxVec3* max) {
    Database* db = Db(h);
    if (!db || !min || !max) return 0;
    Box b;
    // The template's entities the model does not hold, by their own geometry; what the
    // save leaves out of an R14 template (its classes without an R13 form) is not measured.
    const ParsedFile& f = db->template_file;
    const ForeignMeasure foreign = [&](std::uint32_t handle, Box& box) -> std::unique_ptr<Entity> {
        auto it = f.objects.find(handle);
        if (it == f.objects.end()) return nullptr;
        if (f.r14() && it->second.type >= 500) return nullptr;
        auto insert = std::make_unique<InsertEnt>();
        std::uint32_t header = 0;
        if (ForeignInsert(f, db->template_bytes.data(), it->second, *insert, header)) {
            insert->type = OT_INSERT;
            for (std::size_t i = 0; i < db->d.blocks.size(); ++i)
                if (db->d.blocks[i].handle == header) {
                    insert->block = std::int16_t(i);
                    return insert;
                }
            return nullptr;
        }
        ForeignEntityBox(f, db->template_bytes.data(), it->second, box);
        return nullptr;
    };
    if (!ModelExtents(db->d, db->added, b, &foreign)) return 0;
    *min = T3(b.lo);
    *max = T3(b.hi);
    return 1;
}

TXDWG_API void CDBEndOperation(std::int16_t h) {
    if (Db(h)) g_dbs[std::size_t(h)].reset();
}

// ---- tables ----------------------------------------------------------------------------
namespace txdwg {
namespace {

// What a table does when a record names an entry that exists already.
enum class OnSameName { kAllow, kRefuse, kReturnExisting };

// The text style's record fields against its entry.
template <class V, class E>
void VisitStyle(const V& v, E& e) {
    v.field(&TxStyle::name, e.name);
    v.field(&TxStyle::flags, e.flags);
    v.field(&TxStyle::fixed_height, e.fixed_height);
    v.field(&TxStyle::width_factor, e.width_factor);
    v.degrees(&TxStyle::oblique_angle, e.oblique_angle);
    v.field(&TxStyle::generation, e.generation);
    v.field(&TxStyle::last_height, e.last_height);
    v.field(&TxStyle::font_file, e.font_file);
    v.field(&TxStyle::bigfont_file, e.bigfont_file);
}

// The viewport's record fields against its entry.
template <class V, class E>
void VisitVport(const V& v, E& e) {
    v.field(&TxVport::name, e.name);
    v.field(&TxVport::flags, e.flags);
    v.field(&TxVport::lower_left, e.lower_left);
    v.field(&TxVport::upper_right, e.upper_right);
    v.masked(&TxVport::view_mode, e.view_mode, 15);
    v.degrees(&TxVport::snap_rotation, e.snap_rotation);
    v.field(&TxVport::view_center, e.center);
    v.field(&TxVport::snap_base, e.snap_base);
    v.field(&TxVport::snap_spacing, e.snap_spacing);
    v.field(&TxVport::grid_spacing, e.grid_spacing);
    v.field(&TxVport::view_dir, e.view_dir);
    v.field(&TxVport::view_target, e.target);
    v.field(&TxVport::view_height, e.view_height);
    v.field(&TxVport::aspect_ratio, e.aspect_ratio);
    v.field(&TxVport::lens_length, e.lens_length);
    v.field(&TxVport::front_clip, e.front_clip);
    v.field(&TxVport::back_clip, e.back_clip);
    v.degrees(&TxVport::twist, e.twist);
    v.field(&TxVport::circle_zoom, e.circle_zoom);
    v.field(&TxVport::fast_zoom, e.fast_zoom);
    v.masked(&TxVport::ucsicon, e.ucsicon, 3);
    v.field(&TxVport::grid_on, e.grid_on);
    v.field(&TxVport::snap_on, e.snap_on);
    v.field(&TxVport::snap_style, e.snap_style);
    v.field(&TxVport::snap_isopair, e.snap_isopair);
    v.field(&TxVport::ucsfollow, e.ucsfollow);
}

// One table of the drawing: how its records map to entries and how it treats names.
struct StyleTable {
    using Record = TxStyle;
    using Entry = StyleEntry;
    static constexpr const char* kWhat = "text style";
    static constexpr OnSameName kSameName = OnSameName::kRefuse;
    static constexpr std::int16_t kNoDatabase = -2;
    static std::vector<Entry>& Of(Drawing& d) { return d.styles; }
    static void Visit(const auto& v, auto& e) { VisitStyle(v, e); }
};

struct VportTable {
    using Record = TxVport;
    using Entry = VportEntry;
    static constexpr const char* kWhat = "viewport";
    static constexpr OnSameName kSameName = OnSameName::kAllow;  // "*ACTIVE" may stand several times
    static constexpr std::int16_t kNoDatabase = -2;
    static std::vector<Entry>& Of(Drawing& d) { return d.vports; }
    static void Visit(const auto& v, auto& e) { VisitVport(v, e); }
};

struct LayerTable {
    using Record = TxLayer;
    using Entry = LayerEntry;
    static constexpr const char* kWhat = "layer";
    static constexpr OnSameName kSameName = OnSameName::kReturnExisting;  // unchanged
    static constexpr std::int16_t kNoDatabase = -1;
    static constexpr std::size_t kMaxEntries = 32000;
    static std::vector<Entry>& Of(Drawing& d) { return d.layers; }
    static void ToEntry(const Record& rec, Entry& e, const Drawing& d) {
        e.flags = std::uint8_t(rec.flags & 7);
        e.color = rec.color == 0 ? 7 : rec.color;
        e.linetype =
            (rec.linetype >= 0 && std::size_t(rec.linetype) < d.linetypes.size()) ? rec.linetype : 0;
    }
};

struct LineTypeTable {
    using Record = TxLineType;
    using Entry = LineTypeEntry;
    static constexpr const char* kWhat = "line type";
    static constexpr OnSameName kSameName = OnSameName::kRefuse;
    static constexpr std::int16_t kNoDatabase = -2;
    // Names the file reserves: an entry may not take them.
    static bool Reserved(std::string_view name) {
        return SameName(name, "BYLAYER") || SameName(name, "BYBLOCK");
    }
    // 0, or the error code for a record that cannot become an entry.
    static std::int16_t Check(const Record& rec, const char* name) {
        if (rec.dash_count < 0 || rec.dash_count > 12 || (rec.dash_count > 0 && rec.dash_lengths == 0)) {
            SetError(std::string("the line type ") + name + " has an impossible dash count");
            return -2;
        }
        return 0;
    }
    static std::vector<Entry>& Of(Drawing& d) { return d.linetypes; }
    static void ToEntry(const Record& rec, Entry& e, const Drawing&) {
        e.description = TxString(rec.description);
        e.pattern_length = rec.pattern_length;
        e.dashes.resize(std::size_t(rec.dash_count));
        if (rec.dash_count > 0)
            std::memcpy(e.dashes.data(), TxString(rec.dash_lengths), e.dashes.size() * sizeof(double));
    }
};

// Find by name, get, modify and add, the same for every table. Records are copied in
// first: the caller's may be unaligned or change under us.
template <class Table>
struct TableOps {
    using Record = typename Table::Record;
    using Entry = typename Table::Entry;

    static std::int16_t Find(std::int16_t h, const char* name) {
        Database* db = Db(h);
        if (!db || !name) return CDB_NOT_FOUND;
        return FindByName(Table::Of(db->d), name);
    }

    static bool Exists(Database& db, std::int16_t index) {
        if (index >= 0 && std::size_t(index) < Table::Of(db.d).size()) return true;
        SetError(std::string("no ") + Table::kWhat + " has the number " + std::to_string(index));
        return false;
    }

    static std::int16_t Get(std::int16_t h, std::int16_t index, Record* rec) {
        Database* db = Db(h);
        if (!db || !rec || !Exists(*db, index)) return 0;
        std::memset(rec, 0, sizeof *rec);
        Table::Visit(ToRecord<Record>{*rec, db->arena}, std::as_const(Table::Of(db->d)[std::size_t(index)]));
        return 1;
    }

    static std::int16_t Modify(std::int16_t h, std::int16_t index, const Record* rec) {
        Database* db = Db(h);
        if (!db || !rec) return Table::kNoDatabase;
        if (!Exists(*db, index)) return -2;
        return Store(*db, index, *rec);
    }

    static std::int16_t Add(std::int16_t h, const Record* rec) {
        Database* db = Db(h);
        if (!db || !rec) return Table::kNoDatabase;
        return Store(*db, -1, *rec);
    }

    // Stores a record at `index` (-1: as a new entry); a modified entry stays the same
    // object of the file.
    static std::int16_t Store(Database& db, std::int16_t index, const Record& recp) {
        Record rec;
        std::memcpy(&rec, &recp, sizeof rec);
        const char* name = TxString(rec.name);
        if (!ValidName(name)) {
            SetError(std::string("a ") + Table::kWhat + " needs a name");
            return -2;
        }
        std::vector<Entry>& table = Table::Of(db.d);
        if constexpr (Table::kSameName != OnSameName::kAllow) {
            std::int16_t same = FindByName(table, name);
            if constexpr (Table::kSameName == OnSameName::kReturnExisting) {
                if (same >= 0) return same;
            } else {
                bool reserved = false;
                if constexpr (requires { Table::Reserved(name); }) reserved = Table::Reserved(name);
                if ((same >= 0 && same != index) || reserved) {
                    SetError(std::string("the ") + Table::kWhat + " " + name + " exists already");
                    return -1;
                }
            }
        }
        if constexpr (requires { Table::Check(rec, name); })
            if (std::int16_t err = Table::Check(rec, name)) return err;
        if constexpr (requires { Table::kMaxEntries; })
            if (table.size() >= Table::kMaxEntries) {
                SetError(std::string("too many ") + Table::kWhat + "s");
                return -3;
            }
        Entry e;
        if constexpr (requires { Table::ToEntry(rec, e, db.d); }) {
            e.name = name;
            Table::ToEntry(rec, e, db.d);
        } else {
            Table::Visit(ToModel<Record>{rec}, e);
        }
        if (index < 0) {
            e.handle = db.stream->take_handle();  // entities may refer to it before the save
            table.push_back(std::move(e));
            return std::int16_t(table.size() - 1);
        }
        e.handle = table[std::size_t(index)].handle;
        e.changed = true;
        table[std::size_t(index)] = std::move(e);
        return index;
    }
};

}  // namespace
}  // namespace txdwg

TXDWG_API void CDBLayerTableDefault(TxLayer* rec) {
    if (!rec) return;
    // In 32-byte steps: the string instruction a plain memset of this size becomes is slow
    // to start, and this runs once per entity.
    auto* p = reinterpret_cast<unsigned char*>(rec);
    constexpr std::size_t kStep = 32, kWhole = sizeof *rec / kStep * kStep;
    for (std::size_t i = 0; i < kWhole; i += kStep) std::memset(p + i, 0, kStep);
    std::memset(p + kWhole, 0, sizeof *rec - kWhole);
    rec->color = 7;
}

TXDWG_API std::int16_t CDBLayerTableAdd(std::int16_t h, const TxLayer* rec) {
    return TableOps<LayerTable>::Add(h, rec);
}

TXDWG_API void CDBLineTypeTableDefault(TxLineType* rec) {
    if (!rec) return;
    // In 32-byte steps: the string instruction a plain memset of this size becomes is slow
    // to start, and this runs once per entity.
    auto* p = reinterpret_cast<unsigned char*>(rec);
    constexpr std::size_t kStep = 32, kWhole = sizeof *rec / kStep * kStep;
    for (std::size_t i = 0; i < kWhole; i += kStep) std::memset(p + i, 0, kStep);
    std::memset(p + kWhole, 0, sizeof *rec - kWhole);
    rec->alignment = 'A';
}

TXDWG_API std::int16_t CDBLineTypeTableAdd(std::int16_t h, const TxLineType* rec) {
    return TableOps<LineTypeTable>::Add(h, rec);
}

TXDWG_API std::int16_t CDBStyleTableFind(std::int16_t h, const char* name) {
    return TableOps<StyleTable>::Find(h, name);
}

TXDWG_API void CDBStyleTableDefault(TxStyle* rec) {
    if (!rec) return;
    // In 32-byte steps: the string instruction a plain memset of this size becomes is slow
    // to start, and this runs once per entity.
    auto* p = reinterpret_cast<unsigned char*>(rec);
    constexpr std::size_t kStep = 32, kWhole = sizeof *rec / kStep * kStep;
    for (std::size_t i = 0; i < kWhole; i += kStep) std::memset(p + i, 0, kStep);
    std::memset(p + kWhole, 0, sizeof *rec - kWhole);
    rec->width_factor = 1.0;
    rec->last_height = 0.2;
}

TXDWG_API std::int16_t CDBStyleTableGet(std::int16_t h, std::int16_t index, TxStyle* rec) {
    return TableOps<StyleTable>::Get(h, index, rec);
}

TXDWG_API std::int16_t CDBStyleTableModify(std::int16_t h, std::int16_t index, const TxStyle* rec) {
    return TableOps<StyleTable>::Modify(h, index, rec);
}

TXDWG_API std::int16_t CDBStyleTableAdd(std::int16_t h, const TxStyle* rec) {
    return TableOps<StyleTable>::Add(h, rec);
}

TXDWG_API std::int16_t CDBVportTableFind(std::int16_t h, const char* name) {
    return TableOps<VportTable>::Find(h, name);
}

TXDWG_API void CDBVportTableDefault(TxVport* rec) {
    if (!rec) return;
    // In 32-byte steps: the string instruction a plain memset of this size becomes is slow
    // to start, and this runs once per entity.
    auto* p = reinterpret_cast<unsigned char*>(rec);
    constexpr std::size_t kStep = 32, kWhole = sizeof *rec / kStep * kStep;
    for (std::size_t i = 0; i < kWhole; i += kStep) std::memset(p + i, 0, kStep);
    std::memset(p + kWhole, 0, sizeof *rec - kWhole);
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
    return TableOps<VportTable>::Get(h, index, rec);
}

TXDWG_API std::int16_t CDBVportTableModify(std::int16_t h, std::int16_t index, const TxVport* rec) {
    return TableOps<VportTable>::Modify(h, index, rec);
}

TXDWG_API std::int16_t CDBVportTableAdd(std::int16_t h, const TxVport* rec) {
    return TableOps<VportTable>::Add(h, rec);
}

// ---- blocks ----------------------------------------------------------------------------
TXDWG_API void CDBBlockDefault(std::int16_t, TxBlock* rec) {
    if (!rec) return;
    // In 32-byte steps: the string instruction a plain memset of this size becomes is slow
    // to start, and this runs once per entity.
    auto* p = reinterpret_cast<unsigned char*>(rec);
    constexpr std::size_t kStep = 32, kWhole = sizeof *rec / kStep * kStep;
    for (std::size_t i = 0; i < kWhole; i += kStep) std::memset(p + i, 0, kStep);
    std::memset(p + kWhole, 0, sizeof *rec - kWhole);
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
    if (db->block_names.count(Upper(name))) {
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
    b.handle = db->stream->block_handle(db->d.blocks.size());
    db->block_names.insert(Upper(b.name));
    db->d.blocks.push_back(std::move(b));
    return number;
}

// ---- entities --------------------------------------------------------------------------
TXDWG_API void CDBEntityDefault(std::int16_t, TxEntity* rec, std::int16_t kind) {
    if (!rec) return;
    // In 32-byte steps: the string instruction a plain memset of this size becomes is slow
    // to start, and this runs once per entity.
    auto* p = reinterpret_cast<unsigned char*>(rec);
    constexpr std::size_t kStep = 32, kWhole = sizeof *rec / kStep * kStep;
    for (std::size_t i = 0; i < kWhole; i += kStep) std::memset(p + i, 0, kStep);
    std::memset(p + kWhole, 0, sizeof *rec - kWhole);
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
    // Read in place: the common part and the kind's own member only.
    const TxEntity& rec = *recp;
    if (block < -1) {
        SetError("no block has the number " + std::to_string(block));
        return 0;
    }
    if (block == CDB_MODEL_SPACE && !db->stream->failure().empty()) {
        SetError(db->stream->failure());  // model space can take nothing more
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
        if (rec.kind == TX_SEQEND) return ClosePolyline(*db, block) ? 1 : 0;
        VertexEnt v;
        v.type = OT_VERTEX_2D;
        v.pos = V3(rec.u.vertex.position);
        v.start_width = rec.u.vertex.start_width;
        v.end_width = rec.u.vertex.end_width;
        v.bulge = rec.u.vertex.bulge;
        v.flags = std::uint8_t(rec.u.vertex.flags);
        v.tangent_dir = rec.u.vertex.tangent_dir * kDegToRad;
        std::vector<VertexEnt>& vs = open->second->vertices;
        if (vs.empty()) vs.reserve(8);
        vs.push_back(v);
        return 1;
    }
    // Any other entity ends a vertex sequence left open in this space.
    if (!ClosePolyline(*db, block)) return 0;
    std::unique_ptr<Entity> e = MakeEntity(*db, rec);
    if (!e) return 0;
    if (e->type == OT_POLYLINE_2D) db->open_polyline[block] = static_cast<PolylineEnt*>(e.get());
    if (block != CDB_MODEL_SPACE) {
        list->push_back(std::move(e));
        return 1;
    }
    if (e->type == OT_POLYLINE_2D) {  // into the stream when its vertices are complete
        db->ms_polyline = std::move(e);
        return 1;
    }
    try {
        db->added.add(db->d, *e);
        db->stream->add(std::move(e));
    } catch (const std::exception& x) {
        SetError(x.what());
        return 0;
    }
    return 1;
}
