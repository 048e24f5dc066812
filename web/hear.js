// Hear: Space plays the tab's active document from the cursor and pauses it. The sound is the
// server's render of the document at its revision (its regions through the player, its notes
// through the soundfont), fetched once per revision and played by an audio element; the render's
// progress shows in the toolbar's bar (the progress stream). A server started with --midi-out
// plays the document's notes to its MIDI port instead (midiout.js), the cursor following the
// port's clock. A click on the time ruler places the cursor; the cursor is drawn over every row
// from the audio's time (or the port's), and the view follows it page by page.

import { file, get } from './api.js';
import { contentXOfTime, timeOnRuler } from './geometry.js';
import { follow, midiPort, playToPort, stopPort } from './midiout.js';
import { head } from './stack.js';
import { currentTab, subscribe } from './state.js';
import { say } from './status.js';

const stack = document.getElementById('stack');
const audio = document.createElement('audio');
audio.id = 'hear-audio';
audio.preload = 'auto';
document.body.append(audio);
const cursor = document.createElement('div');
cursor.className = 'hear-cursor';

let loaded = null;  // the sound in the audio element: {document, revision, name, url}
let playing = null; // the tab being played and where it began: {tab, from}, and to the MIDI port: {port: follow(...)}
let busy = false;

const seconds = (t) => `${Math.round(t * 100) / 100} s`;

// The time the cursor stands at: the audio's while it plays the tab.
function timeNow(tab) {
  if (playing && playing.tab === tab) return playing.port ? playing.port.time() : audio.currentTime;
  return tab.cursor || 0;
}

function drawCursor({ follow = false } = {}) {
  const tab = currentTab();
  if (!tab || !tab.layout || !tab.layout.pixelsPerSecond) {
    cursor.remove();
    return;
  }
  if (cursor.parentNode !== stack) stack.append(cursor);
  const time = timeNow(tab);
  const x = contentXOfTime(tab.layout, tab.target, { head: head() }, time);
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
for (const event of ['layout', 'zoom']) subscribe(event, () => { if (!playing) drawCursor(); });
stack.addEventListener('scroll', () => { if (!playing) drawCursor(); });

function stop(cursorAt) {
  if (!playing) return;
  const { tab } = playing;
  if (playing.port) playing.port.cancel();
  else audio.pause();
  playing = null;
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

// The active document of tab played to the MIDI port from its cursor (or from a time given).
async function playToMidi(tab, name, from = tab.cursor || 0) {
  // A play going on is followed no more: the server stops it for the new one.
  const before = playing && playing.port ? playing : null;
  if (before) before.port.cancel();
  let begun;
  try {
    begun = await playToPort(tab.active, from);
  } catch (error) {
    if (before && playing === before) {
      await stopPort().catch(() => {});
      stop(before.port.time());
    }
    throw error;
  }
  const entry = { tab, from: begun.from, name };
  entry.port = follow(begun, (state, error) => {
    if (playing !== entry) return;
    if (error) {
      stop(entry.port.time());
      say(error.message);
    } else if (state.failure || state.stopped || state.play !== begun.play) {
      // The port failed, or another page stopped it or played something else.
      stop(state.play === begun.play ? state.position : entry.port.time());
      say(state.failure ? `The MIDI port stopped: ${state.failure}` : `Stopped at ${seconds(tab.cursor)} (the port was taken)`);
    } else {
      stop(entry.from);
      say(`Played to the end; the cursor is back at ${seconds(entry.from)}`);
    }
  });
  playing = entry;
  say(`Playing ${name} to ${begun.port} from ${seconds(begun.from)} (Space stops)`);
  if (!before) requestAnimationFrame(animate);  // else its loop goes on
}

// Space: plays the tab's active document from its cursor, or pauses.
export async function playOrPause() {
  const tab = currentTab();
  if (playing && playing.port) {
    const { tab: played } = playing;
    const stopping = playing;
    stopping.port.cancel();
    let state = null;
    try {
      state = await stopPort();
    } finally {
      if (playing === stopping) stop(state ? state.position : stopping.port.time());
    }
    say(`Stopped at ${seconds(played.cursor)}, every note ended (Space plays on)`);
    return;
  }
  if (playing) {
    const { tab: played } = playing;
    stop(audio.currentTime);
    say(`Paused at ${seconds(played.cursor)} (Space plays on)`);
    return;
  }
  if (!tab || busy) return;
  busy = true;
  try {
    if (await midiPort()) {
      const { documents } = await get('documents');
      const doc = documents.find((d) => d.id === tab.active);
      await playToMidi(tab, doc ? doc.name : `document ${tab.active}`);
      return;
    }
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

// A click on the time ruler places the cursor there (and moves the sound there while it plays).
stack.addEventListener('click', (e) => {
  const ticks = e.target.closest && e.target.closest('.ruler .ticks');
  const tab = currentTab();
  if (!ticks || !tab || !tab.layout || !tab.layout.pixelsPerSecond) return;
  const time = timeOnRuler(tab.layout, tab.target, e.clientX - ticks.getBoundingClientRect().left);
  tab.cursor = time;
  if (playing && playing.tab === tab && playing.port) playToMidi(tab, playing.name, time).catch((error) => say(error.message));
  else if (playing && playing.tab === tab) audio.currentTime = Math.min(time, audio.duration || time);
  drawCursor();
});
