/*
 * PutText replaces bad bytes as text enters a record, and Line replaces those that came in without
 * it, so they make no dump throw.
 */
#include "cli/json_text.h"

#include "platform/text.h"

namespace kelvane::cli {

void PutText(Json& record, const std::string& key, std::string_view bytes) {
  bool wellFormed = true;
  record[key] = platform::WellFormedText(bytes, &wellFormed);
  if (!wellFormed) record[key + "_base64"] = platform::Base64(bytes);
}

// Indent -1 gives the compact form, and line breaks inside strings are escaped; no newline is
// added at the end.
std::string Line(const Json& record) {
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kelvane::cli
