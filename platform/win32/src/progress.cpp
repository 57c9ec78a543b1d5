/*
 * Shows work progress as a percentage, either redrawn in place on standard error or handed to a
 * caller's sink. It runs only when wanted, and only with a sink or a terminal on stderr. It shows
 * 0 at once, then at most one new value per 250 ms, and 100 only from Finish.
 */
#include "win32/progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace ks::win32 {

PercentLine::PercentLine(std::string program, std::string what, std::uint64_t total, bool wanted, Sink sink)
    : program_(std::move(program)), what_(std::move(what)), total_(total), sink_(std::move(sink)) {
  on_ = wanted && (sink_ || ::isatty(2) == 1);
  if (on_) Show(0);
}

// Left without Finish() (an error, an exception): the work did not complete, so no 100.
PercentLine::~PercentLine() { Abandon(); }

void PercentLine::Update(std::uint64_t done) {
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(250)) return;
  // Below Finish the value stays at 99 at most, and a zero total shows 99. Example: 50 of 200
  // shows 25.
  Show(total_ == 0 || done >= total_ ? 99 : static_cast<int>(done * 100 / total_));
}

void PercentLine::Finish() {
  if (!on_) return;
  Show(100);
  if (!sink_) std::fputc('\n', stderr);
  on_ = false;
}

void PercentLine::Abandon() {
  if (!on_) return;
  if (!sink_) std::fputc('\n', stderr);
  on_ = false;
}

void PercentLine::Show(int percent) {
  // An unchanged percent is not shown again and does not restart the 250 ms wait.
  if (percent == shown_) return;
  shown_ = percent;
  last_ = std::chrono::steady_clock::now();
  if (sink_) {
    sink_(percent);
    return;
  }
  std::fprintf(stderr, "\r%s: %s: %d%%", program_.c_str(), what_.c_str(), percent);
  std::fflush(stderr);
}

}  // namespace ks::win32
