/*
 * Implements the file interface on POSIX descriptors. Reads and writes start again when a signal
 * interrupts them, and may move fewer bytes than asked, so callers loop for the rest.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace kelvane::platform {

std::optional<InputFile> InputFile::Open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; O_CLOEXEC keeps the
  // descriptor out of programs started later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  InputFile file(fd);
  struct stat info {};
  // From here on the InputFile owns the descriptor, so this early return closes it too.
  if (::fstat(fd, &info) != 0) return std::nullopt;
  file.regular_ = S_ISREG(info.st_mode);
  file.size_ = file.regular_ ? static_cast<std::uint64_t>(info.st_size) : 0;
  return file;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), regular_(other.regular_), size_(other.size_) {}

std::optional<std::size_t> InputFile::Read(std::span<std::uint8_t> bytes, std::string& reason) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    reason = SystemReason(errno);
    return std::nullopt;
  }
}

std::optional<std::size_t> InputFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes,
                                             std::string& reason) {
  for (;;) {
    // pread takes its own offset and does not move the position that Read goes on from.
    const ssize_t n =
        ::pread(static_cast<int>(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    reason = SystemReason(errno);
    return std::nullopt;
  }
}

int CreateOrReplaceFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EFCreateError(path, SystemReason(errno));
  return fd;
}

long long WriteSome(int fd, std::span<const std::uint8_t> bytes, std::string& reason) {
  for (;;) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    reason = SystemReason(errno);
    return -1;
  }
}

bool CloseFile(int fd, std::string& reason) {
  // An interrupted close counts as done: on Linux the descriptor is already released, and closing
  // it again could hit one another thread has just opened.
  if (::close(fd) == 0 || errno == EINTR) return true;
  reason = SystemReason(errno);
  return false;
}

}  // namespace kelvane::platform
