// Notes: the mouse and keys on a row that shows notes, each a bar at its pitch over its time (the
// geometry from the row's time and y range, geometry.js), edited through the server's note
// routes (/api/notes/...), each edit one step of the document's history on the revision the page
// saw. A drag moves the selected notes in time and pitch (whole semitones; Alt, whole cents; time
// on the grid picked, none at first), a drag of a note's right end stretches them, a double click
// on an empty place adds a note, a band selects what it meets (Shift adds), a click selects
// (Shift toggles); a tooltip names the pitch and time while dragging. The keys (keys.js) move,
// delete, duplicate, copy and paste the selection and step through the notes; the panel types
// start, duration, pitch and volume exactly, or offsets for several notes.

import { ApiError, file, get, post } from './api.js';
import * as geometry from './geometry.js';
import { noteLabel, noteName } from './pitch.js';
import { layOut } from './stack.js';
import { currentTab, documentById, remember, serially, subscribe } from './state.js';
import { fail, say } from './status.js';
import { SVG, shape } from './svg.js';

// -- The switch --------------------------------------------------------------------------------------
// The rows the note editing acts on: those of the note roll (NoteRollView), which draws the notes
// itself (the pitch grid shows the pitch analysis, not notes to edit). The page has the mouse
// there (touch.js hands the roll no press): the layer marks the notes the page selects (POST
// /api/select by indices, kept across the stack's rebuilds), and an add is the page's one edit,
// not also the layer's own double click.
export const NOTE_VIEW = 'NoteRollView';
export function editsNotes(row) {
  return Boolean(row && row.yRange && row.view === NOTE_VIEW);
}

const stack = document.getElementById('stack');
const DRAG_START = 3;          // pixels the pointer moves before a press becomes a drag
const NUDGE = 0.01;            // seconds an arrow moves the selection without a grid
const NEW_NOTE = 0.5;          // seconds a note added lasts without a grid

const lists = new Map();       // `${stack}|${build}|${row}|${query}` -> the server's notes of the row asked
const NAMED_AT_MOST = 2000;    // selected notes named by index in a listing; more, and the row's every note is asked
let selection = null;          // {stack, row, document, revision, indices: Set}
let lastWhere = null;          // {stack, row}: the note row touched last, where the keys act
let gesture = null;
let clipboard = null;          // the events copied, whole
const settings = { grid: Number(sessionStorage.getItem('corvena.notes.grid') || 0), sound: sessionStorage.getItem('corvena.notes.sound') === '1' };

// -- Rows and their notes ------------------------------------------------------------------------

function rowsShown() {
  const tab = currentTab();
  if (!tab || !tab.layout || tab.target !== tab.layout.zoom) return [];
  const bodies = [...stack.querySelectorAll('.row-body')];
  return tab.layout.rows.map((row, index) => ({ row, index, body: bodies[index], layout: tab.layout }))
    .filter((r) => r.body && editsNotes(r.row));
}

function whereOf(event) {
  const body = event.target.closest && event.target.closest('.row-body');
  if (!body) return null;
  return rowsShown().find((r) => r.body === body) || null;
}

// The row's notes: all of them, or (which: {from, to} in seconds) those sounding then and the
// selected ones, so a press asks what it can meet and a row of 10^5 notes answers a few.
function notesOf(where, which = null) {
  const { layout, index } = where;
  const query = { stack: layout.stack, row: index };
  const selected = [...selectedHere(where)];
  if (which && selected.length <= NAMED_AT_MOST) {
    query.fromMs = Math.max(0, Math.floor(which.from * 1000));
    query.toMs = Math.max(0, Math.ceil(which.to * 1000));
    if (selected.length) query.indices = selected.sort((a, b) => a - b).join(',');
  }
  const key = `${layout.stack}|${layout.build}|${index}|${query.fromMs ?? ''}-${query.toMs ?? ''}|${query.indices ?? ''}`;
  if (!lists.has(key)) {
    const asked = get('notes', query)
      .catch((e) => { if (lists.get(key) === asked) lists.delete(key); throw e; });
    lists.set(key, asked);
  }
  return lists.get(key);
}

