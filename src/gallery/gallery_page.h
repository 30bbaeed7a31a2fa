// The gallery page of an extraction: one self-contained file, index.html, in the image folder,
// that shows every picture written at its true size, grouped by width, with a filter, an
// enlarged view and the entries that were skipped or repeated. It asks for nothing outside the
// folder: its style and script are in the page, and its Content-Security-Policy forbids any
// other request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/entry_report.h"
#include "platform/picture_folder.h"

namespace kelvane::gallery {

class GalleryPage {
 public:
  // The pictures written, by width, each group in directory order.
  using WidthGroups = std::map<std::int32_t, std::vector<const Entry*>>;

  // Takes each entry the run reports, in directory order.
  void Add(const Entry& report);

  // The page for the container `source` (shown as text, whatever its bytes), with `nonce` as
  // the one key its style and script carry.
  std::string Html(std::string_view source, std::string_view nonce) const;
  // Writes the page into `folder` under its name, made whole under a temporary name first.
  // Throws what making a file in the folder throws.
  void Write(platform::PictureFolder& folder, std::string_view source) const;

  // Entries that were skipped or repeated, listed at the end of the page; past this many only
  // their number is given.
  static constexpr std::size_t kMostListed = 1000;

 private:
  // An entry that gave no file of its own: skipped, repeated, or nothing to write.
  struct Other {
    std::int64_t index;
    std::int32_t start;
    Action action;
    std::int64_t repeats;
    std::string reason;  // why it was skipped, or gives nothing to write
  };
  // The parts of the page: its head (style with each group's cell, policy), its header (title,
  // counts, filter, background, selection, width chips), the pictures grouped by width, the
  // other entries, and the enlarged view with the script.
  static std::string Head(const std::string& title, const std::string& nonce,
                          const std::string& cells);
  // `source` as its bytes, `title` as HTML text.
  std::string Header(std::string_view source, const std::string& title,
                     const WidthGroups& groups) const;
  std::string Groups(const WidthGroups& groups) const;
  std::string Others() const;
  static std::string Viewer(const std::string& nonce);

  std::vector<Entry> written_;
  std::vector<Other> others_;
  std::int64_t othersNotListed_ = 0;
};

// Whether the gallery page may be written at `path`: nothing stands there, or a page that a run
// of ours wrote (a link, a folder or a page of the user's is theirs).
bool IsOurPage(const std::filesystem::path& path);

// Why the gallery page may not be written into `folder`, for the caller to add its hint of how
// to go on; nothing when it may.
std::optional<std::string> PageRefusal(const std::filesystem::path& folder);

// A fresh key for the style and script of one page: 128 random bits in hexadecimal.
std::string PageNonce();

// `text` for HTML: markup characters as entities, and bytes that are not UTF-8 as U+FFFD.
std::string HtmlText(std::string_view text);

}  // namespace kelvane::gallery
