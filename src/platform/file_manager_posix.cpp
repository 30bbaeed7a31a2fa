#include "platform/file_manager.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kelvane::platform {

bool OpenOnDesktop(const std::filesystem::path& folder) {
  // An intermediate child starts the opener and leaves at once, so that the opener belongs to
  // init and nobody has to wait for it.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    char opener[] = "xdg-open";
    char* argv[] = {opener, const_cast<char*>(folder.c_str()), nullptr};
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
    pid_t ignored;
    const int result = ::posix_spawnp(&ignored, opener, nullptr, &attributes, argv, environ);
    ::_exit(result == 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kelvane::platform
