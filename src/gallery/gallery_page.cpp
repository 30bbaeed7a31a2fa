#include "gallery/gallery_page.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <system_error>

#include "extract/picture_name.h"
#include "extract/words.h"
#include "gallery/messages.h"
#include "gallery/page_assets.h"
#include "platform/text.h"

namespace kelvane::gallery {
namespace {

// In the head of every page we write, near its start: a page that holds it is ours to replace.
constexpr std::string_view kGeneratorMark = "<meta name=\"generator\" content=\"kelvane-extract\">";

using platform::FormatText;
using platform::GroupedThousands;

// The look of the page is page.css, which the build embeds as kPageStyle: a sticky bar, then per
// width a grid of equal cells with each picture at its true size in the middle (on a
// checkerboard, or a light or dark ground), unknown data as compact tiles, and the enlarged
// view. Pixels are never smoothed. A group out of sight is neither styled nor laid out until it
// comes near.
//
// What the page does is page.js, embedded as kPageScript: the background switch, the filter and
// the width chips, the grid that the keyboard moves through with one tab stop (roving focus),
// the selection that gives names or a command, and the enlarged view with its previous and
// next. The filter, the background and the scale live in the address's fragment, so that a
// reload or a bookmark keeps them.

std::string KindText(Kind kind) {
  switch (kind) {
    case Kind::PixelBlock:
      return std::string(kGalleryFromBlock);
    case Kind::StoredPng:
      return std::string(kGalleryStoredPng);
    case Kind::Unknown:
      break;
  }
  return std::string(kGalleryUnknownData);
}

std::string Bytes(std::uint64_t count) {
  return FormatText(kGalleryBytes, {GroupedThousands(count)});
}

// One tile of the grid: a picture at its true size, or for unknown data its name and size; its
// facts are in data- attributes, for the filter and the enlarged view. `first` is the grid's
// one tab stop until the keyboard moves it.
std::string Tile(const Entry& r, bool first) {
  const std::string name = HtmlText(r.fileName);
  const bool unknown = r.kind == Kind::Unknown;
  const std::string size = r.height
                               ? std::to_string(r.width) + " \u00d7 " + std::to_string(*r.height)
                               : FormatText(kGalleryWide, {std::to_string(r.width)});
  const std::string kind(KindName(r.kind));
  std::string html = std::string("<li class=\"tile") + (unknown ? " unknown" : "") +
                     "\" role=\"option\" aria-selected=\"false\" tabindex=\"" +
                     (first ? "0" : "-1") + "\" data-name=\"" + name + "\" data-index=\"" +
                     std::to_string(r.index) + "\" data-width=\"" + std::to_string(r.width) +
                     "\" data-kind=\"" + kind + "\" data-start=\"" + std::to_string(r.dataStart) +
                     "\" data-bytes=\"" + std::to_string(r.bytes.value_or(0)) + "\" data-size=\"" +
                     size + "\">";
  if (!unknown) {
    html += "<img src=\"" + name + "\" width=\"" + std::to_string(r.width) + "\"";
    if (r.height) html += " height=\"" + std::to_string(*r.height) + "\"";
    html += " loading=\"lazy\" decoding=\"async\" alt=\"" + name + ", " + size + ", " +
            KindText(r.kind) + "\">";
  }
  return html + "<span class=\"label\">" + name + "\n" +
         (unknown ? Bytes(r.bytes.value_or(0)) : size) + " \u00b7 " + kind + "</span></li>\n";
}

// The pictures grouped by width, in directory order within a group.
using WidthGroups = GalleryPage::WidthGroups;
WidthGroups ByWidth(const std::vector<Entry>& written) {
  WidthGroups groups;
  for (const Entry& r : written) groups[r.width].push_back(&r);
  return groups;
}

// A group's cell: as wide as its widest picture and at least as wide as a label, and as tall as
// its tallest picture with the label under it (in CSS pixels).
struct Cell {
  // Becomes --cell, the least width of a grid column. Columns stretch beyond it to fill the row.
  std::int64_t width;
  // Becomes --row, which the style does not use: the script's reserve() reads it to estimate a
  // group's height before its tiles exist. With a cell of 106, a row of 94 and 1010 pixels of
  // room, (1010 + 7) / (106 + 7) gives 9 columns; 20 tiles then need 3 rows, or 3 * (94 + 7) = 303
  // pixels.
  std::int64_t rowHeight;
};
Cell CellOf(std::int32_t width, const std::vector<const Entry*>& pictures) {
  std::int64_t tallest = 0;
  for (const Entry* r : pictures) {
    const bool picture = r->kind != Kind::Unknown;
    tallest = std::max<std::int64_t>(tallest, picture ? r->height.value_or(0) : 0);
  }
  return {std::max<std::int64_t>(width, 96) + 10, tallest + 46};
}

}  // namespace

std::string PageNonce() {
  std::random_device random;
  std::string nonce;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", random());
    nonce += part;
  }
  return nonce;
}

