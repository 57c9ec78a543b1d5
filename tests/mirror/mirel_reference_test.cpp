// MIREL against an independent reflection: random drawings of every element type (groups,
// nested groups, dimension groups and figure references among them) are mirrored about
// horizontal, vertical and oblique axes through kshost, and every element is compared
// with its reflection computed here: points reflected, sampled points of curves reflected
// and found on the result, sweeps kept, texts turned; mirroring the result again gives the
// original. Tolerances: the host's default, 0, and 1e-2.
//
// MIREL_REFERENCE_DRAWINGS drawings per tolerance (the suite sets it; default 100) from
// drawing MIREL_REFERENCE_FIRST on (default 0), seeds from MIREL_REFERENCE_SEED (default
// 23). A failing drawing is kept in mirel_reference_failures/ of the build folder with the
// script, both results, the findings and the kshost commands; MIREL_REFERENCE_PLUGIN runs
// another build of the plug-in against the same reference. The fixed drawings of
// tests/data/regression/editing (mirel_cases.json) are checked the same way.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * kPi;

struct Pt {
    double x, y;
};

long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double Wrap(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// Difference of two directions, in [0, π].
double AngleGap(double a, double b) {
    const double d = Wrap(a - b);
    return std::min(d, kTwoPi - d);
}

Pt JsonPt(const json& j) { return Pt{j.at(0).get<double>(), j.at(1).get<double>()}; }
json PtJson(Pt p) { return json::array({p.x, p.y}); }

// A field as the drawing format reads it: a missing field is 0.
json Field(const json& e, const char* key) { return e.contains(key) ? e.at(key) : json(0); }

// The reflection about the line through a and b, written out here.
struct Axis {
    Pt a, b;
    double phi() const { return std::atan2(b.y - a.y, b.x - a.x); }
    Pt Reflect(Pt p) const {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::hypot(dx, dy);
        const double ux = dx / len, uy = dy / len;
        const double t = (p.x - a.x) * ux + (p.y - a.y) * uy;
        const double fx = a.x + t * ux, fy = a.y + t * uy;
        return Pt{2 * fx - p.x, 2 * fy - p.y};
    }
};

// The run of an arc as drawn (reverse = 1: from end counter-clockwise to start).
struct Run {
    double from, sweep;  // sweep in [0, 2π); a run of sweep 0 is the arc whose ends coincide
};
Run RunOf(const json& e) {
    double s = e.at("start").get<double>(), t = e.at("end").get<double>();
    if (e.value("reverse", 0) == 1) std::swap(s, t);
    return Run{Wrap(s), Wrap(t - s)};
}

// Point of an ellipse (centre c, axis end m, ratio k) in polar direction phi from c.
Pt EllipsePoint(Pt c, Pt m, double k, double polar) {
    const double a = std::hypot(m.x - c.x, m.y - c.y), b = a * k;
    const double th = std::atan2(m.y - c.y, m.x - c.x);
    const double f = polar - th;
    const double t = std::atan2(a * std::sin(f), b * std::cos(f));
    const double x = a * std::cos(t), y = b * std::sin(t);
    return Pt{c.x + x * std::cos(th) - y * std::sin(th), c.y + x * std::sin(th) + y * std::cos(th)};
}

// How far p lies from the ellipse (c, m, k), measured along the ray from the centre.
double OffEllipse(Pt c, Pt m, double k, Pt p) {
    const double polar = std::atan2(p.y - c.y, p.x - c.x);
    const Pt q = EllipsePoint(c, m, k, polar);
    return std::abs(std::hypot(p.x - c.x, p.y - c.y) - std::hypot(q.x - c.x, q.y - c.y));
}

// The base code a reflected text must carry, found from the geometry of its text box: the
// anchor of `code` is reflected with the box, and the code whose anchor lies there in the
// reflected text's own frame (angle 2φ − angle, x along the text) is the answer.
//
// A base code names a point of the text box, in the text's frame from the box's top-left
// corner (x along the text, y up): 1-3 down the left edge (top, middle, bottom), 4-6 down
// the centre line, 7-9 down the right edge, 10 the centre of the first character cell, 11
// that of the last. A horizontal text is one row of cells, a vertical one (flags 0x20) one
// column; any box of that shape with distinct anchors will do.
struct TextBox {
    double w, u;  // width along the text, height across it
    double t, h;  // one character cell
};
Pt AnchorIn(const TextBox& b, int code) {
    switch (code) {
    case 1: return {0, 0};
    case 2: return {0, -b.u / 2};
    case 3: return {0, -b.u};
    case 4: return {b.w / 2, 0};
    case 5: return {b.w / 2, -b.u / 2};
    case 6: return {b.w / 2, -b.u};
    case 7: return {b.w, 0};
    case 8: return {b.w, -b.u / 2};
    case 9: return {b.w, -b.u};
    case 10: return {b.t / 2, -b.h / 2};
    default: return {b.w - b.t / 2, -(b.u - b.h / 2)};  // 11
    }
}
Pt Rotate(Pt p, double a) { return Pt{p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)}; }

