// The operating system's files, as the rest of the platform layer uses them: one implementation
// per system (file_io_posix.cpp, file_io_windows.cpp) behind this one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kelvane::platform {

// A file opened for reading with a sharing mode that denies nothing: others may read and write it
// meanwhile. Closed when it goes.
class InputFile {
 public:
  // Nothing when the file cannot be opened (missing, not permitted, ...).
  static std::optional<InputFile> Open(const std::filesystem::path& path);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // A regular file (not a folder, a device or a pipe), and its size in bytes.
  bool IsRegularFile() const { return regular_; }
  std::uint64_t Size() const { return size_; }
  // Reads up to `bytes.size()` bytes at the current position: how many; 0 at the end. On an
  // error returns nothing and sets `reason` to what the system said.
  std::optional<std::size_t> Read(std::span<std::uint8_t> bytes, std::string& reason);
  // Reads up to `bytes.size()` bytes at `offset`, leaving the current position alone: how
  // many; 0 at the end. On an error returns nothing and sets `reason`.
  std::optional<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes,
                                    std::string& reason);

 private:
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

// A descriptor of a new, empty file at `path` (an existing file is replaced and emptied), for a
// FileWriter. Throws EFCreateError with the system's reason.
int CreateOrReplaceFile(const std::filesystem::path& path);
// Writes some of `bytes` to descriptor `fd`: how many, or -1 with `reason` set to what the
// system said.
long long WriteSome(int fd, std::span<const std::uint8_t> bytes, std::string& reason);
// Closes descriptor `fd`: true, or false with `reason` set.
bool CloseFile(int fd, std::string& reason);

}  // namespace kelvane::platform
