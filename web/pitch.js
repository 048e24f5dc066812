// Pitches as the user reads and writes them, on the events' "pitchF" scale (MIDI numbers, 69 the
// A at 440 Hz, fractional: 60.37 is 37 cents above C4). The server's twin is host/Pitches
// (noteName, parsePitch, parsePitchOffset): both name and read a pitch alike. Pure: node tests it
// alone (tests/browser/geometry.unit.mjs).

const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
const STEPS = { a: 9, b: 11, c: 0, d: 2, e: 4, f: 5, g: 7 };

const floorDiv = (a, b) => Math.floor(a / b);

// The note nearest pitch with its octave (C4 is 60) and the cents from it when they are not 0,
// to decimals places (trailing zeros dropped): "C4", "F#4 +37¢", "F#4 +37.125¢" (decimals 3).
// "" for a pitch that is no finite number.
export function noteName(pitch, decimals = 0) {
  if (!Number.isFinite(pitch) || Math.abs(pitch) > 1e6) return '';
  decimals = Math.max(0, Math.min(6, Math.trunc(decimals)));
  const scale = 10 ** decimals;
  const perSemitone = 100 * scale;
  // Rounded to the cents shown first, so 60.996 is C#4 (not C4 +100¢); a half rounds up.
  const units = Math.round(pitch * perSemitone);
  const note = floorDiv(units + perSemitone / 2, perSemitone);
  const off = units - note * perSemitone;
  const name = `${NAMES[((note % 12) + 12) % 12]}${floorDiv(note, 12) - 1}`;
  if (off === 0) return name;
  const whole = Math.floor(Math.abs(off) / scale);
  const fraction = Math.abs(off) % scale;
  const cents = fraction ? `${whole}.${String(fraction).padStart(decimals, '0').replace(/0+$/, '')}` : String(whole);
  return `${name} ${off < 0 ? '-' : '+'}${cents}¢`;
}

const CENTS = /^(?:¢|cents?|c)$/i;
const SEMITONES = /^(?:semitones?|st)?$/i;
const MINUS = /^[-\u2212]/;

// A pitch written as a note name with its octave and cents after it ("F#4 +37¢", "Eb3",
// "C4 -12.5 cents", "B♭3+7c"), a number ("60.37") or a frequency ("440 Hz"); null for anything
// else. Case and spaces do not matter.
export function parsePitch(text) {
  const t = String(text).trim();
  let m = /^(\d+\.?\d*|\.\d+)\s*(hz)?$/i.exec(t);
  if (m) {
    const value = Number(m[1]);
    if (!m[2]) return value;
    return value > 0 ? 69 + 12 * Math.log2(value / 440) : null;
  }
  m = /^([a-g])((?:#|♯|b|♭)*)(-?\d+)\s*(?:([+\-\u2212])\s*(\d+\.?\d*|\.\d+)\s*(¢|cents?|c)?)?$/i.exec(t);
  if (!m) return null;
  let step = STEPS[m[1].toLowerCase()];
  for (const a of m[2]) step += a === '#' || a === '♯' ? 1 : -1;
  const pitch = (Number(m[3]) + 1) * 12 + step;
  if (m[4] === undefined) return pitch;
  return pitch + (MINUS.test(m[4]) ? -1 : 1) * Number(m[5]) / 100;
}

// A change of pitch in semitones, its sign needed: "+12", "-1 st", "+0.5 semitones", "-12¢",
// "+37 cents"; null for anything else.
export function parsePitchOffset(text) {
  const m = /^([+\-\u2212])\s*(\d+\.?\d*|\.\d+)\s*([^\s\d].*)?$/.exec(String(text).trim());
  if (!m) return null;
  const unit = (m[3] || '').trim();
  const value = (MINUS.test(m[1]) ? -1 : 1) * Number(m[2]);
  if (CENTS.test(unit)) return value / 100;
  return SEMITONES.test(unit) ? value : null;
}

// The tooltip of a note being dragged: "F#4 +37¢ · 2.350 s".
export function noteLabel(pitch, seconds) {
  return `${noteName(pitch)} · ${seconds.toFixed(3)} s`;
}
