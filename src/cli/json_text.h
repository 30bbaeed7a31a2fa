// What every JSON record of the command line's programs shares: text that may not be UTF-8,
// and one record a line.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kelvane::cli {

using Json = nlohmann::ordered_json;

// Puts text that may not be UTF-8 under `key`: as it is when it is well-formed UTF-8; else
// with each byte that is not replaced by U+FFFD, and the bytes themselves in base64 under
// KEY_base64, so that a reader can have the exact name.
void PutText(Json& record, const std::string& key, std::string_view bytes);

// The record as one line of JSON.
std::string Line(const Json& record);

}  // namespace kelvane::cli
