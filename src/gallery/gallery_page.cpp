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
#include "platform/text.h"

namespace kelvane::gallery {
namespace {

// In the head of every page we write, near its start: a page that holds it is ours to replace.
constexpr std::string_view kGeneratorMark = "<meta name=\"generator\" content=\"kelvane-extract\">";

using Action = Action;
using platform::FormatText;
using platform::GroupedThousands;

// The look of the page: a sticky bar, then per width a grid of equal cells with each picture at
// its true size in the middle (on a checkerboard, or a light or dark ground), unknown data as
// compact tiles, and the enlarged view. Pixels are never smoothed. A group out of sight is
// neither styled nor laid out until it comes near.
constexpr std::string_view kStyle = R"CSS(
:root { color-scheme: light dark; font: 14px/1.4 system-ui, sans-serif; }
body { margin: 0; background: Canvas; color: CanvasText; }
header { position: sticky; top: 0; z-index: 1; padding: .5em 1em; background: Canvas;
  border-bottom: 1px solid GrayText; display: flex; flex-wrap: wrap; gap: .3em 1.2em;
  align-items: center; }
h1 { font-size: 1.2em; margin: 0; overflow-wrap: anywhere; }
h2 { font-size: 1.05em; margin: 1.2em 0 .4em; }
header p { margin: 0; }
.controls, #picked, #chips { display: flex; flex-wrap: wrap; gap: .5em; align-items: center; }
fieldset { border: 0; padding: 0; margin: 0; display: flex; gap: .6em; }
legend { float: left; margin-right: .4em; }
#chips { width: 100%; }
#chips button { border-radius: 1em; border: 1px solid GrayText; background: Canvas;
  color: CanvasText; padding: .05em .7em; }
#chips button[aria-pressed="true"], .tile[aria-selected="true"] { background: Highlight;
  color: HighlightText; }
main { padding: 0 1em 2em; }
#help { color: GrayText; margin: .6em 0 0; }
.group { content-visibility: auto; contain-intrinsic-size: auto 400px; }
.tiles { list-style: none; padding: 0; margin: 0; display: grid; gap: .5em;
  grid-template-columns: repeat(auto-fill, minmax(var(--cell), 1fr)); grid-auto-rows: 1fr; }
.tile { display: flex; flex-direction: column; align-items: center; justify-content: center;
  gap: .2em; padding: 6px 4px; border: 1px solid transparent; border-radius: 4px;
  cursor: default; min-width: 0; }
.tile img { image-rendering: pixelated; display: block; max-width: 100%; height: auto;
  background: var(--ground); outline: 1px solid GrayText; }
