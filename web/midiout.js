// Playing to the server's MIDI port (corvena serve --midi-out) instead of the browser's audio:
// whether the server has a port, a play of a document from a time, its stop, and where the play
// is by the port's clock (the JACK server's frames), which the server tells and the page polls
// while it plays.

import { get, post } from './api.js';

let port;  // undefined until asked; null for none (the browser's audio plays)

// The port's name ("corvena:out"), or null when the server plays to none.
export async function midiPort() {
  if (port === undefined) port = (await get('midi')).port || null;
  return port;
}

// The document id played to the port from seconds from: the state of the play begun.
export const playToPort = (document, from) => post('midi/play', { document, from });
// Stopped, its notes ended: the state, its position where it stopped.
export const stopPort = () => post('midi/stop', {});

const pollEvery = 40;  // ms
const ahead = 0.1;     // seconds the cursor may run on from the last position told, between polls

// Follows the play whose state a play answered: time() is where it is, the position last told
// moved on by the time since (no further than `ahead`, never past its end, never backwards);
// ended(state) is called once it no longer plays (its end, a stop, another play, a failure of
// the port), or with null and the error when the server cannot be asked.
export function follow(begun, ended) {
  let told = { position: begun.position, at: performance.now() };
  let shown = begun.position;
  let active = true;
  (async () => {
    while (active) {
      await new Promise((resolve) => setTimeout(resolve, pollEvery));
      if (!active) return;
      let state;
      try {
        state = await get('midi');
      } catch (e) {
        if (active) { active = false; ended(null, e); }
        return;
      }
      if (!active) return;
      if (state.play !== begun.play || !state.playing) {
        active = false;
        ended(state);
        return;
      }
      told = { position: state.position, at: performance.now() };
    }
  })();
  return {
    time() {
      const elapsed = Math.min(ahead, (performance.now() - told.at) / 1000);
      shown = Math.max(shown, Math.min(begun.end, told.position + elapsed));
      return shown;
    },
    cancel() { active = false; },
  };
}
