// Files for tests: a scratch folder removed with everything in it, whole-file reads and writes,
// and the names a folder holds. No test framework: benchmarks and tools use them too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kelvane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
// Creates or replaces a file with `bytes`. Throws std::runtime_error when it cannot.
void WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The names of the entries of `folder` (not of its subfolders), as UTF-8.
std::set<std::string> FileNames(const std::filesystem::path& folder);
// Those of them that are kelvane's temporary names (".NAME.kelvane-XXXXXXXX").
std::set<std::string> TemporaryNames(const std::filesystem::path& folder);

// A path as UTF-8 text: what the extractor takes as an argument and prints.
std::string Text(const std::filesystem::path& path);

// What the system says, in kelvane's messages, when a file is made in a folder that is missing,
// when a file is put in place of a folder, and when a folder is made where a file stands.
std::string MissingFolderReason();
std::string FolderInTheWayReason();
std::string FileInTheWayReason();

}  // namespace kelvane::testing
