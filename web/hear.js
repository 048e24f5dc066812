// Hear: Space plays the tab's active document from the cursor and pauses it. The sound is the
// server's render of the document at its revision (its regions through the player, its notes
// through the soundfont), fetched once per revision and played by an audio element; the render's
// progress shows in the toolbar's bar (the progress stream). A click on the time ruler places the
// cursor; the cursor is drawn over every row from the audio's time, and the view follows it page
// by page. The Export menu downloads the tab: its active document as MIDI, its rows as PNG, SVG or
// PDF.

import { ApiError, file, get } from './api.js';
import { currentTab, head, say } from './app.js';

const stack = document.getElementById('stack');
const audio = document.createElement('audio');
audio.id = 'hear-audio';
audio.preload = 'auto';
document.body.append(audio);
const cursor = document.createElement('div');
cursor.className = 'hear-cursor';

let loaded = null;  // the sound in the audio element: {document, revision, name, url}
let playing = null; // the tab being played and where it began: {tab, from}
let busy = false;

function fail(e) {
  say(e instanceof ApiError ? e.message : String(e.message || e), { error: true });
}

const seconds = (t) => `${Math.round(t * 100) / 100} s`;

// Pixels a second as the rows show it now (during a zoom gesture too).
function pixelsPerSecond(tab) {
  return tab.layout.pixelsPerSecond * 2 ** (tab.target - tab.layout.zoom);
}

// The time the cursor stands at: the audio's while it plays the tab.
function timeNow(tab) {
  return playing && playing.tab === tab ? audio.currentTime : tab.cursor || 0;
}

function drawCursor({ follow = false } = {}) {
  const tab = currentTab();
  if (!tab || !tab.layout || !tab.layout.pixelsPerSecond) {
    cursor.remove();
    return;
  }
  if (cursor.parentNode !== stack) stack.append(cursor);
  const time = timeNow(tab);
  const x = head() + time * pixelsPerSecond(tab);
  cursor.style.left = `${x}px`;
  const last = stack.querySelector('.row:last-of-type');
  cursor.style.height = `${last ? last.offsetTop + last.offsetHeight : stack.scrollHeight}px`;
  cursor.dataset.time = String(time);
  // Behind the rows' heads it is not shown (it would show through the lines between them).
  cursor.style.visibility = x < stack.scrollLeft + head() ? 'hidden' : '';
  // A page on: when the cursor leaves the window, the next page begins at it.
  if (follow && (x < stack.scrollLeft + head() || x > stack.scrollLeft + stack.clientWidth - 2))
    stack.scrollLeft = Math.max(0, x - head() - 8);
}

function animate() {
  drawCursor({ follow: true });
  if (playing) requestAnimationFrame(animate);
}

// The stack is drawn anew on every layout (and its ruler on every zoom step): the cursor with it.
new MutationObserver(() => { if (!playing) drawCursor(); }).observe(stack, { childList: true, subtree: true });
stack.addEventListener('scroll', () => { if (!playing) drawCursor(); });

function stop(cursorAt) {
  if (!playing) return;
  const { tab } = playing;
  playing = null;
  audio.pause();
  tab.cursor = cursorAt;
  drawCursor();
}

async function soundOf(id) {
  const { documents } = await get('documents');
  const doc = documents.find((d) => d.id === id);
  if (!doc) throw new Error(`document ${id} is no longer open`);
  if (loaded && loaded.document === id && loaded.revision === doc.revision) return loaded;
  say(`Rendering ${doc.name}…`);
  const { blob, headers } = await file('sound', { document: id });
  if (loaded) URL.revokeObjectURL(loaded.url);
  loaded = { document: id, revision: Number(headers.get('X-Corvena-Revision')), name: doc.name, url: URL.createObjectURL(blob) };
  audio.src = loaded.url;
  return loaded;
}

async function playOrPause() {
  const tab = currentTab();
  if (playing) {
    const { tab: played } = playing;
    stop(audio.currentTime);
    say(`Paused at ${seconds(played.cursor)} (Space plays on)`);
    return;
  }
  if (!tab || busy) return;
  busy = true;
  try {
    const sound = await soundOf(tab.active);
    if (audio.readyState < 1) {
      await new Promise((resolve, reject) => {
        audio.addEventListener('loadedmetadata', resolve, { once: true });
        audio.addEventListener('error', () => reject(new Error(`the browser cannot play the sound of ${sound.name}`)), { once: true });
      });
    }
    const from = Math.min(tab.cursor || 0, audio.duration || 0);
    audio.currentTime = from;
    await audio.play();
    playing = { tab, from };
    say(`Playing ${sound.name} from ${seconds(from)} (Space pauses)`);
    requestAnimationFrame(animate);
  } finally {
    busy = false;
  }
}

// At its end the cursor goes back to where it began.
audio.addEventListener('ended', () => {
  if (!playing) return;
  const { from } = playing;
  stop(from);
  say(`Played to the end; the cursor is back at ${seconds(from)}`);
});

document.addEventListener('keydown', (e) => {
  if (e.key !== ' ' || e.ctrlKey || e.metaKey || e.altKey) return;
  if ([...document.querySelectorAll('dialog')].some((d) => d.open)) return;
  if (e.target.closest && e.target.closest('input, select, textarea')) return;
  e.preventDefault();  // not a click on the button that has the focus, nor a scroll
  playOrPause().catch(fail);
});

// A click on the time ruler places the cursor there (and moves the sound there while it plays).
stack.addEventListener('click', (e) => {
  const ticks = e.target.closest && e.target.closest('.ruler .ticks');
  const tab = currentTab();
  if (!ticks || !tab || !tab.layout || !tab.layout.pixelsPerSecond) return;
  const time = Math.max(0, (e.clientX - ticks.getBoundingClientRect().left) / pixelsPerSecond(tab));
  tab.cursor = time;
  if (playing && playing.tab === tab) audio.currentTime = Math.min(time, audio.duration || time);
  drawCursor();
});

// -- Export --------------------------------------------------------------------------------------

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
const menu = document.createElement('div');
menu.id = 'export-menu';
menu.className = 'menu';
menu.setAttribute('role', 'menu');
menu.hidden = true;
for (const { format, label, what } of formats) {
  const item = document.createElement('button');
  item.type = 'button';
  item.setAttribute('role', 'menuitem');
  item.dataset.format = format;
  item.textContent = label;
  const hint = document.createElement('span');
  hint.className = 'hint';
  hint.textContent = what;
  item.append(hint);
  item.addEventListener('click', () => {
    menu.hidden = true;
    download(format).catch(fail);
  });
  menu.append(item);
}
document.body.append(menu);

button.addEventListener('click', () => {
  if (!menu.hidden) { menu.hidden = true; return; }
  const box = button.getBoundingClientRect();
  menu.style.left = `${box.left}px`;
  menu.style.top = `${box.bottom + 4}px`;
  menu.hidden = false;
  menu.querySelector('button').focus();
});
document.addEventListener('click', (e) => {
  if (!menu.hidden && !menu.contains(e.target) && e.target !== button) menu.hidden = true;
});
document.addEventListener('keydown', (e) => { if (e.key === 'Escape') menu.hidden = true; });

// A download, as the browser keeps files the user takes away: the server names it.
async function download(format) {
  const tab = currentTab();
  if (!tab) throw new Error('Open a document first (Open…)');
  const documents = format === 'midi' ? String(tab.active) : tab.documents.join(',');
  const { blob, headers } = await file('export', { documents, format });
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