// The notes a press at the layer's point p can meet (its bar under p, or its end a few pixels
// before it) and the selected ones.
function notesNear(where, p) {
  const pps = where.layout.pixelsPerSecond;
  return notesOf(where, { from: (p.x - 8) / pps, to: (p.x + 2) / pps });
}

const documentOfRow = (where) => documentById(where.row.document);
const revisionOf = (where) => documentOfRow(where)?.revision ?? 0;

function selectedHere(where) {
  return selection && selection.stack === where.layout.stack && selection.row === where.index ? selection.indices : new Set();
}

function setSelection(where, indices, revision = revisionOf(where)) {
  selection = { stack: where.layout.stack, row: where.index, document: where.row.document, revision, indices: new Set(indices) };
  lastWhere = { stack: where.layout.stack, row: where.index };
}

// The selection as the row's layer marks it (an edit's answer has the server mark it already):
// the tiles it changed drawn anew.
async function markSelection(stackKey, row, indices) {
  const tab = currentTab();
  if (!tab || !tab.layout || tab.layout.stack !== stackKey) return;
  const answer = await post('select', { documents: stackKey, row, zoom: tab.layout.zoom, mode: 'replace', indices: [...indices] });
  if (answer.changed) await layOut();
}

async function markSelectionOf(where) {
  const { count } = await notesOf(where, { from: 0, to: 0 });
  if (count) await markSelection(where.layout.stack, where.index, selectedHere(where));  // a roll without notes marks none
}

// A document changed by another hand (an undo, a run, another client): its indices may name
// other events now; the layer marks none of them either.
subscribe('documents', (doc) => {
  if (selection && doc && doc.id === selection.document && doc.revision !== selection.revision) {
    const { stack: stackKey, row } = selection;
    selection = null;
    serially(() => markSelection(stackKey, row, [])).catch(() => {});  // a stack gone or rebuilt meanwhile marks nothing
  }
});
for (const event of ['layout', 'documents']) subscribe(event, () => lists.clear());
subscribe('layout', () => { drawAll().catch(fail); showPanel().catch(fail); });
subscribe('zoom', () => clearOverlays());

// -- The drawing over the tiles ------------------------------------------------------------------

function overlayOf(where) {
  let svg = where.body.querySelector('svg.notes');
  if (!svg) {
    svg = document.createElementNS(SVG, 'svg');
    svg.classList.add('notes');
    where.body.append(svg);
  }
  svg.setAttribute('width', String(where.layout.width));
  svg.setAttribute('height', String(where.layout.height));
  svg.replaceChildren();
  return svg;
}

function clearOverlays() {
  for (const svg of stack.querySelectorAll('svg.notes')) svg.remove();
  document.getElementById('notes-tip')?.remove();
}

function rect(svg, where, box, cls) {
  const top = geometry.overlayPoint(where.layout, { x: box.x0, y: box.y1 });
  return shape(svg, 'rect', { class: cls, x: top.x, y: top.y, width: box.x1 - box.x0, height: box.y1 - box.y0 });
}

// What a gesture shows over the roll: the notes dragged at the places they leave and where they
// would go, a band. The roll draws the notes, and marks the selection at rest, itself.
async function draw(where, moved = null) {
  const svg = overlayOf(where);
  if (moved && gesture && gesture.moving) for (const note of gesture.moving) rect(svg, where, geometry.noteBox(where.layout, where.row, note), 'note was');
  if (moved) for (const note of moved) rect(svg, where, geometry.noteBox(where.layout, where.row, note), 'note ghost');
  if (moved && gesture && gesture.band) {
    const [x, y, width, height] = geometry.band(gesture.start, gesture.at);
    const top = geometry.overlayPoint(where.layout, { x, y: y + height });
    shape(svg, 'rect', { class: 'band', x: top.x, y: top.y, width, height });
  }
}

async function drawAll() {
  const rows = rowsShown();
  for (const svg of stack.querySelectorAll('svg.notes')) if (!rows.some((r) => r.body.contains(svg))) svg.remove();
  await Promise.all(rows.map((r) => draw(r)));
}

