#include "cli/image_folders.h"

#include <system_error>

#include "cli/messages.h"
#include "kelvane/kelvane.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::cli {

namespace fs = std::filesystem;

ImageFolders::Named ImageFolders::NameOf(const fs::path& path) {
  std::error_code ignored;
  fs::path canonical = fs::weakly_canonical(fs::absolute(path), ignored);
  Named named{canonical.empty() ? path : std::move(canonical), std::nullopt};
  if (const std::optional<platform::FileIdentity> identity = platform::IdentityAt(named.path)) {
    named.key = {identity->device, identity->number};
  }
  return named;
}

bool ImageFolders::Named::operator==(const Named& other) const {
  return path == other.path || (key && other.key && *key == *other.key);
}

const ImageFolders::Taken* ImageFolders::TakenBy(const Named& folder) const {
  if (const auto found = byPath_.find(folder.path); found != byPath_.end()) {
    return &taken_[found->second];
  }
  if (folder.key) {
    if (const auto found = byKey_.find(*folder.key); found != byKey_.end()) {
      return &taken_[found->second];
    }
  }
  return nullptr;
}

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
  const Taken* taken = TakenBy(NameOf(folder));
  if (taken != nullptr && !(taken->source == NameOf(source))) {
    std::string message =
        platform::FormatText(kFolderTaken, {platform::PathText(folder), taken->shownSource});
    if (!args_.directory.empty() && !args_.parents) message += kFolderTakenHint;
    throw platform::Exception(Error::Code::Folder, message);
  }
  return folder;
}

void ImageFolders::Finished(const fs::path& source, const fs::path& folder, bool wrote) {
  if (wrote) {
    const Named named = NameOf(folder);
    if (TakenBy(named) == nullptr) {
      taken_.push_back({NameOf(source), platform::PathText(source)});
      byPath_.emplace(named.path, taken_.size() - 1);
      if (named.key) byKey_.emplace(*named.key, taken_.size() - 1);
    }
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
