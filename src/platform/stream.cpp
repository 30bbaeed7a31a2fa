/*
 * Puts bytes into memory, or through a 64 KiB buffer to a file descriptor, and reports failures as
 * the program's own exceptions. Small writes gather in the buffer; larger ones go past it once it
 * is flushed, so sequential bytes reach the file in the order given. A write error may show up
 * only at a later flush, and the destructor swallows it, so a caller knows that all went well only
 * once Close has returned.
 */
#include "platform/stream.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_io.h"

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

// ---- FileWriter ----

FileWriter::FileWriter(int fd, std::filesystem::path shownPath)
    : fd_(fd), shownPath_(std::move(shownPath)) {}

// The source's descriptor becomes -1, so its destructor returns at once and the descriptor has a
// single owner.
FileWriter::FileWriter(FileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      shownPath_(std::move(other.shownPath_)),
      size_(other.size_),
      buffer_(std::move(other.buffer_)) {}

FileWriter::~FileWriter() {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (...) {
    // The caller is already leaving with an error of its own; the file keeps what reached it.
  }
  std::string ignored;
  CloseFile(fd_, ignored);
}

void FileWriter::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) throw EWriteError(shownPath_, "the file is closed");
  // With 60,000 bytes held, 5,536 of the 65,536 are free: 10,000 more flush the buffer and are
  // then held themselves, while 70,000 are written directly.
  if (bytes.size() <= kBufferSize - buffer_.size()) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  } else {
    Flush();
    if (bytes.size() >= kBufferSize) {
      WriteThrough(bytes);
    } else {
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }
  }
  size_ += bytes.size();
}

void FileWriter::WriteAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (fd_ < 0) throw EWriteError(shownPath_, "the file is closed");
  Flush();
  WriteThrough(bytes, offset);
  // Ten bytes at offset 100 make the size 110; a later write at 0 leaves it at 110.
  size_ = std::max(size_, offset + bytes.size());
}

void FileWriter::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  try {
    Flush();
  } catch (...) {
    // Set before the rethrow, or the destructor would close the same number again, which may by
    // then belong to another file.
    fd_ = -1;
    std::string ignored;
    CloseFile(fd, ignored);
    throw;
  }
  fd_ = -1;
  std::vector<std::uint8_t>().swap(buffer_);  // a closed file keeps no buffer
  std::string reason;
  if (!CloseFile(fd, reason)) throw EWriteError(shownPath_, reason);
}

void FileWriter::Flush() {
  if (buffer_.empty()) return;
  // The buffer is emptied also when the write fails, so that the destructor does not repeat it.
  struct ClearOnExit {
    std::vector<std::uint8_t>& buffer;
    ~ClearOnExit() { buffer.clear(); }
  } clear{buffer_};
  WriteThrough(buffer_);
}

void FileWriter::WriteThrough(std::span<const std::uint8_t> bytes,
                              std::optional<std::uint64_t> at) {
  while (!bytes.empty()) {
    std::string reason;
    const long long n = at ? WriteSomeAt(fd_, bytes, *at, reason) : WriteSome(fd_, bytes, reason);
    if (n < 0) throw EWriteError(shownPath_, reason);
    // Zero bytes would leave `bytes` as it is, and the loop would never end.
    if (n == 0) throw EWriteError(shownPath_, "no byte could be written");
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    if (at) *at += static_cast<std::uint64_t>(n);
  }
}

// ---- FileStream ----

FileStream::FileStream(const std::filesystem::path& path)
    : writer_(CreateOrReplaceFile(path), path) {}

}  // namespace kelvane::platform
