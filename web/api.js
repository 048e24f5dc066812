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
  return answer(await fetch(`/api/${path}${query ? '?' + query : ''}`, { headers: { 'X-Corvena-Token': token } }));
}

export async function post(path, body) {
  return answer(await fetch(`/api/${path}`, {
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
    const response = await fetch(`/api/tile?${new URLSearchParams(params)}`, { headers: { 'X-Corvena-Token': token }, signal });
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
  const response = await fetch(`/api/${path}?${new URLSearchParams(params)}`, { headers: { 'X-Corvena-Token': token } });
  if (!response.ok) await answer(response);
  return { blob: await response.blob(), headers: response.headers };
}

// Calls onEvent with each progress event the server sends (Server-Sent Events over fetch, so the
// token travels in a header); reconnects after a pause when the stream ends.
export async function followProgress(onEvent) {
  for (;;) {
    try {
      const response = await fetch('/api/progress', { headers: { 'X-Corvena-Token': token } });
      if (!response.ok || !response.body) throw new Error('no stream');
      const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += value;
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          for (const line of block.split('\n'))
            if (line.startsWith('data: ')) onEvent(JSON.parse(line.slice(6)));
        }
      }
    } catch {
      // the server stopped or the page is going: try again later
    }
    await new Promise((resolve) => setTimeout(resolve, 2000));
  }
}
