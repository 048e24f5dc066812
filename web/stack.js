// The stack of rows: the tab shown, its layout from the server drawn as rows (a head, and a body of
// tiles), the time ruler, the tiles the window meets (asked for as it scrolls, the ones on their
// way cancelled by a zoom), and zoom about the pointer. It tells the state's listeners when a
// layout is drawn ('layout') and when a gesture's zoom is applied ahead of its layout ('zoom').

import { post, tile } from './api.js';
import * as geometry from './geometry.js';
import { addTab, allTabs, currentIndex, currentTab, documentById, emit, keepSession, removeTab, selectTab, setActive, unsavedOnlyIn } from './state.js';
import { fail } from './status.js';

const stack = document.getElementById('stack');

// The width of the rows' heads (the CSS's --head).
export const head = () => parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--head')) || 190;

// Pixels a second as the rows show the tab now (during a zoom gesture too).
export function pixelsPerSecond(tab) {
  return geometry.pixelsPerSecond(tab.layout, tab.target);
}

// The window as geometry.js reads it: its scroll and the rows' heads' width.
export function windowOf() {
  return { scrollLeft: stack.scrollLeft, head: head() };
}

// -- Tabs in the stack -----------------------------------------------------------------------

export async function openTab(ids) {
  await showTab(addTab(ids));
}

// Each tab keeps the time at its left edge: a tab shown again is where it was left, a new one
// at its beginning.
export async function showTab(index) {
  const leaving = currentTab();
  const same = index === currentIndex();
  if (leaving && !same) leaving.leftTime = timeAt(head())?.time ?? 0;
  selectTab(index);
  await layOut(same ? {} : { keepTime: { time: currentTab().leftTime, x: head() } });
}

// A tab shown again after a reload, where its session left it (state.js restoreSession).
export async function showRestored(index) {
  selectTab(index);
  await layOut({ keepTime: { time: currentTab().leftTime, x: head() } });
}

// A tab whose documents have edits not saved that no other tab shows asks first (they stay open
// on the server, and the Open list offers them again). Answers whether the tab was closed.
export function closeTab(index) {
  const unsaved = unsavedOnlyIn(allTabs()[index]);
  if (unsaved.length && !confirm(`Close the tab? ${unsaved.map((d) => d.name).join(', ')} ${unsaved.length === 1 ? 'has' : 'have'} ` +
                                 'edits not saved. Open… lists them again until the server stops.')) return false;
  const shown = currentTab();
  removeTab(index);
  const tab = currentTab();
  layOut(!tab || tab === shown ? {} : { keepTime: { time: tab.leftTime, x: head() } }).catch(fail);
  return true;
}

// -- Layout ----------------------------------------------------------------------------------

let tileRequests = new AbortController();
const rendered = { key: '', rows: [], ticks: null, width: 0 };

function cancelTiles() {
  tileRequests.abort();
  tileRequests = new AbortController();
}

let layouts = 0;  // layouts asked for: only the latest is shown
export async function layOut({ keepTime } = {}) {
  const mine = ++layouts;
  const tab = currentTab();
  cancelTiles();
  if (!tab) {
    stack.innerHTML = '<p class="empty">Open a document of the folder (Open…) to see its layers.</p>';
    rendered.key = '';
    emit('layout', null);
    return;
  }
  const anchor = keepTime ?? timeAt(stack.clientWidth / 2);
  const asked = tab.target;
  const layout = await post('stack', { documents: tab.documents.join(','), zoom: asked });
  if (mine !== layouts) return;  // a later layout is on its way: it is the one to show
  tab.layout = layout;
  // A zoom pressed meanwhile stands: its own layout follows when its gesture settles.
  if (tab.target === asked) tab.target = tab.layout.zoom;
  render(tab);
  if (anchor !== null && anchor !== undefined) scrollToTime(anchor.time, anchor.x);
  drawRuler();
  requestTiles();
  emit('layout', tab);
}

// The time under x pixels from the stack's left edge, and x; null without a layout.
function timeAt(x) {
  const tab = currentTab();
  if (!tab || !tab.layout) return null;
  const time = geometry.timeAtWindowX(tab.layout, tab.target, windowOf(), x);
  return time === null ? null : { time, x };
}

function scrollToTime(time, x) {
  const tab = currentTab();
  stack.scrollLeft = geometry.scrollForTime(tab.layout, tab.target, windowOf(), time, x);
}

