// The Export menu, beside Functions: downloads the tab, its active document as MIDI or its rows as
// a PNG, SVG or PDF picture, named as the server names it.

import { file } from './api.js';
import { menu, menuItem } from './menu.js';
import { currentTab } from './state.js';
import { fail, say } from './status.js';

const formats = [
  { format: 'midi', label: 'MIDI file', what: 'the active document' },
  { format: 'png', label: 'PNG picture', what: 'the rows' },
  { format: 'svg', label: 'SVG picture', what: 'the rows' },
  { format: 'pdf', label: 'PDF document', what: 'the rows' },
];

const button = document.createElement('button');
button.id = 'export';
button.type = 'button';
button.setAttribute('aria-haspopup', 'true');
button.title = 'Download the tab as a MIDI file or a picture';
button.textContent = 'Export ▾';
document.getElementById('functions').after(button);
const element = document.createElement('div');
element.id = 'export-menu';
element.className = 'menu';
element.setAttribute('role', 'menu');
element.hidden = true;
for (const { format, label, what } of formats)
  menuItem(element, { label, hint: what, choose: () => download(format).catch(fail) }).dataset.format = format;
document.body.append(element);

const exportMenu = menu(button, element);
button.addEventListener('click', () => exportMenu.toggle());

// A download, as the browser keeps files the user takes away: the server names it.
async function download(format) {
  const tab = currentTab();
  if (!tab) throw new Error('Open a document first (Open…)');
  const documents = format === 'midi' ? String(tab.active) : tab.documents.join(',');
  // A picture leaves out the rows hidden in the tab.
  const hidden = format === 'midi' ? '' : [...tab.hidden].sort((a, b) => a - b).join(',');
  const { blob, headers } = await file('export', { documents, format, ...(hidden ? { hidden } : {}) });
  const name = /filename="([^"]+)"/.exec(headers.get('Content-Disposition') || '')?.[1] || `export.${format}`;
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  say(`Exported ${name}`);
}
