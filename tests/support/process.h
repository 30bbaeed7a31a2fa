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

// Puts a stand-in for the desktop's opener (xdg-open) into the folder `bin`: it writes the number
// of its arguments and each argument, one a line, to `record`. Returns `bin`, to go in front of
// PATH.
std::filesystem::path MakeStandInOpener(const std::filesystem::path& bin,
                                        const std::filesystem::path& record);

// The contents of `path` once it exists (waiting up to five seconds), or "" when it never does.
std::string WaitForFile(const std::filesystem::path& path);

}  // namespace kelvane::testing
