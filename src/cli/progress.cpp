#include "cli/progress.h"

#include <cstdio>

#include "platform/text.h"

namespace kelvane::cli {

std::string ProgressText(std::int64_t done, std::int64_t total, double seconds,
                         std::uint64_t sourceBytes) {
  const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0;
  const double rate = seconds > 0 ? share * static_cast<double>(sourceBytes) / 1e6 / seconds : 0;
  const auto left = static_cast<long long>(share > 0 ? seconds * (1 - share) / share + 0.5 : 0);
  char text[128];
  std::snprintf(text, sizeof text, "%lld/%lld entries, %d%%, %.1f MB/s, %lld:%02lld left",
                static_cast<long long>(done), static_cast<long long>(total),
                static_cast<int>(share * 100), rate, left / 60, left % 60);
  return text;
}

std::string StandardOutput::OverLine(std::string_view text, std::size_t shown) {
  std::string line(1, '\r');
  line += text;
  const std::size_t characters = platform::CountCharacters(text);
  if (characters < shown) line.append(shown - characters, ' ');
  return line + "\r";
}

void StandardOutput::ReaderHasGone() {
  if (readerGone_) return;
  readerGone_ = true;
  if (onReaderGone_) onReaderGone_();
}

ProgressLine::ProgressLine(StandardOutput& out, bool show) : out_(out), show_(show) {}

ProgressLine::~ProgressLine() {
  if (anyDrawn_) out_.ShowProgress("");
}

void ProgressLine::Update(std::int64_t done, std::int64_t total) {
  if (!show_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < std::chrono::milliseconds(500)) return;
  if (anyDrawn_ && now - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  anyDrawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  out_.ShowProgress(ProgressText(done, total, seconds, sourceBytes_));
}

}  // namespace kelvane::cli
