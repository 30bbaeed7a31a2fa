// What a run needs from the world outside the core: the window and the command-line extractor
// each implement it.
#pragma once

#include <filesystem>
#include <string_view>

namespace kelvane::extract {

class RunHost {
 public:
  virtual ~RunHost() = default;
  // Appends one line to the run log.
  virtual void AppendLine(std::string_view line) = 0;
  // Shows a message and returns once the user has seen it ("file not found!").
  virtual void ShowMessage(std::string_view text) = 0;
  // Opens `folder` in the file manager, without waiting for it.
  virtual void OpenFolder(const std::filesystem::path& folder) = 0;
};

}  // namespace kelvane::extract
