// A progress line for a person who waits at a terminal: entries done of all, percent, megabytes
// a second and the time left, drawn over itself on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cli/console.h"

namespace kelvane::cli {

// "1234/5678 entries, 21%, 12.3 MB/s, 0:42 left": after `seconds` with `done` of `total` entries
// through, over a source of `sourceBytes` (its share counted as the share of entries done).
std::string ProgressText(std::int64_t done, std::int64_t total, double seconds,
                         std::uint64_t sourceBytes);

class ProgressLine {
 public:
  // Draws on `out` when `show`: not before the work has taken half a second, then at most ten
  // times a second.
  ProgressLine(StandardOutput& out, bool show);
  // Erases the line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void SetSourceBytes(std::uint64_t bytes) { sourceBytes_ = bytes; }
  void Update(std::int64_t done, std::int64_t total);

 private:
  using Clock = std::chrono::steady_clock;
  StandardOutput& out_;
  bool show_;
  std::uint64_t sourceBytes_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_{};
  bool anyDrawn_ = false;
};

}  // namespace kelvane::cli
