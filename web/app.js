// The editor page: tabs of stacked layers drawn by the server as tiles, a folder browser, the
// Functions menu with each function's dialog as a form, undo, redo and save (touch.js: the mouse on
// the rows; hear.js: playing with a cursor, and the Export menu).

import { ApiError, followProgress, get, post, tile } from './api.js';
import { runFunction } from './run.js';
import './touch.js';
import './hear.js';

const $ = (id) => document.getElementById(id);
export const head = () => parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--head')) || 190;

const state = {
  documents: new Map(),  // id -> the server's document
  tabs: [],              // {documents: [ids], active: id, layout, target: zoom level asked for, hidden: Set of rows}
  current: -1,
  functions: null,
};

// -- Messages --------------------------------------------------------------------------------

export function say(text, { error = false } = {}) {
  const status = $('status');
  status.textContent = text;
  status.classList.toggle('error', error);
}

function fail(e) {
  say(e instanceof ApiError ? e.message : String(e.message || e), { error: true });
}

// -- Documents and tabs ----------------------------------------------------------------------

export function documents() { return [...state.documents.values()]; }
export function currentTab() { return state.tabs[state.current] || null; }

export function remember(doc) {
  state.documents.set(doc.id, doc);
  return doc;
}

async function refreshDocuments() {
  const { documents: all } = await get('documents');
  for (const doc of all) remember(doc);
}

export async function openTab(ids) {
  state.tabs.push({ documents: ids, active: ids[0], layout: null, target: 0, hidden: new Set() });
  await showTab(state.tabs.length - 1);
}

// Each tab keeps the time at its left edge: a tab shown again is where it was left, a new one
// at its beginning.
async function showTab(index) {
  const leaving = currentTab();
  const same = index === state.current;
  if (leaving && !same) leaving.leftTime = timeAt(head())?.time ?? 0;
  state.current = index;
  renderTabs();
  await layOut(same ? {} : { keepTime: { time: currentTab().leftTime ?? 0, x: head() } });
}

function closeTab(index) {
  const shown = currentTab();
  state.tabs.splice(index, 1);
  if (index < state.current) state.current -= 1;
  state.current = Math.min(state.current, state.tabs.length - 1);
  renderTabs();
  const tab = currentTab();
  layOut(!tab || tab === shown ? {} : { keepTime: { time: tab.leftTime ?? 0, x: head() } }).catch(fail);
}

export function renderTabs() {
  const bar = $('tabs');
  bar.replaceChildren();
  state.tabs.forEach((tab, index) => {
    const item = document.createElement('div');
    item.className = 'tab';
    item.setAttribute('role', 'tab');
    item.setAttribute('aria-selected', String(index === state.current));
    const names = tab.documents.map((id) => {
      const doc = state.documents.get(id);
      return doc ? doc.name + (doc.modified ? ' •' : '') : `#${id}`;
    });
    const label = document.createElement('span');
    label.textContent = names.join(' + ');
    const close = document.createElement('button');
    close.className = 'close';
    close.type = 'button';
    close.title = 'Close the tab';
    close.textContent = '×';
    close.addEventListener('click', (e) => { e.stopPropagation(); closeTab(index); });
    item.append(label, close);
    item.addEventListener('click', () => showTab(index).catch(fail));
    bar.append(item);
  });
  updateToolbar();
}

function updateToolbar() {
  const tab = currentTab();
  const doc = tab && state.documents.get(tab.active);
  $('undo').disabled = !doc || doc.undo === 0;
  $('redo').disabled = !doc || doc.redo === 0;
  $('save').disabled = !doc;
  $('undo').title = doc ? `Undo (Ctrl+Z): ${doc.undo} step${doc.undo === 1 ? '' : 's'} of ${doc.name}` : 'Undo (Ctrl+Z)';
  $('redo').title = doc ? `Redo (Ctrl+Shift+Z, Ctrl+Y): ${doc.redo} step${doc.redo === 1 ? '' : 's'}` : 'Redo';
  $('zoom-level').textContent = tab && tab.layout ? `×${formatFactor(2 ** tab.target)}` : '×1';
}

function formatFactor(f) { return f >= 1 ? String(f) : `1/${1 / f}`; }

// -- The stack of rows -----------------------------------------------------------------------

