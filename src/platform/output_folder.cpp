#include "platform/output_folder.h"

#include <chrono>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/text.h"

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
    // Takes base-36 digits, lowest first: 37 gives "1", then "1", then six times "0".
    suffix += kSuffixLetters[value % kSuffixLetters.size()];
    value /= kSuffixLetters.size();
  }
  return suffix;
}

}  // namespace

std::uint64_t OutputFolder::RandomSeed() {
  std::random_device random;
  return (std::uint64_t{random()} << 32) ^ random();
}

std::string OutputFolder::NextTemporaryName(std::string_view name) {
  // Threads that make files at once each get a different n. Relaxed order is enough, since no
  // other data depends on the counter.
  const std::uint64_t n = nameCounter_.fetch_add(1, std::memory_order_relaxed);
  std::string temporary;
  temporary.reserve(1 + name.size() + kTemporaryMark.size() + kSuffixLength);
  temporary.append(".").append(name).append(kTemporaryMark).append(Suffix(Mix(nameSeed_ + n)));
  return temporary;
}

std::filesystem::path OutputFolder::PathOf(std::string_view name) const {
  return path_ / PathFromText(std::string(name));
}

bool OutputFolder::IsTemporaryName(std::string_view name,
                                   const std::function<bool(std::string_view name)>& isOutputName) {
  const std::size_t tail = kTemporaryMark.size() + kSuffixLength;
  if (name.size() < 2 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark) return false;
  for (const char c : name.substr(name.size() - kSuffixLength)) {
    if (kSuffixLetters.find(c) == std::string_view::npos) return false;
  }
  return isOutputName(name.substr(1, name.size() - 1 - tail));
}

void OutputFolder::Lock(std::stop_token stop) {
  while (!TryLock()) {
    // Looked at only after a failed try, so a free lock is taken even when a stop was already
    // requested.
    if (stop.stop_requested()) throw ECancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TemporaryFile::TemporaryFile(std::intptr_t folderHandle, std::filesystem::path folderPath,
                             std::string tempName, std::string finalName, int fd,
                             const WriteLimits& limits)
    : PendingFile(std::move(finalName), limits),
      folderHandle_(folderHandle),
      folderPath_(std::move(folderPath)),
      tempName_(std::move(tempName)),
      writer_(fd, folderPath_ / PathFromText(FinalName())) {}

void TemporaryFile::Finish() {
  writer_.Close();
}

// A whole file this large has its room set aside first.
constexpr std::size_t kReserveFrom = std::size_t{1} << 20;

void WriteWhole(OutputFolder& folder, const std::filesystem::path& name,
                std::span<const std::uint8_t> bytes, const WholeFileOptions& options) {
  const std::unique_ptr<PendingFile> pending = folder.CreatePending(PathText(name), {});
  auto& file = static_cast<TemporaryFile&>(*pending);
  if (bytes.size() >= kReserveFrom) file.Reserve(bytes.size());
  file.Write(bytes);
  if (options.access) file.SetAccess(*options.access, options.accessWithinMade);
  file.Finish();
  if (options.beforeCommit) options.beforeCommit();
  file.Commit();
}

void CheckReplaceable(const std::filesystem::path& path) {
  if (StandingAt(path) == Standing::Other) {
    throw EFCreateError(path, std::string(kNotAFileToReplace));
  }
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  std::error_code error;
  // Resolves links first, because OutputFolder refuses a path whose last part is one. An error is
  // not thrown here but gives an empty path.
  return std::filesystem::weakly_canonical(
      path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), error);
}

void WriteWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  CheckReplaceable(path);
  // A file replaced keeps who may do what with it; a link replaced gives nothing of its own.
  WholeFileOptions options;
  if (StandingAt(path) == Standing::RegularFile) {
    if (const std::optional<InputFile> replaced = InputFile::Open(path)) {
      options.access = replaced->Access();
    }
  }
  OutputFolder folder(FolderOf(path));
  WriteWhole(folder, path.filename(), bytes, options);
}

bool CreateImageFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return false;
  // One level: a missing parent, or a plain file where the folder goes, is an error. A folder
  // that another run made meanwhile is no error: false, as for any folder that was there.
  const bool made = std::filesystem::create_directory(folder, error);
  if (!error) return made;
  std::string reason = error.message();
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, error))) {
    reason = kFolderPathIsLink;
  }
  throw Exception(Error::Code::Folder, PathText(folder), std::move(reason));
}

}  // namespace kelvane::platform
