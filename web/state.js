// What the page holds: the documents the server has open, the tabs and the one shown. Every other
// module reads it from here; a change is told to whoever subscribed to its event:
//   'documents'  a document as the server now has it (its name, revision, undo and redo counts)
//   'tabs'       a tab opened or closed, another tab shown
//   'active'     the tab's active document (the one undo, save and Space act on) changed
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

export function remember(doc) {
  known.set(doc.id, doc);
  emit('documents', doc);
  return doc;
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
    active: ids[0],     // the document undo, redo, save and Space act on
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

// Stacks another document under those of the tab.
export function addToTab(tab, id) {
  if (!tab.documents.includes(id)) tab.documents.push(id);
  emit('tabs');
}

export function setActive(tab, id) {
  tab.active = id;
  emit('active', tab);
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
