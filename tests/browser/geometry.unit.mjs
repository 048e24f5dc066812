// The page's one conversion between its pixels and the rows' layers (web/geometry.js), alone under
// node: the pointer on a row at a zoom and a scroll to the layer's point and time, the window's
// time and scroll, the ruler's ticks, knobs hit and bands; notes' bars hit and banded, and their
// pitches named and read (web/pitch.js). Usage: node --test geometry.unit.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as g from '../../web/geometry.js';
import * as pitch from '../../web/pitch.js';

// The server's layout of a row of 1200 x 150 showing 10 s (120 px a second at x1), at level zoom.
const layoutAt = (zoom) => ({ zoom, minZoom: -1, maxZoom: 7, width: Math.ceil(1200 * 2 ** zoom), height: 150, pixelsPerSecond: 120 * 2 ** zoom });
const head = 190;

test('the pointer on a row at a zoom and a scroll is the layer point the server reads, and its time', () => {
  // A row body's box moves with the scroll: its left is head - scrollLeft from the window's left.
  const cases = [
    { zoom: 0, scroll: 0, windowX: 190 + 750, x: 750, y: 40, seconds: 6.25 },
    { zoom: 2, scroll: 2400, windowX: 190 + 600, x: 3000, y: 40, seconds: 6.25 },
    { zoom: 2, scroll: 4000, windowX: 190 + 1000, x: 5000, y: 140, seconds: 5000 / 480 },
    { zoom: -1, scroll: 0, windowX: 190 + 300, x: 300, y: 5, seconds: 5 },
    { zoom: 7, scroll: 150000, windowX: 190 + 360, x: 150360, y: 10, seconds: 150360 / (120 * 128) },
  ];
  for (const c of cases) {
    const layout = layoutAt(c.zoom);
    const top = 40;  // the row's top on the screen
    const box = { left: head - c.scroll, top };
    const p = g.layerPoint(layout, box, c.windowX, top + 150 - c.y);
    assert.deepEqual(p, { x: c.x, y: c.y }, JSON.stringify(c));
    // Its time, in the window's terms, and the scroll that puts that time there again.
    const window = { scrollLeft: c.scroll, head };
    assert.equal(g.timeAtWindowX(layout, c.zoom, window, c.windowX), c.seconds);
    assert.equal(g.scrollForTime(layout, c.zoom, window, c.seconds, c.windowX), c.scroll);
    assert.equal(g.contentXOfTime(layout, c.zoom, window, c.seconds), head + c.x);
  }
});

test('a point is kept within the row as zoomed, not within the unzoomed width', () => {
  const x4 = layoutAt(2);
  assert.deepEqual(g.withinRow(x4, { x: 3000, y: 200 }), { x: 3000, y: 150 });
  assert.deepEqual(g.withinRow(x4, { x: 9000, y: -3 }), { x: 4800, y: 0 });
  assert.deepEqual(g.withinRow(layoutAt(0), { x: 3000, y: 20 }), { x: 1200, y: 20 });
  assert.deepEqual(g.overlayPoint(x4, { x: 3000, y: 40 }), { x: 3000, y: 110 });
});

test('during a zoom gesture the rows show the target level ahead of the layout', () => {
  const layout = layoutAt(2);
  assert.equal(g.scaleOf(layout, 4), 4);
  assert.equal(g.pixelsPerSecond(layout, 4), 1920);
  assert.equal(g.pixelsPerSecond(layout), 480);
  // The time under the pointer stays under it across the step: scroll for it at the new level.
  const window = { scrollLeft: 2400, head };
  const seconds = g.timeAtWindowX(layout, 2, window, 500);
  const scrollLeft = g.scrollForTime(layout, 3, window, seconds, 500);
  assert.equal(g.timeAtWindowX(layout, 3, { scrollLeft, head }, 500), seconds);
  assert.equal(g.scrollForTime(layout, 2, window, 0.1, 900), 0);  // never before the start
  assert.equal(g.contentXOfTime(layout, 2, window, 6.25), head + 3000);
  assert.equal(g.timeOnRuler(layout, 2, 3000), 6.25);
  assert.equal(g.timeOnRuler(layout, 2, -5), 0);
  assert.equal(g.timeAtWindowX({ ...layout, pixelsPerSecond: 0 }, 2, window, 500), null);
});

test('zoom steps stay within the stack\'s range', () => {
  const layout = layoutAt(0);
  assert.equal(g.zoomStep(layout, 0, 1), 1);
  assert.equal(g.zoomStep(layout, 7, 1), 7);
  assert.equal(g.zoomStep(layout, -1, -1), -1);
  assert.equal(g.zoomStep(layout, 3, -10), -1);
});

test('knobs are hit front-most first within their frames; a band is a rect from its lowest corner', () => {
  const knobs = [{ index: 0, x: 100, y: 50, width: 5, height: 5 }, { index: 1, x: 103, y: 50, width: 5, height: 5 }];
  assert.equal(g.knobAt(knobs, { x: 101, y: 51 }).index, 1);
  assert.equal(g.knobAt(knobs, { x: 98, y: 48 }).index, 0);
  assert.equal(g.knobAt(knobs, { x: 97, y: 50 }), null);
  assert.equal(g.knobAt([], { x: 0, y: 0 }), null);
  assert.deepEqual(g.band({ x: 300, y: 20 }, { x: 100, y: 140 }), [100, 20, 200, 120]);
});

