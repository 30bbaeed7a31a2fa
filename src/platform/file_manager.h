// Opening a folder in the desktop's file manager.
#pragma once

#include <filesystem>

namespace kelvane::platform {

// Starts the desktop's opener (xdg-open, found on PATH) on `folder`, passed as one argument
// with no shell in between, and returns without waiting for it. False when the opener could
// not be started.
bool OpenInFileManager(const std::filesystem::path& folder);

}  // namespace kelvane::platform
