/*
 * Builds an HTML page of the pictures an extraction wrote, with its style and script inline, and
 * puts it into the picture folder. Add first sorts the reports into pictures and other entries;
 * Write then draws a nonce, has Html join the sections in page order, and commits the result. The
 * script finds its elements by the ids, classes and data attributes that Header, Tile, Groups and
 * Viewer write, so a name changed on one side has to change on the other. IsOurPage recognises an
 * earlier page by the mark that Head puts in.
 */
#include "cli/gallery.h"

#include <fstream>
#include <map>
#include <random>
#include <system_error>

#include "cli/listing.h"
#include "extract/picture_name.h"
#include "extract/words.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

// In the head of every page we write, near its start: a page that holds it is ours to replace.
constexpr std::string_view kGeneratorMark = "<meta name=\"generator\" content=\"kelvane-extract\">";

using Action = extract::EntryReport::Action;

// The look of the page: tiles on a checkerboard (or a light or dark ground), labels under them,
// and the enlarged view. Pixels are never smoothed.
constexpr std::string_view kStyle = R"CSS(
:root { color-scheme: light dark; font: 14px/1.4 system-ui, sans-serif; }
body { margin: 0; background: Canvas; color: CanvasText; }
header { position: sticky; top: 0; z-index: 1; padding: .6em 1em; background: Canvas;
  border-bottom: 1px solid GrayText; }
h1 { font-size: 1.3em; margin: 0 0 .2em; overflow-wrap: anywhere; }
h2 { font-size: 1.05em; margin: 1.2em 0 .4em; }
.controls { display: flex; flex-wrap: wrap; gap: 1em; align-items: center; }
fieldset { border: 0; padding: 0; margin: 0; display: flex; gap: .6em; }
main { padding: 0 1em 2em; }
.tiles { list-style: none; padding: 0; margin: 0; display: flex; flex-wrap: wrap; gap: .8em; }
.tile { display: flex; flex-direction: column; align-items: center; max-width: 280px; }
.tile button, .tile a.file { border: 1px solid GrayText; padding: 4px; cursor: zoom-in;
  background: var(--ground); color: inherit; display: block; }
.tile a.file { cursor: pointer; padding: 1em; text-decoration: none; min-width: 6em;
  text-align: center; background: Canvas; }