let tileRequests = new AbortController();
const rendered = { key: '', rows: [] };

let layouts = 0;  // layouts asked for: only the latest is shown
export async function layOut({ keepTime } = {}) {
  const mine = ++layouts;
  const stack = $('stack');
  const tab = currentTab();
  tileRequests.abort();
  tileRequests = new AbortController();
  if (!tab) {
    stack.innerHTML = '<p class="empty">Open a document of the folder (Open…) to see its layers.</p>';
    rendered.key = '';
    updateToolbar();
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
  requestTiles();
  updateToolbar();
}

// The time under x pixels from the stack's left edge, and x; null without a layout.
function timeAt(x) {
  const tab = currentTab();
  if (!tab || !tab.layout || !tab.layout.pixelsPerSecond) return null;
  const stack = $('stack');
  const shown = tab.layout.pixelsPerSecond * 2 ** (tab.target - tab.layout.zoom);
  return { time: (stack.scrollLeft + x - head()) / shown, x };
}

function scrollToTime(time, x) {
  const tab = currentTab();
  const stack = $('stack');
  const shown = tab.layout.pixelsPerSecond * 2 ** (tab.target - tab.layout.zoom);
  stack.scrollLeft = Math.max(0, time * shown - (x - head()));
}

function render(tab) {
  const { layout } = tab;
  const stack = $('stack');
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
    const doc = state.documents.get(row.document);
    meta.innerHTML = '<div class="name"></div><div class="view"></div><label><input type="checkbox" checked> shown</label>';
    meta.querySelector('.name').textContent = doc ? doc.name : `#${row.document}`;
    meta.querySelector('.view').textContent = `${row.view} · ${row.parameter}`;
    const visible = meta.querySelector('input');
    visible.checked = !tab.hidden.has(index);
    visible.addEventListener('click', (e) => e.stopPropagation());
    visible.addEventListener('change', () => {
      if (visible.checked) tab.hidden.delete(index); else tab.hidden.add(index);
      element.classList.toggle('hidden', !visible.checked);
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
      tab.active = row.document;
      for (const r of stack.querySelectorAll('.row')) r.classList.toggle('active', Number(r.dataset.document) === tab.active);
      updateToolbar();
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
  const scale = 2 ** (tab.target - layout.zoom);
  const width = layout.width * scale;
  for (const row of rendered.rows) {
    row.body.style.width = `${width}px`;
    row.tiles.style.width = `${layout.width}px`;
    row.tiles.style.transform = scale === 1 ? '' : `scaleX(${scale})`;
  }
  drawRuler(width, layout.pixelsPerSecond * scale);
}

function drawRuler(width, pps) {
  const ticks = rendered.ticks;
  ticks.replaceChildren();
  ticks.style.width = `${width}px`;
  if (!pps) return;
  const steps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600];
  const step = steps.find((s) => s * pps >= 70) || 600;
  for (let t = 0; t * pps < width; t += step) {
    const tick = document.createElement('span');
    tick.className = 'tick';
    tick.style.left = `${t * pps}px`;
    tick.textContent = String(Math.round(t * 1000) / 1000);
    ticks.append(tick);
  }
}

// Asks for the tiles the window shows (and one more on each side) that are not there yet.
function requestTiles() {
  const tab = currentTab();
  if (!tab || !tab.layout || tab.target !== tab.layout.zoom) return;
  const { layout } = tab;
  const stack = $('stack');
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
        .catch((e) => { row.loaded.delete(i); fail(e); });
    }
  });
}

let settle = null;
export function zoomBy(steps, x) {
  const tab = currentTab();
  if (!tab || !tab.layout) return;
  const target = Math.max(tab.layout.minZoom, Math.min(tab.layout.maxZoom, tab.target + steps));
  if (target === tab.target) return;
  const anchor = timeAt(x ?? $('stack').clientWidth / 2);
  tab.target = target;
  tileRequests.abort();  // the tiles on their way are of the old zoom
  tileRequests = new AbortController();
  applyScale();
  if (anchor) scrollToTime(anchor.time, anchor.x);
  updateToolbar();
  clearTimeout(settle);
  settle = setTimeout(() => layOut({ keepTime: timeAt(anchor ? anchor.x : 0) }).catch(fail), 250);
}

