// Where one command puts each source's image folder: beside the source, or in -C DIR (with
// --parents, under the source's own path there). The folders made on the way are removed again
// when the run put nothing in them (once no source in hand needs them), and no two sources of
// one command write into one folder. Sources may be in hand side by side; the caller keeps the
// calls apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/args.h"

namespace kelvane::cli {

class ImageFolders {
 public:
  // `args` must outlive this.
  explicit ImageFolders(const Arguments& args) : args_(args) {}

  // The image folder of a source, and the folders made for it on the way, the outermost first.
  struct Prepared {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> made;
  };

  // The image folder of `source`, with DIR and (for --parents) the folders between DIR and it
  // made; the source is in hand from now on. Throws platform::Exception when DIR is not a
  // folder; for --parents, when the path of `source` goes up (..) or meets a symbolic link
  // under DIR; and when another source of this command wrote into that folder already (the
  // same source named again may).
  Prepared Prepare(const std::filesystem::path& source);

  // Whether `source` must wait for the sources in hand to be through before it is prepared, as
  // if it were taken after them: when its image folder is the folder of one of them, lies inside
  // one or holds one, or when the source lies in such a folder or its folder holds such a source.
  bool Busy(const std::filesystem::path& source) const;

  // After the run of `source` into what Prepare gave: when it wrote there, the folder is taken
  // by this source; else the folders Prepare made for it go again, if empty, once no source in
  // hand has its folder inside them.
  void Finished(const std::filesystem::path& source, Prepared prepared, bool wrote);

 private:
  // A file as one name whatever its spelling (an absolute path without "." and "..", through
  // the links of the part that exists), and its device and number when it exists.
  struct Named {
    std::filesystem::path path;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> key;
    bool operator==(const Named& other) const;
  };
  struct Taken {
    Named source;
    std::string shownSource;
  };
  static Named NameOf(const std::filesystem::path& path);
  // The source that took `folder`, if one did: looked up by its name and by its device and
  // number, in logarithmic time however many sources the command has.
  const Taken* TakenBy(const Named& folder) const;
  // Where the image folder of `source` goes, with DIR and the folders between made (added to
  // `made`); throws as Prepare does.
  std::filesystem::path MakeWayTo(const std::filesystem::path& source,
                                  std::vector<std::filesystem::path>& made);
  // Where the image folder of `source` goes, nothing made or checked.
  std::filesystem::path FolderOf(const std::filesystem::path& source) const;
  // Makes `folder` unless a folder stands there; adds it to `made` when it made it.
  static void MakeFolder(const std::filesystem::path& folder,
                         std::vector<std::filesystem::path>& made);
  // Removes the folders waiting to go that no source in hand has its folder in.
  void RemoveUnused();

  const Arguments& args_;
  std::vector<Taken> taken_;
  std::map<std::filesystem::path, std::size_t> byPath_;  // a taken folder's name: its taker
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> byKey_;  // its device, number
  struct InHand {
    Named folder;
    Named source;
  };
  std::vector<InHand> inHand_;  // the sources prepared and not yet finished
  // Made for sources that wrote nothing, to go once empty and no source in hand needs them,
  // each after those made inside it.
  std::vector<std::filesystem::path> unused_;
};

}  // namespace kelvane::cli
