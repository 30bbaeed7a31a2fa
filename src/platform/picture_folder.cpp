/*
 * Checks and hashes the bytes of a file being written, and keeps a folder's files in memory. Write
 * checks for a stop request and against the budget, hands the bytes to the subclass's
 * WriteChecked, then feeds the digest. In a MemoryFolder the bytes gather in the pending file and
 * enter the shared map only at Commit. The folder's mutex guards that map and the pending count.
 */
#include "platform/picture_folder.h"

#include <utility>

#include "platform/exceptions.h"

namespace kelvane::platform {

PendingFile::PendingFile(std::string finalName, const WriteLimits& limits)
    : finalName_(std::move(finalName)), limits_(limits) {
  if (limits_.digest) digest_.emplace();
}

void PendingFile::Write(std::span<const std::uint8_t> bytes) {
  if (limits_.stop.stop_requested()) throw ECancelled();
  // Size() does not yet count this call's bytes: with 10 written and 5 coming, the budget is asked
  // about 15.
  if (limits_.budget != nullptr) limits_.budget->CheckFits(Size() + bytes.size());
  WriteChecked(bytes);
  // Updated last, so bytes whose write threw never enter the digest.
  if (digest_) digest_->Update(bytes);
}

std::string PendingFile::Digest() {
  return digest_ ? HexText(digest_->Finish()) : std::string();
}

class MemoryFolder::File final : public PendingFile {
 public:
  File(MemoryFolder& folder, std::string name, const WriteLimits& limits)
      : PendingFile(std::move(name), limits), folder_(folder) {
    const std::lock_guard lock(folder_.mutex_);
    ++folder_.pending_;
  }
  // The count falls here and not in Commit, so a committed file still counts as pending until it
  // is destroyed.
  ~File() override {
    const std::lock_guard lock(folder_.mutex_);
    --folder_.pending_;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void Finish() override {}
  void Commit() override {
    const std::lock_guard lock(folder_.mutex_);
    // Replaces what stood under the name. The bytes are moved out, so read Size() before
    // committing.
    folder_.files_[FinalName()] = std::move(bytes_);
  }
  std::uint64_t Size() const override { return bytes_.size(); }

 private:
  void WriteChecked(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }

  // The folder must outlive its files: their destructors lock its mutex.
  MemoryFolder& folder_;
  std::vector<std::uint8_t> bytes_;
};

std::unique_ptr<PendingFile> MemoryFolder::CreatePending(std::string_view name,
                                                         const WriteLimits& limits) {
  return std::make_unique<File>(*this, std::string(name), limits);
}

std::map<std::string, std::vector<std::uint8_t>> MemoryFolder::Files() const {
  const std::lock_guard lock(mutex_);
  return files_;
}

int MemoryFolder::Pending() const {
  const std::lock_guard lock(mutex_);
  return pending_;
}

void MemoryFolder::Clear() {
  const std::lock_guard lock(mutex_);
  // Pending files keep their bytes and can still commit afterwards.
  files_.clear();
}

std::optional<std::vector<std::uint8_t>> MemoryFolder::ReadExisting(std::string_view name,
                                                                    std::uint64_t most) {
  const std::lock_guard lock(mutex_);
  const auto found = files_.find(std::string(name));
  // A file of exactly `most` bytes is still returned.
  if (found == files_.end() || found->second.size() > most) return std::nullopt;
  return found->second;
}

std::optional<std::uint64_t> MemoryFolder::SizeOf(std::string_view name) {
  const std::lock_guard lock(mutex_);
  const auto found = files_.find(std::string(name));
  if (found == files_.end()) return std::nullopt;
  return found->second.size();
}

std::vector<std::string> MemoryFolder::Names() {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files_) names.push_back(name);
  return names;
}

bool MemoryFolder::Remove(std::string_view name) {
  const std::lock_guard lock(mutex_);
  return files_.erase(std::string(name)) > 0;
}

}  // namespace kelvane::platform
