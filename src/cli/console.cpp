/*
 * Holds the console code that needs no system calls: drawing over the progress line, and telling
 * the program once that its reader has gone.
 */
#include "cli/console.h"

#include "platform/text.h"

namespace kelvane::cli {

// What both systems' consoles share.

std::string StandardOutput::OverLine(std::string_view text, std::size_t shown) {
  std::string line(1, '\r');
  line += text;
  // Counts characters, not UTF-8 bytes, to match columns: "9%" over 4 shown characters gets two
  // blanks.
  const std::size_t characters = platform::CountCharacters(text);
  if (characters < shown) line.append(shown - characters, ' ');
  return line + "\r";
}

void StandardOutput::ReaderHasGone() {
  if (readerGone_) return;
  // Set before the call, so a handler that leads back here returns at once.
  readerGone_ = true;
  if (onReaderGone_) onReaderGone_();
}

}  // namespace kelvane::cli