function showTip(event, text) {
  let tip = document.getElementById('notes-tip');
  if (!tip) {
    tip = document.createElement('div');
    tip.id = 'notes-tip';
    tip.className = 'notes-tip';
    tip.setAttribute('role', 'tooltip');
    document.body.append(tip);
  }
  tip.textContent = text;
  tip.style.left = `${Math.min(event.clientX + 14, window.innerWidth - 200)}px`;
  tip.style.top = `${Math.max(0, event.clientY - 30)}px`;
}

// -- Edits -------------------------------------------------------------------------------------------

// An edit of the row's notes: its answer's notes become the selection, its document the page's.
async function edit(where, kind, body) {
  const answer = await post(`notes/${kind}`, { documents: where.layout.stack, row: where.index, revision: revisionOf(where), ...body })
    .catch((e) => { if (e instanceof ApiError && e.status === 409) layOut().catch(fail); throw e; });
  setSelection(where, answer.selected, answer.document.revision);
  remember(answer.document);
  await layOut();
  say(answer.changed ? `${answer.message} (Ctrl+Z undoes it)` : answer.message);
  return answer;
}

// The row touched last as the layout shows it now; null when it is not shown.
function lastRow() {
  if (!lastWhere) return null;
  return rowsShown().find((r) => r.layout.stack === lastWhere.stack && r.index === lastWhere.row) || null;
}

async function selectedNotes(where) {
  const indices = selectedHere(where);
  if (!indices.size) return [];
  const { notes } = await notesOf(where, { from: 0, to: 0 });
  return notes.filter((n) => indices.has(n.index));
}

// -- The mouse -----------------------------------------------------------------------------------------

stack.addEventListener('mousedown', (event) => {
  if (event.button !== 0) return;
  const where = whereOf(event);
  if (!where) {
    if (event.target.closest && event.target.closest('.row-body')) lastWhere = null;  // the keys go to that row's layer
    return;
  }
  const start = geometry.layerPoint(where.layout, where.body.getBoundingClientRect(), event.clientX, event.clientY);
  const g = { where, start, at: start, moved: false, cancelled: false, shift: event.shiftKey, clicks: event.detail || 1 };
  gesture = g;
  lastWhere = { stack: where.layout.stack, row: where.index };
  g.ready = notesNear(where, start).then(({ notes }) => {
    g.notes = notes;
    const hit = geometry.noteAt(where.layout, where.row, notes, start);
    g.hit = hit;
    g.band = !hit;
    if (hit) {
      const selected = selectedHere(where);
      if (g.shift) {
        const next = new Set(selected);
        if (next.has(hit.note.index)) next.delete(hit.note.index); else next.add(hit.note.index);
        setSelection(where, next);
      } else if (!selected.has(hit.note.index)) {
        setSelection(where, [hit.note.index]);
      }
      g.moving = notes.filter((n) => selectedHere(where).has(n.index));
      showPanel().catch(fail);  // the note grabbed, named while it is dragged
    }
    if (gesture === g && !g.cancelled) draw(where).catch(fail);
  });
  g.ready.catch(fail);
});

// Where the notes moving are at the pointer: the seconds and semitones of the move, or of the
// stretch (the first note grabbed leads the grid).
function dragOf(g, event) {
  const { layout, row } = g.where;
  const dx = (g.at.x - g.start.x) / layout.pixelsPerSecond;
  const lead = g.hit.note;
  if (g.hit.onEnd) {
    const end = lead.start + lead.duration;
    const seconds = geometry.snapTime(end + dx, settings.grid) - end;
    return { stretch: true, seconds: Math.max(seconds, 0.001 - Math.min(...g.moving.map((n) => n.duration))) };
  }
  let seconds = geometry.snapTime(lead.start + dx, settings.grid) - lead.start;
  seconds = Math.max(seconds, -Math.min(...g.moving.map((n) => n.start)));
  const semitones = geometry.semitonesOfDrag(layout, row, g.at.y - g.start.y, event.altKey);
  return { stretch: false, seconds, semitones };
}

function movedNotes(g, d) {
  return g.moving.map((n) => d.stretch
    ? { ...n, duration: Math.max(0.001, n.duration + d.seconds) }
    : { ...n, start: n.start + d.seconds, pitch: n.pitch + d.semitones });
}

