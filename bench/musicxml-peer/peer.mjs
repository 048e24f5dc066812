// The same work as corvena export / import of MusicXML, done with musicxml-io (its Score model,
// its serializer and its parser), for scripts/bench-musicxml:
//   node peer.mjs export DOC.json OUT.musicxml   events -> a 4/4 score at 60 a minute on sixteenths:
//                                                 notes split at bar lines with ties, rests in the gaps,
//                                                 each pitch the nearest letter with a decimal alter
//   node peer.mjs import IN.musicxml OUT.json    a score -> events in seconds (ties joined, chords,
//                                                 backup and forward, divisions and tempo changes)
import { readFileSync, writeFileSync } from 'node:fs';
import { parse, serialize } from 'musicxml-io';

const [task, input, output] = process.argv.slice(2);
const divisions = 4;          // sixteenths
const bar = 4 * divisions;    // 4/4
const letters = [['C', 0], ['D', 2], ['E', 4], ['F', 5], ['G', 7], ['A', 9], ['B', 11]];
const types = [[16, 'whole', 0], [12, 'half', 1], [8, 'half', 0], [6, 'quarter', 1], [4, 'quarter', 0],
               [3, 'eighth', 1], [2, 'eighth', 0], [1, '16th', 0]];
let ids = 0;
const id = () => `e${++ids}`;

function spell(pitch) {
  const base = Math.floor(pitch / 12) * 12;
  let best = null;
  for (let up = 0; up <= 1; ++up)
    for (const [step, semitone] of letters) {
      const natural = base + 12 * up + semitone;
      const alter = pitch - natural;
      if (!best || Math.abs(alter) < Math.abs(best.alter) - 1e-12)
        best = { step, octave: Math.round((natural - semitone) / 12) - 1, alter: Math.round(alter * 1e7) / 1e7 };
    }
  return best;
}

function pieces(ticks) {
  const out = [];
  while (ticks > 0) {
    const t = types.find(([n]) => n <= ticks);
    out.push(t);
    ticks -= t[0];
  }
  return out;
}

function exportScore() {
  const doc = JSON.parse(readFileSync(input, 'utf8'));
  const notes = doc.subObjects
    .map((e) => ({ start: Math.round(e.start * divisions), end: Math.round((e.start + e.duration) * divisions), pitch: e.pitchF }))
    .sort((a, b) => a.start - b.start);
  const measures = [];
  const measureAt = (m) => {
    while (measures.length <= m) {
      const number = measures.length;
      measures.push({ _id: id(), number: String(number + 1), entries: [], filled: number * bar,
                      attributes: number === 0 ? { divisions, time: { beats: '4', beatType: 4 }, key: { fifths: 0 },
                                                   clef: [{ sign: 'G', line: 2 }] } : undefined });
    }
    return measures[m];
  };
  const put = (from, to, pitch) => {
    for (let at = from; at < to;) {
      const m = Math.floor(at / bar), end = Math.min(to, (m + 1) * bar);
      for (const [ticks, noteType, dots] of pieces(end - at)) {
        const entry = { _id: id(), type: 'note', duration: ticks, voice: '1', noteType, dots };
        if (pitch === undefined) entry.rest = {};
        else {
          const s = spell(pitch);
          entry.pitch = s.alter !== 0 ? { step: s.step, octave: s.octave, alter: s.alter } : { step: s.step, octave: s.octave };
          const ties = [];
          if (at > from) ties.push({ type: 'stop' });
          if (at + ticks < to) ties.push({ type: 'start' });
          if (ties.length) entry.ties = ties;
        }
        measureAt(m).entries.push(entry);
        at += ticks;
      }
      measureAt(m).filled = end;
    }
  };
  let cursor = 0;
  for (const n of notes) {
    const end = Math.max(n.end, n.start + 1);
    if (n.start < cursor) continue;  // one voice: overlaps are left to the benchmark's documents not to have
    if (n.start > cursor) put(cursor, n.start, undefined);
    put(n.start, end, n.pitch);
    cursor = end;
  }
  if (cursor % bar) put(cursor, Math.ceil(cursor / bar) * bar, undefined);
  for (const m of measures) delete m.filled;
  const score = {
    _id: id(), metadata: { workTitle: doc.name ?? 'score' }, version: '4.0',
    partList: [{ _id: id(), type: 'score-part', id: 'P1', name: 'Music' }],
    parts: [{ _id: id(), id: 'P1', measures }],
  };
  writeFileSync(output, serialize(score));
}

function importScore() {
  const score = parse(readFileSync(input, 'utf8'));
  const events = [];
  const tempi = [[0, 120]];
  for (const part of score.parts) {
    let div = 1, position = 0;
    const tied = new Map();
    for (const measure of part.measures) {
      if (measure.attributes?.divisions) div = measure.attributes.divisions;
      let at = position, furthest = position, last = position;
      for (const e of measure.entries) {
        if (e.type === 'attributes' && e.attributes?.divisions) div = e.attributes.divisions;
        const sound = e.type === 'direction' ? e.sound : e.type === 'sound' ? e : undefined;
        if (sound?.tempo) tempi.push([at, sound.tempo]);
        if (e.type === 'backup') at -= e.duration / div;
        else if (e.type === 'forward') at += e.duration / div;
        else if (e.type === 'note' && !e.grace) {
          const length = e.duration / div, start = e.chord ? last : at;
          if (!e.chord) { last = at; at += length; }
          furthest = Math.max(furthest, at);
          if (!e.pitch) continue;
          const semitone = letters.find(([s]) => s === e.pitch.step)[1];
          const pitch = 12 * (e.pitch.octave + 1) + semitone + (e.pitch.alter ?? 0);
          const key = `${e.voice}|${pitch}`;
          const ties = e.ties ?? (e.tie ? [e.tie] : []);
          const stop = ties.some((t) => t.type === 'stop'), goesOn = ties.some((t) => t.type === 'start');
          const before = stop ? tied.get(key) : undefined;
          if (before && Math.abs(before.end - start) < 1e-6) {
            before.end = start + length;
            if (!goesOn) tied.delete(key);
          } else {
            const n = { start, end: start + length, pitch };
            events.push(n);
            if (goesOn) tied.set(key, n);
          }
        }
      }
      position = furthest;
    }
  }
  tempi.sort((a, b) => a[0] - b[0]);
  const secondsAt = [];
  for (let i = 0, s = 0; i < tempi.length; ++i) {
    if (i > 0) s += (tempi[i][0] - tempi[i - 1][0]) * 60 / tempi[i - 1][1];
    secondsAt.push(s);
  }
  const seconds = (q) => {
    let i = tempi.length - 1;
    while (i > 0 && tempi[i][0] > q) --i;  // few tempi: a scan from the end
    return secondsAt[i] + (q - tempi[i][0]) * 60 / tempi[i][1];
  };
  const subObjects = events.map((n) => {
    const start = seconds(n.start);
    return { start, duration: seconds(n.end) - start, pitchF: n.pitch, frequency: 440 * 2 ** ((n.pitch - 69) / 12) };
  });
  writeFileSync(output, JSON.stringify({ name: 'score', subObjects }, null, 2));
}

if (task === 'export') exportScore();
else if (task === 'import') importScore();
else {
  console.error('usage: node peer.mjs export DOC.json OUT.musicxml | import IN.musicxml OUT.json');
  process.exit(2);
}
