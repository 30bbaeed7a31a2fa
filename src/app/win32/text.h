// UTF-8, which the core speaks, and UTF-16, which Windows speaks.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::app::win32 {

std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);

}  // namespace kelvane::app::win32
