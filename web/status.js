// What the page tells: the status line under the tabs (a message, or a failure in red) and the
// toolbar's progress bar of the server's long work.

import { ApiError } from './api.js';

const $ = (id) => document.getElementById(id);

export function say(text, { error = false } = {}) {
  const status = $('status');
  status.textContent = text;
  status.classList.toggle('error', error);
}

// A failure, as the server worded it (or the browser).
export function fail(e) {
  say(e instanceof ApiError ? e.message : String(e.message || e), { error: true });
}

// One event of the progress stream (api.js followProgress).
export function showProgress(event) {
  $('progress').hidden = !event.shown;
  const bar = $('progress').querySelector('progress');
  if (event.percent >= 0) bar.value = event.percent; else bar.removeAttribute('value');
  $('progress-title').textContent = event.title;
}
