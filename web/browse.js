// The folder browser (Open…): the folder's documents, each opened in a new tab or added to the
// tab shown (its layers stacked under the tab's, on one time axis).

import { get, post } from './api.js';
import { layOut, openTab } from './stack.js';
import { addToTab, currentTab, remember } from './state.js';
import { fail, say } from './status.js';

const $ = (id) => document.getElementById(id);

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

// A document open already whose file changed on disk: the page offers to read the file again
// (undo brings back the copy that was open).
async function openDocument(path, addToShown) {
  let doc = await post('open', { path });
  if (doc.changedOnDisk &&
      confirm(`${doc.path} changed on disk since it was opened${doc.modified ? ', and has edits of its own here' : ''}. ` +
              'Reload it from the file? (Undo brings back the copy open now.)')) {
    doc = await post('open', { path, reload: true });
  }
  remember(doc);
  $('browser').close();
  const tab = currentTab();
  if (addToShown && tab) {
    addToTab(tab, doc.id);
    await layOut();
  } else {
    await openTab([doc.id]);
  }
  say(`${doc.path}: ${doc.name} (${doc.className})`);
}

// Shows the browser at the folder's top.
export async function showBrowser() {
  await browse();
  $('browser').showModal();
}