int ReflectedBaseCode(int code, int flags, double angle, const Axis& axis) {
    if (code < 1 || code > 11) return code;  // not a point of the box: nothing to follow
    const TextBox box = (flags & 0x20) != 0 ? TextBox{1.5, 7, 1.5, 1} : TextBox{7, 1, 1.5, 1};
    // The box in the drawing, its top-left corner at the origin, reflected.
    const Axis through_origin{Pt{0, 0}, Pt{std::cos(axis.phi()), std::sin(axis.phi())}};
    const double reflected_angle = 2 * axis.phi() - angle;
    auto in_reflected_frame = [&](Pt local) {
        return Rotate(through_origin.Reflect(Rotate(local, angle)), -reflected_angle);
    };
    // The reflected box's top-left corner in its own frame: least x, greatest y.
    Pt top_left{1e300, -1e300};
    for (Pt corner : {Pt{0, 0}, Pt{box.w, 0}, Pt{0, -box.u}, Pt{box.w, -box.u}}) {
        const Pt q = in_reflected_frame(corner);
        top_left.x = std::min(top_left.x, q.x);
        top_left.y = std::max(top_left.y, q.y);
    }
    const Pt a = in_reflected_frame(AnchorIn(box, code));
    for (int c = 1; c <= 11; ++c) {
        const Pt want = AnchorIn(box, c);
        if (std::hypot(a.x - top_left.x - want.x, a.y - top_left.y - want.y) < 1e-6) return c;
    }
    return -1;  // no anchor there: the box is not a box
}

// ---- random drawings ----

struct Generator {
    std::mt19937_64 rng;
    Pt origin;       // all coordinates around here (1e10 for the far-away drawings)
    double size;     // and within this distance of it
    int next_tag = 1;

    double U() { return std::uniform_real_distribution<double>(0, 1)(rng); }
    Pt Any() { return Pt{origin.x + size * (2 * U() - 1), origin.y + size * (2 * U() - 1)}; }
    double Angle() { return kTwoPi * U(); }

    // Start and end of an arc: ordinary, through 0, nearly a full turn (gap below an
    // angle tolerance), or with start = end.
    std::pair<double, double> ArcAngles() {
        const double s = Angle();
        switch (rng() % 6) {
        case 0: return {s, Wrap(s - 0.005)};  // gap 0.005: below EPSANGLE 1e-2
        case 1: return {s, Wrap(s - 5e-7)};   // gap below the default 1e-6
        case 2: return {s, s};
        case 3: {
            const double a = 4 + 2 * U(), b = U() * 2;  // through angle 0
            return {a, b};
        }
        default: return {s, Angle()};
        }
    }

