/*
 * Decides which folder the pictures of a source go to, makes the folders on the way there, and
 * keeps two sources from sharing one. Busy tells whether a source has to wait for one in hand;
 * Prepare makes the way and puts the source in hand; Finished takes it out again and either
 * records its folder as taken or gives up what was made for it. Each Prepare that returns needs
 * its Finished, or the folder stays busy. The methods share their lists without a lock, so calls
 * must not overlap.
 */
#include "cli/image_folders.h"

#include <algorithm>
#include <system_error>

#include "cli/messages.h"
#include "kelvane/kelvane.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::cli {

namespace fs = std::filesystem;

// Resolves links and ".." even where the end of the path does not exist yet, and falls back to the
// path as given when that fails. The key, device and file number, is there only if something
// exists at the path.
ImageFolders::Named ImageFolders::NameOf(const fs::path& path) {
  std::error_code ignored;
  fs::path absolute = fs::absolute(path, ignored);
  fs::path canonical = fs::weakly_canonical(absolute.empty() ? path : absolute, ignored);
  Named named{canonical.empty() ? path : std::move(canonical), std::nullopt};
  if (const std::optional<platform::FileIdentity> identity = platform::IdentityAt(named.path)) {
    named.key = {identity->device, identity->number};
  }
  return named;
}

// The key catches one folder under two paths, such as names that differ only in case where the
// file system ignores case. Without a key on both sides the path alone decides.
bool ImageFolders::Named::operator==(const Named& other) const {
  return path == other.path || (key && other.key && *key == *other.key);
}

// Looks up by path, then by key, to match what operator== calls equal. The pointer is good only
// until taken_ grows.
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

void ImageFolders::MakeFolder(const fs::path& folder, std::vector<fs::path>& made) {
  std::error_code error;
  // Does not follow a link, so that one below the output directory is refused instead of leading
  // the pictures elsewhere.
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
  // Only what was created here is listed, because the folders in `made` may be removed again; one
  // that was there before must stay.
  if (platform::CreateImageFolder(folder)) made.push_back(folder);
}

