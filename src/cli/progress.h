// A progress line for a person who waits at a terminal: entries done of all, percent, megabytes
// a second and the time left, drawn over itself on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <functional>
#include <string_view>

#include "cli/args.h"

namespace kelvane::cli {

// "1234/5678 entries, 21%, 12.3 MB/s, 0:42 left": after `seconds` with `done` of `total` entries
// through, over a source of `sourceBytes` (its share counted as the share of entries done).
std::string ProgressText(std::int64_t done, std::int64_t total, double seconds,
                         std::uint64_t sourceBytes);

// Whether a progress line is drawn: as `mode` says, or by itself when standard error is a
// terminal.
bool ShowsProgress(Arguments::Progress mode, bool errorIsTerminal);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  // Draws with `draw` (over the line drawn last; "" erases it) when `show`: not before the work
  // has taken half a second by `now`, then at most ten times a second.
  ProgressLine(std::function<void(std::string_view)> draw, bool show,
               std::function<Clock::time_point()> now = Clock::now);
  // Erases the line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void SetSourceBytes(std::uint64_t bytes) { sourceBytes_ = bytes; }
  void Update(std::int64_t done, std::int64_t total);

 private:
  std::function<void(std::string_view)> draw_;
  bool show_;
  std::function<Clock::time_point()> now_;
  std::uint64_t sourceBytes_ = 0;
  Clock::time_point start_;
  Clock::time_point drawn_{};
  bool anyDrawn_ = false;
};

}  // namespace kelvane::cli
