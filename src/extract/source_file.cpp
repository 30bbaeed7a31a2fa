#include "extract/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "extract/messages.h"
#include "platform/exceptions.h"

namespace kelvane::extract {
namespace {

using platform::FormatMessage;

// A file descriptor, closed on every path.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<platform::ByteBuffer> LoadSourceFile(const std::filesystem::path& path,
                                                   RunHost& host) {
  const ReadOnlyFile file(path);
  struct stat info {};
  if (!file.IsOpen() || ::fstat(file.Descriptor(), &info) != 0) {
    host.ShowMessage(kFileNotFound);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) throw platform::Exception(std::string(kNotARegularFile));
  if (info.st_size > std::numeric_limits<std::int32_t>::max()) {
    throw platform::Exception(FormatMessage(kSourceTooLarge, {std::to_string(info.st_size)}));
  }
  // Every byte is read into it before it is used: no clearing first.
  platform::ByteBuffer buffer =
      platform::ByteBuffer::ForBulkOverwrite(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(file.Descriptor(), buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw platform::Exception(FormatMessage(kSourceReadFailed, {std::strerror(errno)}));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != buffer.size()) {
    throw platform::Exception(
        FormatMessage(kSourceShortRead, {std::to_string(got), std::to_string(buffer.size())}));
  }
  return buffer;
}

}  // namespace kelvane::extract
