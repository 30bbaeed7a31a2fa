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