.tile img, #big { image-rendering: pixelated; display: block; }
.label { font-size: .85em; text-align: center; overflow-wrap: anywhere; }
body.checker { --ground: repeating-conic-gradient(#ccc 0 25%, #fff 0 50%) 0 0 / 12px 12px; }
body.light { --ground: #fff; }
body.dark { --ground: #222; }
button:focus-visible, a:focus-visible, input:focus-visible { outline: 3px solid Highlight;
  outline-offset: 2px; }
[hidden] { display: none !important; }
table { border-collapse: collapse; }
td, th { padding: .15em .8em; text-align: right; border-bottom: 1px solid GrayText; }
th:last-child, td:last-child { text-align: left; }
dialog { max-width: 95vw; max-height: 95vh; overflow: auto; }
#stage { background: var(--ground); padding: 8px; display: inline-block; }
#zoom { display: flex; gap: .4em; margin: .6em 0; }
#zoom button[aria-pressed="true"] { font-weight: bold; }
.pick { margin: .2em; }
#picked { display: flex; gap: .6em; align-items: center; margin-top: .4em; }
#selection { width: 100%; font: .85em monospace; }
)CSS";

// What the page does: the background switch, the filter, the enlarged view with its previous and
// next, and the selection that gives names or a command. The filter and the background live in
// the address's fragment, so that a reload or a bookmark keeps them. Everything is reached by the
// keyboard: the tiles are buttons, the view is a dialog that Escape closes.
constexpr std::string_view kScript = R"JS(
'use strict';
const body = document.body;
const tiles = [...document.querySelectorAll('.tile')];
const filter = document.getElementById('filter');
const shown = document.getElementById('shown');
const grounds = [...document.querySelectorAll('input[name=ground]')];

// A list of numbers and ranges, "16", "16,32", "16-32,48": a test of a number, or null.
function numbers(text) {
  const ranges = [];
  for (const item of text.split(',')) {
    const m = /^(\d+)(?:-(\d+))?$/.exec(item);
    if (!m) return null;
    const first = Number(m[1]), last = m[2] === undefined ? first : Number(m[2]);
    if (last < first) return null;
    ranges.push([first, last]);
  }
  return n => ranges.some(([a, b]) => n >= a && n <= b);
}
const kinds = {png: 'png', stored: 'png', block: 'block', pixel: 'block', unknown: 'unknown'};
// One term of the filter, as the command line reads its choices: a width list, a kind word,
// name:TEXT, index:LIST, width:LIST, kind:WORD; any other text is part of a name.
function term(word) {
  const colon = word.indexOf(':');
  const key = colon > 0 ? word.slice(0, colon) : '';
  const value = colon > 0 ? word.slice(colon + 1) : word;
  if (key === 'name') return t => t.dataset.name.toLowerCase().includes(value);
  if (key === 'index' || key === 'width') {
    const test = numbers(value);
    return test ? t => test(Number(t.dataset[key])) : () => false;
  }
  if (key === 'kind') return t => t.dataset.kind === kinds[value];
  const test = numbers(word);
  if (test) return t => test(Number(t.dataset.width));
  if (kinds[word]) return t => t.dataset.kind === kinds[word];
  return t => t.dataset.name.toLowerCase().includes(word);
}
function remember() {
  const state = new URLSearchParams();
  if (filter.value) state.set('filter', filter.value);
  if (body.className !== 'checker') state.set('ground', body.className);
  const hash = state.toString();
  history.replaceState(null, '', hash ? '#' + hash : location.pathname + location.search);
}
function applyFilter() {
  const tests = filter.value.toLowerCase().split(/\s+/).filter(w => w).map(term);
  let count = 0;
  for (const tile of tiles) {
    const match = tests.every(test => test(tile));
    tile.hidden = !match;
    if (match) ++count;
  }
  for (const group of document.querySelectorAll('.group')) {
    group.hidden = !group.querySelector('.tile:not([hidden])');
  }
  shown.textContent = !tests.length ? ''
    : count ? count + ' of ' + tiles.length + ' shown'
    : 'No picture matches \u201c' + filter.value.trim() + '\u201d';
  remember();
}
filter.addEventListener('input', applyFilter);
for (const choice of grounds) {
  choice.addEventListener('change', () => { body.className = choice.value; remember(); });
}
const saved = new URLSearchParams(location.hash.slice(1));
if (saved.get('filter')) filter.value = saved.get('filter');
const ground = grounds.find(g => g.value === saved.get('ground'));
if (ground) { ground.checked = true; body.className = ground.value; }
applyFilter();

const view = document.getElementById('view');
const big = document.getElementById('big');
let scale = 2;
let current = null;
// The scale buttons alone: Close and the steps share their group.
const scaleButtons = document.querySelectorAll('#zoom button[data-scale]');
function setScale(s) {
  scale = s;
  big.style.width = (big.naturalWidth * s) + 'px';
  big.style.height = (big.naturalHeight * s) + 'px';
  for (const b of scaleButtons) {
    b.setAttribute('aria-pressed', String(Number(b.dataset.scale) === s));
  }
}
for (const b of scaleButtons) {
  b.addEventListener('click', () => setScale(Number(b.dataset.scale)));
}
big.addEventListener('load', () => setScale(scale));
function show(tile) {
  current = tile;
  const img = tile.querySelector('img');
  big.src = img.getAttribute('src');
  big.alt = img.alt;
  document.getElementById('details').textContent = tile.dataset.details;
  const link = document.getElementById('link');
  link.href = img.getAttribute('src');
  link.textContent = 'Open ' + tile.dataset.name;
  if (!view.open) view.showModal();
  if (big.complete) setScale(scale);
}
// The picture `step` places from the one shown, among those the filter shows, in page order.
function step(by) {
  const pictures = tiles.filter(t => !t.hidden && t.querySelector('img'));
  const at = pictures.indexOf(current);
  if (!pictures.length) return;
  show(pictures[(at + by + pictures.length) % pictures.length]);
}
for (const tile of tiles) {
  const button = tile.querySelector('button');
  if (button) button.addEventListener('click', () => show(tile));
}
document.getElementById('close').addEventListener('click', () => view.close());
document.getElementById('previous').addEventListener('click', () => step(-1));
document.getElementById('next').addEventListener('click', () => step(1));
view.addEventListener('close', () => {
  const button = current && current.querySelector('button');
  if (button) button.focus();
});
view.addEventListener('keydown', e => {
  const keys = {'1': 1, '2': 2, '4': 4, '8': 8};
  if (keys[e.key]) setScale(keys[e.key]);
  if (e.key === 'ArrowLeft') { step(-1); e.preventDefault(); }
  if (e.key === 'ArrowRight') { step(1); e.preventDefault(); }
});

// The selection: the names of the files chosen, or the command that extracts just their entries.
const picks = [...document.querySelectorAll('.tile input.pick')];
const bar = document.getElementById('picked');
const text = document.getElementById('selection');
function chosen() { return picks.filter(p => p.checked).map(p => p.closest('.tile')); }
function ranges(indices) {
  const parts = [];
  for (let i = 0; i < indices.length; ++i) {
    let j = i;
    while (j + 1 < indices.length && indices[j + 1] === indices[j] + 1) ++j;
    parts.push(j > i ? indices[i] + '-' + indices[j] : String(indices[i]));
    i = j;
  }
  return parts.join(',');
}
function quoted(word) { return "'" + word.replace(/'/g, "'\\''") + "'"; }
function offer(what) {
  text.value = what;
  text.hidden = false;
  text.select();
  const done = () => { document.getElementById('copied').textContent = 'Copied'; };
  if (navigator.clipboard) navigator.clipboard.writeText(what).then(done, () => {});
}
function updateBar() {
  const count = chosen().length;
  bar.hidden = count === 0;
  document.getElementById('count').textContent = count + ' selected';
  document.getElementById('copied').textContent = '';
}
for (const pick of picks) pick.addEventListener('change', updateBar);
document.getElementById('copy-names').addEventListener('click', () =>
  offer(chosen().map(t => t.dataset.name).join('\n')));
document.getElementById('copy-command').addEventListener('click', () => {
  const indices = chosen().map(t => Number(t.dataset.index)).sort((a, b) => a - b);
  offer('kelvane-extract --index ' + ranges(indices) + ' -- ' + quoted(body.dataset.source));
});
document.getElementById('unpick').addEventListener('click', () => {
  for (const pick of picks) pick.checked = false;
  text.hidden = true;
  updateBar();
});
)JS";

std::string KindText(output::PictureKind kind) {
  switch (kind) {
    case output::PictureKind::PixelBlock:
      return "from a pixel block";
    case output::PictureKind::StoredPng:
      return "a stored PNG file";
    case output::PictureKind::Unknown:
      return "unknown data";
  }
  return "unknown data";
}

// Joins four random values, each padded to eight hex digits, into 32 characters. Write draws a new
// nonce per page, and the page's policy lets only style and script elements that carry it take
// effect.
std::string Nonce() {
  std::random_device random;
  std::string nonce;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", random());
    nonce += part;
  }
  return nonce;
}

// One tile: a picture at its true size in a button that enlarges it, or for unknown data a
// link to the file with its size.
std::string Tile(const extract::EntryReport& r) {
  // Escaped once, here: the name goes into element text and double-quoted attributes alike, and
  // details below is built from the escaped form, so neither may pass through HtmlText again.
  const std::string name = HtmlText(r.fileName);
  const std::string size = r.height
                               ? std::to_string(r.width) + " \u00d7 " + std::to_string(*r.height)
                               : std::to_string(r.width) + " wide";
  const std::string details = name + ", " + size + ", " + KindText(r.kind) + ", entry " +
                              std::to_string(r.index) + " at " + std::to_string(r.dataStart) +
                              ", " + platform::GroupedThousands(r.bytes.value_or(0)) + " bytes";
  // These attributes are what the script reads: the filter tests name, index, width and kind, the
  // selection takes name and index, and the enlarged view shows details. The filter compares
  // data-kind with the words png, block and unknown, so KindWord has to give these for a kind to
  // be found.
  std::string html = "<li class=\"tile\" data-name=\"" + name + "\" data-index=\"" +
                     std::to_string(r.index) + "\" data-width=\"" + std::to_string(r.width) +
                     "\" data-kind=\"" + std::string(extract::KindWord(r.kind)) +
                     "\" data-details=\"" + details + "\">";
  // Unknown data gets neither a button nor an img. The script opens the enlarged view from tiles
  // with a button and steps through tiles with an img, so it passes these over.
  if (r.kind == output::PictureKind::Unknown) {
    // The link is the bare file name, so it resolves only while the page lies in the same folder
    // as the files; the img below relies on the same.
    html += "<a class=\"file\" href=\"" + name + "\">" + name + "<br>" +
            platform::GroupedThousands(r.bytes.value_or(0)) + " bytes</a>";
  } else {
    html += "<button type=\"button\" aria-label=\"Enlarge " + name + "\"><img src=\"" + name +
            "\" width=\"" + std::to_string(r.width) + "\"";
    // Width and height let the browser reserve the space before a lazy picture loads, so that
    // tiles do not jump while scrolling. With no height known, the attribute is left out.
    if (r.height) html += " height=\"" + std::to_string(*r.height) + "\"";
    html += " loading=\"lazy\" decoding=\"async\" alt=\"" + name + ", " + size + ", " +
            KindText(r.kind) + "\"></button>";
  }
  // The checkbox stands outside the button, so ticking it does not open the enlarged view, yet
  // inside the list item, because the script goes from a ticked box to its closest tile for the
  // name and index.
  html += "<span class=\"label\"><input type=\"checkbox\" class=\"pick\" aria-label=\"Select " +
          name + "\">" + name + "<br>" + size + " \u00b7 " +
          std::string(extract::KindWord(r.kind)) + "</span></li>\n";
  return html;
}

}  // namespace

// Works on the result of WellFormedText and replaces the five characters that could be read as
// markup or end a quoted attribute. The loop does not read its own output, so an ampersand it adds
// is not escaped again; calling the function on its own result would escape twice.
std::string HtmlText(std::string_view text) {
  std::string html;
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
      // Bytes of a multi-byte UTF-8 character land here and pass unchanged: they are 0x80 or
      // above, so none can be mistaken for one of the ASCII cases.
      default:
        html += c;
    }
  }
  return html;
}

