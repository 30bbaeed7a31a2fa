#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_manager.h"

extern char** environ;

namespace kelvane::platform {
namespace {

// Starts the opener on `path` and waits for it; its exit status, or 127 when it could not be
// started. Runs in a child of its own, after fork: only calls that are safe there.
int RunOpener(const char* path) {
  char opener[] = "xdg-open";
  char* argv[] = {opener, const_cast<char*>(path), nullptr};
  // The opener starts with no signal blocked and with SIGPIPE at its default, whatever this
  // program set for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, opener, nullptr, &attributes, argv, environ) != 0) return 127;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

bool OpenOnDesktop(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  // A relative path that begins with "-" would read as an option of the opener.
  const std::string given = path.native();
  const std::string shown = !given.empty() && given[0] == '-' ? "./" + given : given;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  // An intermediate child starts a second one, which runs the opener and tells its exit status
  // through the pipe, and leaves at once: the second belongs to init, and nobody has to wait for
  // it once the time to wait is up.
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    if (::fork() == 0) {
      const auto status = static_cast<unsigned char>(RunOpener(shown.c_str()));
      [[maybe_unused]] const ssize_t written = ::write(report[1], &status, 1);
      ::_exit(0);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The opener's exit status when it comes in time; one still running has taken the path.
  pollfd ready{report[0], POLLIN, 0};
  int polled = 0;
  do {
    polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
  } while (polled < 0 && errno == EINTR);
  bool opened = true;
  if (polled > 0) {
    unsigned char code = 1;
    opened = ::read(report[0], &code, 1) == 1 && code == 0;
  }
  ::close(report[0]);
  return opened;
}

}  // namespace kelvane::platform
