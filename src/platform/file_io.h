// The operating system's files, as the rest of the platform layer uses them: one implementation
// per system (file_io_posix.cpp, file_io_windows.cpp) behind this one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "kelvane/types.h"

namespace kelvane::platform {

// Which file a path names, and how it stands: its device and number, its size and when it was
// last written. Equal identities are one file, unchanged between the two looks.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds, or the system's own unit
  bool operator==(const FileIdentity&) const = default;
};

// Who may do what with a file: its permission bits and its group (on Windows, where a file takes
// its folder's rights, nothing).
struct FileAccess {
  std::uint32_t mode = 0;
  std::uint32_t group = 0;
};

// What stands at a path, the path's last part never followed.
enum class Standing {
  Nothing,      // no file, or a path that cannot be looked at
  RegularFile,  //
  Link,         // a symbolic link (a junction or another reparse point on Windows)
  Other,        // a folder, a device, a named pipe or a socket
};
Standing StandingAt(const std::filesystem::path& path);

// The identity of what stands at `path` (a link itself, not what it names); nothing when nothing
// does.
std::optional<FileIdentity> IdentityAt(const std::filesystem::path& path);

// A file opened for reading with a sharing mode that denies nothing: others may read and write it
// meanwhile. Closed when it goes.
class InputFile final : public ByteSource {
 public:
  // Nothing when the file cannot be opened (missing, not permitted, ...).
  static std::optional<InputFile> Open(const std::filesystem::path& path);
  ~InputFile() override;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // A regular file (not a folder, a device or a pipe), and its size in bytes.
  bool IsRegularFile() const { return regular_; }
  std::uint64_t Size() const override { return size_; }
  // Reads up to `bytes.size()` bytes at the current position: how many; 0 at the end. On an
  // error returns nothing and sets `reason` to what the system said.
  std::optional<std::size_t> Read(std::span<std::uint8_t> bytes, std::string& reason);
  // Reads up to `bytes.size()` bytes at `offset`, leaving the current position alone: how
  // many; 0 at the end. On an error returns nothing and sets `reason`.
  std::optional<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes,
                                    std::string& reason) override;
  // The open file's identity, and its access.
  FileIdentity Identity() const;
  // When the file's bytes or status last changed, which no program can set back, as it can the
  // time of the last write (nanoseconds, or the system's own unit); 0 when it cannot be told.
  std::int64_t StatusChanged() const;
  FileAccess Access() const;

 private:
  friend class FileLock;
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

// An advisory lock on one file, which every kelvane process takes before it replaces that file:
// shared with nobody, not even another FileLock of the same process. It adds nothing visible to
// the file (on Windows it is a named mutex that stands for the file's identity) and goes when it
// goes. Programs that take no such lock are not kept out.
class FileLock {
 public:
  // The lock of the file open as `file`; nothing when another holds it.
  static std::optional<FileLock> TryTake(const InputFile& file);
  // Waits for it; throws ECancelled once `stop` is requested first.
  static FileLock Take(const InputFile& file, std::stop_token stop);
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// A descriptor of a new, empty file at `path` (an existing file is replaced and emptied), for a
// FileWriter. Throws EFCreateError with the system's reason.
int CreateOrReplaceFile(const std::filesystem::path& path);
// A descriptor of the regular file that stands at `path`, emptied, to be written again in place
// (never through a link, never anything but a regular file): for a file whose reader keeps it
// open and reads it back through its own descriptor. Throws EFCreateError with the system's
// reason, or with kNotAFileToReplace for what is no regular file.
int OpenExistingForOverwrite(const std::filesystem::path& path);
// Writes some of `bytes` to descriptor `fd`: how many, or -1 with `reason` set to what the
// system said.
long long WriteSome(int fd, std::span<const std::uint8_t> bytes, std::string& reason);
// The same at `offset` of the file, wherever its position stands (which may move or not).
long long WriteSomeAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset,
                      std::string& reason);
// Closes descriptor `fd`: true, or false with `reason` set.
bool CloseFile(int fd, std::string& reason);

}  // namespace kelvane::platform
