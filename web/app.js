// The editor page: tabs of stacked layers drawn by the server as tiles. This module only wires the
// parts together (each imports what it needs from state.js, status.js, stack.js and api.js; none
// imports this one):
//   state.js   the documents, the tabs and the one shown; the events that tell of their changes
//   status.js  the status line and the progress bar
//   stack.js   the tab shown: its rows, tiles, ruler and zoom
//   tabs.js    the tab bar and the toolbar's state
//   browse.js  the folder browser (Open…)
//   run.js     the Functions menu, a function's inputs and its dialog as a form
//   edits.js   undo, redo and save
//   events.js  what other pages and programs did to the documents (their revisions, their files)
//   touch.js   the mouse on the rows
//   notes.js   notes edited on a row that shows notes (its mouse, keys and panel)
//   hear.js    playing, with a cursor over the rows
//   export.js  the Export menu
//   keys.js    the keys (one table)

import { cancelRun, followProgress } from './api.js';
import { anyUnsaved, refreshDocuments, restoreSession } from './state.js';
import { fail, showProgress } from './status.js';
import { showRestored, zoomBy } from './stack.js';
import './tabs.js';
import { showBrowser } from './browse.js';
import { toggleFunctionMenu } from './run.js';
import { redo, save, undo } from './edits.js';
import './touch.js';
import './notes.js';
import './hear.js';
import './export.js';
import './keys.js';

const $ = (id) => document.getElementById(id);

$('open').addEventListener('click', () => showBrowser().catch(fail));
$('functions').addEventListener('click', () => toggleFunctionMenu().catch(fail));
$('undo').addEventListener('click', () => undo().catch(fail));
$('redo').addEventListener('click', () => redo().catch(fail));
$('save').addEventListener('click', () => save().catch(fail));
$('zoom-in').addEventListener('click', () => zoomBy(1));
$('zoom-out').addEventListener('click', () => zoomBy(-1));
$('help').addEventListener('click', () => $('keys').showModal());

// A page with edits not saved asks before it goes (a reload, a close, another address).
window.addEventListener('beforeunload', (e) => {
  if (!anyUnsaved()) return;
  e.preventDefault();
  e.returnValue = '';
});

$('cancel-run').addEventListener('click', () => cancelRun().catch(fail));
followProgress(showProgress);
// A reload (or the session's window opened again) brings back its tabs, where they were.
refreshDocuments().then(() => {
  const shown = restoreSession();
  return shown >= 0 ? showRestored(shown) : undefined;
}).catch(fail);
