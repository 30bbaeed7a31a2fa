// Opening a folder in the desktop's file manager, or a page in its browser.
#pragma once

#include <filesystem>

namespace kelvane::platform {

// Asks the desktop to open `path` (on Linux its opener, xdg-open, found on PATH; on Windows the
// shell): a folder in the file manager (Explorer), a page in the browser. The path is passed as
// one argument, with no command line made of it, and the call returns without waiting. False
// when that could not be started.
bool OpenOnDesktop(const std::filesystem::path& path);

}  // namespace kelvane::platform
