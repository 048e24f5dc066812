// Running a function from the page: the Functions menu, then the function's inputs chosen from
// the open documents, then its dialog as a form built from the same resource the terminal
// presents (text fields read as the resource says, check boxes with their mixed state, pop-ups
// as selects); Enter presses the default button, Esc the cancel one. At the end the documents it
// changed are drawn anew, the one it made opens in a tab.

import { ApiError, folderFiles, get, post } from './api.js';
import { menu, menuItem } from './menu.js';
import { layOut, openTab } from './stack.js';
import { currentTab, documentById, documents, refreshDocuments, remember } from './state.js';
import { fail, say } from './status.js';

const $ = (id) => document.getElementById(id);

// -- The Functions menu ----------------------------------------------------------------------

const functionMenu = menu($('functions'), $('function-menu'));
let functions = null;  // the server's list, asked for once

export function toggleFunctionMenu() {
  return functionMenu.toggle(async (element) => {
    if (!functions) functions = (await get('functions')).functions;
    element.replaceChildren();
    for (const f of functions) {
      menuItem(element, {
        label: f.name,
        hint: f.refused ? 'not loaded' : (f.inputs.map((i) => i.purpose).join(', ') || 'no input') + (f.hasDialog ? ' · dialog' : ''),
        disabled: Boolean(f.refused),
        choose: () => runFunction(f).catch(fail),
      });
    }
  });
}

// After a run: the documents it changed are drawn anew, the one it made opens in a tab.
async function ranFunction(answer) {
  await refreshDocuments();
  if (answer.opened) {
    remember(answer.opened);
    await openTab([answer.opened.id]);
  } else {
    await layOut();
  }
  const what = answer.opened ? `opened ${answer.opened.name}` : answer.changed.length ? 'changed in place (Ctrl+Z undoes it)' : 'nothing changed';
  const notes = answer.changed.map((id) => documentById(id)?.historyNote).filter(Boolean);
  say([`${answer.function}: ${what}`, ...answer.alerts, ...notes].join(' — '));
}

// -- The form --------------------------------------------------------------------------------

function option(value, text) {
  const o = document.createElement('option');
  o.value = value;
  o.textContent = text;
  return o;
}

function field(label, control, { needed = false, check = false } = {}) {
  const row = document.createElement('label');
  row.className = 'field' + (check ? ' check' : '');
  const text = document.createElement('span');
  text.textContent = label;
  if (needed) {
    const mark = document.createElement('span');
    mark.className = 'needed';
    mark.textContent = '*';
    mark.title = 'needed';
    text.append(mark);
  }
  row.append(text, control);
  return row;
}

// The buttons of a form: each calls press with itself; the default one is marked. Enter presses
// the default button, Esc the cancel one (or onEscape).
function setButtons(buttons, press, onEscape) {
  const bar = $('run-buttons');
  bar.replaceChildren();
  for (const b of buttons) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = b.title;
    button.dataset.action = b.action;
    if (b.default) button.classList.add('default');
    button.addEventListener('click', () => press(b));
    bar.append(button);
  }
  const dialog = $('run');
  dialog.onkeydown = (e) => {
    if (e.key === 'Enter' && !(e.target instanceof HTMLButtonElement) && !(e.target instanceof HTMLSelectElement && e.altKey)) {
      const def = buttons.find((b) => b.default);
      if (def) { e.preventDefault(); press(def); }
    }
  };
  dialog.oncancel = (e) => {  // Esc
    e.preventDefault();
    const cancel = buttons.find((b) => b.cancel);
    if (cancel) press(cancel); else onEscape();
  };
}

function showError(message, missing = []) {
  $('run-error').textContent = message;
  for (const row of $('run-fields').querySelectorAll('.field')) row.classList.toggle('invalid', missing.includes(row.dataset.outlet));
}

