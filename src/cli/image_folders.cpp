#include "cli/image_folders.h"

#include <algorithm>
#include <system_error>

#include "cli/messages.h"
#include "kelvane/kelvane.h"
#include "platform/exceptions.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

namespace fs = std::filesystem;

// `path` as one name for one file, whatever its spelling: absolute, without "." and "..", and
// through the links of the part that exists.
fs::path Identity(const fs::path& path) {
  std::error_code ignored;
  const fs::path canonical = fs::weakly_canonical(fs::absolute(path), ignored);
  return canonical.empty() ? path : canonical;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

}  // namespace

void ImageFolders::MakeFolder(const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  if (fs::is_symlink(status)) {
    throw platform::Exception(Error::Code::Folder,
                              platform::FormatText(kLinkOnTheWay, {platform::PathText(folder)}));
  }
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      throw platform::Exception(Error::Code::Folder,
                                platform::FormatText(kNotAFolder, {platform::PathText(folder)}));
    }
    return;
  }
  if (platform::CreateImageFolder(folder)) made_.push_back(folder);
}

fs::path ImageFolders::Prepare(const fs::path& source) {
  made_.clear();
  fs::path folder = ImageFolderOf(source);
  if (!args_.directory.empty()) {
    const fs::path directory = platform::PathFromText(args_.directory);
    std::error_code error;
    const fs::file_status status = fs::status(directory, error);
    if (fs::exists(status) && !fs::is_directory(status)) {
      throw platform::Exception(Error::Code::Folder,
                                platform::FormatText(kNotAFolder, {args_.directory}));
    }
    if (!fs::exists(status)) {
      if (platform::CreateImageFolder(directory)) made_.push_back(directory);
    }
    fs::path inside = directory;
    if (args_.parents) {
      // The folders of the source's path, less its root, as cp --parents keeps them.
      const fs::path path = source.relative_path().parent_path();
      for (const fs::path& part : path) {
        if (part == "..") {
          throw platform::Exception(Error::Code::Folder,
                                    platform::FormatText(kParentsGoUp, {args_.directory}));
        }
        if (part == "." || part.empty()) continue;
        inside /= part;
        MakeFolder(inside);
      }
    }
    folder = inside / folder.filename();
  }
  const fs::path identity = Identity(folder);
  const fs::path sourceIdentity = Identity(source);
  for (const Taken& taken : taken_) {
    if (!SameFolder(taken.folder, identity) || SameFolder(taken.source, sourceIdentity)) continue;
    std::string message =
        platform::FormatText(kFolderTaken, {platform::PathText(folder), taken.shownSource});
    if (!args_.directory.empty() && !args_.parents) message += kFolderTakenHint;
    throw platform::Exception(Error::Code::Folder, message);
  }
  return folder;
}

void ImageFolders::Finished(const fs::path& source, const fs::path& folder, bool wrote) {
  if (wrote) {
    taken_.push_back({Identity(folder), Identity(source), platform::PathText(source)});
  } else {
    // The innermost first: a folder goes only once empty.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
      std::error_code ignored;
      if (fs::is_directory(fs::symlink_status(*made, ignored))) fs::remove(*made, ignored);
    }
  }
  made_.clear();
}

}  // namespace kelvane::cli
