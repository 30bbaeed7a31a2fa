#include "platform/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/exceptions.h"

namespace kelvane::platform {

void MemoryStream::Write(std::span<const std::uint8_t> bytes) {
  try {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}

FileStream::FileStream(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw EFCreateError(path);
}

FileStream::~FileStream() {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (...) {
    // The caller is already leaving with an error of its own; the file keeps what reached it.
  }
  ::close(fd_);
}

void FileStream::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) throw EWriteError(path_, "the file is closed");
  if (bytes.size() <= kBufferSize - buffer_.size()) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return;
  }
  Flush();
  if (bytes.size() >= kBufferSize) {
    WriteThrough(bytes);
  } else {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }
}

void FileStream::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  try {
    Flush();
  } catch (...) {
    fd_ = -1;
    ::close(fd);
    throw;
  }
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw EWriteError(path_, std::strerror(errno));
}

void FileStream::Flush() {
  if (buffer_.empty()) return;
  // The buffer is emptied also when the write fails, so that the destructor does not repeat it.
  struct ClearOnExit {
    std::vector<std::uint8_t>& buffer;
    ~ClearOnExit() { buffer.clear(); }
  } clear{buffer_};
  WriteThrough(buffer_);
}

void FileStream::WriteThrough(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(path_, std::strerror(errno));
    }
    if (n == 0) throw EWriteError(path_, "no byte could be written");
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

}  // namespace kelvane::platform