.tile.unknown { border: 1px dashed GrayText; }
#big { image-rendering: pixelated; display: block; }
.label { font-size: .8em; text-align: center; overflow-wrap: anywhere; white-space: pre-line; }
body.checker { --ground: repeating-conic-gradient(#ccc 0 25%, #fff 0 50%) 0 0 / 12px 12px; }
body.light { --ground: #fff; }
body.dark { --ground: #222; }
button:focus-visible, a:focus-visible, input:focus-visible, .tile:focus-visible {
  outline: 3px solid Highlight; outline-offset: 2px; }
[hidden] { display: none !important; }
table { border-collapse: collapse; }
td, th { padding: .15em .8em; text-align: right; border-bottom: 1px solid GrayText; }
th:last-child, td:last-child { text-align: left; }
dialog { max-width: 95vw; max-height: 95vh; overflow: auto; }
#stage { background: var(--ground); padding: 8px; display: inline-block; }
#zoom { display: flex; gap: .4em; margin: .6em 0; }
#zoom button[aria-pressed="true"] { font-weight: bold; }
#selection { width: 100%; font: .85em monospace; }
)CSS";

// What the page does: the background switch, the filter and the width chips, the grid that the
// keyboard moves through with one tab stop (roving focus), the selection that gives names or a
// command, and the enlarged view with its previous and next. The filter, the background and the
// scale live in the address's fragment, so that a reload or a bookmark keeps them.
constexpr std::string_view kScript = R"JS(
'use strict';
const body = document.body;
const groups = [...document.querySelectorAll('.group')];
// Every tile, in page order. A group's tiles wait, parsed but inert, in its template until the
// group comes near the view (render); filter, selection and view work on them all the same.
const tiles = groups.flatMap(g => {
  const waiting = g.querySelector('template');
  return [...(waiting ? waiting.content : g).querySelectorAll('.tile')];
});
function groupOf(tile) { return document.getElementById('w' + tile.dataset.width); }
function render(group) {
  const waiting = group.querySelector('template');
  if (!waiting) return;
  waiting.replaceWith(waiting.content);
  group.querySelector('.tiles').style.minHeight = '';
}
const near = new IntersectionObserver(seen => {
  for (const e of seen) {
    if (e.isIntersecting) { render(e.target); near.unobserve(e.target); }
  }
}, {rootMargin: '1500px 0px'});
const filter = document.getElementById('filter');
const shown = document.getElementById('shown');
const grounds = [...document.querySelectorAll('input[name=ground]')];
const chips = [...document.querySelectorAll('#chips button')];
let visible = tiles;  // the tiles the filter shows, in page order
let scale = 2;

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
  if (body.className !== 'checker') state.set('bg', body.className);
  if (scale !== 2) state.set('zoom', scale);
  const hash = state.toString();
  history.replaceState(null, '', hash ? '#' + hash : location.pathname + location.search);
}
function applyFilter() {
  const tests = filter.value.toLowerCase().split(/\s+/).filter(w => w).map(term);
  visible = tests.length ? [] : tiles;
  for (const tile of tiles) {
    const match = tests.every(test => test(tile));
    if (tile.hidden === match) tile.hidden = !match;
    if (match && tests.length) visible.push(tile);
  }
  const widths = new Set(visible.map(t => t.dataset.width));
  for (const group of groups) {
    const empty = !widths.has(group.id.slice(1));
    if (group.hidden !== empty) group.hidden = empty;
  }
  shown.textContent = !tests.length ? ''
    : visible.length ? visible.length + ' of ' + tiles.length + ' shown'
    : 'No picture matches \u201c' + filter.value.trim() + '\u201d';
  for (const chip of chips) {
    chip.setAttribute('aria-pressed', String(filter.value.trim() === chip.dataset.width));
  }
  if (focused && focused.hidden && visible.length) rove(visible[0], false);
  remember();
}
filter.addEventListener('input', applyFilter);
for (const chip of chips) {
  chip.addEventListener('click', () => {
    const on = chip.getAttribute('aria-pressed') !== 'true';
    filter.value = on ? chip.dataset.width : '';
    applyFilter();
    if (on) document.getElementById('w' + chip.dataset.width).scrollIntoView();
  });
}
for (const choice of grounds) {
  choice.addEventListener('change', () => { body.className = choice.value; remember(); });
}

// A group out of sight keeps the room its rows will take, so that the scroll bar is right; what
// is scrolled into sight is not put under the bar.
function pad() {
  document.documentElement.style.scrollPaddingTop =
    document.querySelector('header').offsetHeight + 'px';
}
new ResizeObserver(pad).observe(document.querySelector('header'));
function reserve() {
  const room = document.querySelector('main').clientWidth;
  for (const group of groups) {
    const style = getComputedStyle(group);
    const cell = parseFloat(style.getPropertyValue('--cell'));
    const row = parseFloat(style.getPropertyValue('--row'));
    const columns = Math.max(1, Math.floor((room + 7) / (cell + 7)));
    const height = Math.ceil(Number(group.dataset.count) / columns) * (row + 7);
    group.style.containIntrinsicSize = 'auto ' + (height + 50) + 'px';
    if (group.querySelector('template')) {
      group.querySelector('.tiles').style.minHeight = height + 'px';
    }
  }
}

// The grid: one tab stop, the focused tile; the arrow keys, Home and End move it.
let focused = tiles[0] || null;
function rove(tile, focus = true) {
  if (!tile.isConnected) render(groupOf(tile));
  if (focused) focused.tabIndex = -1;
  focused = tile;
  tile.tabIndex = 0;
  if (focus) tile.focus();
}
// The tile in the row above (-1) or below (1) nearest to the focused one's middle.
function vertical(by) {
  const at = visible.indexOf(focused);
  const here = focused.getBoundingClientRect();
  const middle = here.left + here.width / 2;
  let best = null, row = null, distance = Infinity;
  for (let i = at + by; i >= 0 && i < visible.length; i += by) {
    if (!visible[i].isConnected) render(groupOf(visible[i]));
    const box = visible[i].getBoundingClientRect();
    if (row === null) {
      if (by > 0 ? box.top < here.bottom - 1 : box.bottom > here.top + 1) continue;
      row = box.top;
    } else if (Math.abs(box.top - row) > 1) {
      break;
    }
    const d = Math.abs(box.left + box.width / 2 - middle);
    if (d < distance) { distance = d; best = visible[i]; }
  }
  return best;
}

// The selection, in page order; `anchor` is where a Shift range starts.
let anchor = null;
const bar = document.getElementById('picked');
const text = document.getElementById('selection');
const copyButtons = [...bar.querySelectorAll('.needs-selection')];
function select(tile, on) { tile.setAttribute('aria-selected', String(on)); }
function chosen() { return tiles.filter(t => t.getAttribute('aria-selected') === 'true'); }
function updateBar() {
  const count = chosen().length;
  document.getElementById('count').textContent =
    count ? count + ' selected' : bar.dataset.none;
  for (const b of copyButtons) b.disabled = count === 0;
  document.getElementById('copied').textContent = '';
  if (!count) text.hidden = true;
}
function selectRange(to, add) {
  if (!add) for (const t of chosen()) select(t, false);
  const a = visible.indexOf(anchor), b = visible.indexOf(to);
  if (a < 0) { select(to, true); anchor = to; return; }
  for (let i = Math.min(a, b); i <= Math.max(a, b); ++i) select(visible[i], true);
}
function pick(tile, e) {
  if (e.shiftKey) {
    selectRange(tile, e.ctrlKey || e.metaKey);
  } else if (e.ctrlKey || e.metaKey || e.type === 'keydown') {
    select(tile, tile.getAttribute('aria-selected') !== 'true');
    anchor = tile;
  } else {
    for (const t of chosen()) select(t, false);
    select(tile, true);
    anchor = tile;
  }
  updateBar();
}
const grid = document.querySelector('main');
grid.addEventListener('click', e => {
  const tile = e.target.closest('.tile');
  if (!tile) return;
  rove(tile);
  pick(tile, e);
});
grid.addEventListener('dblclick', e => {
  const tile = e.target.closest('.tile');
  if (tile) show(tile);
});
grid.addEventListener('keydown', e => {
  const tile = e.target.closest('.tile');
  if (!tile || !visible.length) return;
  const at = visible.indexOf(tile);
  let to = null;
  if (e.key === 'ArrowRight') to = visible[Math.min(at + 1, visible.length - 1)];
  else if (e.key === 'ArrowLeft') to = visible[Math.max(at - 1, 0)];
  else if (e.key === 'ArrowDown') to = vertical(1);
  else if (e.key === 'ArrowUp') to = vertical(-1);
  else if (e.key === 'Home') to = visible[0];
  else if (e.key === 'End') to = visible[visible.length - 1];
  else if (e.key === ' ') pick(tile, e);
  else if (e.key === 'Enter') show(tile);
  else if (e.key === 'a' && (e.ctrlKey || e.metaKey)) selectShown();
  else return;
  e.preventDefault();
  if (to) {
    rove(to);
    if (e.shiftKey) { selectRange(to, false); updateBar(); }
  }
});
function selectShown() {
  for (const t of visible) select(t, true);
  updateBar();
}
document.getElementById('select-shown').addEventListener('click', selectShown);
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
function offer(what) {
  text.value = what;
  text.hidden = false;
  text.select();
  const done = () => { document.getElementById('copied').textContent = 'Copied'; };
  if (navigator.clipboard) navigator.clipboard.writeText(what).then(done, () => {});
}
document.getElementById('copy-names').addEventListener('click', () =>
  offer(chosen().map(t => t.dataset.name).join('\n')));
document.getElementById('copy-command').addEventListener('click', () => {
  const indices = chosen().map(t => Number(t.dataset.index)).sort((a, b) => a - b);
  offer('kelvane-extract --index ' + ranges(indices) + ' -- ' + body.dataset.shell);
});
document.getElementById('unpick').addEventListener('click', () => {
  for (const t of chosen()) select(t, false);
  updateBar();
});

// The enlarged view: the scale, previous and next among the pictures shown, and Close.
const view = document.getElementById('view');
const big = document.getElementById('big');
const link = document.getElementById('link');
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
  b.addEventListener('click', () => { setScale(Number(b.dataset.scale)); remember(); });
}
big.addEventListener('load', () => setScale(scale));
const kindTexts = JSON.parse(view.dataset.kinds);
function grouped(n) { return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ','); }
function show(tile) {
  current = tile;
  const d = tile.dataset;
  const img = tile.querySelector('img');
  document.getElementById('stage').hidden = !img;
  if (img) {
    big.src = img.getAttribute('src');
    big.alt = img.alt;
  }
  document.getElementById('details').textContent = d.name + ', ' + d.size + ', ' +
    kindTexts[d.kind] + ', entry ' + d.index + ' at ' + d.start + ', ' + grouped(d.bytes) +
    ' bytes';
  link.href = encodeURIComponent(d.name);
  link.textContent = 'Open ' + d.name;
  if (!view.open) view.showModal();
  if (img && big.complete) setScale(scale);
}
// The picture `by` places from the one shown, among those the filter shows, in page order.
function step(by) {
  const pictures = visible.filter(t => t.dataset.kind !== 'unknown');
  if (!pictures.length) return;
  let at = pictures.indexOf(current);
  if (at < 0) {  // from unknown data: the next picture after it, or the one before
    let next = visible.indexOf(current) + 1;
    while (next < visible.length && visible[next].dataset.kind === 'unknown') ++next;
    at = (next < visible.length ? pictures.indexOf(visible[next]) : pictures.length) -
      (by > 0 ? 1 : 0);
  }
  show(pictures[(at + by + pictures.length) % pictures.length]);
}
document.getElementById('close').addEventListener('click', () => view.close());
document.getElementById('previous').addEventListener('click', () => step(-1));
document.getElementById('next').addEventListener('click', () => step(1));
view.addEventListener('close', () => { if (current) rove(current); });
view.addEventListener('keydown', e => {
  const keys = {'1': 1, '2': 2, '4': 4, '8': 8};
  if (keys[e.key]) { setScale(keys[e.key]); remember(); }
  if (e.key === 'ArrowLeft') { step(-1); e.preventDefault(); }
  if (e.key === 'ArrowRight') { step(1); e.preventDefault(); }
});

