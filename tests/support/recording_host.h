// A run host that keeps what the run reports: log lines, messages and opened folders.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "extract/run_host.h"

namespace kelvane::testing {

class RecordingHost final : public extract::RunHost {
 public:
  void AppendLine(std::string_view line) override { lines.emplace_back(line); }
  void ShowMessage(std::string_view text, std::string_view) override {
    messages.emplace_back(text);
  }
  void OpenFolder(const std::filesystem::path& folder) override { opened.push_back(folder); }

  std::vector<std::string> lines;
  std::vector<std::string> messages;
  std::vector<std::filesystem::path> opened;
};

}  // namespace kelvane::testing
