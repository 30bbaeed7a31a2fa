#include "support/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::testing {

TempDir::TempDir() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path = base / ("kelvane-test-" + std::to_string(random()));
    std::error_code error;
    // An existing folder makes create_directory return false without an error, so a name already
    // taken leads to another try instead of a shared folder.
    if (std::filesystem::create_directory(path, error) && !error) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
      // Set only once the folder exists; if the constructor throws, no destructor runs and nothing
      // is removed.
      path_ = path;
      return;
    }
  }
  throw std::runtime_error("no scratch folder could be made");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restores the owner's rights first, since a test may have taken them away and remove_all could
  // then not empty the folder. The error codes keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// A missing file gives an empty vector, not an exception.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) throw std::runtime_error("cannot write " + path.string());
}

std::string MissingFolderReason() {
#ifdef _WIN32
  return platform::WindowsReason(ERROR_PATH_NOT_FOUND);
#else
  return platform::SystemReason(ENOENT);
#endif
}

// Opening a folder as a file fails with different codes: access denied on Windows, EISDIR
// elsewhere.
std::string FolderInTheWayReason() {
#ifdef _WIN32
  return platform::WindowsReason(ERROR_ACCESS_DENIED);
#else
  return platform::SystemReason(EISDIR);
#endif
}

std::string FileInTheWayReason() {
  return std::error_code(EEXIST, std::generic_category()).message();
}

// UTF-8 on every platform, whereas path.string() follows the native narrow encoding on Windows.
std::string Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Lists one level, subfolders included; the set makes comparisons independent of the order the
// system lists entries in.
std::set<std::string> FileNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(Text(entry.path().filename()));
  }
  return names;
}

std::set<std::string> TemporaryNames(const std::filesystem::path& folder) {
  std::set<std::string> found;
  for (const std::string& name : FileNames(folder)) {
    if (name.find(".kelvane-") != std::string::npos) found.insert(name);
  }
  return found;
}

}  // namespace kelvane::testing
