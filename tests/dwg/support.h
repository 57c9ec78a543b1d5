// Helpers shared by the drawing tests: strings in low memory for the 32-bit record fields,
// short ways to add entities through the CDB operations, and the two independent readers.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <txdwg/cdb.h>

#include "low_arena.h"

namespace dwgtest {

// Owns the strings and arrays that test records point to.
class LowStrings {
public:
    TxPtr operator()(std::string_view s) { return arena_.store(s); }
    template <class T>
    TxPtr array(const std::vector<T>& v) {
        void* p = arena_.allocate(v.size() * sizeof(T) + 1);
        if (!v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(T));
        return TxAddress(p);
    }

private:
    txdwg::LowArena arena_;
};

// A fresh database on the build's template; the output goes to `path`.
std::int16_t NewDatabase(const std::string& path);

struct Attr {
    std::int16_t layer = 0, linetype = -1, color = 256;
};

TxEntity Default(std::int16_t db, std::int16_t kind, const Attr& a);
std::int16_t AddLine(std::int16_t db, std::int16_t block, const Attr& a, TxVec3 p, TxVec3 q);
std::int16_t AddCircle(std::int16_t db, std::int16_t block, const Attr& a, TxVec3 c, double r);
std::int16_t AddArc(std::int16_t db, std::int16_t block, const Attr& a, TxVec3 c, double r,
                    double start_deg, double end_deg);
std::int16_t AddPoint(std::int16_t db, std::int16_t block, const Attr& a, TxVec3 p);
std::int16_t AddText(std::int16_t db, std::int16_t block, const Attr& a, LowStrings& s,
                     TxVec3 p, double height, std::string_view text, const char* style = "STANDARD");

// Runs tools/dwg-readers/<script> on `path` and returns the JSON it printed last.
nlohmann::json ReadIndependently(const std::string& script, const std::string& path);

// Both independent readers read `path` without error (the caller compares contents).
void ExpectIndependentReadersAccept(const std::string& path);

// R13/R14 drawings made by other programs, sorted: the fixtures of tests/data/foreign, then
// those of the folder named by KS_FOREIGN_DWG_DIR (environment, else the CMake option of the
// same name; files brought from elsewhere that are not part of the repository), when given.
std::vector<std::string> ForeignFiles();

// A path in the test's own scratch folder.
std::string ScratchPath(const std::string& name);

}  // namespace dwgtest
