// Touch: the mouse on the rows. Every press goes to the row's layer (its mouseDown with the click
// count), but on the note roll, whose notes the page edits (notes.js); a colour panel the layer opens becomes the browser's colour input. On a row with child
// views (an automation lane's breakpoints) a press on one and a drag moves it, drawn over the
// tiles as it goes and committed once on release; a click selects (Shift toggles), a band drawn
// from an empty place selects what it meets (Shift adds); Esc cancels a drag or a band.
// Delete/Backspace and Ctrl+D are the layer's own delete and duplicate on its selection.

import { ApiError, get, post } from './api.js';
import { band, knobAt, layerPoint, overlayPoint, withinRow } from './geometry.js';
import { bringUpToDate } from './events.js';
import { layOut } from './stack.js';
import { editsNotes } from './notes.js';
import { currentTab, documentById, remember, serially } from './state.js';
import { fail, say } from './status.js';
import { SVG, shape } from './svg.js';

const stack = document.getElementById('stack');
const DRAG_START = 3;  // pixels the pointer moves before a press becomes a drag

let gesture = null;    // the press under way: {row, body, layout, start, at, knob, knobs, moved}
let lastRow = null;    // the row with child views touched last: where Delete and Ctrl+D act

// The row under an event: its index, its body element and the layout it was drawn from; null
// outside the rows' bodies or while a zoom gesture waits for its tiles.
function rowAt(event) {
  const body = event.target.closest && event.target.closest('.row-body');
  const tab = currentTab();
  if (!body || !tab || !tab.layout || tab.target !== tab.layout.zoom) return null;
  const row = [...stack.querySelectorAll('.row-body')].indexOf(body);
  return row < 0 ? null : { row, body, layout: tab.layout, tab };
}

// The event's place in the layer's coordinates at the layout's zoom (geometry.js): y upward
// from the row's foot; the body's box moves with the scroll.
function pointOf(event, body, layout) {
  return layerPoint(layout, body.getBoundingClientRect(), event.clientX, event.clientY);
}

// The child views a press at start needs, asked of the server's own index at each press: those
// under the pointer (knobAt picks among them) and, within a window's width either side, the
// neighbours a drag's line runs through. The answer stays small however many the row has.
function childViewsNear(where, start) {
  const { layout, row } = where;
  return get('children', {
    stack: layout.stack, row, zoom: layout.zoom,
    x: Math.round(start.x), y: Math.round(start.y), near: Math.ceil(stack.clientWidth),
  });
}

// -- The drawing over the tiles ------------------------------------------------------------------

function overlayOf(body, layout) {
  let svg = body.querySelector('svg.touch');
  if (!svg) {
    svg = document.createElementNS(SVG, 'svg');
    svg.classList.add('touch');
    body.append(svg);
  }
  svg.setAttribute('width', String(layout.width));
  svg.setAttribute('height', String(layout.height));
  svg.replaceChildren();
  return svg;
}

function clearOverlay() {
  for (const svg of stack.querySelectorAll('svg.touch')) svg.remove();
}

// The knob at its new place and the line through it to its neighbours, in page coordinates
// (y down). The lane's own line is drawn by the server once the move is committed.
function drawDrag(g) {
  const { layout, knob, knobs, at } = g;
  const svg = overlayOf(g.body, layout);
  const others = knobs.filter((k) => k !== knob).sort((a, b) => a.x - b.x);
  const before = others.filter((k) => k.x <= at.x).pop();
  const after = others.find((k) => k.x > at.x);
  // The line runs on to the row's edges, as the lane's does.
  const line = [before || { x: 0, y: at.y }, at, after || { x: layout.width, y: at.y }].map((p) => overlayPoint(layout, p));
  shape(svg, 'polyline', { class: 'line', points: line.map((p) => `${p.x},${p.y}`).join(' ') });
  const box = (p, name) => {
    const o = overlayPoint(layout, p);
    shape(svg, 'rect', { class: name, x: o.x - knob.width / 2, y: o.y - knob.height / 2, width: knob.width, height: knob.height });
  };
  box(knob, 'was');
  box(at, 'knob');
}

function drawBand(g) {
  const svg = overlayOf(g.body, g.layout);
  const [x, y, width, height] = band(g.start, g.at);
  const top = overlayPoint(g.layout, { x, y: y + height });
  shape(svg, 'rect', { class: 'band', x: top.x, y: top.y, width, height });
}

// -- After an edit ---------------------------------------------------------------------------------

async function redraw(answer) {
  if (answer && answer.document) remember(answer.document);
  await layOut();
}

function bodyFor(where, more) {
  return { documents: where.layout.stack, row: where.row, ...more };
}

// The document of the row, as the page knows it.
function documentOf(where) {
  return documentById(where.layout.rows[where.row].document);
}

function revisionOf(where) {
  const doc = documentOf(where);
  return doc ? doc.revision : 0;
}

// -- The colour panel as the browser's colour input ------------------------------------------------

function showColorInput(where, opened, event) {
  document.getElementById('touch-color')?.remove();
  const panel = document.createElement('div');
  panel.id = 'touch-color';
  panel.className = 'touch-color';
  panel.setAttribute('role', 'dialog');
  const doc = documentOf(where);
  const label = document.createElement('label');
  label.textContent = `Colour of ${doc ? doc.name : 'the layer'} `;
  const input = document.createElement('input');
  input.type = 'color';
  input.value = opened.color.slice(0, 7).toLowerCase();
  label.append(input);
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = 'Close';
  close.addEventListener('click', () => panel.remove());
  panel.append(label, close);
  panel.style.left = `${Math.min(event.clientX, window.innerWidth - 260)}px`;
  panel.style.top = `${Math.min(event.clientY + 12, window.innerHeight - 60)}px`;
  input.addEventListener('change', () => {
    serially(async () => {
      const answer = await post('color', bodyFor(where, { revision: revisionOf(where), color: input.value }));
      await redraw(answer);
      say(answer.changed ? `Colour ${answer.color} given to ${answer.document.name} (Ctrl+Z undoes it)` : 'The same colour: nothing changed');
    }).catch(fail);
  });
  document.body.append(panel);
  input.focus();
  try { input.showPicker(); } catch { /* without a user's gesture the input waits to be clicked */ }
}

