// Reading the container to pack and writing the new one: the new container is written under a
// temporary name beside its final one and renamed into place, never through a link and never in
// place of anything but a regular file; the original is never changed, unless it is replaced on
// purpose, the same way. A pack that replaces a file holds that file's lock from before it reads
// to after the new container has its name, and puts nothing in place of a file that changed
// after it looked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

#include "pack/packer.h"
#include "platform/byte_buffer.h"
#include "platform/file_io.h"
#include "platform/output_folder.h"
#include "platform/pieces.h"

namespace kelvane::pack {

// Where the new container goes, and what becomes of the original.
struct Target {
  std::filesystem::path path;  // NEW, or the original itself for an in-place pack
  bool inPlace = false;        // replacing the original is meant
  bool backup = false;         // in place: keep the original as ORIGINAL~ first
};

// The files of one pack. As an EarlyWriter (for a target, without a backup to write first) it
// begins NEW under its temporary name while the pack is made, with the original's bytes that no
// pack changes.
class PackFiles final : public EarlyWriter {
 public:
  // Reads `original` for a pack into `target` (nothing: a dry run, which writes nothing and
  // locks nothing): whole, or when NEW is begun early (with a target, without a backup and on
  // more threads than one) of a large original, only what a pack reads of it. When the pack
  // replaces a file (the original in place, or a NEW that stands already), its lock is taken
  // first: another pack replacing it is an error, or with `wait` waited for (and a file that
  // such a pack put in its place is the one read). Leftovers of packs of that file that were
  // killed (its temporary names, and those of its backup) are removed then. Throws EPackError
  // when the original cannot be opened or is no file to read, when a link or anything but a
  // regular file stands at the target or the backup, when the target is the original without
  // an in-place pack, when another pack is replacing the target, and when the original changes
  // while it is read; what reading the source of an extraction throws (too large, read short);
  // ECancelled when `stop` is requested while waiting. A large original is read on up to
  // `threads` threads (0: one a hardware thread).
  PackFiles(const std::filesystem::path& original, const std::optional<Target>& target, bool wait,
            std::stop_token stop, unsigned threads = 0);
  ~PackFiles() override;
  PackFiles(const PackFiles&) = delete;
  PackFiles& operator=(const PackFiles&) = delete;

  std::span<const std::uint8_t> Original() const { return bytes_; }
  // The buffer of ORIGINAL's bytes, for a pack to make NEW in: none is left here. Not when a
  // backup of ORIGINAL is to be written (BacksUp).
  platform::ByteBuffer TakeOriginal() { return std::move(bytes_); }
  bool BacksUp() const { return target_ && target_->inPlace && target_->backup; }

  // Writes `container` at the target (the original first as ORIGINAL~ with a backup), with the
  // permissions and group of the file it replaces (of the original, for a new NEW, as far as the
  // user's umask lets them through). Throws EPackError when what stands at the target changed
  // since it was read or locked, or an original read in part since it was read; EFCreateError
  // or EWriteError when the file cannot be made, written or put in place; no new file is left
  // then.
  void Write(std::span<const std::uint8_t> container);

  const PartRead* Part() const override { return part_ ? &*part_ : nullptr; }
  void Begin(std::span<const std::uint8_t> original,
             std::vector<std::pair<std::int64_t, std::int64_t>> changing) override;
  void Await() override;
  void Abandon() noexcept override;

 private:
  // Makes NEW under its temporary name, with its access. Throws what making it throws.
  void BeginFile();
  // Reads bytes of ORIGINAL read in part from its file; throws EPackError when it holds them no
  // longer.
  void ReadOriginal(std::uint64_t at, std::span<std::uint8_t> into);
  // Writes `runs` (at, length) of ORIGINAL into the file begun: from `original`, or of an
  // original read in part from its file.
  void WriteOriginal(std::span<const std::uint8_t> original,
                     const std::vector<std::pair<std::size_t, std::size_t>>& runs,
                     const std::stop_token& stop);
  // Throws EPackError when ORIGINAL read in part changed since it was read.
  void CheckUnchanged() const;

  std::filesystem::path original_;
  std::optional<Target> target_;
  platform::ByteBuffer bytes_;
  // ORIGINAL read in part (only what a pack reads of a large one, when NEW is begun early): its
  // file, how it stood when read, and what of it was.
  std::optional<platform::InputFile> source_;
  platform::FileIdentity sourceIdentity_;
  std::int64_t sourceStatusChanged_ = 0;
  std::optional<PartRead> part_;
  std::optional<platform::FileLock> lock_;
  // What stood at the target when it was locked (or when the original was read): nothing for a
  // NEW that does not exist yet.
  std::optional<platform::FileIdentity> standing_;
  platform::FileAccess access_;
  bool accessWithinMade_ = false;  // a new NEW: the original's access, as the umask allows
  std::stop_token stop_;
  unsigned threads_;
  // NEW begun early: its folder, its file, the spans still to be written, and the writing.
  std::optional<platform::OutputFolder> folder_;
  std::unique_ptr<platform::PendingFile> begun_;
  std::vector<std::pair<std::int64_t, std::int64_t>> changing_;
  std::uint64_t originalSize_ = 0;
  std::stop_source stopWriting_;
  std::optional<platform::BesideThread> writing_;
};

// The name of the original's backup: ORIGINAL~.
std::filesystem::path BackupOf(const std::filesystem::path& original);

}  // namespace kelvane::pack
