// Undo, redo and save of the tab's active document, each after the edits before it (serially).

import { ApiError, post } from './api.js';
import { layOut } from './stack.js';
import { currentTab, documentById, remember, serially } from './state.js';
import { say } from './status.js';

export function undo() { return serially(() => stepNow('undo')); }
export function redo() { return serially(() => stepNow('redo')); }
export function save() { return serially(saveNow); }

async function stepNow(direction) {
  const tab = currentTab();
  if (!tab) return;
  const doc = remember(await post(direction, { document: tab.active }));
  await layOut();
  say(`${direction === 'undo' ? 'Undone' : 'Redone'} in ${doc.name}: ${doc.undo} to undo, ${doc.redo} to redo` +
      (doc.historyNote ? ` (${doc.historyNote})` : ''));
}

// A document never saved asks for its file; a file changed on disk since asks before it is
// written over.
async function saveNow() {
  const tab = currentTab();
  if (!tab) return;
  const doc = documentById(tab.active);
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
  say(`Saved ${saved.name} to ${saved.path}`);
}
