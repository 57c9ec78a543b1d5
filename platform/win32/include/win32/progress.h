// Percent done of long work on one line of standard error ("\r<program>: <what>: 42%"), only
// when standard error is a terminal, or through a sink a window sets; at most four times a
// second, below 100 until Finish(), which shows 100 (and ends the terminal line). Destroyed
// without Finish() it ends the line where it stands, as Abandon() does.
// Scripts that read the output never see it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace ks::win32 {

class PercentLine {
public:
  using Sink = std::function<void(int percent)>;
  // Off when `wanted` is false, or when there is no sink and standard error is no terminal.
  // When on, 0 is shown at once.
  PercentLine(std::string program, std::string what, std::uint64_t total, bool wanted = true, Sink sink = {});
  ~PercentLine();
  PercentLine(const PercentLine&) = delete;
  PercentLine& operator=(const PercentLine&) = delete;
  bool on() const { return on_; }
  void Update(std::uint64_t done);
  void Finish();
  // For work that failed: ends the terminal line where it stands, without 100.
  void Abandon();

private:
  void Show(int percent);
  std::string program_;
  std::string what_;
  std::uint64_t total_;
  Sink sink_;
  bool on_ = false;
  int shown_ = -1;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace ks::win32
