#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include "platform/exceptions.h"
#include "platform/output_folder.h"

namespace kelvane::platform {
namespace {

constexpr std::string_view kTemporaryMark = ".kelvane-";
constexpr std::size_t kSuffixLength = 8;
constexpr std::string_view kSuffixLetters = "0123456789abcdefghijklmnopqrstuvwxyz";

// A well-mixed 64-bit value from a counter (splitmix64's finaliser).
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::string Suffix(std::uint64_t value) {
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    suffix += kSuffixLetters[value % kSuffixLetters.size()];
    value /= kSuffixLetters.size();
  }
  return suffix;
}

}  // namespace

// ---- OutputFolder ----

OutputFolder::OutputFolder(std::filesystem::path path)
    : path_(std::move(path)), nameSeed_(std::random_device{}()) {
  nameSeed_ = (nameSeed_ << 32) ^ std::random_device{}();
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ >= 0) return;
  const int error = errno;
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    throw EFolderError(FormatMessage(kFolderIsLinkMessage, {PathText(path_)}));
  }
  if (error == ENOENT || error == ENOTDIR) {
    openError_ = error;
    return;
  }
  throw EFolderError(
      FormatMessage(kCannotOpenFolderMessage, {PathText(path_), SystemReason(error)}));
}

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);  // also gives the lock back
}

std::filesystem::path OutputFolder::PathOf(std::string_view name) const {
  return path_.native() + "/" + std::string(name);
}

bool OutputFolder::TryLock() {
  if (fd_ < 0) return true;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    throw EFolderError(
        FormatMessage(kCannotOpenFolderMessage, {PathText(path_), SystemReason(errno)}));
  }
  return true;
}

void OutputFolder::Lock(std::stop_token stop) {
  while (!TryLock()) {
    if (stop.stop_requested()) throw ECancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool OutputFolder::IsTemporaryName(std::string_view name) {
  const std::size_t tail = kTemporaryMark.size() + kSuffixLength;
  if (name.size() < 2 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark) return false;
  for (const char c : name.substr(name.size() - kSuffixLength)) {
    if (kSuffixLetters.find(c) == std::string_view::npos) return false;
  }
  return true;
}

int OutputFolder::RemoveLeftovers() {
  if (fd_ < 0) return 0;
  const int listFd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return 0;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!IsTemporaryName(name)) continue;
    struct stat info {};
    if (::fstatat(fd_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (::unlinkat(fd_, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

TemporaryFile OutputFolder::CreateTemporary(std::string_view name, const WriteLimits& limits) {
  if (fd_ < 0) throw EFCreateError(PathOf(name), SystemReason(openError_));
  for (int attempt = 0;; ++attempt) {
    const std::uint64_t n = nameCounter_.fetch_add(1, std::memory_order_relaxed);
    std::string temp =
        "." + std::string(name) + std::string(kTemporaryMark) + Suffix(Mix(nameSeed_ + n));
    const int fd =
        ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return TemporaryFile(fd_, path_, std::move(temp), std::string(name), fd, limits);
    }
    if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
    throw EFCreateError(PathOf(name), SystemReason(errno));
  }
}

// ---- TemporaryFile ----

TemporaryFile::TemporaryFile(int folderFd, std::filesystem::path folderPath, std::string tempName,
                             std::string finalName, int fd, const WriteLimits& limits)
    : folderFd_(folderFd),
      folderPath_(std::move(folderPath)),
      tempName_(std::move(tempName)),
      finalName_(std::move(finalName)),
      writer_(fd, folderPath_.native() + "/" + finalName_),
      limits_(limits) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folderFd_(other.folderFd_),
      folderPath_(std::move(other.folderPath_)),
      tempName_(std::exchange(other.tempName_, {})),
      finalName_(std::move(other.finalName_)),
      writer_(std::move(other.writer_)),
      limits_(std::move(other.limits_)) {}

TemporaryFile::~TemporaryFile() {
  if (tempName_.empty()) return;
  try {
    writer_.Close();
  } catch (...) {
    // The file is removed below; what it held does not matter.
  }
  ::unlinkat(folderFd_, tempName_.c_str(), 0);
}

void TemporaryFile::Write(std::span<const std::uint8_t> bytes) {
  if (limits_.stop.stop_requested()) throw ECancelled();
  if (bytes.size() > limits_.maxBytes || writer_.Size() > limits_.maxBytes - bytes.size()) {
    throw EOutputBudget(limits_.budget);
  }
  writer_.Write(bytes);
}

void TemporaryFile::Finish() {
  writer_.Close();
}

void TemporaryFile::Commit() {
  Finish();
  if (::renameat(folderFd_, tempName_.c_str(), folderFd_, finalName_.c_str()) != 0) {
    throw EFCreateError(writer_.ShownPath(), SystemReason(errno));
  }
  tempName_.clear();
}

}  // namespace kelvane::platform
