// Undo and redo of the tab's document edited (undone) last, save of its active document, each
// after the edits before it (serially).
// Each names the revision the page shows: when another client changed the document meanwhile,
// the server refuses it (409, "stale"), and the page takes the document as it is now.

import { ApiError, post } from './api.js';
import { keepsOverDisk } from './events.js';
import { layOut } from './stack.js';
import { currentTab, documentById, refreshDocuments, remember, serially, stepTarget } from './state.js';
import { say } from './status.js';

export function undo() { return serially(() => stepNow('undo')); }
export function redo() { return serially(() => stepNow('redo')); }
export function save() { return serially(saveNow); }

async function stepNow(direction) {
  const tab = currentTab();
  const target = stepTarget(tab, direction) || (tab && documentById(tab.active));
  if (!target) return;
  const doc = remember(await post(direction, { document: target.id, revision: target.revision })
    .catch(refreshWhenStale), direction);
  await layOut();
  say(`${direction === 'undo' ? 'Undone' : 'Redone'} in ${doc.name}: ${doc.undo} to undo, ${doc.redo} to redo` +
      (doc.historyNote ? ` (${doc.historyNote})` : ''));
}

// A document never saved asks for its file; a file changed on disk since asks before it is
// written over, unless the page was told to keep its copy over it (events.js).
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
    // A file changed on disk whose copy the page was told to keep is written over knowingly.
    saved = await post('save', { document: doc.id, revision: doc.revision, path, ...(!path && keepsOverDisk(doc.id) ? { force: true } : {}) });
  } catch (e) {
    if (!(e instanceof ApiError) || e.status !== 409 || e.kind === 'stale' || !confirm(e.message)) return refreshWhenStale(e);
    saved = await post('save', { document: doc.id, revision: doc.revision, path, force: true }).catch(refreshWhenStale);
  }
  remember(saved);
  say(`Saved ${saved.name} to ${saved.path}`);
}

// A call refused as stale: the documents as the server has them now, drawn; the refusal goes on
// to the status line.
async function refreshWhenStale(e) {
  if (e instanceof ApiError && e.status === 409 && e.kind === 'stale') {
    await refreshDocuments();
    await layOut();
  }
  throw e;
}
