// Runs a program of ours as a child process and collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::testing {

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it, if one did
  std::string out;
  std::string err;
  long maxRssKb = 0;  // the child's peak resident set
};

// Runs `program` with `args` (no shell), in the current folder, with `extraPath` put in front
// of PATH when it is not empty.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& extraPath = {});

}  // namespace kelvane::testing