// Makes text fit for element content and for quoted attributes alike, hence both quote marks.
// Apply it exactly once: a second pass would escape the ampersands of the first, and the reader
// would see entities.
std::string HtmlText(std::string_view text) {
  std::string html;
  // Going byte by byte does no harm to UTF-8: the bytes of a longer sequence are all above 127, so
  // none of them matches a case below, and they are copied as they are.
  for (const char c : platform::WellFormedText(text)) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

void GalleryPage::Add(const Entry& report) {
  if (report.action == Action::Write) {
    written_.push_back(report);
  } else if (others_.size() < kMostListed) {
    others_.push_back({report.index, report.dataStart, report.action.value_or(Action::Skip),
                       report.repeats, report.reason});
  } else {
    ++othersNotListed_;
  }
}

// Changes nothing in the object, and the same reports, source and nonce give the same page.
// `source` is the plain text: it is escaped here for display, but Header also needs it unescaped
// to quote it for a shell.
std::string GalleryPage::Html(std::string_view source, std::string_view nonce) const {
  const std::string title = HtmlText(source);
  const std::string key(nonce);
  const WidthGroups groups = ByWidth(written_);
  // Each group's sizes go into the style element as a rule for its id, such as w32. A style
  // attribute on the section would not work, because the policy in Head admits inline style by
  // nonce, and an attribute cannot carry one. The script may still set style properties.
  std::string cells;
  for (const auto& [width, pictures] : groups) {
    const Cell cell = CellOf(width, pictures);
    cells += "#w" + std::to_string(width) + " { --cell: " + std::to_string(cell.width) +
             "px; --row: " + std::to_string(cell.rowHeight) + "px; }\n";
  }
  // The pieces are in document order: Header opens the body that the last line closes. Viewer has
  // to stay last, because it ends with the script, which runs as soon as it is parsed and looks up
  // the elements above it.
  return Head(title, key, cells) + Header(source, title, groups) + "<main>\n<p id=\"help\">" +
         std::string(kGalleryHelp) + "</p>\n<noscript><p>" + std::string(kGalleryNeedsScript) +
         "</p></noscript>\n" + Groups(groups) + Others() + "</main>\n" + Viewer(key) +
         "</body>\n</html>\n";
}

std::string GalleryPage::Head(const std::string& title, const std::string& nonce,
                              const std::string& cells) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "img-src 'self'; style-src 'nonce-" +
         nonce + "'; script-src 'nonce-" + nonce +
         "'; base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
         std::string(kGeneratorMark) + "\n<title>" + title +
         " \u2014 kelvane</title>\n<style nonce=\"" + nonce + "\">" + std::string(kPageStyle) +
         cells + "</style>\n</head>\n";
}

