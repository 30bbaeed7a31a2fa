#include "platform/file_manager.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kelvane::platform {

bool OpenInFileManager(const std::filesystem::path& folder) {
  // An intermediate child starts the opener and leaves at once, so that the opener belongs to
  // init and nobody has to wait for it.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    char opener[] = "xdg-open";
    char* argv[] = {opener, const_cast<char*>(folder.c_str()), nullptr};
    pid_t ignored;
    const int result = ::posix_spawnp(&ignored, opener, nullptr, nullptr, argv, environ);
    ::_exit(result == 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kelvane::platform
