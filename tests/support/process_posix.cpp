/*
 * Starts a child with posix_spawn, sending its output and error to files, so that no pipe can fill
 * up and stall it; Wait polls for its end and then reads the files. `process_` and `reaped_` are
 * the shared state: an id above 0 that is not yet reaped may be signalled or waited for. Once it
 * is reaped the system may give the id to another process, so the other methods then leave it
 * alone. A failed start does not throw; Wait reports it in `err`.
 */
#include "support/process.h"
#include "support/process_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/files.h"

extern char** environ;

namespace kelvane::testing {

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const ProcessOptions& options)
    : capture_(std::make_unique<Capture>()), timeoutSeconds_(options.timeoutSeconds) {
  // When the caller names an output, no "out" is made in the scratch folder, and Wait gives an
  // empty `out`.
  const auto outPath = options.output.empty() ? capture_->folder / "out" : options.output;
  const auto errPath = capture_->folder / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.workingDirectory.empty()) {
    // File actions run in the order they were added, so a relative output path is opened from this
    // process's folder, before the change.
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The old entry is left out because a new PATH is added below; two would leave it open which
    // one the child sees.
    if (!options.extraPath.empty() && entry.rfind("PATH=", 0) == 0) continue;
    envStrings.push_back(entry);
  }
  if (!options.extraPath.empty()) {
    const char* path = std::getenv("PATH");
    envStrings.push_back("PATH=" + options.extraPath.string() + ":" +
                         (path ? path : "/usr/bin:/bin"));
  }
  std::vector<char*> env;
  // The pointers lead into the strings, so the list must be complete first: a later push_back
  // could move them.
  for (auto& s : envStrings) env.push_back(s.data());
  env.push_back(nullptr);

  // By convention the first argument is the program itself.
  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The child starts as from a user's shell: every signal at its default action and none
  // blocked, whatever this test process set for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags posix_spawn ignores the two signal sets.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // Takes the program's path as given, with no search in PATH, and returns the error number
  // itself.
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), env.data());
  process_ = pid;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    process_ = -1;
    startError_ = "could not start " + program.string();
  }
}

// Waits after the kill so that no zombie stays behind. The scratch folder goes only after this
// body, when the child can no longer write to it.
ChildProcess::~ChildProcess() {
  if (process_ > 0 && !reaped_) {
    ::kill(static_cast<pid_t>(process_), SIGKILL);
    while (waitpid(static_cast<pid_t>(process_), nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool ChildProcess::Running() {
  if (process_ <= 0 || reaped_) return false;
  siginfo_t info{};
  // WNOWAIT leaves the ended child to be collected, so that Wait still gets its status and usage.
  // With WNOHANG a child still running leaves `si_pid` at 0.
  return waitid(P_PID, static_cast<id_t>(process_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

bool ChildProcess::Signal(int signal) {
  return process_ > 0 && !reaped_ && ::kill(static_cast<pid_t>(process_), signal) == 0;
}

ProcessResult ChildProcess::Wait() {
  ProcessResult result;
  if (process_ <= 0) {
    result.err = startError_;
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
  int status = 0;
  rusage usage{};
  for (;;) {
    // Polls, since a blocking wait could not keep to the deadline. wait4 gives the resource usage
    // along with the status.
    const pid_t done = wait4(static_cast<pid_t>(process_), &status, WNOHANG, &usage);
    if (done == process_) break;
    if (done < 0 && errno != EINTR) break;
    // The flag makes the kill happen once. The loop then goes on until the child is collected, so
    // a child killed here shows signal 9 and keeps the exit code -1.
    if (std::chrono::steady_clock::now() > deadline && !result.timedOut) {
      result.timedOut = true;
      ::kill(static_cast<pid_t>(process_), SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reaped_ = true;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.maxRssKb = usage.ru_maxrss;
  result.out = Slurp(capture_->folder / "out");
  result.err = Slurp(capture_->folder / "err");
  return result;
}

std::filesystem::path MakeStandInOpener(const std::filesystem::path& bin,
                                        const std::filesystem::path& record) {
  std::filesystem::create_directories(bin);
  // Written aside and moved in place, so that a reader never sees half a record.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '"
                                  << record.string() << ".tmp'\nmv '" << record.string()
                                  << ".tmp' '" << record.string() << "'\n";
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  return bin;
}

}  // namespace kelvane::testing
