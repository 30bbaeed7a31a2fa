// Runs a program of ours as a child process and collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::testing {

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` (no shell), in the current folder, with `extraPath` put in front
// of PATH when it is not empty.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& extraPath = {});

}  // namespace kelvane::testing
