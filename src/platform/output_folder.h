// The folder a run writes its pictures into. Every file is written under a temporary name in the
// folder and renamed to its final name once it is whole and closed: a file under a final name is
// always whole, and whatever stood under that name (a file, a link, a pipe) is replaced, never
// followed or opened. The folder is opened once, never through a link, and a run can hold an
// advisory lock on it that adds nothing visible to the folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/byte_budget.h"
#include "platform/stream.h"

namespace kelvane::platform {

// What a TemporaryFile checks before each write.
struct WriteLimits {
  std::stop_token stop;  // once a stop is requested, Write throws ECancelled
  // When given, Write throws EOutputBudget when the whole file would not fit in what is left.
  const ByteBudget* budget = nullptr;
};

class TemporaryFile;

class OutputFolder {
 public:
  // Opens the folder at `path`. A path that is a symbolic link is refused with EFolderError,
  // and so is a folder that exists but cannot be opened. A folder that does not exist (or a
  // plain file standing at its path) is no error here: every file made in it then fails with
  // EFCreateError, as making a file in a missing folder does. A folder that may be written but
  // not read (a drop box, mode d-wx) is opened for writing only: it takes no lock and no
  // leftovers are removed from it, since neither can be done without reading it.
  explicit OutputFolder(std::filesystem::path path);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Whether a folder stood at the path and was opened.
  bool Opened() const { return handle_ != -1; }
  // The path of the entry `name` of the folder, for messages.
  std::filesystem::path PathOf(std::string_view name) const;

  // Takes the folder's advisory lock, shared with nobody (not even another OutputFolder of the
  // same process); false when another holds it. A missing folder, or one that cannot be read,
  // needs no lock: true.
  bool TryLock();
  // Waits for the lock; throws ECancelled when `stop` is requested first.
  void Lock(std::stop_token stop);
  // Whether this object holds the folder's lock (or the folder needs none).
  bool Locked() const { return locked_; }

  // Whether the folder opened is still the one at its path: false once it was removed (or
  // replaced) after it was opened. A folder that was missing when opened is in place.
  bool StillInPlace() const;
  // Removes the folder, when it is empty and still in place; gives up its handle (and the lock)
  // either way. True when it was removed. Hold the lock first: only the run that holds it may
  // decide that the folder is no longer needed.
  bool RemoveIfEmpty();

  // Removes what runs that were killed left behind: regular files whose names have the
  // temporary pattern around a name for which `isOutputName` is true. Returns how many it
  // removed. Take the lock first, or another run's files in progress go too.
  int RemoveLeftovers(bool (*isOutputName)(std::string_view name));

  // A new, empty file for the final name `name` under a fresh temporary name, created
  // exclusively (never through a link). Throws EFCreateError naming the final path.
  TemporaryFile CreateTemporary(std::string_view name, const WriteLimits& limits);

  // Whether `name` is a temporary name of this kind, ".NAME.kelvane-XXXXXXXX", around a NAME
  // for which `isOutputName` is true.
  static bool IsTemporaryName(std::string_view name, bool (*isOutputName)(std::string_view name));

 private:
  static std::uint64_t RandomSeed();
  // ".NAME.kelvane-XXXXXXXX", a new suffix each time.
  std::string NextTemporaryName(std::string_view name);

  std::filesystem::path path_;
  // The open folder: a descriptor, or on Windows a handle; -1 when it could not be opened.
  std::intptr_t handle_ = -1;
  // Why the folder could not be opened (errno, or a Windows error code), when handle_ is -1.
  unsigned long openError_ = 0;
  bool writeOnly_ = false;  // opened without the right to read it: no lock, no listing
  bool locked_ = false;
#ifdef _WIN32
  std::intptr_t lock_ = 0;  // a named mutex standing for the folder, 0 until taken
#endif
  std::uint64_t nameSeed_ = RandomSeed();
  std::atomic<std::uint64_t> nameCounter_{0};
};

// A file in an OutputFolder under a temporary name. Unless it is committed, it is removed when
// it goes out of scope, on every path. Errors name the final path.
class TemporaryFile final : public OutputStream {
 public:
  ~TemporaryFile() override;
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;

  // Throws ECancelled, EOutputBudget, or EWriteError when the bytes cannot all be written.
  void Write(std::span<const std::uint8_t> bytes) override;
  // Writes what is buffered and closes the file. Throws EWriteError.
  void Finish();
  // Finishes the file and renames it to its final name, replacing whatever stands there.
  // Throws EWriteError, or EFCreateError when it cannot be put in place.
  void Commit();

  std::uint64_t Size() const { return writer_.Size(); }
  const std::string& FinalName() const { return finalName_; }

 private:
  friend class OutputFolder;
  TemporaryFile(std::intptr_t folderHandle, std::filesystem::path folderPath, std::string tempName,
                std::string finalName, int fd, const WriteLimits& limits);

  std::intptr_t folderHandle_;
  std::filesystem::path folderPath_;
  std::string tempName_;  // empty once committed or moved from
  std::string finalName_;
  FileWriter writer_;
  WriteLimits limits_;
};

}  // namespace kelvane::platform
