// Cut-erase checked against an independent reference: the drawing is cut by the TESSIL
// plug-in through kshost, and every element's outcome is compared with what GEOS (C API)
// says lies outside the region.
//
// Lines are cut by GEOS itself (overlay of the segment with the polygon). Circles, arcs,
// ellipses and elliptic arcs are split at their crossings with the polygon's sides,
// solved in closed form here, and GEOS decides for each part whether it lies inside and
// how far it reaches from the border.
//
// Tolerances: the command works to EPS, so a part that stays within 2·EPS of the border
// may go either way, and so may a part shorter than 2·EPS or, on a curve, a part of a
// sweep below 2·EPS radians (angles are compared with the length tolerance: a circle
// crossed over less than EPS radians stays whole, an outside piece of less than EPS
// radians is dropped). Everything else must agree: the kept length of an element lies
// between the length of its solid outside parts (with the parts along the border) and
// its whole length less its solid inside parts, to 1e-6 relative; no kept point lies
// deeper inside than the tolerance allows; an element with no inside part at all is left
// exactly as it was.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessil_ref {

struct Pt {
    double x, y;
};

// The region as the command is given it: a rectangle by two corners (rectangle mode) or
// a polygon of points (point mode, closed by repeating the first point).
struct RegionSpec {
    bool rectangle = false;
    std::vector<Pt> points;  // rectangle: the two corners; polygon: the vertices
    std::vector<Pt> Polygon() const;
    nlohmann::json Events() const;  // the script's events, answered yes, then ESC
    static RegionSpec FromEvents(const nlohmann::json& events);
};

struct Tolerances {
    double eps = 1e-6;
    double eps_angle = 1e-6;
};

// One disagreement: the element's id and what was wrong.
struct Finding {
    std::string id;
    std::string what;
};

struct CaseResult {
    bool ran = false;         // kshost exited 0 and wrote a drawing
    std::string run_error;    // why not
    std::string command;      // the kshost command line that reproduces the run
    std::vector<Finding> findings;
    int elements = 0;
    int cut = 0, erased = 0, unchanged = 0;
};

// Runs TESSIL on `drawing` (elements carry ids and distinct tags) with the region's
// events in `work_dir`, and compares the result with the reference.
CaseResult RunAndCompare(const nlohmann::json& drawing, const RegionSpec& region, const Tolerances& tol,
                         const std::filesystem::path& work_dir);

// Random drawing of about `count` elements around the region, seeded.
nlohmann::json RandomDrawing(unsigned long long seed, const RegionSpec& region, int count);
RegionSpec RandomRegion(unsigned long long seed);

// Copies drawing, script, result and transcript of a failing case from `work_dir` into
// `keep_dir`, with the command in command.txt and the findings in findings.txt.
void KeepFailure(const std::filesystem::path& work_dir, const std::filesystem::path& keep_dir,
                 const CaseResult& r);

}  // namespace tessil_ref
