#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::platform {
namespace {

int Descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

// ---- OutputFolder ----

OutputFolder::OutputFolder(std::filesystem::path path) : path_(std::move(path)) {
  // O_NOFOLLOW concerns only the last part of the path; links in earlier parts are followed.
  handle_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle_ >= 0) return;
  int error = errno;
#ifdef O_PATH
  if (error == EACCES) {
    // A folder that may be written but not read: a descriptor that only names it still makes
    // files in it, renames them and removes them, but takes no lock and lists nothing.
    handle_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle_ >= 0) {
      writeOnly_ = true;
      return;
    }
    error = errno;
  }
#endif
  struct stat info {};
  // Tested before ENOTDIR below, because opening a link with these flags can report ENOTDIR too,
  // and the link would then pass for a missing folder.
  if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    throw EFolderError(FormatText(kFolderIsLinkMessage, {PathText(path_)}));
  }
  if (error == ENOENT || error == ENOTDIR) {
    openError_ = static_cast<unsigned long>(error);
    return;
  }
  throw EFolderError(FormatText(kCannotOpenFolderMessage, {PathText(path_), SystemReason(error)}));
}

OutputFolder::~OutputFolder() {
  if (handle_ >= 0) ::close(Descriptor(handle_));  // also gives the lock back
}

bool OutputFolder::TryLock() {
  if (handle_ < 0 || writeOnly_) return locked_ = true;
  // The lock belongs to this opening of the folder, not to the process, so a second OutputFolder
  // on the same folder is refused as well.
  while (::flock(Descriptor(handle_), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    throw EFolderError(
        FormatText(kCannotOpenFolderMessage, {PathText(path_), SystemReason(errno)}));
  }
  return locked_ = true;
}

bool OutputFolder::StillInPlace() const {
  if (handle_ < 0) return true;
  struct stat held {};
  struct stat atPath {};
  // A removed folder can stay open, with a link count of zero. Comparing device and inode below
  // detects another folder standing at the path.
  if (::fstat(Descriptor(handle_), &held) != 0 || held.st_nlink == 0) return false;
  if (::lstat(path_.c_str(), &atPath) != 0) return false;
  return held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino;
}

bool OutputFolder::RemoveIfEmpty() {
  if (handle_ < 0) return false;
  // rmdir removes nothing but an empty folder. The lock is held until the folder is gone: a run
  // that waits for it finds the folder unlinked and makes it again.
  const bool removed = StillInPlace() && ::rmdir(path_.c_str()) == 0;
  ::close(Descriptor(handle_));
  // From here on the object behaves as if the folder had been missing: CreatePending reports
  // ENOENT, and TryLock returns true without locking anything.
  handle_ = -1;
  openError_ = ENOENT;
  locked_ = false;
  return removed;
}

int OutputFolder::RemoveLeftovers(const std::function<bool(std::string_view name)>& isOutputName) {
  if (handle_ < 0 || writeOnly_) return 0;
  const int folder = Descriptor(handle_);
  const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return 0;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, isOutputName)) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    if (::unlinkat(folder, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::unique_ptr<PendingFile> OutputFolder::CreatePending(std::string_view name,
                                                         const WriteLimits& limits) {
  if (handle_ < 0) {
    throw EFCreateError(PathOf(name), SystemReason(static_cast<int>(openError_)));
  }
  for (int attempt = 0;; ++attempt) {
    std::string temp = NextTemporaryName(name);
    const int fd = ::openat(Descriptor(handle_), temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return std::make_unique<TemporaryFile>(handle_, path_, std::move(temp), std::string(name), fd,
                                             limits);
    }
    // A taken name is tried again with a new suffix. Attempts 0 to 99 may go on, so EEXIST is
    // reported at the 101st try.
    if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
    throw EFCreateError(PathOf(name), SystemReason(errno));
  }
}

std::optional<std::vector<std::uint8_t>> OutputFolder::ReadExisting(std::string_view name,
                                                                    std::uint64_t most) {
  if (handle_ < 0 || writeOnly_) return std::nullopt;
  // Never through a link, and without waiting for a writer of a named pipe.
  const int fd = ::openat(Descriptor(handle_), std::string(name).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> whole;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<std::uint64_t>(info.st_size) <= most) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that grew while it was read (one byte past its size came) is not taken.
    if (!failed && got + 1 == bytes.size()) {
      bytes.pop_back();
      whole = std::move(bytes);
    }
  }
  ::close(fd);
  return whole;
}

std::optional<std::uint64_t> OutputFolder::SizeOf(std::string_view name) {
  if (handle_ < 0 || writeOnly_) return std::nullopt;
  struct stat info {};
  if (::fstatat(Descriptor(handle_), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) || info.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.st_size);
}

std::vector<std::string> OutputFolder::Names() {
  std::vector<std::string> names;
  if (handle_ < 0 || writeOnly_) return names;
  const int listFd = ::openat(Descriptor(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return names;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool OutputFolder::Remove(std::string_view name) {
  if (handle_ < 0) return false;
  const std::string entry(name);
  struct stat info {};
  if (::fstatat(Descriptor(handle_), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISDIR(info.st_mode)) {
    return false;
  }
  return ::unlinkat(Descriptor(handle_), entry.c_str(), 0) == 0;
}

// ---- TemporaryFile ----

TemporaryFile::~TemporaryFile() {
  if (tempName_.empty()) return;
  try {
    writer_.Close();
  } catch (...) {
    // The file is removed below; what it held does not matter.
  }
  ::unlinkat(Descriptor(folderHandle_), tempName_.c_str(), 0);
}

void TemporaryFile::SetAccess(const FileAccess& access, bool withinMade) {
  const int fd = writer_.Descriptor();
  struct stat made {};
  if (fd < 0 || ::fstat(fd, &made) != 0) return;
  // The group first: a change of group may clear the set-user and set-group bits.
  if (made.st_gid != access.group && ::fchown(fd, static_cast<uid_t>(-1), access.group) != 0) {
    // A group the user may not give a file: the file keeps the one it was made with.
  }
  mode_t mode = static_cast<mode_t>(access.mode & 07777);
  if (withinMade) mode &= made.st_mode & 07777;
  if (::fchmod(fd, mode) != 0) throw EWriteError(writer_.ShownPath(), SystemReason(errno));
}

void TemporaryFile::Reserve(std::uint64_t bytes) {
#ifdef __linux__
  // fallocate, not posix_fallocate: where the file system has no such call it fails at once,
  // instead of writing zeros first.
  const int fd = writer_.Descriptor();
  if (fd >= 0 && bytes > 0) {
    static_cast<void>(::fallocate(fd, 0, 0, static_cast<off_t>(bytes)));
  }
#else
  static_cast<void>(bytes);
#endif
}

void TemporaryFile::Commit() {
  // Closing comes before the rename, so a failed last write or close throws while the final name
  // is still untouched, and the destructor then removes the temporary file.
  Finish();
  const int folder = Descriptor(folderHandle_);
  if (::renameat(folder, tempName_.c_str(), folder, FinalName().c_str()) != 0) {
    throw EFCreateError(writer_.ShownPath(), SystemReason(errno));
  }
  // The empty name tells the destructor that nothing is left to remove.
  tempName_.clear();
}

}  // namespace kelvane::platform
