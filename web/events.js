// What other pages and other programs did to the open documents, learnt without an edit of this
// page's: each document's revision, and whether its file changed on disk (the server's
// /api/events, answered when that state changes or after 25 s). A page of a document another
// page edited takes it as it is now and redraws its rows; its undo and redo buttons and its
// modified mark follow (the state's 'documents' event).
//
// One connection for every page of the server in this browser: the page that holds the lock
// 'corvena.events' (the Web Locks API, one holder per origin) asks, and tells the others over a
// BroadcastChannel; when it closes, another takes the lock. So six tabs of the editor hold one
// waiting request between them, and a seventh still loads. A page shown again (visibility, focus)
// asks for the documents once, whichever page waits.
//
// A file changed on disk is offered back: reload it (one step of its history, as Open does), or
// keep the copy open, whose next save then writes over the file knowingly (keepsOverDisk); a
// further change of the file on disk is offered again.

import { get, post } from './api.js';
import { layOut } from './stack.js';
import { currentTab, documentById, documents, refreshDocuments, remember, serially, subscribe } from './state.js';
import { fail, say } from './status.js';

const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('corvena.events') : null;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// -- Following ----------------------------------------------------------------------------------

// The page that holds the lock waits for the server's next state, again and again.
async function follow() {
  let since = 0;
  for (;;) {
    let state;
    try {
      state = await get('events', { since });
    } catch {
      await pause(3000);  // the server stopped or refused: asked again a while later
      continue;
    }
    if (state.stopping) { await pause(3000); continue; }
    since = state.version;
    channel?.postMessage(state);
    take(state);
  }
}

if (navigator.locks) navigator.locks.request('corvena.events', () => follow());
else follow();
if (channel) channel.onmessage = (e) => take(e.data);

// A state of the documents: the page's copies of those at a later revision, or whose file's
// state differs, are asked for again; the rows drawn again when the tab shows one that moved
// on. After the page's own edits under way (serially), so an edit's answer is taken as its own
// step first; while the mouse is pressed on the rows (a drag), once it is released.
function take(state) {
  const behind = (state.documents || []).filter((d) => {
    const doc = documentById(d.id);
    return doc && (d.revision > doc.revision || Boolean(doc.changedOnDisk) !== d.changedOnDisk || (doc.diskChange || '') !== (d.diskChange || ''));
  });
  if (behind.length) serially(() => bringUpToDate(behind.map((d) => d.id))).catch(fail);
}

let pressed = null;  // resolved when the mouse is released
const stack = document.getElementById('stack');
stack.addEventListener('mousedown', () => {
  if (pressed) return;
  let release;
  pressed = new Promise((resolve) => { release = resolve; });
  window.addEventListener('mouseup', () => { pressed = null; release(); }, { once: true, capture: true });
}, { capture: true });

// The documents as the server has them now; the rows drawn again when the tab shown holds one
// whose revision moved on (ids: those known to have changed; every document by default).
export async function bringUpToDate(ids = null) {
  const before = new Map(documents().map((doc) => [doc.id, doc.revision]));
  await refreshDocuments();
  const moved = documents().filter((doc) => doc.revision !== before.get(doc.id) && (!ids || ids.includes(doc.id)));
  const tab = currentTab();
  if (tab && moved.some((doc) => tab.documents.includes(doc.id))) {
    while (pressed) await pressed;
    await layOut();
  }
  offerReloads();
}

// A page shown again asks at once (its waiting may have been another page's, or none).
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible') serially(() => bringUpToDate()).catch(fail);
});
window.addEventListener('focus', () => serially(() => bringUpToDate()).catch(fail));

// -- Files changed on disk --------------------------------------------------------------------------

// By id, the change on disk (the server's diskChange) whose file the copy open is kept over: a
// further change of the file is another, offered again.
const kept = new Map();
const keptOver = (doc) => Boolean(doc && doc.changedOnDisk && kept.get(doc.id) === doc.diskChange);

// Whether the page was told to keep document id's copy over its file as changed on disk now: its
// save writes over the file without asking again.
export function keepsOverDisk(id) { return keptOver(documentById(id)); }

function offerReloads() {
  for (const doc of documents()) if (!doc.changedOnDisk) kept.delete(doc.id);
  const tab = currentTab();
  const changed = documents().filter((doc) => doc.changedOnDisk && !keptOver(doc) && tab && tab.documents.includes(doc.id));
  let notice = document.getElementById('disk-notice');
  if (!changed.length) { notice?.remove(); return; }
  if (!notice) {
    notice = document.createElement('div');
    notice.id = 'disk-notice';
    notice.className = 'disk-notice';
    notice.setAttribute('role', 'alert');
    document.getElementById('status').after(notice);
  }
  notice.replaceChildren(...changed.map((doc) => {
    const line = document.createElement('p');
    const words = document.createElement('span');
    words.textContent = `${doc.path} changed on disk${doc.modified ? ' (the copy open has edits not saved)' : ''}. `;
    const reload = document.createElement('button');
    reload.type = 'button';
    reload.textContent = 'Reload it';
    reload.title = 'Read the file again (Undo brings back the copy open now)';
    reload.addEventListener('click', () => serially(() => reloadFromDisk(doc)).catch(fail));
    const keep = document.createElement('button');
    keep.type = 'button';
    keep.textContent = 'Keep this copy';
    keep.title = 'Keep the copy open: Save writes it over the file';
    keep.addEventListener('click', () => {
      kept.set(doc.id, doc.diskChange);
      offerReloads();
      say(`${doc.name}: the copy open is kept; Save writes it over the file changed on disk`);
    });
    line.append(words, reload, ' ', keep);
    return line;
  }));
}

async function reloadFromDisk(doc) {
  const read = remember(await post('open', { path: doc.path, reload: true }));
  await layOut();
  offerReloads();
  say(`${read.name} read again from ${read.path} (Ctrl+Z brings back the copy open before)`);
}

for (const event of ['tabs', 'documents']) subscribe(event, () => offerReloads());
