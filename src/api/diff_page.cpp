/*
 * Builds the HTML report of a comparison as one string. DiffPage first goes over the differences,
 * turning each into an article with Card and noting which changes and widths occur, and then
 * writes the header, whose filters list what was found. Card gets its figures from Figure and
 * Image, which embed the PNG files as base64 data. The policy in the head admits style and script
 * by nonce, so the same nonce has to stand there and on both elements.
 */
#include "api/diff_page.h"

#include <set>

#include "api/diff_page_assets.h"
#include "gallery/gallery_page.h"
#include "platform/text.h"

namespace kelvane::api {
namespace {

using gallery::HtmlText;

// The order of the checkboxes in the header. Change::Same is absent because such differences get
// no card.
constexpr Change kShownChanges[] = {Change::Changed, Change::Moved, Change::Reencoded,
                                    Change::Added, Change::Removed};

// A picture, decoded beside the page's other work; the slider's pictures take the sources of the
// pictures beside them (the script gives them), so that the page holds each file once.
std::string Image(const std::string& png, const char* role, const char* alt) {
  // An empty `png` leaves src out; Card passes {} for both layers of its slider.
  if (png.empty()) return std::string("<img class=\"") + role + "\" alt=\"" + alt + "\">";
  return std::string("<img class=\"") + role + "\" alt=\"" + alt +
         "\" decoding=\"async\" src=\"data:image/png;base64," + platform::Base64(png) + "\">";
}

std::string Figure(const std::string& png, const char* role, const char* caption) {
  if (png.empty()) return {};  // no picture of this side
  return std::string("<figure class=\"") + role + "\">" + Image(png, "picture", caption) +
         "<figcaption>" + caption + "</figcaption></figure>";
}

// `at` counts the cards shown, not the position in the comparison: it gives the ids d0, d1 and so
// on, and puts card 0 alone in the tab order.
std::string Card(const Difference& d, const PagePictures& p, std::size_t at) {
  const std::string change = ChangeName(d.change);
  // The after side wins where both exist; when it is missing, `before` has to be set, since it is
  // read then.
  const Entry& entry = d.after ? *d.after : *d.before;
  // DifferenceText has to begin with the change's name and one separator, which substr cuts off
  // because the name has its own span: a name of 5 letters cuts 6 characters.
  std::string html =
      "<article class=\"card " + change + "\" id=\"d" + std::to_string(at) + "\" tabindex=\"" +
      (at == 0 ? "0" : "-1") + "\" data-change=\"" + change + "\" data-width=\"" +
      std::to_string(entry.width) + "\">\n<h2><span class=\"change\">" + change + "</span>" +
      HtmlText(DifferenceText(d).substr(change.size() + 1)) + "</h2>\n<div class=\"pictures\">";
  html += Figure(p.before, "before", "before");
  html += Figure(p.after, "after", "after");
  html += Figure(p.mask, "mask", "difference");
  // A slider compares two pictures, so a card with only one side gets none.
  if (!p.before.empty() && !p.after.empty()) {
    html += "<figure class=\"compare\"><div class=\"stack\">" + Image({}, "under", "before") +
            "<div class=\"over\">" + Image({}, "top", "after") +
            "</div></div><input class=\"slider\" type=\"range\" min=\"0\" max=\"100\" "
            "value=\"50\" aria-label=\"after on the left, before on the right\">"
            "<figcaption>after | before</figcaption></figure>";
  }
  return html + "</div>\n</article>\n";
}

}  // namespace

std::string DiffPage(const Comparison& comparison, const std::vector<PagePictures>& pictures,
                     std::string_view nonce) {
  const std::string key(nonce);
  const std::string title = HtmlText(platform::PathText(comparison.before.path)) + " \u2192 " +
                            HtmlText(platform::PathText(comparison.after.path));
  std::set<Change> present;
  std::set<int> widths;
  std::string cards;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < comparison.differences.size(); ++i) {
    const Difference& d = comparison.differences[i];
    // A skipped entry still advances `i`, which keeps `pictures` in step, but not `shown`: if
    // entry 0 is Same, entry 1 takes pictures[1] and becomes card d0.
    if (d.change == Change::Same) continue;
    present.insert(d.change);
    widths.insert((d.after ? *d.after : *d.before).width);
    // Where `pictures` is too short the card keeps its heading and has no figures.
    cards += Card(d, i < pictures.size() ? pictures[i] : PagePictures{}, shown++);
  }
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "img-src data:; style-src 'nonce-" +
      key + "'; script-src 'nonce-" + key +
      "'; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"kelvane-diff\">\n<title>" +
      title + " \u2014 kelvane-diff</title>\n<style nonce=\"" + key + "\">" +
      std::string(kDiffPageStyle) + "</style>\n</head>\n<body>\n<header>\n<h1>" + title +
      "</h1>\n<p id=\"summary\">" + HtmlText(ComparisonSummary(comparison)) +
      "</p>\n<fieldset id=\"changes\"><legend>Show</legend>";
  for (const Change change : kShownChanges) {
    if (!present.contains(change)) continue;
    const std::string name = ChangeName(change);
    html += "<label><input type=\"checkbox\" value=\"" + name + "\" checked> " + name + " (" +
            platform::GroupedThousands(static_cast<std::uint64_t>(comparison.count(change))) +
            ")</label>";
  }
  html += "</fieldset>\n<label>Width <select id=\"width\"><option value=\"\">all</option>";
  // The set yields each width once, in ascending order.
  for (const int width : widths) {
    html +=
        "<option value=\"" + std::to_string(width) + "\">" + std::to_string(width) + "</option>";
  }
  html +=
      "</select></label>\n<label><input type=\"checkbox\" id=\"masks\" checked> masks</label>\n"
      "<button type=\"button\" id=\"theme\" data-theme=\"auto\">Theme: auto</button>\n"
      "<output id=\"shown\"></output>\n<p id=\"keys\">Keys: j and k (or the arrows) go from one "
      "picture to the next, left and right move its slider, m shows or hides the masks.</p>\n"
      "</header>\n<main>\n";
  if (shown == 0) html += "<p id=\"none\">No difference.</p>\n";
  html += cards + "</main>\n<script nonce=\"" + key + "\">" + std::string(kDiffPageScript) +
          "</script>\n</body>\n</html>\n";
  return html;
}

}  // namespace kelvane::api
