// Opening a folder in the desktop's file manager, or a page in its browser.
#pragma once

#include <chrono>
#include <filesystem>

namespace kelvane::platform {

// Asks the desktop to open `path` (on Linux its opener, xdg-open, found on PATH; on Windows the
// shell): a folder in the file manager (Explorer), a page in the browser. The path is passed as
// one argument that cannot read as an option, with no command line made of it. False when that
// could not be started, or when the opener reported a failure within `wait` (an opener still at
// work after it has taken the path; the call returns then, and nobody waits for the opener).
bool OpenOnDesktop(const std::filesystem::path& path,
                   std::chrono::milliseconds wait = std::chrono::milliseconds(0));

}  // namespace kelvane::platform
