#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host_state.h"
#include "kslib/event_source.h"

namespace {
kshost::ProgressSink g_sink;
}  // namespace

namespace kshost {
void SetProgressSink(ProgressSink sink) { g_sink = std::move(sink); }
}  // namespace kshost

namespace kslib {

Progress::Progress(std::string what, std::size_t total) : what_(std::move(what)), total_(total) {
    on_ = total_ >= kProgressMinWork && (g_sink || ::isatty(2) == 1);
    if (on_) Show(0);
}

Progress::~Progress() { Finish(); }

void Progress::Update(std::size_t done) {
    if (!on_ || (done & 1023) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    Show(static_cast<int>(done >= total_ ? 99 : done * 100 / total_));
}

void Progress::Finish() {
    if (!on_) return;
    Show(100);
    if (!g_sink) std::fputc('\n', stderr);
    on_ = false;
}

void Progress::Show(int percent) {
    if (percent == shown_) return;
    shown_ = percent;
    last_ = std::chrono::steady_clock::now();
    if (g_sink) {
        g_sink(what_, percent);
        return;
    }
    std::fprintf(stderr, "\rkshost: %s: %d%%", what_.c_str(), percent);
    std::fflush(stderr);
}

namespace {
std::unique_ptr<Progress> g_walk;
std::size_t g_walked = 0;

bool g_walking = false;
}  // namespace

void BeginWalk() {
    g_walk.reset();
    g_walked = 0;
    g_walking = true;
}

void WalkStep() {
    if (!g_walking) return;
    // Shown from the first step on, so that a command that never walks shows nothing.
    if (!g_walk) g_walk = std::make_unique<Progress>("working through the drawing", Db().Count());
    g_walk->Update(++g_walked);
}

void EndWalk() {
    g_walk.reset();
    g_walking = false;
}

}  // namespace kslib