window.addEventListener('mousemove', (event) => {
  const g = gesture;
  if (!g || g.cancelled || !g.notes) return;
  g.at = geometry.withinRow(g.where.layout, geometry.layerPoint(g.where.layout, g.where.body.getBoundingClientRect(), event.clientX, event.clientY));
  if (!g.moved && Math.hypot(g.at.x - g.start.x, g.at.y - g.start.y) < DRAG_START) return;
  g.moved = true;
  if (g.band) { draw(g.where, []).catch(fail); return; }
  const d = dragOf(g, event);
  g.drag = d;
  draw(g.where, movedNotes(g, d)).catch(fail);
  const lead = movedNotes(g, d)[g.moving.indexOf(g.hit.note)] || movedNotes(g, d)[0];
  showTip(event, d.stretch ? `${noteName(lead.pitch)} · ${lead.duration.toFixed(3)} s long` : noteLabel(lead.pitch, lead.start));
});

window.addEventListener('mouseup', (event) => {
  const g = gesture;
  if (!g || event.button !== 0) return;
  gesture = null;
  document.getElementById('notes-tip')?.remove();
  if (g.cancelled) { drawAll().catch(fail); return; }
  serially(() => finish(g, event)).catch((e) => { drawAll().catch(() => {}); fail(e); });
});

async function finish(g, event) {
  await g.ready;
  const { where } = g;
  if (g.hit && g.moved && g.drag) {
    const d = g.drag;
    const indices = g.moving.map((n) => n.index);
    if (d.stretch) await edit(where, 'stretch', { indices, seconds: d.seconds });
    else if (d.seconds !== 0 || d.semitones !== 0) await edit(where, 'move', { indices, seconds: d.seconds, semitones: d.semitones });
    else { await drawAll(); await markSelectionOf(where); return; }
    soundSelection().catch(fail);
    return;
  }
  if (g.band && g.moved) {
    const box = geometry.band(g.start, g.at);
    const pps = where.layout.pixelsPerSecond;
    const { notes } = await notesOf(where, { from: (box[0] - 2) / pps, to: (box[0] + box[2] + 2) / pps });
    const inBand = geometry.notesInBand(where.layout, where.row, notes, box).map((n) => n.index);
    setSelection(where, g.shift ? [...selectedHere(where), ...inBand] : inBand);
    await drawAll();
    await markSelectionOf(where);
    showPanel().catch(fail);
    say(selection.indices.size ? `${selection.indices.size} notes selected` : 'No note selected');
    return;
  }
  if (g.band && g.clicks >= 2) {
    // A double click on an empty place: a note there, its pitch the semitone under it (Alt: the cent).
    const { layout, row } = where;
    const start = Math.max(0, geometry.snapTime(g.start.x / layout.pixelsPerSecond, settings.grid));
    const exact = row.yRange.low + g.start.y / geometry.pixelsPerSemitone(layout, row);
    const pitch = event.altKey ? Math.round(exact * 100) / 100 : Math.round(exact);
    await edit(where, 'add', { start, pitch, duration: settings.grid > 0 ? settings.grid : NEW_NOTE });
    soundSelection().catch(fail);
    return;
  }
  if (g.band && !g.shift) setSelection(where, []);
  await drawAll();
  await markSelectionOf(where);
  showPanel().catch(fail);
  if (g.hit) {
    say(`${noteLabel(g.hit.note.pitch, g.hit.note.start)} selected (arrows move it, Delete removes it)`);
    soundSelection().catch(fail);
  }
}

// -- Keys (keys.js) ------------------------------------------------------------------------------------

// Whether the note keys act: a note row was touched last and is shown.
export function notesFocused() {
  return Boolean(lastRow());
}

function onSelection(work) {
  return serially(async () => {
    const where = lastRow();
    if (!where) return;
    const notes = await selectedNotes(where);
    if (!notes.length) { say('Select notes first (click, or a band)'); return; }
    await work(where, notes);
  });
}

