// The folder browser (Open…): the folder's documents, each opened in a new tab (Open, or a double
// click) or added to the tab shown (its layers stacked under the tab's, on one time axis); a
// filter over the names of the folder shown; and above them the documents with edits not saved
// whose tab was closed, which the server keeps open until it stops.

import { get, post } from './api.js';
import { layOut, openTab } from './stack.js';
import { addToTab, currentTab, remember, unsavedOutOfTabs } from './state.js';
import { fail, say } from './status.js';

const $ = (id) => document.getElementById(id);

// The filter and the alert of the dialog, made once: the filter narrows the list as it is typed.
const filter = document.createElement('input');
filter.type = 'search';
filter.id = 'browser-filter';
filter.className = 'filter';
filter.placeholder = 'Filter by name';
filter.setAttribute('aria-label', 'Filter the files by name');
filter.autocomplete = 'off';
$('browser-entries').before(filter);
filter.addEventListener('input', applyFilter);
// Enter in the filter opens the only document left, if one is.
filter.addEventListener('keydown', (e) => {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  const shown = [...$('browser-entries').querySelectorAll('li[data-path]')].filter((li) => !li.hidden);
  if (shown.length === 1) openDocument(shown[0].dataset.path, false).catch(fail);
});

function applyFilter() {
  const words = filter.value.trim().toLowerCase();
  let shown = 0, files = 0;
  for (const item of $('browser-entries').querySelectorAll('li[data-name]')) {
    ++files;
    item.hidden = Boolean(words) && !item.dataset.name.toLowerCase().includes(words);
    if (!item.hidden) ++shown;
  }
  const none = $('browser-entries').querySelector('li.filtered');
  none.hidden = !files || shown > 0;
  none.textContent = `Nothing here is named like “${filter.value.trim()}”.`;
}

function note(text, className = '') {
  const item = document.createElement('li');
  item.className = `note ${className}`.trim();
  item.textContent = text;
  return item;
}

function button(label, title, act) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  b.title = title;
  b.addEventListener('click', act);
  return b;
}

async function browse(path = '') {
  const listing = await get('folder', { path });
  $('browser-path').textContent = '/' + listing.path;
  const list = $('browser-entries');
  list.replaceChildren();
  if (!listing.path) {
    for (const doc of unsavedOutOfTabs()) {
      const item = document.createElement('li');
      item.className = 'unsaved';
      item.dataset.name = doc.name;
      const name = document.createElement('span');
      name.className = 'entry-name document';
      name.textContent = `${doc.name} • ${doc.path || 'not saved'}`;
      name.title = 'Its tab was closed with edits not saved; the server keeps it until it stops';
      name.addEventListener('dblclick', () => reopen(doc).catch(fail));
      item.append(name, button('Open', 'Open in a new tab', () => reopen(doc).catch(fail)));
      list.append(item);
    }
  }
  if (listing.path) {
    const up = document.createElement('li');
    up.innerHTML = '<span class="entry-name folder" tabindex="0" role="button">..</span>';
    const name = up.querySelector('span');
    const goUp = () => browse(listing.path.split('/').slice(0, -1).join('/')).catch(fail);
    name.setAttribute('aria-label', 'The folder above');
    name.addEventListener('click', goUp);
    name.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); goUp(); } });
    list.append(up);
  }
  for (const entry of listing.entries) {
    const item = document.createElement('li');
    item.dataset.name = entry.name;
    const name = document.createElement('span');
    name.className = 'entry-name ' + entry.kind;
    name.textContent = entry.name + (entry.kind === 'folder' ? '/' : '');
    item.append(name);
    if (entry.kind === 'folder') {
      const enter = () => browse(entry.path).catch(fail);
      name.tabIndex = 0;
      name.setAttribute('role', 'button');
      name.addEventListener('click', enter);
      name.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); enter(); } });
    }
    if (entry.kind === 'document') {
      item.dataset.path = entry.path;
      name.title = 'Double click to open it in a new tab';
      name.addEventListener('dblclick', () => openDocument(entry.path, false).catch(fail));
      item.append(button('Open', 'Open in a new tab', () => openDocument(entry.path, false).catch(fail)));
      if (currentTab())
        item.append(button('Add to tab', 'Stack its layers under those of this tab, on one time axis',
                           () => openDocument(entry.path, true).catch(fail)));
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
  if (!listing.entries.length) list.append(note(listing.path ? 'This folder is empty.' : 'The folder holds no file.', 'empty'));
  const filtered = note('', 'filtered');
  filtered.hidden = true;
  list.append(filtered);
  applyFilter();
  // Into a folder and out, the typing goes on in the filter.
  if ($('browser').open) filter.focus();
}

function clearAlert() {
  const alert = $('browser').querySelector('.form-error');
  if (alert) alert.textContent = '';
}

// A document open already whose file changed on disk: the page offers to read the file again
// (undo brings back the copy that was open).
async function openDocument(path, addToShown, route = 'open') {
  clearAlert();
  let doc = await post(route, { path });
  if (route === 'open' && doc.changedOnDisk &&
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
  // A file that is JSON but no event document opens empty: the server's note says why.
  if (doc.note) say(`${doc.path}: ${doc.note}`, { error: true });
  else say(`${doc.path}: ${doc.name} (${doc.className})`);
}

async function reopen(doc) {
  $('browser').close();
  await openTab([doc.id]);
  say(`${doc.name}: open again, its edits not saved`);
}

// Shows the browser at the folder's top, the filter empty and focused.
export async function showBrowser() {
  filter.value = '';
  clearAlert();
  await browse();
  $('browser').showModal();
  filter.focus();
}