// -- Folder browser --------------------------------------------------------------------------

async function browse(path = '') {
  const listing = await get('folder', { path });
  $('browser-path').textContent = '/' + listing.path;
  const list = $('browser-entries');
  list.replaceChildren();
  if (listing.path) {
    const up = document.createElement('li');
    up.innerHTML = '<span class="entry-name folder">..</span>';
    up.querySelector('span').addEventListener('click', () => browse(listing.path.split('/').slice(0, -1).join('/')).catch(fail));
    list.append(up);
  }
  for (const entry of listing.entries) {
    const item = document.createElement('li');
    const name = document.createElement('span');
    name.className = 'entry-name ' + entry.kind;
    name.textContent = entry.name + (entry.kind === 'folder' ? '/' : '');
    item.append(name);
    if (entry.kind === 'folder') name.addEventListener('click', () => browse(entry.path).catch(fail));
    if (entry.kind === 'document') {
      const open = document.createElement('button');
      open.type = 'button';
      open.textContent = 'Open';
      open.title = 'Open in a new tab';
      open.addEventListener('click', () => openDocument(entry.path, false).catch(fail));
      item.append(open);
      if (currentTab()) {
        const add = document.createElement('button');
        add.type = 'button';
        add.textContent = 'Add to tab';
        add.title = 'Stack its layers under those of this tab, on one time axis';
        add.addEventListener('click', () => openDocument(entry.path, true).catch(fail));
        item.append(add);
      }
    }
    list.append(item);
  }
}

async function openDocument(path, addToTab) {
  const doc = remember(await post('open', { path }));
  $('browser').close();
  const tab = currentTab();
  if (addToTab && tab) {
    if (!tab.documents.includes(doc.id)) tab.documents.push(doc.id);
    renderTabs();
    await layOut();
  } else {
    await openTab([doc.id]);
  }
  say(`${doc.path}: ${doc.name} (${doc.className})`);
}

// Every file of the folder, for a function's file inputs and the files it asks for.
export async function folderFiles(path = '') {
  const listing = await get('folder', { path });
  const files = [];
  for (const entry of listing.entries) {
    if (entry.kind === 'folder') files.push(...await folderFiles(entry.path));
    else files.push(entry.path);
  }
  return files;
}

// -- Functions, undo, redo, save -------------------------------------------------------------

async function showFunctionMenu() {
  const menu = $('function-menu');
  if (!menu.hidden) { menu.hidden = true; return; }
  if (!state.functions) state.functions = (await get('functions')).functions;
  menu.replaceChildren();
  for (const f of state.functions) {
    const item = document.createElement('button');
    item.type = 'button';
    item.setAttribute('role', 'menuitem');
    item.textContent = f.name;
    const hint = document.createElement('span');
    hint.className = 'hint';
    hint.textContent = f.refused ? 'not loaded' : (f.inputs.map((i) => i.purpose).join(', ') || 'no input') + (f.hasDialog ? ' · dialog' : '');
    item.append(hint);
    item.disabled = Boolean(f.refused);
    item.addEventListener('click', () => {
      menu.hidden = true;
      runFunction(f).catch(fail);
    });
    menu.append(item);
  }
  const button = $('functions').getBoundingClientRect();
  menu.style.left = `${button.left}px`;
  menu.style.top = `${button.bottom + 4}px`;
  menu.hidden = false;
  menu.querySelector('button:not(:disabled)')?.focus();
}

// After a run: the documents it changed are drawn anew, the one it made opens in a tab.
export async function ranFunction(answer) {
  await refreshDocuments();
  if (answer.opened) {
    remember(answer.opened);
    await openTab([answer.opened.id]);
  } else {
    renderTabs();
    await layOut();
  }
  const what = answer.opened ? `opened ${answer.opened.name}` : answer.changed.length ? 'changed in place (Ctrl+Z undoes it)' : 'nothing changed';
  const notes = answer.changed.map((id) => state.documents.get(id)?.historyNote).filter(Boolean);
  say([`${answer.function}: ${what}`, ...answer.alerts, ...notes].join(' — '));
}