// Arrows: left and right a grid step (10 ms without a grid), up and down a semitone (fine, a cent).
export function nudgeNotes(direction, fine = false) {
  return onSelection(async (where, notes) => {
    const step = settings.grid > 0 ? settings.grid : NUDGE;
    const body = { indices: notes.map((n) => n.index), seconds: 0, semitones: 0 };
    if (direction === 'left' || direction === 'right') body.seconds = direction === 'left' ? -step : step;
    else body.semitones = (direction === 'up' ? 1 : -1) * (fine ? 0.01 : 1);
    await edit(where, 'move', body);
    soundSelection().catch(fail);
  });
}

export function deleteNotes() {
  return onSelection((where, notes) => edit(where, 'delete', { indices: notes.map((n) => n.index) }));
}

export function duplicateNotes() {
  return onSelection((where, notes) => edit(where, 'duplicate', { indices: notes.map((n) => n.index) }));
}

export function copyNotes() {
  return onSelection(async (where, notes) => {
    const { objects } = await get('notes', { stack: where.layout.stack, row: where.index, objects: notes.map((n) => n.index).join(',') });
    clipboard = objects;
    say(`${objects.length} ${objects.length === 1 ? 'note' : 'notes'} copied (Ctrl+V pastes them at the cursor)`);
  });
}

// Ctrl+V: the notes copied, the earliest at the cursor (a click on the time ruler places it).
export function pasteNotes() {
  return serially(async () => {
    const where = lastRow();
    if (!where) return;
    if (!clipboard) { say('Copy notes first (Ctrl+C)'); return; }
    await edit(where, 'paste', { events: clipboard, at: currentTab().cursor || 0 });
  });
}

// Tab and Shift+Tab: the next or previous note in time (then in pitch) alone selected, in view.
export function stepNote(forward) {
  return serially(async () => {
    const where = lastRow();
    if (!where) return;
    const { notes } = await notesOf(where);
    if (!notes.length) return;
    const order = [...notes].sort((a, b) => a.start - b.start || a.pitch - b.pitch || a.index - b.index);
    const selected = selectedHere(where);
    const at = order.findIndex((n) => selected.has(n.index));
    const next = order[at < 0 ? (forward ? 0 : order.length - 1) : (at + (forward ? 1 : -1) + order.length) % order.length];
    setSelection(where, [next.index]);
    await markSelectionOf(where);
    const x = next.start * where.layout.pixelsPerSecond;
    const visible = stack.clientWidth - (stack.querySelector('.row-head')?.offsetWidth || 0);
    if (x < stack.scrollLeft || x > stack.scrollLeft + visible - 40) stack.scrollLeft = Math.max(0, x - visible / 3);
    await drawAll();
    showPanel().catch(fail);
    say(`${noteLabel(next.pitch, next.start)} selected`);
    soundSelection().catch(fail);
  });
}

// Esc: a drag or a band cancelled; the selection cleared.
export function clearNotes() {
  if (gesture) { gesture.cancelled = true; gesture = null; }
  document.getElementById('notes-tip')?.remove();
  lastWhere = null;  // Tab goes through the controls again
  if (selection) {
    const { stack: stackKey, row } = selection;
    selection = null;
    drawAll().catch(fail);
    showPanel().catch(fail);
    serially(() => markSelection(stackKey, row, [])).catch(() => {});  // a roll without notes marks none
  }
}

// -- Sound --------------------------------------------------------------------------------------------

const voice = new Audio();
let voiceStop = null;
// With the setting on, the first note selected sounds once, briefly: the document's sound (the
// server's render, kept by revision) from the note's start.
async function soundSelection() {
  if (!settings.sound) return;
  const where = lastRow();
  if (!where) return;
  const [note] = await selectedNotes(where);
  if (!note) return;
  const { blob } = await file('sound', { document: where.row.document });
  if (voice.src) URL.revokeObjectURL(voice.src);
  voice.src = URL.createObjectURL(blob);
  voice.currentTime = note.start;
  clearTimeout(voiceStop);
  await voice.play().catch(() => {});
  voiceStop = setTimeout(() => voice.pause(), Math.min(400, note.duration * 1000));
}

// -- The panel ------------------------------------------------------------------------------------------

