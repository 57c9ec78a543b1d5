// TESSIL against GEOS on random drawings (seeded) and on the fixed regression drawings.
//
// Random drawings: TESSIL_REFERENCE_DRAWINGS drawings per tolerance (the suite sets it;
// default 150) from drawing TESSIL_REFERENCE_FIRST on (default 0), seeds from
// TESSIL_REFERENCE_SEED (default 17); EPSANGLE is 1e-6, or EPS itself when
// TESSIL_REFERENCE_EPS_ANGLE_IS_EPS=1. TESSIL_REFERENCE_PLUGIN runs another build of the
// plug-in (an older one, say) against the same reference. A failing drawing is kept in
// tessil_reference_failures/ of the build folder with its script, the result, the
// findings and the kshost command that reproduces it.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "reference.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessil_ref::CaseResult;
using tessil_ref::RegionSpec;
using tessil_ref::Tolerances;

long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

fs::path WorkDir(const std::string& name) {
    return fs::temp_directory_path() / ("tessil_reference_" + std::to_string(::getpid())) / name;
}

std::string Describe(const CaseResult& r, std::size_t max_findings = 6) {
    std::ostringstream ss;
    if (!r.ran) ss << r.run_error << "\n";
    for (std::size_t i = 0; i < r.findings.size() && i < max_findings; ++i)
        ss << "  " << r.findings[i].id << ": " << r.findings[i].what << "\n";
    if (r.findings.size() > max_findings) ss << "  ... " << r.findings.size() - max_findings << " more\n";
    return ss.str();
}

void RunRandom(double eps, const std::string& label) {
    const long drawings = EnvNumber("TESSIL_REFERENCE_DRAWINGS", 150);
    const long seed0 = EnvNumber("TESSIL_REFERENCE_SEED", 17);
    const Tolerances tol{eps, EnvNumber("TESSIL_REFERENCE_EPS_ANGLE_IS_EPS", 0) ? eps : 1e-6};
    int failed = 0, elements = 0, cut = 0, erased = 0, findings = 0;
    const fs::path work = WorkDir(label);
    const long first = EnvNumber("TESSIL_REFERENCE_FIRST", 0);  // index of the first drawing
    for (long i = first; i < first + drawings; ++i) {
        const unsigned long long seed = static_cast<unsigned long long>(seed0) * 1000003ULL + static_cast<unsigned long long>(i);
        const RegionSpec region = tessil_ref::RandomRegion(seed);
        const json drawing = tessil_ref::RandomDrawing(seed, region, 120);
        const CaseResult r = tessil_ref::RunAndCompare(drawing, region, tol, work);
        elements += r.elements;
        cut += r.cut;
        erased += r.erased;
        if (r.ran && r.findings.empty()) continue;
        ++failed;
        findings += static_cast<int>(r.findings.size());
        const fs::path keep = fs::path(TESSIL_REFERENCE_OUT) / (label + "_seed" + std::to_string(seed));
        tessil_ref::KeepFailure(work, keep, r);
        ADD_FAILURE() << "seed " << seed << " (" << (region.rectangle ? "rectangle" : "polygon of ")
                      << (region.rectangle ? "" : std::to_string(region.points.size())) << "): kept in "
                      << keep.string() << "\n"
                      << Describe(r);
    }
    fs::remove_all(work.parent_path());
    std::cout << label << ": " << drawings << " drawings, " << elements << " elements (" << cut << " cut, "
              << erased << " erased), " << failed << " drawings disagree (" << findings << " findings)\n";
}

TEST(TessilAgainstGeos, RandomDrawingsAtEps1e6) { RunRandom(1e-6, "eps1e-6"); }
TEST(TessilAgainstGeos, RandomDrawingsAtEps1e3) { RunRandom(1e-3, "eps1e-3"); }

// The fixed drawings in tests/data/regression/editing: each case names its drawing, its
// script, its tolerances and what it guards.
TEST(TessilAgainstGeos, RegressionDrawings) {
    const fs::path dir = fs::path(KS_REGRESSION_DIR);
    const json cases = json::parse(std::ifstream(dir / "tessil_cases.json"));
    ASSERT_TRUE(cases.is_array());
    for (const json& c : cases) {
        SCOPED_TRACE(c.at("drawing").get<std::string>() + ": " + c.at("guards").get<std::string>());
        const json drawing = json::parse(std::ifstream(dir / c.at("drawing").get<std::string>()));
        const json script = json::parse(std::ifstream(dir / c.at("script").get<std::string>()));
        const RegionSpec region = RegionSpec::FromEvents(script.at("events"));
        const Tolerances tol{c.at("eps").get<double>(), c.value("eps_angle", 1e-6)};
        const fs::path work = WorkDir(c.at("drawing").get<std::string>());
        const CaseResult r = tessil_ref::RunAndCompare(drawing, region, tol, work);
        EXPECT_TRUE(r.ran && r.findings.empty()) << r.command << "\n" << Describe(r, 20);
        if (c.contains("cut")) {
            EXPECT_EQ(r.cut, c.at("cut").get<int>());
        }
        if (c.contains("erased")) {
            EXPECT_EQ(r.erased, c.at("erased").get<int>());
        }
        if (!r.ran || !r.findings.empty())
            tessil_ref::KeepFailure(work, fs::path(TESSIL_REFERENCE_OUT) / c.at("drawing").get<std::string>(), r);
        fs::remove_all(work.parent_path());
    }
}

}  // namespace