function render(tab) {
  const { layout } = tab;
  stack.replaceChildren();
  const ruler = document.createElement('div');
  ruler.className = 'ruler';
  const corner = document.createElement('div');
  corner.className = 'corner';
  corner.textContent = 'seconds';
  const ticks = document.createElement('div');
  ticks.className = 'ticks';
  ruler.append(corner, ticks);
  stack.append(ruler);
  rendered.key = `${layout.stack}|${layout.build}|${layout.zoom}`;
  rendered.rows = [];
  rendered.ticks = ticks;
  layout.rows.forEach((row, index) => {
    const element = document.createElement('section');
    element.className = 'row';
    element.dataset.view = row.view;
    element.dataset.document = row.document;
    element.setAttribute('aria-label', row.label);
    element.classList.toggle('active', row.document === tab.active);
    element.classList.toggle('hidden', tab.hidden.has(index));
    const headPart = document.createElement('div');
    headPart.className = 'row-head';
    headPart.style.height = `${layout.height}px`;
    const swatch = document.createElement('span');
    swatch.className = 'swatch' + (row.color ? '' : ' none');
    if (row.color) swatch.style.background = row.color;
    swatch.title = row.color ? `colour ${row.color}` : 'no colour of its own';
    const meta = document.createElement('div');
    meta.className = 'meta';
    const doc = documentById(row.document);
    meta.innerHTML = '<div class="name"></div><div class="view"></div><label><input type="checkbox" checked> shown</label>';
    meta.querySelector('.name').textContent = doc ? doc.name : `#${row.document}`;
    // What the row shows in words; its y parameter where its y has values; the class in the tooltip.
    const view = meta.querySelector('.view');
    view.textContent = row.yLabels.length ? `${row.shows} · ${row.parameter}` : row.shows;
    view.title = row.view;
    const visible = meta.querySelector('input');
    visible.checked = !tab.hidden.has(index);
    visible.setAttribute('aria-label', `Show ${row.label}`);
    visible.addEventListener('click', (e) => e.stopPropagation());
    // A hidden row folds to its head (and is left out of the exports).
    visible.addEventListener('change', () => {
      if (visible.checked) tab.hidden.delete(index); else tab.hidden.add(index);
      element.classList.toggle('hidden', !visible.checked);
      emit('layout', tab);  // the cursor's height; the session keeps the hidden rows
    });
    const labels = document.createElement('div');
    labels.className = 'ylabels';
    for (const label of row.yLabels) {
      const span = document.createElement('span');
      span.textContent = label.text;
      span.style.top = `${Math.min(layout.height - 6, Math.max(6, layout.height - label.y))}px`;
      labels.append(span);
    }
    headPart.append(swatch, meta, labels);
    headPart.addEventListener('click', () => {
      for (const r of stack.querySelectorAll('.row')) r.classList.toggle('active', Number(r.dataset.document) === row.document);
      setActive(tab, row.document);
    });
    const body = document.createElement('div');
    body.className = 'row-body';
    body.style.height = `${layout.height}px`;
    const tiles = document.createElement('div');
    tiles.className = 'tiles';
    body.append(tiles);
    element.append(headPart, body);
    stack.append(element);
    rendered.rows.push({ body, tiles, loaded: new Map() });
  });
  applyScale();
}

// During a zoom gesture the tiles there are scaled until the new ones come.
function applyScale() {
  const tab = currentTab();
  const { layout } = tab;
  const scale = geometry.scaleOf(layout, tab.target);
  const width = layout.width * scale;
  for (const row of rendered.rows) {
    row.body.style.width = `${width}px`;
    row.tiles.style.width = `${layout.width}px`;
    row.tiles.style.transform = scale === 1 ? '' : `scaleX(${scale})`;
  }
  rendered.width = width;
  drawRuler();
}

// The ruler's ticks over the window and a screen on each side (drawn again as it scrolls): a row
// of millions of pixels at the deepest zoom costs what the window shows.
function drawRuler() {
  const ticks = rendered.ticks;
  const tab = currentTab();
  if (!ticks || !tab || !tab.layout) return;
  ticks.style.width = `${rendered.width}px`;
  const screen = stack.clientWidth;
  const left = Math.max(0, stack.scrollLeft - screen), right = Math.min(rendered.width, stack.scrollLeft + 2 * screen);
  const shown = geometry.rulerTicks(pixelsPerSecond(tab), left, right);
  ticks.replaceChildren(...shown.map(({ x, label }) => {
    const tick = document.createElement('span');
    tick.className = 'tick';
    tick.style.left = `${x}px`;
    tick.textContent = label;
    return tick;
  }));
}

