#include "platform/exceptions.h"

#include <system_error>

namespace kelvane::platform {

std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 64);
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' &&
        next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string PathText(const std::filesystem::path& path) {
  return path.native();
}

std::string SystemReason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace kelvane::platform
