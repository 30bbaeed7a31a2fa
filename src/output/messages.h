// The texts of picture output.
#pragma once

#include <string_view>

namespace kelvane::output {

// The message of every failure to inflate a compressed picture.
inline constexpr std::string_view kDecompressionErrorMessage = "error";

}  // namespace kelvane::output
