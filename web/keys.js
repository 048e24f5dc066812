// The page's keys, one table (the ? dialog of index.html lists them for the user), read by one
// listener. Every entry that matches the key acts:
//   keys           the key's values (KeyboardEvent.key, either case)
//   ctrl           Ctrl (or Cmd) held: true, false, or either when left out; shift and alt alike
//   overDialogs    acts with a dialog open too (else the open dialog has the keys)
//   outsideFields  not while the focus is in a field (an input, select or textarea): its key there
//   keepDefault    the browser's own action too (else prevented)
//   when           acts only while it answers true (the notes' keys while a note row has them)

import { redo, save, undo } from './edits.js';
import { playOrPause } from './hear.js';
import { closeMenus } from './menu.js';
import { scrollToEdge, zoomBy } from './stack.js';
import { fail } from './status.js';
import { clearNotes, copyNotes, deleteNotes, duplicateNotes, notesFocused, nudgeNotes, pasteNotes, stepNote } from './notes.js';
import { cancelTouch, deleteSelection, duplicateSelection } from './touch.js';

const showKeys = () => document.getElementById('keys').showModal();

const table = [
  { keys: ['z'], ctrl: true, shift: false, act: () => undo().catch(fail) },
  { keys: ['z'], ctrl: true, shift: true, act: () => redo().catch(fail) },
  { keys: ['y'], ctrl: true, act: () => redo().catch(fail) },
  { keys: ['s'], ctrl: true, act: () => save().catch(fail) },
  { keys: ['+', '='], ctrl: false, act: () => zoomBy(1) },
  { keys: ['-', '_'], ctrl: false, act: () => zoomBy(-1) },
  { keys: ['?'], act: showKeys },
  { keys: ['Home'], ctrl: false, outsideFields: true, act: () => scrollToEdge(false) },
  { keys: ['End'], ctrl: false, outsideFields: true, act: () => scrollToEdge(true) },
  // Space: not a click on the button that has the focus, nor a scroll.
  { keys: [' '], ctrl: false, alt: false, outsideFields: true, act: () => playOrPause().catch(fail) },
  { keys: ['Delete', 'Backspace'], ctrl: false, outsideFields: true, when: () => !notesFocused(), act: () => deleteSelection().catch(fail) },
  { keys: ['d'], ctrl: true, outsideFields: true, when: () => !notesFocused(), act: () => duplicateSelection().catch(fail) },
  // The notes of the note row touched last: moved, deleted, duplicated, copied, pasted, stepped through.
  { keys: ['ArrowLeft'], ctrl: false, outsideFields: true, when: notesFocused, act: () => nudgeNotes('left').catch(fail) },
  { keys: ['ArrowRight'], ctrl: false, outsideFields: true, when: notesFocused, act: () => nudgeNotes('right').catch(fail) },
  { keys: ['ArrowUp'], ctrl: false, outsideFields: true, when: notesFocused, act: (e) => nudgeNotes('up', e.shiftKey).catch(fail) },
  { keys: ['ArrowDown'], ctrl: false, outsideFields: true, when: notesFocused, act: (e) => nudgeNotes('down', e.shiftKey).catch(fail) },
  { keys: ['Delete', 'Backspace'], ctrl: false, outsideFields: true, when: notesFocused, act: () => deleteNotes().catch(fail) },
  { keys: ['d'], ctrl: true, outsideFields: true, when: notesFocused, act: () => duplicateNotes().catch(fail) },
  { keys: ['c'], ctrl: true, outsideFields: true, when: notesFocused, act: () => copyNotes().catch(fail) },
  { keys: ['v'], ctrl: true, outsideFields: true, when: notesFocused, act: () => pasteNotes().catch(fail) },
  { keys: ['Tab'], ctrl: false, alt: false, outsideFields: true, when: notesFocused, act: (e) => stepNote(!e.shiftKey).catch(fail) },
  { keys: ['Escape'], keepDefault: true, act: clearNotes },
  // Esc: a drag or a band cancelled, the colour input closed; the menus closed, over a dialog too.
  { keys: ['Escape'], keepDefault: true, act: cancelTouch },
  { keys: ['Escape'], overDialogs: true, keepDefault: true, act: closeMenus },
].map((entry) => ({ ...entry, keys: entry.keys.map((k) => k.toLowerCase()) }));

const held = (wanted, down) => wanted === undefined || wanted === down;

document.addEventListener('keydown', (e) => {
  const dialogOpen = [...document.querySelectorAll('dialog')].some((d) => d.open);
  const typing = Boolean(e.target.closest && e.target.closest('input, select, textarea'));
  const key = e.key.toLowerCase();
  const ctrl = e.ctrlKey || e.metaKey;
  for (const entry of table) {
    if (!entry.keys.includes(key) || !held(entry.ctrl, ctrl) || !held(entry.shift, e.shiftKey) || !held(entry.alt, e.altKey)) continue;
    if (dialogOpen && !entry.overDialogs) continue;
    if (typing && entry.outsideFields) continue;
    if (entry.when && !entry.when()) continue;
    if (!entry.keepDefault) e.preventDefault();
    entry.act(e);
  }
});
