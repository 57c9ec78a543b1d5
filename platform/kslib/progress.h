// Percent done of long host work (loading a large drawing, a command walking through
// one): on the terminal, written to standard error only when that is a terminal, or to the
// sink the host window sets (kshost::SetProgressSink); only for large work, at most four
// times a second, ending with 100 when the work does.
#pragma once

#include <cstddef>
#include <string>

#include "win32/progress.h"

namespace kslib {

inline constexpr std::size_t kProgressMinWork = 50000;  // elements

class Progress {
public:
    Progress(std::string what, std::size_t total);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Update(std::size_t done);
    void Finish();

private:
    ks::win32::PercentLine line_;
};

// A command's walk through the drawing with KsGET_ELEMENT (next element): counted against
// the drawing's size while a command runs.
void BeginWalk();
void WalkStep();
void EndWalk();

}  // namespace kslib
