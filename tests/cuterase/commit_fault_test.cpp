// The commit when the host refuses a change part-way. The host calls that add, delete
// and group are wrapped here (this executable's definitions come before KS_LIB's), and
// the Nth call fails once; N runs 1, 2, … until a commit meets no failure. After each
// failure the drawing must hold every element either replaced by all of its pieces or
// untouched, and no piece twice. Three parts per case: prepare (load the drawing, make
// the outline), act (commit with the fault armed), check (compare with the clean run).
#pragma GCC diagnostic ignored "-Wnull-dereference"  // see e2e_test.cpp

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commit.h"
#include "framework/host_interface.h"
#include "kslib/host.h"

namespace {

// Transient fault: the Nth call of the armed function fails, the others pass through.
struct Fault {
    std::string function;
    int countdown = 0;  // 0: disarmed
    bool fired = false;
    bool Hit(const char* name) {
        if (countdown == 0 || function != name) return false;
        if (--countdown > 0) return false;
        fired = true;
        return true;
    }
};
Fault g_fault;

template <class F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" std::uint32_t KsAPD_ELEMENT(const KsElement* rec) {
    if (g_fault.Hit("KsAPD_ELEMENT")) return 0;
    static auto real = Real<std::uint32_t (*)(const KsElement*)>("KsAPD_ELEMENT");
    return real(rec);
}

extern "C" std::int32_t KsDEL_ELEMENT(std::uint32_t h, std::int32_t mode) {
    if (g_fault.Hit("KsDEL_ELEMENT")) return 0;
    static auto real = Real<std::int32_t (*)(std::uint32_t, std::int32_t)>("KsDEL_ELEMENT");
    return real(h, mode);
}

extern "C" std::uint32_t KsMAKE_GRP(std::uint32_t mark) {
    if (g_fault.Hit("KsMAKE_GRP")) return 0;
    static auto real = Real<std::uint32_t (*)(std::uint32_t)>("KsMAKE_GRP");
    return real(mark);
}

namespace {

using nlohmann::json;

// Prepare: the test drawing (without the element `leave_out`, when given) and the
// rectangle (0, 0)-(100, 100) as the outline.
std::uint32_t Prepare(const std::string& leave_out = "") {
    kshost::ResetSession();
    kshost::SetTolerances(0.001, 1e-5, 1);
    std::string error;
    EXPECT_TRUE(kshost::LoadDrawing(std::string(TESSIL_DATA_DIR) + "/plan.json", &error)) << error;
    if (!leave_out.empty()) KsDEL_ELEMENT(kshost::ElementById(leave_out), 0);
    const std::array<double, 2> tol{0.001, 1e-5};
    KsCAL_INIT(tol.data());
    VwTempDBCreate();
    const std::uint32_t outline = VwTempMakeMark();
    const std::array<KsElement, 4> sides{KsTempLine(0, 0, 100, 0), KsTempLine(100, 0, 100, 100),
                                         KsTempLine(100, 100, 0, 100), KsTempLine(0, 100, 0, 0)};
    for (const KsElement& s : sides) KsSET_MARKINDEX(outline, VwTempAddElement(&s));
    return outline;
}

// Act: commit without the question; the drawing's elements afterwards.
std::vector<json> Act(std::uint32_t outline) {
    tessil::CommitOptions options;
    options.ask = false;
    tessil::CommitRegion(outline, options);
    g_fault.countdown = 0;
    KsMARK_FREE(outline);
    VwTempDBDestroy();
    const json d = json::parse(kshost::DrawingText());
    return d["elements"].get<std::vector<json>>();
}

std::multiset<std::string> Dumps(const std::vector<json>& els) {
    std::multiset<std::string> s;
    for (const json& e : els) s.insert(e.dump());
    return s;
}

// Check: the faulty run kept exactly one element that the clean run replaced or
// erased, as it was before the commit; everything else is what a clean commit makes of
// the drawing without that element. So none of its pieces is left behind, and no other
// element lost or doubled anything.
void Check(const std::vector<json>& original, const std::vector<json>& clean, const std::vector<json>& faulty) {
    const auto c = Dumps(clean);
    std::vector<json> kept;  // in the faulty run only
    for (const json& e : faulty)
        if (c.count(e.dump()) == 0) kept.push_back(e);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].contains("id"));
    bool as_before = false;
    for (const json& o : original) as_before = as_before || o == kept[0];
    EXPECT_TRUE(as_before) << kept[0].dump();

    const int saved = g_fault.countdown;
    g_fault.countdown = 0;
    auto expected = Dumps(Act(Prepare(kept[0]["id"].get<std::string>())));
    g_fault.countdown = saved;
    expected.insert(kept[0].dump());
    EXPECT_EQ(Dumps(faulty), expected);
}

TEST(CommitFaults, RefusedChangesLeaveEachElementWholeOrReplaced) {
    const std::uint32_t o0 = Prepare();
    const std::vector<json> original = json::parse(kshost::DrawingText())["elements"].get<std::vector<json>>();
    const std::vector<json> clean = Act(o0);
    ASSERT_NE(Dumps(clean), Dumps(original));
    for (const char* function : {"KsAPD_ELEMENT", "KsDEL_ELEMENT", "KsMAKE_GRP"}) {
        int failures = 0;
        for (int n = 1; n < 100; ++n) {
            SCOPED_TRACE(std::string(function) + " call " + std::to_string(n));
            const std::uint32_t outline = Prepare();
            g_fault = Fault{function, n, false};
            const std::vector<json> faulty = Act(outline);
            if (!g_fault.fired) {
                EXPECT_EQ(Dumps(faulty), Dumps(clean));
                break;
            }
            ++failures;
            Check(original, clean, faulty);
        }
        EXPECT_GT(failures, 0) << function << " was never called";
    }
}

}  // namespace