const FIELDS = [
  { name: 'start', label: 'Start', several: '+0.5 s' },
  { name: 'duration', label: 'Duration', several: '-10 ms' },
  { name: 'pitch', label: 'Pitch', several: '-12¢' },
  { name: 'volume', label: 'Volume', several: '+=3' },
];

function panel() {
  let form = document.getElementById('notes-panel');
  if (form) return form;
  form = document.createElement('form');
  form.id = 'notes-panel';
  form.className = 'notes-panel';
  form.setAttribute('aria-label', 'Notes');
  form.noValidate = true;
  const title = document.createElement('h3');
  title.textContent = 'Notes';
  const what = document.createElement('p');
  what.className = 'what';
  form.append(title, what);
  for (const f of FIELDS) {
    const label = document.createElement('label');
    label.textContent = `${f.label} `;
    const input = document.createElement('input');
    input.name = f.name;
    input.autocomplete = 'off';
    label.append(input);
    form.append(label);
  }
  const grid = document.createElement('label');
  grid.textContent = 'Grid ';
  const choose = document.createElement('select');
  choose.name = 'grid';
  for (const [value, text] of [[0, 'off'], [1, '1 s'], [0.5, '0.5 s'], [0.25, '0.25 s'], [0.125, '0.125 s'], [0.1, '0.1 s'], [0.05, '50 ms'], [0.01, '10 ms']]) {
    const option = document.createElement('option');
    option.value = String(value);
    option.textContent = text;
    choose.append(option);
  }
  choose.value = String(settings.grid);
  choose.addEventListener('change', () => { settings.grid = Number(choose.value); sessionStorage.setItem('corvena.notes.grid', choose.value); });
  grid.append(choose);
  const sound = document.createElement('label');
  const check = document.createElement('input');
  check.type = 'checkbox';
  check.name = 'sound';
  check.checked = settings.sound;
  check.addEventListener('change', () => { settings.sound = check.checked; sessionStorage.setItem('corvena.notes.sound', check.checked ? '1' : '0'); });
  sound.append(check, ' sound a note selected');
  const apply = document.createElement('button');
  apply.type = 'submit';
  apply.textContent = 'Set';
  form.append(grid, sound, apply);
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    applyPanel().catch(fail);
  });
  stack.after(form);  // below the rows, in the page's column: the rows' area gives it its height
  return form;
}

// The panel shows while the tab shown has a note roll (through a zoom's wait for its tiles too,
// so the rows' area keeps its height): the one note selected's values, or empty fields for
// several (an offset typed there moves each from its own).
async function showPanel() {
  const tab = currentTab();
  const existing = document.getElementById('notes-panel');
  if (!tab || !tab.layout || !tab.layout.rows.some(editsNotes)) { if (existing) existing.hidden = true; return; }
  const form = panel();
  form.hidden = false;
  const rows = rowsShown();
  if (!rows.length) return;  // the zoom's tiles to come: the fields as they were
  const where = lastRow() || rows[0];
  const notes = await selectedNotes(where).catch(() => []);
  form.querySelector('.what').textContent = notes.length === 0 ? 'None selected' : notes.length === 1 ? '1 note' : `${notes.length} notes: offsets (+0.5 s, -12¢) move each`;
  const one = notes.length === 1 ? notes[0] : null;
  const values = one ? { start: one.start.toFixed(3), duration: one.duration.toFixed(3), pitch: noteName(one.pitch, 3), volume: String(Math.round(one.volume * 1000) / 1000) } : {};
  for (const f of FIELDS) {
    const input = form.elements[f.name];
    input.value = values[f.name] ?? '';
    input.dataset.shown = input.value;
    input.placeholder = notes.length > 1 ? f.several : '';
    input.disabled = notes.length === 0;
  }
  form.querySelector('button').disabled = notes.length === 0;
}

async function applyPanel() {
  const form = panel();
  const fields = {};
  for (const f of FIELDS) {
    const input = form.elements[f.name];
    if (input.value.trim() !== '' && input.value !== input.dataset.shown) fields[f.name] = input.value.trim();
  }
  if (!Object.keys(fields).length) { say('Nothing typed to set'); return; }
  await onSelection((where, notes) => edit(where, 'set', { indices: notes.map((n) => n.index), fields }));
  await showPanel();
}
