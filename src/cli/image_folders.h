// Where one command puts each source's image folder: beside the source, or in -C DIR (with
// --parents, under the source's own path there). The folders made on the way are removed again
// when the run put nothing in them, and no two sources of one command write into one folder.
#pragma once

#include <filesystem>
#include <string>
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
  struct Taken {
    std::filesystem::path folder;  // as a path that names one folder whatever the spelling
    std::filesystem::path source;  // the same of the source
    std::string shownSource;
  };
  // Makes `folder` unless a folder stands there; remembers what it made.
  void MakeFolder(const std::filesystem::path& folder);

  const Arguments& args_;
  std::vector<Taken> taken_;
  std::vector<std::filesystem::path> made_;  // by the last Prepare, the outermost first
};

}  // namespace kelvane::cli