std::string GalleryPage::Header(std::string_view source, const std::string& title,
                                const WidthGroups& groups) const {
  Counts kinds;
  for (const Entry& r : written_) kinds.countWritten(r.kind);
  const std::int64_t others = static_cast<std::int64_t>(others_.size()) + othersNotListed_;
  const auto count = [](std::uint64_t n) { return GroupedThousands(n); };
  std::string chips;
  for (const auto& [width, pictures] : groups) {
    chips += "<button type=\"button\" data-width=\"" + std::to_string(width) +
             "\" aria-pressed=\"false\">" + std::to_string(width) + " <small>(" +
             count(pictures.size()) + ")</small></button>";
  }
  const std::string ground = "<label><input type=\"radio\" name=\"ground\" value=\"";
  // The command copied names the source by its whole path, so that it runs from any folder.
  std::error_code error;
  const std::filesystem::path given = platform::PathFromText(std::string(source));
  const std::filesystem::path whole = std::filesystem::absolute(given, error);
  const std::string shell = platform::ShellWord(platform::PathText(error ? given : whole));
  return "<body class=\"checker\" data-source=\"" + title + "\" data-shell=\"" + HtmlText(shell) +
         "\">\n<header>\n<h1>" +
         FormatText(kGalleryHeading, {"<span id=\"source\">" + title + "</span>"}) +
         "</h1>\n<p id=\"counts\">" +
         FormatText(kGalleryCounts,
                    {Counted(static_cast<std::int64_t>(written_.size()), kPictureWords),
                     count(kinds.pngFromBlocks), count(kinds.storedPng), count(kinds.unknown),
                     Counted(others, kEntryWords)}) +
         "</p>\n<div class=\"controls\"><label>" + std::string(kGalleryFilter) +
         " <input id=\"filter\" type=\"search\" placeholder=\"" +
         std::string(kGalleryFilterExample) +
         "\" autocomplete=\"off\"></label> <span id=\"shown\" aria-live=\"polite\"></span>\n"
         "<fieldset><legend>" +
         std::string(kGalleryBackground) + "</legend>" + ground + "checker\" checked> " +
         "checkerboard</label>" + ground + "light\"> light</label>" + ground +
         "dark\"> dark</label></fieldset></div>\n<div id=\"picked\" data-none=\"" +
         std::string(kGalleryNothingSelected) + "\"><span id=\"count\" aria-live=\"polite\">" +
         std::string(kGalleryNothingSelected) +
         "</span><button type=\"button\" id=\"select-shown\">" + std::string(kGallerySelectShown) +
         "</button><button type=\"button\" id=\"copy-names\" class=\"needs-selection\" "
         "disabled>" +
         std::string(kGalleryCopyNames) +
         "</button><button type=\"button\" id=\"copy-command\" class=\"needs-selection\" "
         "disabled>" +
         std::string(kGalleryCopyCommand) +
         "</button><button type=\"button\" id=\"unpick\" class=\"needs-selection\" disabled>" +
         std::string(kGalleryClear) +
         "</button><output id=\"copied\"></output></div>\n"
         "<textarea id=\"selection\" rows=\"2\" readonly hidden aria-label=\"" +
         std::string(kGalleryCopyNames) + "\"></textarea>\n<nav id=\"chips\" aria-label=\"" +
         std::string(kGalleryWidths) + "\">" + chips + "</nav>\n</header>\n";
}

std::string GalleryPage::Groups(const WidthGroups& groups) const {
  std::string html;
  bool first = true;
  for (const auto& [width, pictures] : groups) {
    const std::string w = std::to_string(width);
    html += "<section class=\"group\" id=\"w" + w + "\" data-count=\"" +
            std::to_string(pictures.size()) + "\"><h2 id=\"h" + w + "\">" +
            FormatText(kGalleryWidthGroup, {w, GroupedThousands(pictures.size())}) +
            "</h2>\n<ul class=\"tiles\" role=\"listbox\" aria-multiselectable=\"true\" "
            "aria-labelledby=\"h" +
            w + "\"><template>\n";
    for (const Entry* r : pictures) {
      html += Tile(*r, first);
      first = false;
    }
    html += "</template></ul></section>\n";
  }
  return html;
}

