// Output streams: a sequential byte sink, written at its current position and never sought.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::platform {

class OutputStream {
 public:
  virtual ~OutputStream() = default;

  // Appends all of `bytes`, or throws (EWriteError for files, EOutOfMemory for memory).
  // A stream never accepts part of a write silently.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

// Collects everything written in memory.
class MemoryStream final : public OutputStream {
 public:
  void Write(std::span<const std::uint8_t> bytes) override;

  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  std::vector<std::uint8_t> TakeBytes() { return std::move(bytes_); }
  void Clear() { bytes_.clear(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Writes to an open file descriptor through a buffer of its own and closes it. Errors name
// `shownPath`, the path the user knows the file by. Moving one leaves the source empty.
class FileWriter {
 public:
  FileWriter(int fd, std::filesystem::path shownPath);
  ~FileWriter();
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&&) = delete;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Throws EWriteError when the bytes cannot all be written.
  void Write(std::span<const std::uint8_t> bytes);
  // Writes `bytes` at `offset` of the file at once, what Write holds back written first; Size
  // becomes the end of the bytes written furthest. Not to be mixed with Write: where the file's
  // position stands after it differs between systems. Throws EWriteError when they cannot all
  // be written.
  void WriteAt(std::span<const std::uint8_t> bytes, std::uint64_t offset);
  // Writes what is buffered and closes the file. Throws EWriteError on a short write or when
  // closing reports an error; the file is closed either way. Further calls do nothing.
  void Close();
  // Bytes accepted so far.
  std::uint64_t Size() const { return size_; }
  const std::filesystem::path& ShownPath() const { return shownPath_; }
  // The open descriptor; -1 once closed.
  int Descriptor() const { return fd_; }

 private:
  void Flush();
  // Writes all of `bytes` past the buffer: where the file's position stands, or at `at`.
  void WriteThrough(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> at = {});

  static constexpr std::size_t kBufferSize = 64 * 1024;

  int fd_;
  std::filesystem::path shownPath_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// A file opened for writing, created anew or replaced and emptied. Destroying a stream that was
// not closed writes what it still holds and closes the file without reporting: that is the path
// taken when an exception is already on its way.
class FileStream final : public OutputStream {
 public:
  // Throws EFCreateError ("Cannot create file %s: reason") when the file cannot be created.
  explicit FileStream(const std::filesystem::path& path);

  // Throws EWriteError when the bytes cannot all be written.
  void Write(std::span<const std::uint8_t> bytes) override { writer_.Write(bytes); }

  // Writes what is buffered and closes the file. Throws EWriteError on a short write or when
  // closing reports an error. Further calls do nothing.
  void Close() { writer_.Close(); }

 private:
  FileWriter writer_;
};

}  // namespace kelvane::platform