    json Header(const std::string& type) {
        return json{{"type", type}, {"layer", 1 + rng() % 8}, {"color", 1 + rng() % 15}, {"tag", next_tag++}};
    }

    json Simple(int kind) {
        json e;
        switch (kind) {
        case 0:
            e = Header("line");
            e["p1"] = PtJson(Any());
            e["p2"] = PtJson(Any());
            break;
        case 1:
            e = Header("point");
            e["pos"] = PtJson(Any());
            break;
        case 2:
            e = Header("circle");
            e["center"] = PtJson(Any());
            e["radius"] = 0.5 + size / 4 * U();
            break;
        case 3: {
            e = Header("arc");
            e["center"] = PtJson(Any());
            e["radius"] = 0.5 + size / 4 * U();
            const auto [s, t] = ArcAngles();
            e["start"] = s;
            e["end"] = t;
            e["reverse"] = rng() % 3 == 0 ? 1 : 0;
            break;
        }
        case 4:
            e = Header("text");
            e["base_code"] = 1 + rng() % 11;
            e["angle"] = Angle();
            e["height"] = 2.5;
            e["width"] = 1;
            e["spacing"] = 0.5;
            e["flags"] = rng() % 2 == 0 ? 0 : 0x20;
            e["base_point"] = PtJson(Any());
            e["text"] = "文字";
            break;
        case 5: {
            e = Header("ellipse");
            const Pt c = Any();
            const double a = 0.5 + size / 4 * U(), d = Angle();
            e["center"] = PtJson(c);
            e["axis_end"] = PtJson(Pt{c.x + a * std::cos(d), c.y + a * std::sin(d)});
            e["ratio"] = 0.2 + 0.8 * U();
            break;
        }
        default: {
            e = Header("ellarc");
            const Pt c = Any();
            const double a = 0.5 + size / 4 * U(), d = Angle();
            e["center"] = PtJson(c);
            e["axis_end"] = PtJson(Pt{c.x + a * std::cos(d), c.y + a * std::sin(d)});
            e["ratio"] = 0.2 + 0.8 * U();
            const auto [s, t] = ArcAngles();
            e["start"] = s;
            e["end"] = t;
            e["reverse"] = rng() % 3 == 0 ? 1 : 0;
        }
        }
        return e;
    }

    json Group(int depth) {
        json g = Header("group");
        g["members"] = json::array();
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i)
            g["members"].push_back(depth < 2 && rng() % 4 == 0 ? Group(depth + 1) : Simple(static_cast<int>(rng() % 7)));
        return g;
    }

    json Dimension() {
        json g = Header("dimension");
        g["kind"] = 1;
        g["members"] = json::array();
        for (int kind : {0, 0, 4}) {
            json m = Simple(kind);
            m["reserved"] = 100 + rng() % 100;
            g["members"].push_back(m);
        }
        return g;
    }
};

struct DrawingCase {
    json drawing;
    Axis axis;
    double scale = 1;  // size of the coordinates, for the comparison tolerance
};

