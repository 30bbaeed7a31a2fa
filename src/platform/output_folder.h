// The folder a run writes its pictures into. Every file is written under a temporary name in the
// folder and renamed to its final name once it is whole and closed: a file under a final name is
// always whole, and whatever stood under that name (a file, a link, a pipe) is replaced, never
// followed or opened. The folder is opened once, never through a link, and a run can hold an
// advisory lock on it that adds nothing visible to the folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/file_io.h"
#include "platform/picture_folder.h"
#include "platform/stream.h"

namespace kelvane::platform {

// The image folder of the file system.
class OutputFolder final : public PictureFolder {
 public:
  // Opens the folder at `path`. A path that is a symbolic link is refused with EFolderError,
  // and so is a folder that exists but cannot be opened. A folder that does not exist (or a
  // plain file standing at its path) is no error here: every file made in it then fails with
  // EFCreateError, as making a file in a missing folder does. A folder that may be written but
  // not read (a drop box, mode d-wx) is opened for writing only: it takes no lock and no
  // leftovers are removed from it, since neither can be done without reading it.
  explicit OutputFolder(std::filesystem::path path);
  ~OutputFolder() override;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::filesystem::path& Path() const override { return path_; }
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
  int RemoveLeftovers(const std::function<bool(std::string_view name)>& isOutputName);

  // A new, empty file for the final name `name` under a fresh temporary name, created
  // exclusively (never through a link): a TemporaryFile. Throws EFCreateError naming the final
  // path.
  std::unique_ptr<PendingFile> CreatePending(std::string_view name,
                                             const WriteLimits& limits) override;
  std::optional<std::vector<std::uint8_t>> ReadExisting(std::string_view name,
                                                        std::uint64_t most) override;
  std::optional<std::uint64_t> SizeOf(std::string_view name) override;
  std::vector<std::string> Names() override;
  bool Remove(std::string_view name) override;

  // Whether `name` is a temporary name of this kind, ".NAME.kelvane-XXXXXXXX", around a NAME
  // for which `isOutputName` is true.
  static bool IsTemporaryName(std::string_view name,
                              const std::function<bool(std::string_view name)>& isOutputName);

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

// A file in an OutputFolder under a temporary name, which Commit renames to its final name.
// Unless it is committed, it is removed when it goes, on every path.
class TemporaryFile final : public PendingFile {
 public:
  // Made by OutputFolder::CreatePending: the file `tempName` open as `fd` in the folder.
  TemporaryFile(std::intptr_t folderHandle, std::filesystem::path folderPath, std::string tempName,
                std::string finalName, int fd, const WriteLimits& limits);
  ~TemporaryFile() override;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void Finish() override;
  void Commit() override;
  std::uint64_t Size() const override { return writer_.Size(); }
  // Gives the file `access`: its group (where the user may give it that one) and its
  // permission bits, or with `withinMade` only those of them that the file was made with (for a
  // new file, what the user's umask lets through). Does nothing on Windows, where a file takes
  // the rights of its folder.
  void SetAccess(const FileAccess& access, bool withinMade);
  // Sets aside room for a file of `bytes` bytes before they are written, where the file system
  // can: writing into room set aside costs less than growing the file as it goes. Nothing
  // changes where it cannot (a write then reports a want of room as it would have).
  void Reserve(std::uint64_t bytes);
  // Writes `bytes` at `offset` (FileWriter::WriteAt), for a file made without limits whose parts
  // are written as they are ready, in any order. From one thread at a time.
  void WriteAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    writer_.WriteAt(bytes, offset);
  }

 private:
  void WriteChecked(std::span<const std::uint8_t> bytes) override { writer_.Write(bytes); }

  std::intptr_t folderHandle_;
  std::filesystem::path folderPath_;
  std::string tempName_;  // empty once committed
  FileWriter writer_;
};

// How WriteWhole makes a file.
struct WholeFileOptions {
  // The new file's access (TemporaryFile::SetAccess), when given.
  std::optional<FileAccess> access;
  bool accessWithinMade = false;
  // Called once the file is whole, right before it takes its name; what it throws leaves no file.
  std::function<void()> beforeCommit;
};

// Writes `bytes` as the file `name` of `folder`: under a temporary name, whole, then put in
// place. Throws what CreatePending, Write and Commit throw; no file is left then.
void WriteWhole(OutputFolder& folder, const std::filesystem::path& name,
                std::span<const std::uint8_t> bytes, const WholeFileOptions& options = {});

// Throws EFCreateError, before anything is made, when what stands at `path` is no file to put a
// file in place of: a folder, a device, a named pipe or a socket. Nothing there, a regular file
// and a symbolic link (which is replaced, never followed) pass.
void CheckReplaceable(const std::filesystem::path& path);

// Creates `folder` (one level) unless a directory stands there already; true when this call
// created it. Throws Exception (Folder) whose whole message is the folder's path when it cannot be
// created (a plain file or a link stands there, or its parent is missing); its Reason() says why.
bool CreateImageFolder(const std::filesystem::path& folder);

// The folder that holds the file at `path`, by the path the user gave it ("." for a bare name;
// a link on that path is theirs to follow, the file's own name never is).
std::filesystem::path FolderOf(const std::filesystem::path& path);

// The same for the file at `path`, in FolderOf(path) (a link standing at `path` itself is
// replaced, never followed; anything else CheckReplaceable refuses is refused first). A regular
// file replaced keeps its access.
void WriteWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace kelvane::platform
