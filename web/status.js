// What the page tells: the status line under the tabs (a message, or a failure in red) and the
// toolbar's progress bar of the server's long work.

import { ApiError } from './api.js';

const $ = (id) => document.getElementById(id);

export function say(text, { error = false } = {}) {
  const status = $('status');
  status.textContent = text;
  status.classList.toggle('error', error);
}

// A failure, as the server worded it (or the browser). A modal dialog hides the status line: a
// dialog open shows it too, in its own alert, in front.
export function fail(e) {
  const text = e instanceof ApiError ? e.message : String(e.message || e);
  say(text, { error: true });
  const dialog = [...document.querySelectorAll('dialog')].find((d) => d.open);
  if (!dialog) return;
  let alert = dialog.querySelector('.form-error');
  if (!alert) {
    alert = document.createElement('p');
    alert.className = 'form-error';
    alert.setAttribute('role', 'alert');
    const buttons = dialog.querySelector('.buttons');
    if (buttons) buttons.before(alert); else (dialog.querySelector('form') || dialog).append(alert);
  }
  alert.textContent = text;
}

// One event of the progress stream (api.js followProgress).
export function showProgress(event) {
  $('progress').hidden = !event.shown;
  const bar = $('progress').querySelector('progress');
  if (event.percent >= 0) bar.value = event.percent; else bar.removeAttribute('value');
  $('progress-title').textContent = event.title;
}
