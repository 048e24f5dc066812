// What the page holds: the documents the server has open, the tabs and the one shown. Every other
// module reads it from here; a change is told to whoever subscribed to its event:
//   'documents'  a document as the server now has it (its name, revision, undo and redo counts)
//   'tabs'       a tab opened or closed, another tab shown
//   'active'     the tab's active document (the one save and Space act on) changed
//   'layout'     a layout drawn in the stack, or the stack emptied (stack.js)
//   'zoom'       the zoom of a gesture applied to the rows, its layout still to come (stack.js)

import { get } from './api.js';

const listeners = new Map();  // event -> Set of functions

export function subscribe(event, listener) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(listener);
  return () => listeners.get(event).delete(listener);
}

export function emit(event, detail) {
  for (const listener of listeners.get(event) || []) listener(detail);
}

// -- Documents -------------------------------------------------------------------------------

const known = new Map();  // id -> the server's document

export function documents() { return [...known.values()]; }
export function documentById(id) { return known.get(id) || null; }

// A document as the server answers it. One at a later revision was edited (by this page or
// another client), unless step says it was an undo or redo: each tab that shows it takes it as
// its document edited last.
export function remember(doc, step = null) {
  const before = known.get(doc.id);
  known.set(doc.id, doc);
  if (before && doc.revision > before.revision) {
    for (const tab of tabs) {
      if (!tab.documents.includes(doc.id)) continue;
      if (step === 'undo') toEnd(tab.undone, doc.id);
      else if (step === 'redo') toEnd(tab.edited, doc.id);
      else { toEnd(tab.edited, doc.id); tab.undone = tab.undone.filter((id) => id !== doc.id); }
    }
  }
  emit('documents', doc);
  return doc;
}

function toEnd(order, id) {
  const at = order.indexOf(id);
  if (at >= 0) order.splice(at, 1);
  order.push(id);
}

export async function refreshDocuments() {
  const { documents: all } = await get('documents');
  for (const doc of all) remember(doc);
}

// -- Tabs ------------------------------------------------------------------------------------

// A tab: its documents stacked on one time axis and what the page keeps of its view.
function newTab(ids) {
  return {
    documents: ids,     // ids, top to bottom
    active: ids[0],     // the document save and Space act on
    edited: [],         // ids in the order their documents were last edited (undo's order), the latest last
    undone: [],         // ids in the order their documents were last undone (redo's order), the latest last
    layout: null,       // the server's layout last drawn (stack.js)
    target: 0,          // the zoom level asked for: ahead of the layout's during a gesture
    hidden: new Set(),  // rows hidden by their check box
    leftTime: 0,        // the time at the left edge when another tab was shown
    cursor: 0,          // where playing begins (hear.js)
  };
}

const tabs = [];
let current = -1;

export function allTabs() { return tabs; }
export function currentIndex() { return current; }
export function currentTab() { return tabs[current] || null; }

// Adds a tab of the documents and returns its index (not yet shown).
export function addTab(ids) {
  tabs.push(newTab(ids));
  emit('tabs');
  return tabs.length - 1;
}

export function selectTab(index) {
  current = index;
  emit('tabs');
}

// Removes the tab; the one shown stays shown when it is another.
export function removeTab(index) {
  tabs.splice(index, 1);
  if (index < current) current -= 1;
  current = Math.min(current, tabs.length - 1);
  emit('tabs');
}

// The tab's documents with edits not saved (a result never saved among them) that no other tab
// shows: what closing the tab would put out of sight.
export function unsavedOnlyIn(tab) {
  return tab.documents.map(documentById).filter((doc) => doc && unsaved(doc) &&
    !tabs.some((other) => other !== tab && other.documents.includes(doc.id)));
}

// The documents the server holds with edits not saved that no tab shows (their tab was closed):
// the Open list offers them again, until the server stops.
export function unsavedOutOfTabs() {
  return documents().filter((doc) => unsaved(doc) && !tabs.some((tab) => tab.documents.includes(doc.id)));
}

export function anyUnsaved() { return documents().some(unsaved); }

function unsaved(doc) { return doc.modified || !doc.path; }

// Stacks another document under those of the tab.
export function addToTab(tab, id) {
  if (!tab.documents.includes(id)) tab.documents.push(id);
  emit('tabs');
}

// The document of the tab that Undo (direction 'undo') or Redo acts on: the one edited (undone)
// last that has a step to take, else any of the tab's that has one (edited before the page
// came), else none.
export function stepTarget(tab, direction) {
  if (!tab) return null;
  const count = (id) => documentById(id)?.[direction] ?? 0;
  const order = direction === 'undo' ? tab.edited : tab.undone;
  for (let k = order.length - 1; k >= 0; k -= 1)
    if (tab.documents.includes(order[k]) && count(order[k]) > 0) return documentById(order[k]);
  const other = tab.documents.find((id) => count(id) > 0);
  return other === undefined ? null : documentById(other);
}

export function setActive(tab, id) {
  tab.active = id;
  emit('active', tab);
}

// -- The page's session -----------------------------------------------------------------------

// The tabs (documents, active one, zoom, hidden rows, place, cursor) and the tab shown, kept in
// the page's session (sessionStorage) at each change, so a reload brings them back.
const sessionKey = 'corvena.tabs';

export function keepSession() {
  const kept = tabs.map((tab) => ({
    documents: tab.documents, active: tab.active, edited: tab.edited, undone: tab.undone, target: tab.target, hidden: [...tab.hidden],
    leftTime: tab.leftTime, cursor: tab.cursor,
  }));
  try {
    sessionStorage.setItem(sessionKey, JSON.stringify({ current, tabs: kept }));
  } catch {
    // storage refused (full, or off): the tabs are only not kept over a reload
  }
}
for (const event of ['tabs', 'active', 'layout', 'zoom']) subscribe(event, keepSession);

// Brings back the tabs the session kept, each with the documents of it the server still has
// open (refreshDocuments first); answers the index of the tab to show, -1 for none. The tabs'
// event is told; showing the tab is the stack's.
export function restoreSession() {
  let kept = null;
  try {
    kept = JSON.parse(sessionStorage.getItem(sessionKey) || 'null');
  } catch {
    kept = null;
  }
  if (!kept || !Array.isArray(kept.tabs) || tabs.length) return -1;
  let shown = -1;
  kept.tabs.forEach((saved, index) => {
    const ids = (Array.isArray(saved.documents) ? saved.documents : []).filter((id) => known.has(id));
    if (!ids.length) return;
    const tab = newTab(ids);
    if (ids.includes(saved.active)) tab.active = saved.active;
    for (const order of ['edited', 'undone'])
      tab[order] = (Array.isArray(saved[order]) ? saved[order] : []).filter((id) => ids.includes(id));
    const number = (v) => (Number.isFinite(v) ? v : 0);
    tab.target = Math.round(number(saved.target));
    // Hidden rows are kept by their place: they hold while every document of the tab is there.
    if (ids.length === saved.documents.length) tab.hidden = new Set((saved.hidden || []).filter(Number.isInteger));
    tab.leftTime = Math.max(0, number(saved.leftTime));
    tab.cursor = Math.max(0, number(saved.cursor));
    tabs.push(tab);
    if (index <= kept.current || shown < 0) shown = tabs.length - 1;
  });
  current = -1;
  emit('tabs');
  return shown;
}

// -- Edits -----------------------------------------------------------------------------------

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