// -- Tiles -----------------------------------------------------------------------------------

// Asks for the tiles the window shows (and one more on each side) that are not there yet.
function requestTiles() {
  const tab = currentTab();
  if (!tab || !tab.layout || tab.target !== tab.layout.zoom) return;
  const { layout } = tab;
  const left = stack.scrollLeft, right = left + stack.clientWidth - head();
  const first = Math.max(0, Math.floor(left / layout.tileWidth) - 1);
  const last = Math.min(layout.tiles - 1, Math.floor(right / layout.tileWidth) + 1);
  const key = rendered.key;
  rendered.rows.forEach((row, index) => {
    for (let i = first; i <= last; ++i) {
      if (row.loaded.has(i)) continue;
      const img = new Image(layout.tileWidth, layout.height);
      img.alt = '';
      img.style.left = `${i * layout.tileWidth}px`;
      img.dataset.index = i;
      row.loaded.set(i, img);
      tile({ stack: layout.stack, row: index, zoom: layout.zoom, index: i, build: layout.build }, tileRequests.signal)
        .then((url) => {
          if (!url || rendered.key !== key) { row.loaded.delete(i); return; }
          img.onload = () => { img.dataset.loaded = 'true'; URL.revokeObjectURL(url); };
          img.src = url;
          row.tiles.append(img);
        })
        // A zoom cancels the tiles on their way, their bodies too: that is no failure.
        .catch((e) => { row.loaded.delete(i); if (e.name !== 'AbortError') fail(e); });
    }
  });
}

// -- Zoom ------------------------------------------------------------------------------------

let settle = null;
export function zoomBy(steps, x) {
  const tab = currentTab();
  if (!tab || !tab.layout) return;
  const target = geometry.zoomStep(tab.layout, tab.target, steps);
  if (target === tab.target) return;
  const anchor = timeAt(x ?? stack.clientWidth / 2);
  tab.target = target;
  cancelTiles();  // the tiles on their way are of the old zoom
  applyScale();
  if (anchor) scrollToTime(anchor.time, anchor.x);
  drawRuler();
  emit('zoom', tab);
  clearTimeout(settle);
  settle = setTimeout(() => layOut({ keepTime: timeAt(anchor ? anchor.x : 0) }).catch(fail), 250);
}

// -- Scrolling -------------------------------------------------------------------------------

// The rows' beginning or end in the window (Home, End).
export function scrollToEdge(end) {
  stack.scrollLeft = end ? stack.scrollWidth : 0;
}

// A plain wheel scrolls: up and down the rows while they are taller than the window, else along
// time (a wheel that turns only one way would not move them at all); Shift and a sideways wheel
// scroll along time as the browser does. Ctrl+wheel zooms about the pointer.
const lineHeight = 40;
let wheel = 0;
stack.addEventListener('wheel', (e) => {
  if (!e.ctrlKey) {
    const tall = stack.scrollHeight > stack.clientHeight + 1;
    if (tall || e.shiftKey || e.deltaX !== 0 || e.deltaY === 0) return;
    e.preventDefault();
    stack.scrollLeft += e.deltaY * (e.deltaMode === 1 ? lineHeight : e.deltaMode === 2 ? stack.clientWidth : 1);
    return;
  }
  e.preventDefault();
  wheel += e.deltaY;
  if (Math.abs(wheel) < 60) return;
  const x = e.clientX - stack.getBoundingClientRect().left;
  zoomBy(wheel < 0 ? 1 : -1, x);
  wheel = 0;
}, { passive: false });

// The tab keeps the time at its left edge as it scrolls (its place over a reload too).
let scrolled = null;
stack.addEventListener('scroll', () => {
  cancelAnimationFrame(scrolled);
  scrolled = requestAnimationFrame(() => {
    requestTiles();
    drawRuler();
    const tab = currentTab();
    const place = tab && tab.layout && tab.target === tab.layout.zoom ? timeAt(head()) : null;
    if (place && place.time !== tab.leftTime) {
      tab.leftTime = Math.max(0, place.time);
      keepSession();
    }
  });
});
window.addEventListener('resize', () => requestTiles());