// Keeps a written entry's whole report, since Tile needs its name, size and kind. Of the others it
// keeps only the fields the table needs, for the first kMostListed of them, and after that just a
// count, so that many skipped or repeated entries do not swell the page. The order of calls is the
// order in the table and within a group of pictures.
void GalleryPage::Add(const extract::EntryReport& report) {
  if (report.action == Action::Write) {
    written_.push_back(report);
  } else if (others_.size() < kMostListed) {
    others_.push_back(
        {report.index, report.dataStart, report.action, report.repeats, report.reason});
  } else {
    ++othersNotListed_;
  }
}

// Escapes the source once for both places that show it, and gives Head and Viewer the same nonce:
// with two different ones the browser would refuse the script. Header opens the body and this
// method closes it. Viewer comes last because its script looks up the tiles and controls as soon
// as it runs, and they must exist by then.
std::string GalleryPage::Html(std::string_view source, std::string_view nonce) const {
  const std::string title = HtmlText(source);
  const std::string key(nonce);
  return Head(title, key) + Header(title) + "<main>\n" + Groups() + Others() + "</main>\n" +
         Viewer(key) + "</body>\n</html>\n";
}

// The policy refuses what it does not name and admits pictures from the page's own origin and the
// style and script that bear the nonce. A style or onclick attribute in the markup would have no
// effect; the script attaches its handlers itself and sets sizes through the style property, which
// the policy permits.
std::string GalleryPage::Head(const std::string& title, const std::string& nonce) {
  // The generator mark stands before the title, so that a long source name cannot push it past the
  // 2048 bytes IsOurPage looks at. Moved behind the title or the style, it could be missed, and
  // the page would no longer count as ours to replace.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "img-src 'self'; style-src 'nonce-" +
         nonce + "'; script-src 'nonce-" + nonce +
         "'; base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
         std::string(kGeneratorMark) + "\n<title>" + title +
         " \u2014 kelvane</title>\n<style nonce=\"" + nonce + "\">" + std::string(kStyle) +
         "</style>\n</head>\n";
}