test('the ruler ticks only the window, at round steps at least 70 px apart, labelled to the step', () => {
  // x1: 120 px a second, a tick each second.
  const x1 = g.rulerTicks(120, 0, 1200);
  assert.deepEqual(x1.slice(0, 3), [{ x: 0, label: '0' }, { x: 120, label: '1' }, { x: 240, label: '2' }]);
  assert.equal(x1.length, 10);  // none at the row's end
  // x128 far along: 15360 px a second, a tick each 5 ms, those from 150000 to 151200 alone.
  const deep = g.rulerTicks(15360, 150000, 151200);
  assert.ok(deep.length > 0 && deep.length <= 1200 / 70 + 1);
  assert.ok(deep.every((t) => t.x >= 150000 - 1e-6 && t.x < 151200));
  assert.equal(deep[0].label, '9.77');
  assert.ok(deep.every((t) => Math.abs(Number(t.label) * 15360 - t.x) < 1e-6));
  assert.deepEqual(g.rulerTicks(0, 0, 100), []);
  assert.deepEqual(g.rulerTicks(120, 50, 50), []);
});

// -- Notes: their bars on a row, and their pitches named and read (web/pitch.js, the twin of the
// server's host/Pitches) ---------------------------------------------------------------------------

test('a note is a bar at its pitch over its time, hit in its body or at its right end, met by a band', () => {
  // The pitches 58 to 68 over the row's 150 px: 15 px a semitone.
  const row = { yRange: { low: 58, high: 68 } };
  for (const zoom of [0, 3]) {
    const layout = layoutAt(zoom);
    const pps = layout.pixelsPerSecond;
    const a = { index: 0, start: 1, duration: 0.5, pitch: 60 }, b = { index: 1, start: 1.25, duration: 1, pitch: 60.37 };
    assert.deepEqual(g.noteBox(layout, row, a), { x0: pps, x1: 1.5 * pps, y0: 22.5, y1: 37.5 });
    // The front-most (the later in the list) where two meet; the right end within 5 px is a stretch.
    assert.equal(g.noteAt(layout, row, [a, b], { x: 1.3 * pps, y: 33 }).note, b);
    assert.equal(g.noteAt(layout, row, [a, b], { x: 1.1 * pps, y: 30 }).note, a);
    assert.equal(g.noteAt(layout, row, [a], { x: 1.5 * pps - 2, y: 30 }).onEnd, true);
    assert.equal(g.noteAt(layout, row, [a], { x: 1.2 * pps, y: 30 }).onEnd, false);
    assert.equal(g.noteAt(layout, row, [a], { x: 1.2 * pps, y: 45 }), null);
    assert.deepEqual(g.notesInBand(layout, row, [a, b], g.band({ x: 2 * pps, y: 0 }, { x: 2.1 * pps, y: 150 })), [b]);
  }
  const layout = layoutAt(0);
  assert.equal(g.semitonesOfDrag(layout, row, 16), 1);      // whole semitones
  assert.equal(g.semitonesOfDrag(layout, row, -22), -1);
  assert.equal(g.semitonesOfDrag(layout, row, 16, true), 1.07);  // fine: whole cents
  assert.equal(g.snapTime(1.37, 0.25), 1.25);
  assert.equal(g.snapTime(1.37, 0), 1.37);
});

test('pitch names with cents, read back as the server reads them', () => {
  for (const [p, decimals, name] of [[60, 0, 'C4'], [66.37, 0, 'F#4 +37¢'], [65.88, 0, 'F#4 -12¢'], [60.996, 0, 'C#4'], [59.5, 0, 'C4 -50¢'],
    [-0.3, 0, 'C-1 -30¢'], [66.37125, 3, 'F#4 +37.125¢'], [66.3712, 3, 'F#4 +37.12¢'], [59.99951, 3, 'C4 -0.049¢'], [NaN, 0, '']])
    assert.equal(pitch.noteName(p, decimals), name, `${p}`);
  for (const [text, value] of [['C4', 60], ['F#4 +37¢', 66.37], ['f#4+37c', 66.37], ['Eb3', 51], ['Bb3 -12.5 cents', 57.875], ['B♭3', 58],
    ['C-1 -30¢', -0.3], ['60.37', 60.37], ['440 Hz', 69], ['H4', null], ['C', null], ['C4 37', null], ['+12', null], ['0 Hz', null]]) {
    const got = pitch.parsePitch(text);
    if (value === null) assert.equal(got, null, text); else assert.ok(Math.abs(got - value) < 1e-9, `${text}: ${got}`);
  }
  for (const [text, value] of [['+12', 12], ['-1 st', -1], ['-12¢', -0.12], ['+37.5 cents', 0.375], ['12', null], ['+12 Hz', null]]) {
    const got = pitch.parsePitchOffset(text);
    if (value === null) assert.equal(got, null, text); else assert.ok(Math.abs(got - value) < 1e-12, `${text}: ${got}`);
  }
  for (let p = 20; p < 110; p += 0.731337) assert.ok(Math.abs(pitch.parsePitch(pitch.noteName(p, 3)) - p) <= 0.5e-5 + 1e-9, `${p}`);
  assert.equal(pitch.noteLabel(66.37, 2.35), 'F#4 +37¢ · 2.350 s');
});
