// Output streams: a sequential byte sink, written at its current position and never sought.
#pragma once

#include <cstdint>
#include <filesystem>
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

// A file opened for writing, created anew or replaced and emptied. Writes are gathered in a
// buffer of its own; Close() puts the rest on disk and reports any failure. Destroying a
// stream that was not closed writes what it still holds and closes the file without
// reporting: that is the path taken when an exception is already on its way.
class FileStream final : public OutputStream {
 public:
  // Throws EFCreateError ("Cannot create file %s") when the file cannot be created.
  explicit FileStream(const std::filesystem::path& path);
  ~FileStream() override;

  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Throws EWriteError when the bytes cannot all be written.
  void Write(std::span<const std::uint8_t> bytes) override;

  // Writes what is buffered and closes the file. Throws EWriteError on a short write or when
  // closing reports an error. Further calls do nothing.
  void Close();

 private:
  void Flush();
  void WriteThrough(std::span<const std::uint8_t> bytes);

  static constexpr std::size_t kBufferSize = 64 * 1024;

  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace kelvane::platform