DrawingCase RandomCase(unsigned long long seed) {
    Generator g{std::mt19937_64(seed), Pt{0, 0}, 100};
    DrawingCase c;
    if (g.rng() % 5 == 0) g.origin = Pt{1e10 * (g.U() < 0.5 ? 1 : -1), 1e10 * g.U()};
    c.scale = std::max({1.0, std::abs(g.origin.x), std::abs(g.origin.y)}) + g.size;
    json elements = json::array();
    // A figure definition for the references (not selected, not drawn).
    json fig{{"id", "fig"}, {"type", "figure"}, {"layer", 1}, {"base", PtJson(Pt{0, 0})}, {"members", json::array()}};
    fig["members"].push_back(json{{"type", "line"}, {"layer", 1}, {"color", 1}, {"p1", {0, 0}}, {"p2", {5, 0}}});
    elements.push_back(fig);
    const int n = 20 + static_cast<int>(g.rng() % 20);
    for (int i = 0; i < n; ++i) {
        const unsigned kind = static_cast<unsigned>(g.rng() % 12);
        json e;
        if (kind < 7) {
            e = g.Simple(static_cast<int>(kind));
            // The elliptic arc of the same shape beside an arc.
            if (kind == 3 && g.rng() % 2 == 0) {
                json twin = g.Header("ellarc");
                const Pt centre = JsonPt(e["center"]);
                const double r = e["radius"].get<double>();
                twin["center"] = e["center"];
                twin["axis_end"] = PtJson(Pt{centre.x + r, centre.y});
                twin["ratio"] = 1.0;
                twin["start"] = e["start"];
                twin["end"] = e["end"];
                twin["reverse"] = e["reverse"];
                twin["id"] = "t" + std::to_string(i);
                elements.push_back(twin);
            }
        } else if (kind < 9) {
            e = g.Group(0);
        } else if (kind < 10) {
            e = g.Dimension();
        } else if (kind < 11) {
            e = g.Header("figure_ref");
            e["scale"] = 0.5 + g.U();
            e["rotation"] = g.Angle();
            e["placement"] = PtJson(g.Any());
            e["definition"] = "fig";
        } else {
            e = g.Simple(3);
        }
        e["id"] = "e" + std::to_string(i);
        elements.push_back(e);
    }
    c.drawing = json{{"format", "orvel-drawing"},
                     {"version", 1},
                     {"header", {{"sheet", {420, 297}}, {"frame", {420, 297}}, {"scale", 1}, {"title", "mirror"}}},
                     {"elements", elements}};
    const int axis_kind = static_cast<int>(g.rng() % 3);
    const Pt a = g.Any();
    const double len = 10 + 50 * g.U();
    const double dir = axis_kind == 0 ? 0 : axis_kind == 1 ? kPi / 2 : g.Angle();
    c.axis = Axis{a, Pt{a.x + len * std::cos(dir), a.y + len * std::sin(dir)}};
    if (axis_kind < 2) {  // exactly horizontal or vertical
        if (axis_kind == 0) c.axis.b.y = a.y;
        if (axis_kind == 1) c.axis.b.x = a.x;
    }
    return c;
}

// ---- running MIREL ----

json Script(const json& drawing, const Axis& axis) {
    json ids = json::array();
    for (const json& e : drawing.at("elements"))
        if (e.contains("id") && e.at("type") != "figure") ids.push_back(e.at("id"));
    return json{{"language", "en"},
                {"events", json::array({json{{"select", ids}}, json{{"pbox", {{"id", 1}, {"value", 1}}}},
                                        json{{"point", PtJson(axis.a)}}, json{{"point", PtJson(axis.b)}},
                                        json{{"select", "cancel"}}})}};
}

struct Run1 {
    bool ok = false;
    std::string command, error;
    json drawing;
};

