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
  // Unsaved edits an earlier session kept: each opens as its document, modified.
  for (const kept of listing.recovered || []) {
    const item = document.createElement('li');
    const name = document.createElement('span');
    name.className = 'entry-name document recovered';
    name.textContent = `${kept.original || kept.name} (recovered unsaved edits)`;
    item.append(name);
    const open = document.createElement('button');
    open.type = 'button';
    open.textContent = 'Open recovered';
    open.title = `Open the unsaved edits kept in ${kept.path}`;
    open.addEventListener('click', () => openDocument(kept.path, false, 'recover').catch(fail));
    item.append(open);
    list.append(item);
  }
}

async function openDocument(path, addToShown, route = 'open') {
  const doc = remember(await post(route, { path }));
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