std::string GalleryPage::Header(const std::string& title) const {
  extract::WrittenByKind kinds;
  for (const extract::EntryReport& r : written_) kinds.Count(r.kind);
  // Listed and merely counted entries together: with 100 in the table and 7 beyond it, the header
  // says 107 entries. Exactly one gives the singular.
  const std::uint64_t others = others_.size() + static_cast<std::uint64_t>(othersNotListed_);
  // The class checker and the radio button marked checked have to agree, and the script treats
  // checker as the default that it leaves out of the address's fragment. The data-source attribute
  // carries the source for the command the script offers; the browser undoes the escaping before
  // the script reads it.
  return "<body class=\"checker\" data-source=\"" + title +
         "\">\n<header>\n<h1>Pictures of <span id=\"source\">" + title +
         "</span></h1>\n<p id=\"counts\">" + platform::GroupedThousands(written_.size()) +
         " pictures: " + platform::GroupedThousands(kinds.pngFromBlocks) + " from pixel blocks, " +
         platform::GroupedThousands(kinds.storedPng) + " stored PNG, " +
         platform::GroupedThousands(kinds.unknown) + " unknown; " +
         platform::GroupedThousands(others) + (others == 1 ? " entry" : " entries") +
         " with no file of their own</p>\n"
         "<div class=\"controls\"><label>Filter <input id=\"filter\" type=\"search\" "
         "placeholder=\"16-32 png name:icon index:0-9\" autocomplete=\"off\"></label> "
         "<span id=\"shown\" "
         "aria-live=\"polite\"></span>\n<fieldset><legend>Background</legend>"
         "<label><input type=\"radio\" name=\"ground\" value=\"checker\" checked> "
         "checkerboard</label><label><input type=\"radio\" name=\"ground\" value=\"light\"> "
         "light</label><label><input type=\"radio\" name=\"ground\" value=\"dark\"> dark"
         "</label></fieldset></div>\n"
         "<div id=\"picked\" hidden><span id=\"count\"></span>"
         "<button type=\"button\" id=\"copy-names\">Copy names</button>"
         "<button type=\"button\" id=\"copy-command\">Copy command</button>"
         "<button type=\"button\" id=\"unpick\">Clear</button>"
         "<output id=\"copied\"></output></div>\n"
         "<textarea id=\"selection\" rows=\"2\" readonly hidden "
         "aria-label=\"What was copied\"></textarea>\n</header>\n";
}

