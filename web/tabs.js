// The tab bar (a tab's documents by name, • when modified, × to close) and the toolbar's state
// (undo and redo for the tab's document edited or undone last, each naming its step and document;
// save for the tab's active document, when it has something to save; the zoom level), drawn anew whenever the
// state tells of a change.

import { closeTab, showTab } from './stack.js';
import { allTabs, currentIndex, currentTab, documentById, stepTarget, subscribe } from './state.js';
import { fail } from './status.js';

const $ = (id) => document.getElementById(id);

function renderTabs() {
  const bar = $('tabs');
  bar.replaceChildren();
  allTabs().forEach((tab, index) => {
    const item = document.createElement('div');
    item.className = 'tab';
    item.setAttribute('role', 'tab');
    const selected = index === currentIndex();
    item.setAttribute('aria-selected', String(selected));
    // Every tab is a stop of the Tab key; Enter or Space shows it.
    item.tabIndex = 0;
    const names = tab.documents.map((id) => {
      const doc = documentById(id);
      return doc ? doc.name + (doc.modified ? ' •' : '') : `#${id}`;
    });
    const label = document.createElement('span');
    label.textContent = names.join(' + ');
    item.title = names.join(' + ');
    const close = document.createElement('button');
    close.className = 'close';
    close.type = 'button';
    close.title = 'Close the tab';
    close.setAttribute('aria-label', `Close the tab ${names.join(' + ')}`);
    close.textContent = '×';
    close.addEventListener('click', (e) => { e.stopPropagation(); closeTab(index); });
    item.append(label, close);
    item.addEventListener('click', () => showTab(index).catch(fail));
    item.addEventListener('keydown', (e) => {
      if (e.target !== item || (e.key !== 'Enter' && e.key !== ' ')) return;
      e.preventDefault();
      e.stopPropagation();  // Space here shows the tab; it does not play
      showTab(index).then(() => bar.children[index]?.focus()).catch(fail);
    });
    bar.append(item);
  });
  // The strip scrolls when the tabs are wider than the page: the tab shown stays in view.
  bar.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

function updateToolbar() {
  const tab = currentTab();
  const doc = tab && documentById(tab.active);
  for (const [direction, name, keys] of [['undo', 'Undo', 'Ctrl+Z'], ['redo', 'Redo', 'Ctrl+Shift+Z, Ctrl+Y']]) {
    const target = stepTarget(tab, direction);
    const button = $(direction);
    button.disabled = !target;
    const label = target ? `${name}${target[`${direction}Label`] ? ` ${target[`${direction}Label`]}` : ''} in ${target.name}` : name;
    button.textContent = label;
    button.title = target ? `${label} (${keys}): ${target[direction]} step${target[direction] === 1 ? '' : 's'} of ${target.name}` : `${name} (${keys})`;
  }
  $('save').disabled = !doc || !(doc.modified || !doc.path);
  $('zoom-level').textContent = tab && tab.layout ? `×${formatFactor(2 ** tab.target)}` : '×1';
}

function formatFactor(f) { return f >= 1 ? String(f) : `1/${1 / f}`; }

for (const event of ['documents', 'tabs']) subscribe(event, renderTabs);
for (const event of ['documents', 'tabs', 'active', 'layout', 'zoom']) subscribe(event, updateToolbar);