const saved = new URLSearchParams(location.hash.slice(1));
if (saved.get('filter')) filter.value = saved.get('filter');
const ground = grounds.find(g => g.value === saved.get('bg'));
if (ground) { ground.checked = true; body.className = ground.value; }
if ([1, 2, 4, 8].includes(Number(saved.get('zoom')))) scale = Number(saved.get('zoom'));
reserve();
addEventListener('resize', reserve);
if (filter.value) applyFilter();
updateBar();
for (const group of groups) near.observe(group);
)JS";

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
  std::int64_t width;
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

std::string GalleryPage::Html(std::string_view source, std::string_view nonce) const {
  const std::string title = HtmlText(source);
  const std::string key(nonce);
  const WidthGroups groups = ByWidth(written_);
  std::string cells;
  for (const auto& [width, pictures] : groups) {
    const Cell cell = CellOf(width, pictures);
    cells += "#w" + std::to_string(width) + " { --cell: " + std::to_string(cell.width) +
             "px; --row: " + std::to_string(cell.rowHeight) + "px; }\n";
  }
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
         " \u2014 kelvane</title>\n<style nonce=\"" + nonce + "\">" + std::string(kStyle) + cells +
         "</style>\n</head>\n";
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

std::string GalleryPage::Others() const {
  if (others_.empty()) return {};
  std::string html = "<section id=\"others\"><h2>" + std::string(kGalleryOthers) +
                     "</h2>\n<table><thead><tr><th>" + std::string(kColumnIndex) + "</th><th>" +
                     std::string(kColumnStart) + "</th><th>" + std::string(kGalleryWhatBecame) +
                     "</th></tr></thead><tbody>\n";
  for (const Other& o : others_) {
    const std::string what =
        o.action == Action::Repeat
            ? FormatText(kGalleryRepeats, {std::to_string(o.repeats)})
            : std::string(o.action == Action::Skip ? kGallerySkipped : kGalleryNothingToWrite) +
                  (o.reason.empty() ? std::string() : FormatText(kBecause, {HtmlText(o.reason)}));
    html += "<tr><td>" + std::to_string(o.index) + "</td><td>" + std::to_string(o.start) +
            "</td><td>" + what + "</td></tr>\n";
  }
  html += "</tbody></table>\n";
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
         std::string(kScript) + "</script>\n";
}

bool IsOurPage(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (!std::filesystem::exists(status)) return true;
  if (!std::filesystem::is_regular_file(status)) return false;
  std::ifstream file(path, std::ios::binary);
  std::string start(2048, '\0');
  file.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<std::size_t>(file.gcount()));
  return start.find(kGeneratorMark) != std::string::npos;
}

std::optional<std::string> PageRefusal(const std::filesystem::path& folder) {
  const std::filesystem::path page = folder / extract::kGalleryPage;
  if (IsOurPage(page)) return std::nullopt;
  return platform::FormatText(kNotOurPage, {platform::PathText(page)});
}

void GalleryPage::Write(platform::PictureFolder& folder, std::string_view source) const {
  const std::string page = Html(source, Nonce());
  const std::unique_ptr<platform::PendingFile> file =
      folder.CreatePending(extract::kGalleryPage, {});
  file->Write(std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
  file->Commit();
}

}  // namespace kelvane::gallery