Run1 RunMirel(const fs::path& dir, const std::string& in, const std::string& script, const std::string& out,
              double eps, double eps_angle) {
    Run1 r;
    std::ostringstream cmd;
    cmd.precision(17);
    const char* plugin = std::getenv("MIREL_REFERENCE_PLUGIN");  // another build of the plug-in
    cmd << KSHOST << " " << (plugin != nullptr && *plugin != '\0' ? plugin : MIREL_PLUGIN) << " -d " << in << " -s " << script << " -o " << out << " -t "
        << out << ".transcript.json --state state --eps " << eps << " --eps-angle " << eps_angle;
    r.command = "cd " + dir.string() + " && " + cmd.str();
    // kshost's line on what it did is kept with the case, not printed by the thousand.
    const int raw = std::system((r.command + " > " + out + ".stdout.txt 2> " + out + ".stderr.txt").c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.drawing = json::parse(ReadFile(dir / out), nullptr, false);
    r.ok = status == 0 && r.drawing.is_object();
    if (!r.ok) r.error = "kshost exit " + std::to_string(status) + ": " + ReadFile(dir / (out + ".stderr.txt"));
    return r;
}

// Elements by tag, members of groups included.
void ByTag(const json& elements, std::map<long long, const json*>& out, std::vector<std::string>& dupes) {
    for (const json& e : elements) {
        if (e.contains("tag")) {
            const long long t = e.at("tag").get<long long>();
            if (!out.emplace(t, &e).second) dupes.push_back("tag " + std::to_string(t) + " twice");
        }
        if (e.contains("members") && e.at("type") != "figure") ByTag(e.at("members"), out, dupes);
    }
}

class Checker {
public:
    // Points agree to the rounding of the coordinates' size, and to 2·EPS: a point within
    // EPS of the axis counts as on it and stays where it is.
    Checker(const Axis& axis, double scale, double eps) : axis_(axis), tol_(1e-9 + 2e-15 * scale + 2.5 * eps) {}
    std::vector<std::string> findings;

    // `got` should be the reflection of `want_orig`.
    void Reflected(const json& orig, const json& got) {
        const std::string type = orig.at("type").get<std::string>();
        const std::string who = type + " tag " + std::to_string(orig.at("tag").get<long long>());
        if (got.at("type") != orig.at("type")) {
            Note(who, "became a " + got.at("type").get<std::string>());
            return;
        }
        auto point = [&](const char* key) {
            const Pt want = axis_.Reflect(JsonPt(orig.at(key)));
            const Pt have = JsonPt(got.at(key));
            if (std::hypot(want.x - have.x, want.y - have.y) > tol_)
                Note(who, std::string(key) + " not reflected: " + got.at(key).dump() + " expected " + PtJson(want).dump());
        };
        auto same = [&](const char* key) {
            if (Field(orig, key) != Field(got, key)) Note(who, std::string(key) + " changed");
        };
        for (const char* key : {"layer", "color", "linetype", "term_start", "term_end", "reserved"}) same(key);
        if (type == "line") {
            point("p1");
            point("p2");
        } else if (type == "point") {
            point("pos");
        } else if (type == "circle") {
            point("center");
            same("radius");
        } else if (type == "text") {
            point("base_point");
            const double want = 2 * axis_.phi() - orig.at("angle").get<double>();
            if (AngleGap(want, got.at("angle").get<double>()) > 1e-9) Note(who, "angle not reflected");
            const int want_code = ReflectedBaseCode(orig.at("base_code").get<int>(), orig.value("flags", 0),
                                                    orig.at("angle").get<double>(), axis_);
            if (got.at("base_code").get<int>() != want_code)
                Note(who, "base code " + got.at("base_code").dump() + " expected " + std::to_string(want_code));
            for (const char* key : {"height", "width", "spacing", "flags", "text"}) same(key);
        } else if (type == "ellipse") {
            point("center");
            point("axis_end");
            same("ratio");
        } else if (type == "figure_ref") {
            point("placement");
            for (const char* key : {"scale", "rotation", "definition"}) same(key);
        } else if (type == "arc" || type == "ellarc") {
            Curve(orig, got, who);
        }
    }

    // Mirrored twice: back where it started.
    void Back(const json& orig, const json& got) {
        const std::string who = orig.at("type").get<std::string>() + " tag " + std::to_string(orig.at("tag").get<long long>());
        for (const char* key : {"p1", "p2", "pos", "center", "axis_end", "base_point", "placement"}) {
            if (!orig.contains(key)) continue;
            const Pt a = JsonPt(orig.at(key)), b = JsonPt(got.at(key));
            if (std::hypot(a.x - b.x, a.y - b.y) > 2 * tol_) Note(who, std::string("twice: ") + key + " moved");
        }
        for (const char* key : {"start", "end", "angle"})
            if (orig.contains(key) && AngleGap(orig.at(key).get<double>(), got.at(key).get<double>()) > 1e-9)
                Note(who, std::string("twice: ") + key + " " + got.at(key).dump() + " was " + orig.at(key).dump());
        if (orig.contains("radius") && std::abs(orig.at("radius").get<double>() - got.at("radius").get<double>()) > tol_)
            Note(who, "twice: radius changed");
        for (const char* key : {"ratio", "reverse", "base_code", "scale", "rotation"})
            if (Field(orig, key) != Field(got, key)) Note(who, std::string("twice: ") + key + " changed");
    }

private:
    void Note(const std::string& who, const std::string& what) { findings.push_back(who + ": " + what); }

    void Curve(const json& orig, const json& got, const std::string& who) {
        const bool elliptic = orig.at("type") == "ellarc";
        const Run before = RunOf(orig), after = RunOf(got);
        if (AngleGap(before.sweep, after.sweep) > 1e-9)
            Note(who, "sweep " + std::to_string(after.sweep) + " was " + std::to_string(before.sweep));
        if (orig.value("reverse", 0) != got.value("reverse", 0)) Note(who, "reverse changed");
        const Pt c0 = JsonPt(orig.at("center"));
        const Pt c1 = JsonPt(got.at("center"));
        const Pt want_c = axis_.Reflect(c0);
        if (std::hypot(want_c.x - c1.x, want_c.y - c1.y) > tol_) Note(who, "centre not reflected");
        Pt m0{}, m1{};
        double k = 1, r0 = 0;
        if (elliptic) {
            m0 = JsonPt(orig.at("axis_end"));
            m1 = JsonPt(got.at("axis_end"));
            k = orig.at("ratio").get<double>();
            const Pt want_m = axis_.Reflect(m0);
            if (std::hypot(want_m.x - m1.x, want_m.y - m1.y) > tol_) Note(who, "axis end not reflected");
        } else {
            r0 = orig.at("radius").get<double>();
            if (std::abs(got.at("radius").get<double>() - r0) > tol_) Note(who, "radius changed");
        }
        const double sweep = before.sweep == 0 ? kTwoPi : before.sweep;
        for (int i = 1; i < 8; ++i) {
            const double polar = before.from + sweep * i / 8;
            const Pt p = elliptic ? EllipsePoint(c0, m0, k, polar)
                                  : Pt{c0.x + r0 * std::cos(polar), c0.y + r0 * std::sin(polar)};
            const Pt q = axis_.Reflect(p);
            const double off = elliptic ? OffEllipse(c1, m1, k, q)
                                        : std::abs(std::hypot(q.x - c1.x, q.y - c1.y) - r0);
            if (off > tol_) {
                Note(who, "reflected point " + PtJson(q).dump() + " is " + std::to_string(off) + " off the curve");
                return;
            }
            const double at = Wrap(std::atan2(q.y - c1.y, q.x - c1.x) - after.from);
            const double after_sweep = after.sweep == 0 ? kTwoPi : after.sweep;
            const double slack = 1e-9 + tol_ / std::max(std::hypot(q.x - c1.x, q.y - c1.y), 1e-300);
            if (at > after_sweep + slack && kTwoPi - at > slack) {
                Note(who, "reflected point " + PtJson(q).dump() + " lies outside the mirrored arc");
                return;
            }
        }
    }

    Axis axis_;
    double tol_;
};

struct Outcome {
    std::vector<std::string> findings;
    std::vector<std::string> commands;
    std::string error;
};

Outcome MirrorAndCompare(const json& drawing, const Axis& axis, double scale, double eps, double eps_angle,
                         const fs::path& dir) {
    Outcome o;
    fs::create_directories(dir);
    fs::remove_all(dir / "state");
    std::ofstream(dir / "drawing.json") << drawing.dump(1);
    std::ofstream(dir / "script.json") << Script(drawing, axis).dump(1);
    const Run1 once = RunMirel(dir, "drawing.json", "script.json", "once.json", eps, eps_angle);
    o.commands.push_back(once.command);
    if (!once.ok) {
        o.error = once.error;
        return o;
    }
    // The second run selects by the same ids: groups rebuilt by the first run lost their
    // ids, so the script names what is left and the groups' reflections are compared by tag.
    json again = Script(once.drawing, axis);
    std::ofstream(dir / "script2.json") << again.dump(1);
    const Run1 twice = RunMirel(dir, "once.json", "script2.json", "twice.json", eps, eps_angle);
    o.commands.push_back(twice.command);

    std::map<long long, const json*> before, after, back;
    std::vector<std::string> dupes;
    ByTag(drawing.at("elements"), before, dupes);
    ByTag(once.drawing.at("elements"), after, dupes);
    Checker check(axis, scale, eps);
    for (const auto& [tag, e] : before) {
        const auto it = after.find(tag);
        if (it == after.end()) {
            check.findings.push_back(e->at("type").get<std::string>() + " tag " + std::to_string(tag) + " lost");
            continue;
        }
        check.Reflected(*e, *it->second);
    }
    if (after.size() != before.size()) check.findings.push_back("element count changed");
    if (!twice.ok) {
        check.findings.push_back("second run: " + twice.error);
    } else {
        // Groups rebuilt by the first run have no id and are not selected again: only the
        // elements that kept their ids are mirrored back.
        std::map<long long, const json*> selected_again;
        std::vector<std::string> ignore;
        json kept = json::array();
        for (const json& e : once.drawing.at("elements"))
            if (e.contains("id") && e.at("type") != "figure") kept.push_back(e);
        ByTag(kept, selected_again, ignore);
        ByTag(twice.drawing.at("elements"), back, dupes);
        for (const auto& [tag, e] : before) {
            if (selected_again.count(tag) == 0) continue;
            const auto it = back.find(tag);
            if (it != back.end()) check.Back(*e, *it->second);
        }
    }
    o.findings = check.findings;
    o.findings.insert(o.findings.end(), dupes.begin(), dupes.end());
    return o;
}

void Keep(const fs::path& dir, const fs::path& keep, const Outcome& o) {
    fs::create_directories(keep);
    for (const auto& f : fs::directory_iterator(dir))
        if (f.is_regular_file()) fs::copy_file(f.path(), keep / f.path().filename(), fs::copy_options::overwrite_existing);
    std::ofstream commands(keep / "command.txt");
    for (std::string c : o.commands) {
        const std::string prefix = "cd " + dir.string();
        if (c.rfind(prefix, 0) == 0) c = "cd " + keep.string() + c.substr(prefix.size());
        commands << c << "\n";
    }
    std::ofstream findings(keep / "findings.txt");
    if (!o.error.empty()) findings << o.error << "\n";
    for (const std::string& f : o.findings) findings << f << "\n";
}

std::string Describe(const Outcome& o) {
    std::ostringstream ss;
    if (!o.error.empty()) ss << o.error << "\n";
    for (std::size_t i = 0; i < o.findings.size() && i < 8; ++i) ss << "  " << o.findings[i] << "\n";
    if (o.findings.size() > 8) ss << "  ... " << o.findings.size() - 8 << " more\n";
    return ss.str();
}

fs::path WorkDir(const std::string& name) {
    return fs::temp_directory_path() / ("mirel_reference_" + std::to_string(::getpid())) / name;
}

void RunRandom(double eps, double eps_angle, const std::string& label) {
    const long drawings = EnvNumber("MIREL_REFERENCE_DRAWINGS", 100);
    const long seed0 = EnvNumber("MIREL_REFERENCE_SEED", 23);
    const fs::path work = WorkDir(label);
    int failed = 0, elements = 0;
    const long first = EnvNumber("MIREL_REFERENCE_FIRST", 0);  // index of the first drawing
    for (long i = first; i < first + drawings; ++i) {
        const unsigned long long seed = static_cast<unsigned long long>(seed0) * 1000003ULL + static_cast<unsigned long long>(i);
        const DrawingCase c = RandomCase(seed);
        elements += static_cast<int>(c.drawing.at("elements").size());
        const Outcome o = MirrorAndCompare(c.drawing, c.axis, c.scale, eps, eps_angle, work);
        if (o.error.empty() && o.findings.empty()) continue;
        ++failed;
        const fs::path keep = fs::path(MIREL_REFERENCE_OUT) / (label + "_seed" + std::to_string(seed));
        Keep(work, keep, o);
        ADD_FAILURE() << "seed " << seed << ": kept in " << keep.string() << "\n" << Describe(o);
    }
    fs::remove_all(work.parent_path());
    std::cout << label << ": " << drawings << " drawings (" << elements << " top-level elements), " << failed
              << " disagree\n";
}

// The reference itself, on the cases one can see on paper: a text at angle 0 reflected
// about a vertical line runs leftwards (angle π), its top-left anchor becomes the
// bottom-left one of the turned box, the centre stays; the first cell of a vertical text
// becomes its last; a horizontal line through it does the same to the box.
TEST(MirelAgainstReflection, TextAnchorReferenceFollowsTheReflectedBox) {
    const Axis vertical{Pt{0, 0}, Pt{0, 1}}, horizontal{Pt{0, 0}, Pt{1, 0}}, slanted{Pt{3, 1}, Pt{4, 3}};
    for (const Axis& axis : {vertical, horizontal, slanted}) {
        EXPECT_EQ(ReflectedBaseCode(1, 0, 0, axis), 3);
        EXPECT_EQ(ReflectedBaseCode(5, 0, 0.3, axis), 5);
        EXPECT_EQ(ReflectedBaseCode(9, 0, 2.0, axis), 7);
        EXPECT_EQ(ReflectedBaseCode(10, 0, 1.0, axis), 10);
        EXPECT_EQ(ReflectedBaseCode(10, 0x20, 1.0, axis), 11);
        EXPECT_EQ(ReflectedBaseCode(11, 0x20, 5.0, axis), 10);
        EXPECT_EQ(ReflectedBaseCode(0, 0, 0, axis), 0);
    }
}

TEST(MirelAgainstReflection, RandomDrawingsAtDefaultTolerances) { RunRandom(1e-6, 1e-6, "default"); }
TEST(MirelAgainstReflection, RandomDrawingsAtZeroTolerances) { RunRandom(0, 0, "zero"); }
TEST(MirelAgainstReflection, RandomDrawingsAtTolerances1e2) { RunRandom(1e-2, 1e-2, "1e-2"); }

TEST(MirelAgainstReflection, RegressionDrawings) {
    const fs::path dir = fs::path(KS_REGRESSION_DIR);
    const json cases = json::parse(std::ifstream(dir / "mirel_cases.json"));
    ASSERT_TRUE(cases.is_array());
    for (const json& c : cases) {
        const std::string name = c.at("drawing").get<std::string>();
        SCOPED_TRACE(name + ": " + c.at("guards").get<std::string>());
        const json drawing = json::parse(std::ifstream(dir / name));
        const Axis axis{JsonPt(c.at("axis").at(0)), JsonPt(c.at("axis").at(1))};
        const fs::path work = WorkDir(name);
        const Outcome o = MirrorAndCompare(drawing, axis, c.value("scale", 1.0), c.at("eps").get<double>(),
                                           c.at("eps_angle").get<double>(), work);
        EXPECT_TRUE(o.error.empty() && o.findings.empty()) << o.commands.at(0) << "\n" << Describe(o);
        if (!o.error.empty() || !o.findings.empty()) Keep(work, fs::path(MIREL_REFERENCE_OUT) / name, o);
        fs::remove_all(work.parent_path());
    }
}

}  // namespace
