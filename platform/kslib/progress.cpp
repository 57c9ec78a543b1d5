#include "progress.h"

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

// The sink, when the window set one, is the one at the start of the work.
Progress::Progress(std::string what, std::size_t total)
    : line_("kshost", what, total, total >= kProgressMinWork,
            g_sink ? ks::win32::PercentLine::Sink([sink = g_sink, what](int percent) { sink(what, percent); })
                   : ks::win32::PercentLine::Sink()) {}

void Progress::Update(std::size_t done) {
    if ((done & 1023) != 0) return;
    line_.Update(done);
}

void Progress::Finish() { line_.Finish(); }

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
    if (g_walk) g_walk->Finish();  // the command is over: its walk is done
    g_walk.reset();
    g_walking = false;
}

}  // namespace kslib
