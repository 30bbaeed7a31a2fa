// Opening a folder in the desktop's file manager.
#pragma once

#include <filesystem>

namespace kelvane::platform {

// Asks the desktop to open `folder` (on Linux its opener, xdg-open, found on PATH; on Windows the
// shell, which shows it in Explorer), the path passed as one argument with no command line made
// of it, and returns without waiting. False when that could not be started.
bool OpenInFileManager(const std::filesystem::path& folder);

}  // namespace kelvane::platform
