#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/text.h"

namespace kelvane::platform {

namespace {

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

Standing StandingAt(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Standing::Nothing;
  if (S_ISREG(info.st_mode)) return Standing::RegularFile;
  if (S_ISLNK(info.st_mode)) return Standing::Link;
  return Standing::Other;
}

std::optional<FileIdentity> IdentityAt(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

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

FileIdentity InputFile::Identity() const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0) return {};
  return IdentityOf(info);
}

std::int64_t InputFile::StatusChanged() const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

FileAccess InputFile::Access() const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0) return {};
  return {static_cast<std::uint32_t>(info.st_mode & 07777),
          static_cast<std::uint32_t>(info.st_gid)};
}

// ---- FileLock ----

// A descriptor of its own on the file's open description: the lock stays while it does, however
// the InputFile goes.
std::optional<FileLock> FileLock::TryTake(const InputFile& file) {
  const int fd = ::fcntl(static_cast<int>(file.handle_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0)
    throw Exception(Error::Code::Output, std::string(kCannotLockFileMessage), SystemReason(errno));
  FileLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::nullopt;
    throw Exception(Error::Code::Output, std::string(kCannotLockFileMessage), SystemReason(errno));
  }
  return lock;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // gives the lock back
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

int CreateOrReplaceFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EFCreateError(path, SystemReason(errno));
  return fd;
}

int OpenExistingForOverwrite(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw EFCreateError(path, SystemReason(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw EFCreateError(path, std::string(kNotAFileToReplace));
  }
  if (::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    throw EFCreateError(path, SystemReason(error));
  }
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

long long WriteSomeAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset,
                      std::string& reason) {
  for (;;) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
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