// Gives nothing at all when no entry is listed, so the page has no empty section. The rows are in
// the order of the calls to Add.
std::string GalleryPage::Others() const {
  if (others_.empty()) return {};
  std::string html = "<section id=\"others\"><h2>" + std::string(kGalleryOthers) +
                     "</h2>\n<table><thead><tr><th>" + std::string(kColumnIndex) + "</th><th>" +
                     std::string(kColumnStart) + "</th><th>" + std::string(kGalleryWhatBecame) +
                     "</th></tr></thead><tbody>\n";
  for (const Other& o : others_) {
    // A repeat names the entry it repeats and leaves its reason out. For the rest the reason, if
    // there is one, follows after a colon; it is free text and has to be escaped before it goes
    // into the cell.
    const std::string what =
        o.action == Action::Repeat
            ? FormatText(kGalleryRepeats, {std::to_string(o.repeats)})
            : std::string(o.action == Action::Skip ? kGallerySkipped : kGalleryNothingToWrite) +
                  (o.reason.empty() ? std::string() : FormatText(kBecause, {HtmlText(o.reason)}));
    html += "<tr><td>" + std::to_string(o.index) + "</td><td>" + std::to_string(o.start) +
            "</td><td>" + what + "</td></tr>\n";
  }
  html += "</tbody></table>\n";
  // Says how many entries the table leaves out, so that a table cut short is not taken for the
  // full list.
  if (othersNotListed_ > 0) {
    html +=
        "<p>" +
        FormatText(kGalleryMore, {GroupedThousands(static_cast<std::uint64_t>(othersNotListed_))}) +
        "</p>\n";
  }
  return html + "</section>\n";
}

std::string GalleryPage::Viewer(const std::string& nonce) {
  std::string scales;
  for (const int s : {1, 2, 4, 8}) {
    scales += "<button type=\"button\" data-scale=\"" + std::to_string(s) + "\">" +
              std::to_string(s) + "\u00d7</button>";
  }
  // The kind words as the view says them, for the script.
  const std::string kinds = "{\"block\": \"" + KindText(Kind::PixelBlock) + "\", \"png\": \"" +
                            KindText(Kind::StoredPng) + "\", \"unknown\": \"" +
                            KindText(Kind::Unknown) + "\"}";
  return "<dialog id=\"view\" aria-label=\"" + std::string(kGalleryEnlarged) + "\" data-kinds=\"" +
         HtmlText(kinds) + "\">\n<div id=\"zoom\" role=\"group\" aria-label=\"" +
         std::string(kGalleryScale) + "\">" + scales +
         "<button type=\"button\" id=\"previous\" aria-label=\"" + std::string(kGalleryPrevious) +
         "\">\u2190</button><button type=\"button\" id=\"next\" aria-label=\"" +
         std::string(kGalleryNext) + "\">\u2192</button><button type=\"button\" id=\"close\">" +
         std::string(kGalleryClose) +
         "</button></div>\n<div id=\"stage\"><img id=\"big\" alt=\"\"></div>\n"
         "<p id=\"details\"></p>\n<p><a id=\"link\" href=\"#\">" +
         std::string(kGalleryOpenFile) + "</a></p>\n</dialog>\n<script nonce=\"" + nonce + "\">" +
         std::string(kPageScript) + "</script>\n";
}

// Answers whether a page may be written at `path`: yes if nothing is there, or if a regular file
// there carries the generator mark near its start. A file that cannot be opened gives no bytes to
// search, so the answer is no.
bool IsOurPage(const std::filesystem::path& path) {
  std::error_code error;
  // Looks at the link itself and does not follow it: a symbolic link is not a regular file, so the
  // answer is no even if it points to one of these pages.
  const auto status = std::filesystem::symlink_status(path, error);
  if (!std::filesystem::exists(status)) return true;
  if (!std::filesystem::is_regular_file(status)) return false;
  std::ifstream file(path, std::ios::binary);
  // Enough to hold everything Head writes up to the mark, whose distance from the start does not
  // depend on the source's name.
  std::string start(2048, '\0');
  file.read(start.data(), static_cast<std::streamsize>(start.size()));
  // A file shorter than the buffer sets the stream's fail bit, which does not matter here: gcount
  // still tells what arrived. The resize drops the unread rest before the search.
  start.resize(static_cast<std::size_t>(file.gcount()));
  return start.find(kGeneratorMark) != std::string::npos;
}

std::optional<std::string> PageRefusal(const std::filesystem::path& folder) {
  const std::filesystem::path page = folder / extract::kGalleryPage;
  if (IsOurPage(page)) return std::nullopt;
  return platform::FormatText(kNotOurPage, {platform::PathText(page)});
}

void GalleryPage::Write(platform::PictureFolder& folder, std::string_view source) const {
  const std::string page = Html(source, PageNonce());
  const std::unique_ptr<platform::PendingFile> file =
      folder.CreatePending(extract::kGalleryPage, {});
  file->Write(std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
  file->Commit();
}

}  // namespace kelvane::gallery
