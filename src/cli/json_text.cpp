/*
 * Puts text of any bytes into a JSON record without losing them, and writes a record as one line.
 */
#include "cli/json_text.h"

#include <algorithm>
#include <cstdint>

#include "platform/text.h"

namespace kelvane::cli {
namespace {

std::string Base64(std::string_view bytes) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto at = [&](std::size_t i) -> std::uint32_t {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
  };
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    // One byte left gives 2 digits and two "=": "M" makes the group 0x4D0000, digits 19 and 16, so
    // "TQ==".
    const std::size_t digits = std::min<std::size_t>(bytes.size() - i, 3) + 1;
    for (std::size_t k = 0; k < 4; ++k)
      out += k < digits ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

}  // namespace

void PutText(Json& record, const std::string& key, std::string_view bytes) {
  bool wellFormed = true;
  record[key] = platform::WellFormedText(bytes, &wellFormed);
  if (!wellFormed) record[key + "_base64"] = Base64(bytes);
}

std::string Line(const Json& record) {
  // Indent -1 keeps the record on one line; `replace` puts U+FFFD for bad UTF-8 in fields set
  // without PutText, where the default would throw.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kelvane::cli
