/*
 * Works out the text of the progress line and decides when it is drawn. ProgressLine takes its
 * time from a clock passed in and hands the text to a callback, so it knows nothing of the
 * terminal.
 */
#include "cli/progress.h"

#include <cstdio>

#include "cli/messages.h"

namespace kelvane::cli {

std::string ProgressText(std::int64_t done, std::int64_t total, double seconds,
                         std::uint64_t sourceBytes) {
  // With 25 of 100 entries after 14 s the share is 0.25, and 14 * 0.75 / 0.25 leaves 42 s, shown
  // as 0:42. The tests for 0 avoid a division by zero.
  const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0;
  const double rate = seconds > 0 ? share * static_cast<double>(sourceBytes) / 1e6 / seconds : 0;
  const auto left = static_cast<long long>(share > 0 ? seconds * (1 - share) / share + 0.5 : 0);
  char text[128];
  std::snprintf(text, sizeof text, kProgressFormat, static_cast<long long>(done),
                static_cast<long long>(total), static_cast<int>(share * 100), rate, left / 60,
                left % 60);
  return text;
}

bool ShowsProgress(Arguments::Progress mode, bool errorIsTerminal) {
  return mode == Arguments::Progress::Always ||
         (mode == Arguments::Progress::Auto && errorIsTerminal);
}

ProgressLine::ProgressLine(std::function<void(std::string_view)> draw, bool show,
                           std::function<Clock::time_point()> now)
    : draw_(std::move(draw)), show_(show), now_(std::move(now)), start_(now_()) {}

ProgressLine::~ProgressLine() {
  // Nothing is erased when nothing was drawn, so short work leaves no trace.
  if (anyDrawn_) draw_("");
}

void ProgressLine::Update(std::int64_t done, std::int64_t total) {
  if (!show_) return;
  const Clock::time_point now = now_();
  if (now - start_ < std::chrono::milliseconds(500)) return;
  // `drawn_` means something only after the first drawing, hence the flag.
  if (anyDrawn_ && now - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  anyDrawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  draw_(ProgressText(done, total, seconds, sourceBytes_));
}

}  // namespace kelvane::cli