// -- The mouse ---------------------------------------------------------------------------------------

stack.addEventListener('mousedown', (event) => {
  if (event.button !== 0) return;
  const where = rowAt(event);
  if (!where) return;
  event.preventDefault();  // no text selection while dragging
  stack.focus({ preventScroll: true });
  const start = pointOf(event, where.body, where.layout);
  const g = { ...where, start, at: start, shift: event.shiftKey, moved: false, knob: null, knobs: null, cancelled: false };
  gesture = g;
  const row = where.layout.rows[where.row];
  // The press reaches the layer whatever follows it; on the note roll the page's note editing has
  // the mouse instead (notes.js), so a double click there adds one note, the page's.
  if (!editsNotes(row)) {
    post('press', bodyFor(where, { zoom: where.layout.zoom, x: start.x, y: start.y, clickCount: Math.max(1, event.detail || 1) }))
      .then((answer) => {
        // A layer whose mouse hook changed the document made a step of its history: the page takes it.
        if (answer.changed) { remember(answer.document); serially(() => layOut()).catch(fail); }
        if (answer.opened === 'colorPanel' && answer.onContent) return showColorInput(where, answer, event);
        return null;
      })
      .catch(fail);
  }
  if (row.childViews) {
    lastRow = where;
    g.ready = childViewsNear(where, start).then((answer) => {
      g.seen = answer;  // the revision and build the knobs are of: what a move names
      g.knobs = answer.knobs;
      g.knob = knobAt(answer.knobs, start);
      if (g.moved && !g.cancelled && gesture === g) g.knob ? drawDrag(g) : drawBand(g);
    });
    g.ready.catch(fail);
  }
});

window.addEventListener('mousemove', (event) => {
  const g = gesture;
  if (!g || g.cancelled || !g.layout.rows[g.row].childViews) return;
  g.at = withinRow(g.layout, pointOf(event, g.body, g.layout));
  if (!g.moved && Math.hypot(g.at.x - g.start.x, g.at.y - g.start.y) < DRAG_START) return;
  g.moved = true;
  if (!g.knobs) return;  // drawn once the child views are there
  if (g.knob) drawDrag(g); else drawBand(g);
});

window.addEventListener('mouseup', (event) => {
  const g = gesture;
  if (!g || event.button !== 0) return;
  gesture = null;
  if (g.cancelled || !g.ready) { clearOverlay(); return; }
  // An edit, after the edits before it (a drag released just before Ctrl+Z is committed first).
  // Refused as stale (another page's edit came first, on what this one depends): the page takes
  // the documents as they are now.
  serially(() => finish(g)).catch((e) => {
    clearOverlay();
    fail(e);
    if (e instanceof ApiError && e.status === 409) serially(() => bringUpToDate()).catch(fail);
  });
});

async function finish(g) {
  await g.ready;
  const zoom = g.layout.zoom;
  if (g.knob && g.moved) {
    // Named by the revision and build the knobs were of: another page's moves of other knobs since
    // are rebased on by the server.
    const answer = await post('move', bodyFor(g, { zoom, revision: g.seen.revision, build: g.seen.build, index: g.knob.index, x: g.at.x, y: g.at.y }));
    await redraw(answer);
    clearOverlay();
    const values = Object.entries(answer.values).map(([k, v]) => `${k} ${Math.round(v * 1000) / 1000}`).join(', ');
    say(answer.changed ? `Moved to ${values}${answer.rebased ? ', after the edits another page made meanwhile' : ''} (Ctrl+Z undoes it)` : 'Not moved');
    return;
  }
  let target;
  if (g.moved && !g.knob) {
    target = { rect: band(g.start, g.at), mode: g.shift ? 'add' : 'replace' };
  } else {
    target = { x: g.start.x, y: g.start.y, mode: g.shift ? 'toggle' : 'replace' };
  }
  const answer = await post('select', bodyFor(g, { zoom, ...target }));
  if (answer.changed) await redraw(null);
  clearOverlay();
  const n = answer.selected.length;
  say(n ? `${n} selected (Delete removes, Ctrl+D duplicates)` : 'Nothing selected');
}

// -- Keys ------------------------------------------------------------------------------------------

async function operate(operation) {
  const where = lastRow;
  const tab = currentTab();
  if (!where || !tab || !tab.layout || tab.layout.stack !== where.layout.stack) { say('Select child views of a row first'); return; }
  where.layout = tab.layout;
  const answer = await post(operation, bodyFor(where, { revision: revisionOf(where) }));
  if (answer.changed) await redraw(answer);
  say(answer.changed ? `${answer.message} (Ctrl+Z undoes it)` : answer.message);
}

// Esc: a drag or a band under way is cancelled, the colour input closed.
export function cancelTouch() {
  if (gesture) { gesture.cancelled = true; clearOverlay(); say('Cancelled'); }
  document.getElementById('touch-color')?.remove();
}

// Delete and Ctrl+D: the layer's own delete and duplicate on the selection of the row touched last.
export function deleteSelection() { return serially(() => operate('delete')); }
export function duplicateSelection() { return serially(() => operate('duplicate')); }
