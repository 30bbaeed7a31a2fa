// Where a run puts its pictures: a folder of the file system (OutputFolder), or one in memory
// (MemoryFolder) for tests and fuzzing that must not pay for system calls. Every file is made
// whole under a temporary name first and then put in place under its final name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_budget.h"
#include "platform/digest.h"
#include "platform/stream.h"

namespace kelvane::platform {

// What a file checks before each write.
struct WriteLimits {
  std::stop_token stop;  // once a stop is requested, Write throws ECancelled
  // When given, Write throws EOutputBudget when the whole file would not fit in what is left.
  const ByteBudget* budget = nullptr;
  bool digest = false;  // the file's SHA-256 is taken as it is written
};

// A file made for a final name, not yet in place. Unless it is committed it goes when it is
// let go, on every path. Errors name the final path.
class PendingFile : public OutputStream {
 public:
  // Throws ECancelled, EOutputBudget as its limits call for, or EWriteError when the bytes
  // cannot all be written.
  void Write(std::span<const std::uint8_t> bytes) final;
  // Writes what is held back and closes the file. Throws EWriteError.
  virtual void Finish() = 0;
  // Finishes the file and puts it in place under its final name, replacing whatever stands
  // there. Throws EWriteError, or EFCreateError when it cannot be put in place.
  virtual void Commit() = 0;
  virtual std::uint64_t Size() const = 0;
  const std::string& FinalName() const { return finalName_; }
  // The SHA-256 of the bytes written, as sha256sum prints it, when the limits asked for it: ""
  // otherwise. Once, after the last write.
  std::string Digest();

 protected:
  PendingFile(std::string finalName, const WriteLimits& limits);
  // Writes all of `bytes` after the checks above.
  virtual void WriteChecked(std::span<const std::uint8_t> bytes) = 0;

 private:
  std::string finalName_;
  WriteLimits limits_;
  std::optional<Sha256> digest_;
};

class PictureFolder {
 public:
  virtual ~PictureFolder() = default;
  // The folder's path, as messages and the log name it.
  virtual const std::filesystem::path& Path() const = 0;
  // A new, empty file for the final name `name`. Throws EFCreateError naming the final path.
  // Called on any thread.
  virtual std::unique_ptr<PendingFile> CreatePending(std::string_view name,
                                                     const WriteLimits& limits) = 0;
  // The bytes of the regular file `name` of the folder, when one of at most `most` bytes stands
  // there and can be read whole; nothing otherwise (a link is never followed, nor a folder, a
  // device or a pipe opened). Called on any thread.
  virtual std::optional<std::vector<std::uint8_t>> ReadExisting(std::string_view name,
                                                                std::uint64_t most) = 0;
  // The size of the regular file `name` of the folder; nothing when none stands there (a link,
  // a folder, a device or a pipe is none). Called on any thread.
  virtual std::optional<std::uint64_t> SizeOf(std::string_view name) = 0;
  // The names of what the folder holds.
  virtual std::vector<std::string> Names() = 0;
  // Removes the file or link `name` (never what a link points at, nor a folder): whether it did.
  virtual bool Remove(std::string_view name) = 0;
};

// A folder in memory: the files put in place, by name. Safe for several threads.
class MemoryFolder final : public PictureFolder {
 public:
  explicit MemoryFolder(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& Path() const override { return path_; }
  std::unique_ptr<PendingFile> CreatePending(std::string_view name,
                                             const WriteLimits& limits) override;
  std::optional<std::vector<std::uint8_t>> ReadExisting(std::string_view name,
                                                        std::uint64_t most) override;
  std::optional<std::uint64_t> SizeOf(std::string_view name) override;
  std::vector<std::string> Names() override;
  bool Remove(std::string_view name) override;

  // The files in place, and how many files are being made and not yet in place or gone.
  std::map<std::string, std::vector<std::uint8_t>> Files() const;
  int Pending() const;
  void Clear();

 private:
  class File;
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::uint8_t>> files_;
  int pending_ = 0;
};

}  // namespace kelvane::platform
