// Where one command puts each source's image folder: beside the source, or in -C DIR (with
// --parents, under the source's own path there). The folders made on the way are removed again
// when the run put nothing in them, and no two sources of one command write into one folder.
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

  // The image folder of `source`, with DIR and (for --parents) the folders between DIR and it
  // made. Throws platform::Exception when DIR is not a folder; for --parents, when the path of
  // `source` goes up (..) or meets a symbolic link under DIR; and when another source of this
  // command wrote into that folder already (the same source named again may).
  std::filesystem::path Prepare(const std::filesystem::path& source);

  // After the run of `source` into `folder` (the one Prepare gave): when it wrote there, the
  // folder is taken by this source; else the folders Prepare made for it go again, if empty.
  void Finished(const std::filesystem::path& source, const std::filesystem::path& folder,
                bool wrote);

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
  // Makes `folder` unless a folder stands there; remembers what it made.
  void MakeFolder(const std::filesystem::path& folder);

  const Arguments& args_;
  std::vector<Taken> taken_;
  std::map<std::filesystem::path, std::size_t> byPath_;  // a taken folder's name: its taker
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> byKey_;  // its device, number
  std::vector<std::filesystem::path> made_;  // by the last Prepare, the outermost first
};

}  // namespace kelvane::cli