// The map orders the groups by width, narrowest first, while pictures of one width keep the order
// in which they were added. Widths 32, 16, 32 give a section of one picture at 16 and then one of
// two at 32. The pointers refer into written_, which this const method leaves alone, so they stay
// valid throughout.
std::string GalleryPage::Groups() const {
  std::map<int, std::vector<const extract::EntryReport*>> byWidth;
  for (const extract::EntryReport& r : written_) byWidth[r.width].push_back(&r);
  std::string html;
  for (const auto& [width, pictures] : byWidth) {
    // The filter hides a section, heading included, once none of its tiles is shown. The number in
    // brackets is fixed when the page is made and does not follow the filter.
    html += "<section class=\"group\"><h2>" + std::to_string(width) + " pixels wide (" +
            std::to_string(pictures.size()) + ")</h2>\n<ul class=\"tiles\">\n";
    for (const extract::EntryReport* r : pictures) html += Tile(*r);
    html += "</ul></section>\n";
  }
  return html;
}

std::string GalleryPage::Others() const {
  if (others_.empty()) return {};
  std::string html =
      "<section id=\"others\"><h2>Entries with no file of their own</h2>\n<table><thead><tr>"
      "<th>entry</th><th>start</th><th>what became of it</th></tr></thead><tbody>\n";
  for (const Other& o : others_) {
    // A repeat names the entry it repeats. Otherwise Skip reads as skipped and another action as
    // nothing to write, followed by the reason if there is one: Skip with the reason "too large"
    // gives "skipped: too large". The reason is escaped here, for the first time.
    const std::string what =
        o.action == Action::Repeat
            ? "repeats entry " + std::to_string(o.repeats)
            : (o.action == Action::Skip ? "skipped" : "nothing to write") +
                  (o.reason.empty() ? std::string() : std::string(": ") + HtmlText(o.reason));
    html += "<tr><td>" + std::to_string(o.index) + "</td><td>" + std::to_string(o.start) +
            "</td><td>" + what + "</td></tr>\n";
  }
  html += "</tbody></table>\n";
  if (othersNotListed_ > 0) {
    html += "<p>and " + platform::GroupedThousands(static_cast<std::uint64_t>(othersNotListed_)) +
            " more</p>\n";
  }
  return html + "</section>\n";
}