// First the inputs: each purpose a choice among the open documents (an envelope's among the
// envelopes), a file of the folder for a "DataFile", and the file the function may ask for.
async function runFunction(f) {
  const dialog = $('run');
  $('run-title').textContent = f.name;
  showError('');
  const fields = $('run-fields');
  fields.replaceChildren();
  const tab = currentTab();
  const docs = documents();
  const files = await folderFiles();
  const used = new Set();
  const choices = [];
  for (const input of f.inputs) {
    if (input.type === 'empty') continue;
    const select = document.createElement('select');
    select.name = input.purpose;
    select.append(option('', '(none)'));
    if (input.type === 'DataFile') {
      for (const path of files) select.append(option(path, path));
    } else {
      const fitting = docs.filter((d) => input.type !== 'Envelope' || d.className === 'Envelope');
      for (const d of fitting) select.append(option(String(d.id), `${d.name}${d.path ? ` (${d.path})` : ''}`));
      // The tab's documents first, the active one for the first input.
      const preferred = [tab?.active, ...(tab?.documents || [])].filter((id) => id && !used.has(id) && fitting.some((d) => d.id === id));
      if (preferred.length) { select.value = String(preferred[0]); used.add(preferred[0]); }
    }
    choices.push({ input, select });
    fields.append(field(`${input.purpose} (${input.type})`, select));
  }
  const asked = document.createElement('select');
  asked.append(option('', '(none)'));
  for (const path of files) asked.append(option(path, path));
  fields.append(field('File, when it asks for one', asked));

  const start = async () => {
    const inputs = {};
    const revisions = {};  // each input document's revision as the page shows it
    for (const { input, select } of choices) {
      if (!select.value) continue;
      inputs[input.purpose] = input.type === 'DataFile' ? select.value : Number(select.value);
      if (input.type !== 'DataFile') revisions[select.value] = documentById(Number(select.value))?.revision ?? 0;
    }
    try {
      await answered(await post('run', { function: f.name, inputs, revisions, dataFile: asked.value || null }));
    } catch (e) {
      showError(e.message);
      await takeWhenStale(e);
    }
  };
  setButtons([{ title: 'Run', action: 'run', default: true }, { title: 'Cancel', action: 'cancel', cancel: true }],
             (b) => (b.cancel ? dialog.close() : start()), () => dialog.close());
  if (!dialog.open) dialog.showModal();
  fields.querySelector('select')?.focus();
}

// What the server answered a run or a button: the function's dialog to show, or the end.
async function answered(answer) {
  const dialog = $('run');
  if (answer.state !== 'dialog') {
    dialog.close();
    if (answer.state === 'done') await ranFunction(answer);
    else say(answer.message || `${answer.function}: nothing changed`);
    return;
  }
  showDialog(answer);
}

function showDialog(answer) {
  $('run-title').textContent = answer.title;
  const fields = $('run-fields');
  fields.replaceChildren();
  if (answer.alerts.length) {
    const alerts = document.createElement('p');
    alerts.className = 'alerts';
    alerts.setAttribute('role', 'alert');
    alerts.textContent = answer.alerts.join('\n');
    fields.append(alerts);
  }
  const read = [];
  for (const c of answer.controls) {
    let control, value;
    if (c.kind === 'checkBox') {
      control = document.createElement('input');
      control.type = 'checkbox';
      control.checked = c.value === 'on';
      control.indeterminate = c.value === 'mixed';
      value = () => (control.indeterminate ? 'mixed' : control.checked ? 'on' : 'off');
    } else if (c.kind === 'popUpButton') {
      control = document.createElement('select');
      if (!c.items.length) control.append(option('', '(none)'));
      for (const item of c.items) control.append(option(item, item));
      control.value = c.value;
      value = () => control.value;
    } else {
      control = document.createElement('input');
      control.type = 'text';
      control.value = c.value;
      if (c.reads === 'integer') { control.inputMode = 'numeric'; control.pattern = '[+-]?[0-9]+'; }
      if (c.reads === 'double') { control.inputMode = 'decimal'; control.pattern = '[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?'; }
      if (c.example) control.placeholder = `e.g. ${c.example}`;
      value = () => control.value;
    }
    control.name = c.outlet;
    if (c.required) control.setAttribute('aria-required', 'true');
    const row = field(c.label || c.outlet, control, { needed: c.required, check: c.kind === 'checkBox' });
    row.dataset.outlet = c.outlet;
    row.title = `${c.outlet}${c.kind === 'textField' && c.reads !== 'text' ? ` (reads ${c.reads === 'integer' ? 'a whole number' : 'a number'})` : ''}`;
    fields.append(row);
    read.push({ c, value });
  }
  showError('');
  const press = async (button) => {
    const values = {};
    for (const { c, value } of read) values[c.outlet] = value();
    const missing = button.cancel ? [] : read.filter(({ c, value }) => c.required && value() === '').map(({ c }) => c.outlet);
    try {
      await answered(await post('answer', { run: answer.run, fields: values, button: button.action }));
    } catch (e) {
      showError(e.message, e instanceof ApiError && e.status === 400 ? missing : []);
      await takeWhenStale(e);
    }
  };
  setButtons(answer.buttons, press, () => {
    post('discard', { run: answer.run }).catch(() => {});
    $('run').close();
  });
  fields.querySelector('input, select')?.focus();
}

// A run refused as stale (another client changed an input meanwhile): the documents as the
// server has them now, drawn; the message stays in the dialog.
async function takeWhenStale(e) {
  if (!(e instanceof ApiError && e.status === 409 && e.kind === 'stale')) return;
  await refreshDocuments();
  await layOut().catch(fail);
}
