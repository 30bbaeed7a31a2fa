#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/file_manager.h"

namespace kelvane::platform {

bool OpenOnDesktop(const std::filesystem::path& folder, std::chrono::milliseconds) {
  // The shell reports at once whether it could open the path; nothing is read as an option.
  // The folder is the one thing opened: no command line is made from its path.
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace kelvane::platform
