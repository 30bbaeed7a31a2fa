// Runs a program of ours as a child process and collects what it printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::testing {

struct ProcessResult {
  int exitCode = -1;      // -1 when it did not exit normally
  int signal = 0;         // the signal that ended it, if one did
  bool timedOut = false;  // it ran past its time and was killed
  std::string out;
  std::string err;
  long maxRssKb = 0;  // the child's peak resident set
};

struct ProcessOptions {
  std::filesystem::path extraPath;  // put in front of PATH when not empty
  std::filesystem::path output;     // standard output goes here (/dev/full, say) when not empty
  int timeoutSeconds = 300;         // then the child is killed, and the result says so
  std::filesystem::path workingDirectory;  // the child's current folder, when not empty
};

// Options that put `folder` in front of PATH.
inline ProcessOptions WithPathFirst(const std::filesystem::path& folder) {
  ProcessOptions options;
  options.extraPath = folder;
  return options;
}

// A child process started with `args` (no shell) in the current folder; its standard output and
// error are collected. A child that was not waited for is killed when this goes.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const ProcessOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running();
  // Sends `signal`; false when it could not be sent. On Windows 2 sends Ctrl-Break and 9 ends
  // the child at once; no other.
  bool Signal(int signal);
  // Waits for it to end (killing it once its time is up) and gives what it did.
  ProcessResult Wait();

 private:
  struct Capture;
  std::unique_ptr<Capture> capture_;
  std::intptr_t process_ = -1;  // a process id, or on Windows a handle
  int timeoutSeconds_;
  bool reaped_ = false;
  std::string startError_;
};

// Runs `program` with `args` to its end.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// Puts a stand-in for the desktop's opener (xdg-open) into the folder `bin`: it writes the number
// of its arguments and each argument, one a line, to `record`. Returns `bin`, to go in front of
// PATH. (A shell script: not on Windows, whose file manager is the shell's own.)
std::filesystem::path MakeStandInOpener(const std::filesystem::path& bin,
                                        const std::filesystem::path& record);

// The contents of `path` once it exists (waiting up to five seconds), or "" when it never does.
std::string WaitForFile(const std::filesystem::path& path);

}  // namespace kelvane::testing
