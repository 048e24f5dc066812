// The server's API: every request carries the session's token, read once from the address's
// fragment (which no request sends) and then taken out of the address bar. The page's session
// (sessionStorage: this window's alone, kept over a reload) keeps it, so a reload goes on; a
// second window opened from the printed address has it in its own fragment. It is never kept
// where other windows or later sessions would find it (localStorage), nor in the address.

const fromAddress = new URLSearchParams(location.hash.slice(1)).get('token');
if (fromAddress) sessionStorage.setItem('corvena.token', fromAddress);
const token = fromAddress || sessionStorage.getItem('corvena.token') || '';
if (location.hash) history.replaceState(null, '', location.pathname + location.search);

// A failure the server answered: its status and the one-line message the command prints.
export class ApiError extends Error {
  constructor(status, message, kind) {
    super(message);
    this.status = status;
    this.kind = kind;
  }
}

// What a request that reached no server means: the server stopped (Ctrl+C, or a crash).
export const stoppedMessage =
  "the editor's server has stopped: start it again with corvena serve FOLDER; your unsaved edits are in recovery files";

// fetch, a failure to reach the server said in the page's words; counted while it waits, so the
// progress is asked for while something may be running (counted: the requests that may run long).
async function request(url, init, counted = true) {
  if (counted) waiting(+1);
  try {
    return await fetch(url, init);
  } catch (e) {
    if (e.name === 'AbortError') throw e;
    throw new ApiError(0, stoppedMessage, 'stopped');
  } finally {
    if (counted) waiting(-1);
  }
}

async function answer(response) {
  const text = await response.text();
  let body = {};
  try {
    body = text ? JSON.parse(text) : {};
  } catch {
    body = { error: text };
  }
  if (!response.ok) throw new ApiError(response.status, body.error || `${response.status} ${response.statusText}`, body.kind);
  return body;
}

export async function get(path, params = {}) {
  const query = new URLSearchParams(params).toString();
  return answer(await request(`/api/${path}${query ? '?' + query : ''}`, { headers: { 'X-Corvena-Token': token } }, false));
}

export async function post(path, body) {
  return answer(await request(`/api/${path}`, {
    method: 'POST',
    headers: { 'X-Corvena-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  }));
}

// Every file of the folder (its subfolders' too), as paths relative to it.
export async function folderFiles(path = '') {
  const listing = await get('folder', { path });
  const files = [];
  for (const entry of listing.entries) {
    if (entry.kind === 'folder') files.push(...await folderFiles(entry.path));
    else files.push(entry.path);
  }
  return files;
}

// A tile's picture as an object URL; null when the request was stale or cancelled.
// A request cancelled while its body is still coming is cancelled too, not a failure.
export async function tile(params, signal) {
  try {
    const response = await request(`/api/tile?${new URLSearchParams(params)}`, { headers: { 'X-Corvena-Token': token }, signal }, false);
    if (response.status === 409) return null;  // the stack is at another zoom by now
    if (!response.ok) await answer(response);
    return URL.createObjectURL(await response.blob());
  } catch (e) {
    if (e.name === 'AbortError' || signal?.aborted) return null;
    throw e;
  }
}

// A binary answer (a sound, a download): its blob and headers; a failure as ApiError.
export async function file(path, params = {}) {
  const response = await request(`/api/${path}?${new URLSearchParams(params)}`, { headers: { 'X-Corvena-Token': token } });
  if (!response.ok) await answer(response);
  return { blob: await response.blob(), headers: response.headers };
}

// The progress of the server's long work, asked for only while a request that may run long waits
// (a run, a render, a download), a second at a time: the page holds no connection for it
// otherwise, so any number of tabs share the browser's few connections to the server.
let pending = 0;
let polling = false;
let seen = 0;
let listener = () => {};

function waiting(delta) {
  pending += delta;
  if (pending > 0 && !polling) pollProgress();
}

async function pollProgress() {
  polling = true;
  await new Promise((resolve) => setTimeout(resolve, 250));  // a quick answer asks nothing
  while (pending > 0) {
    try {
      const response = await fetch(`/api/progress?seen=${seen}`, { headers: { 'X-Corvena-Token': token } });
      const body = await response.json();
      seen = body.seen;
      if (body.event) listener(body.event);
    } catch {
      break;  // the server stopped: the request waiting says so
    }
  }
  polling = false;
  listener({ shown: false, percent: -1, title: '' });
}

// Calls onEvent with each progress event while the server works for the page.
export function followProgress(onEvent) {
  listener = onEvent;
}

// Asks the run going on to stop (it stops at the next progress it reports, nothing changed).
export function cancelRun() {
  return post('cancel', {});
}
