// Our texts as the toolkit's: messages, captions and log lines are UTF-8, and so are paths as
// PathText gives them (a byte that is not UTF-8 shows as U+FFFD).
#pragma once

#include <QString>
#include <string_view>

namespace kelvane::app::qt {

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kelvane::app::qt