namespace {

// Whether `path` is `folder` or lies inside it.
bool Inside(const fs::path& path, const fs::path& folder) {
  // Compares whole parts, not characters: /a/b/c is inside /a/b, but /a/bc is not.
  const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

}  // namespace

// Works on names alone and makes nothing. With the directory "out", a source in a/b goes to a
// folder in out/a/b with --parents, and directly in out without.
fs::path ImageFolders::FolderOf(const fs::path& source) const {
  const fs::path folder = ImageFolderOf(source);
  if (args_.directory.empty()) return folder;
  fs::path inside = platform::PathFromText(args_.directory);
  if (args_.parents) {
    for (const fs::path& part : source.relative_path().parent_path()) {
      if (part != "." && !part.empty()) inside /= part;
    }
  }
  return inside / folder.filename();
}

bool ImageFolders::Busy(const fs::path& source) const {
  if (inHand_.empty()) return false;
  const Named folder = NameOf(FolderOf(source));
  const Named named = NameOf(source);
  // Folders clash when equal or when one lies in the other, and so does a source that lies in the
  // other's folder: writing or removing there could change what the other is reading.
  return std::any_of(inHand_.begin(), inHand_.end(), [&](const InHand& held) {
    return held.folder == folder || Inside(folder.path, held.folder.path) ||
           Inside(held.folder.path, folder.path) || Inside(named.path, held.folder.path) ||
           Inside(held.source.path, folder.path);
  });
}

// `made` is filled as the folders appear, so that the caller knows what to remove even when this
// throws halfway. The picture folder itself is not made here, only what leads to it.
fs::path ImageFolders::MakeWayTo(const fs::path& source, std::vector<fs::path>& made) {
  if (args_.directory.empty()) return FolderOf(source);
  const fs::path directory = platform::PathFromText(args_.directory);
  std::error_code error;
  // Follows links, unlike MakeFolder: the directory the user names may itself be a link to a
  // folder.
  const fs::file_status status = fs::status(directory, error);
  if (fs::exists(status) && !fs::is_directory(status)) {
    throw platform::Exception(Error::Code::Folder,
                              platform::FormatText(kNotAFolder, {args_.directory}));
  }
  if (!fs::exists(status)) {
    if (platform::CreateImageFolder(directory)) made.push_back(directory);
  }
  if (args_.parents) {
    // The folders of the source's path, less its root, as cp --parents keeps them.
    fs::path inside = directory;
    for (const fs::path& part : source.relative_path().parent_path()) {
      // A ".." would climb out of the directory: "../a" under "out" would end beside it.
      if (part == "..") {
        throw platform::Exception(Error::Code::Folder,
                                  platform::FormatText(kParentsGoUp, {args_.directory}));
      }
      if (part == "." || part.empty()) continue;
      inside /= part;
      MakeFolder(inside, made);
    }
  }
  return FolderOf(source);
}

// Looks only at folders already written to, not at those in hand, so Busy has to be asked first.
ImageFolders::Prepared ImageFolders::Prepare(const fs::path& source) {
  Prepared prepared;
  try {
    prepared.folder = MakeWayTo(source, prepared.made);
    const Named named = NameOf(prepared.folder);
    const Taken* taken = TakenBy(named);
    // The same source may come again, under another spelling too, as the resolved names are
    // compared.
    if (taken != nullptr && !(taken->source == NameOf(source))) {
      std::string message = platform::FormatText(
          kFolderTaken, {platform::PathText(prepared.folder), taken->shownSource});
      // Without --parents, sources of the same name from different folders meet in one folder, so
      // the hint fits only there.
      if (!args_.directory.empty() && !args_.parents) message += kFolderTakenHint;
      throw platform::Exception(Error::Code::Folder, message);
    }
    inHand_.push_back({named, NameOf(source)});
  } catch (...) {
    // What was made for a source that cannot be taken goes again.
    unused_.insert(unused_.end(), prepared.made.begin(), prepared.made.end());
    RemoveUnused();
    throw;
  }
  return prepared;
}

void ImageFolders::Finished(const fs::path& source, Prepared prepared, bool wrote) {
  // Named afresh: a folder that did not exist in Prepare has a key now if it was made since. The
  // path still finds the entry in hand.
  const Named named = NameOf(prepared.folder);
  const auto held = std::find_if(inHand_.begin(), inHand_.end(),
                                 [&](const InHand& one) { return one.folder == named; });
  // Taken out before RemoveUnused runs, which would otherwise keep this source's folders as still
  // needed.
  if (held != inHand_.end()) inHand_.erase(held);
  if (wrote) {
    if (TakenBy(named) == nullptr) {
      // The indexes hold positions in taken_, which stay right when the vector grows.
      taken_.push_back({NameOf(source), platform::PathText(source)});
      byPath_.emplace(named.path, taken_.size() - 1);
      if (named.key) byKey_.emplace(*named.key, taken_.size() - 1);
    }
  } else {
    unused_.insert(unused_.end(), prepared.made.begin(), prepared.made.end());
  }
  // Runs after a success too, since folders kept back for this source may be free to go now.
  RemoveUnused();
}

// Folders were listed outermost first, so going backwards takes out/a/b before out/a. Erasing at i
// does not move the entries still to come.
void ImageFolders::RemoveUnused() {
  // The innermost first: a folder goes only once empty.
  for (std::size_t i = unused_.size(); i-- > 0;) {
    const fs::path name = NameOf(unused_[i]).path;
    const bool needed = std::any_of(inHand_.begin(), inHand_.end(), [&](const InHand& held) {
      return Inside(held.folder.path, name);
    });
    // Stays in the list, to be tried again when a source finishes.
    if (needed) continue;
    std::error_code ignored;
    // remove fails on a folder that is not empty, which therefore stays, and a link put in its
    // place is not touched. The entry is dropped either way.
    if (fs::is_directory(fs::symlink_status(unused_[i], ignored))) fs::remove(unused_[i], ignored);
    unused_.erase(unused_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace kelvane::cli