// The dialog starts closed; the script opens it and fills in the picture, details and link from
// the tile clicked. The script goes in unescaped, because browsers do not decode entities inside a
// script element, so kScript must not contain a closing script tag. The same holds for kStyle in
// Head and its own closing tag.
std::string GalleryPage::Viewer(const std::string& nonce) {
  return "<dialog id=\"view\" aria-label=\"The picture enlarged\">\n"
         "<div id=\"zoom\" role=\"group\" aria-label=\"Scale\">"
         "<button type=\"button\" data-scale=\"2\">2\u00d7</button>"
         "<button type=\"button\" data-scale=\"4\">4\u00d7</button>"
         "<button type=\"button\" data-scale=\"8\">8\u00d7</button>"
         "<button type=\"button\" id=\"previous\" aria-label=\"Previous picture\">\u2190"
         "</button><button type=\"button\" id=\"next\" aria-label=\"Next picture\">\u2192"
         "</button><button type=\"button\" id=\"close\">Close</button></div>\n"
         "<div id=\"stage\"><img id=\"big\" alt=\"\"></div>\n<p id=\"details\"></p>\n"
         "<p><a id=\"link\" href=\"#\">Open the file</a></p>\n</dialog>\n<script nonce=\"" +
         nonce + "\">" + std::string(kScript) + "</script>\n";
}

// Tells whether the page may be written at this path: yes if nothing is there or a page of ours
// is, no for a folder, a link or a file without the mark.
bool IsOurPage(const std::filesystem::path& path) {
  std::error_code error;
  // The status is that of a link itself, not of its target, so a link, dangling or not, exists but
  // is no regular file, and the answer is no even if it points to one of our pages.
  const auto status = std::filesystem::symlink_status(path, error);
  if (!std::filesystem::exists(status)) return true;
  if (!std::filesystem::is_regular_file(status)) return false;
  std::ifstream file(path, std::ios::binary);
  std::string start(2048, '\0');
  file.read(start.data(), static_cast<std::streamsize>(start.size()));
  // A file shorter than 2048 bytes makes read fail at its end, yet gcount still says how many
  // bytes arrived, and cutting the string to that leaves only real content. A file that cannot be
  // opened gives 0 bytes, so no mark is found and the answer is no.
  start.resize(static_cast<std::size_t>(file.gcount()));
  return start.find(kGeneratorMark) != std::string::npos;
}

// Builds the whole page in memory before asking the folder for a file, so a failure while building
// leaves no file begun. Commit comes last, once all the bytes are handed over.
void GalleryPage::Write(platform::PictureFolder& folder, std::string_view source) const {
  const std::string page = Html(source, Nonce());
  const std::unique_ptr<platform::PendingFile> file =
      folder.CreatePending(extract::kGalleryPage, {});
  file->Write(std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
  file->Commit();
}

}  // namespace kelvane::cli