// Edits one after another, each when the one before has answered and been drawn: a quick
// Ctrl+Z Ctrl+Y, or a save after them, never overtakes the step before it.
// The page is "busy" while any waits.
let edits = Promise.resolve();
let waiting = 0;
export function serially(work) {
  document.body.classList.toggle('busy', ++waiting > 0);
  const done = edits.then(work, work).finally(() => document.body.classList.toggle('busy', --waiting > 0));
  edits = done.catch(() => {});
  return done;
}

function step(direction) { return serially(() => stepNow(direction)); }
function save() { return serially(saveNow); }

async function stepNow(direction) {
  const tab = currentTab();
  if (!tab) return;
  const doc = remember(await post(direction, { document: tab.active }));
  renderTabs();
  await layOut();
  say(`${direction === 'undo' ? 'Undone' : 'Redone'} in ${doc.name}: ${doc.undo} to undo, ${doc.redo} to redo` +
      (doc.historyNote ? ` (${doc.historyNote})` : ''));
}

async function saveNow() {
  const tab = currentTab();
  if (!tab) return;
  const doc = state.documents.get(tab.active);
  let path = '';
  if (!doc.path) {
    path = prompt(`Save ${doc.name} as (a file of the folder):`, `${doc.name}.json`) || '';
    if (!path) return;
  }
  let saved;
  try {
    saved = await post('save', { document: doc.id, path });
  } catch (e) {
    if (!(e instanceof ApiError) || e.status !== 409 || !confirm(e.message)) throw e;
    saved = await post('save', { document: doc.id, path, force: true });
  }
  remember(saved);
  renderTabs();
  say(`Saved ${saved.name} to ${saved.path}`);
}

// -- Keys and wiring -------------------------------------------------------------------------

function anyDialogOpen() {
  return [...document.querySelectorAll('dialog')].some((d) => d.open);
}

document.addEventListener('keydown', (e) => {
  if (anyDialogOpen()) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.toLowerCase();
  if (ctrl && key === 'z' && !e.shiftKey) { e.preventDefault(); step('undo').catch(fail); }
  else if (ctrl && ((key === 'z' && e.shiftKey) || key === 'y')) { e.preventDefault(); step('redo').catch(fail); }
  else if (ctrl && key === 's') { e.preventDefault(); save().catch(fail); }
  else if (!ctrl && (e.key === '+' || e.key === '=')) { e.preventDefault(); zoomBy(1); }
  else if (!ctrl && (e.key === '-' || e.key === '_')) { e.preventDefault(); zoomBy(-1); }
  else if (e.key === '?') { e.preventDefault(); $('keys').showModal(); }
  else if (e.key === 'Escape') $('function-menu').hidden = true;
});

let wheel = 0;
$('stack').addEventListener('wheel', (e) => {
  if (!e.ctrlKey) return;  // plain wheel scrolls
  e.preventDefault();
  wheel += e.deltaY;
  if (Math.abs(wheel) < 60) return;
  const x = e.clientX - $('stack').getBoundingClientRect().left;
  zoomBy(wheel < 0 ? 1 : -1, x);
  wheel = 0;
}, { passive: false });

let scrolled = null;
$('stack').addEventListener('scroll', () => {
  cancelAnimationFrame(scrolled);
  scrolled = requestAnimationFrame(requestTiles);
});
window.addEventListener('resize', () => requestTiles());
document.addEventListener('click', (e) => {
  const menu = $('function-menu');
  if (!menu.hidden && !menu.contains(e.target) && e.target !== $('functions')) menu.hidden = true;
});

$('open').addEventListener('click', () => browse().then(() => $('browser').showModal()).catch(fail));
$('functions').addEventListener('click', () => showFunctionMenu().catch(fail));
$('undo').addEventListener('click', () => step('undo').catch(fail));
$('redo').addEventListener('click', () => step('redo').catch(fail));
$('save').addEventListener('click', () => save().catch(fail));
$('zoom-in').addEventListener('click', () => zoomBy(1));
$('zoom-out').addEventListener('click', () => zoomBy(-1));
$('help').addEventListener('click', () => $('keys').showModal());

followProgress((event) => {
  $('progress').hidden = !event.shown;
  const bar = $('progress').querySelector('progress');
  if (event.percent >= 0) bar.value = event.percent; else bar.removeAttribute('value');
  $('progress-title').textContent = event.title;
});

refreshDocuments().catch(fail);
