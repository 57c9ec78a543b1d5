// LibreDWG's command-line reader (`dwgread`, built from its public source outside the
// repository) as a judge of the files we write: the program named by KS_DWGREAD reads the
// file at verbosity 3, and whatever it warns about or calls an error is a finding.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace dwgtest {

// The program named by KS_DWGREAD, or "" when none is named or it cannot be run.
inline std::string DwgreadProgram() {
    const char* p = std::getenv("KS_DWGREAD");
    if (p == nullptr || *p == '\0') return "";
    FILE* f = std::fopen(p, "rb");
    if (f == nullptr) return "";
    std::fclose(f);
    return p;
}

inline const char* kNoDwgread =
    "KS_DWGREAD does not name LibreDWG's dwgread program (built from its public source); "
    "set it to check our files with that reader";

struct DwgreadReport {
    int exit_code = -1;
    bool success = false;               // it ended with "SUCCESS 0x0"
    std::vector<std::string> findings;  // its "Warning: " and "ERROR" lines
};

// Runs `program -v3 path`. The trace is long (every field of every object), so only the
// lines that matter are kept.
inline DwgreadReport RunDwgread(const std::string& program, const std::string& path) {
    DwgreadReport r;
    const std::string command = "'" + program + "' -v3 '" + path + "' 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        r.findings.push_back("cannot start " + program);
        return r;
    }
    std::string line;
    std::array<char, 4096> buf;
    auto take = [&](const std::string& l) {
        // A message may follow trace text on the same line.
        if (l.find("Warning: ") != std::string::npos || l.find("ERROR: ") != std::string::npos ||
            l.rfind("ERROR 0x", 0) == 0) {
            if (r.findings.size() < 200) r.findings.push_back(l);
        }
        if (l == "SUCCESS 0x0") r.success = true;
    };
    while (std::fgets(buf.data(), int(buf.size()), p) != nullptr) {
        line += buf.data();
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            take(line);
            line.clear();
        }
    }
    if (!line.empty()) take(line);
    const int status = ::pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace dwgtest
