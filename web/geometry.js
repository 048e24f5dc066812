// The page's one conversion between its pixels and the rows' layers at a zoom. Pure: it reads no
// element, so node tests it alone (tests/browser/geometry.unit.mjs).
//
// A layout (the server's) draws each row's layer at zoom level layout.zoom: a row is layout.width
// pixels wide and layout.height high, its point x pixels from the row's left end, y upward from
// its foot, the layer's own coordinates at that zoom (the server's workspace/Geometry.h reads
// them so). During a zoom gesture the rows show level `target` ahead of its layout, the tiles
// stretched by scaleOf. The stack's window scrolls by scrollLeft, the rows' heads (head pixels)
// at its left; a row body's box on the screen moves with the scroll.

// The stretch of the rows shown at level target over the layout's own zoom.
export function scaleOf(layout, target = layout.zoom) {
  return 2 ** (target - layout.zoom);
}

// Pixels a second of the rows shown at level target.
export function pixelsPerSecond(layout, target = layout.zoom) {
  return layout.pixelsPerSecond * scaleOf(layout, target);
}

// The zoom level steps away from target, kept within the stack's range.
export function zoomStep(layout, target, steps) {
  return Math.max(layout.minZoom, Math.min(layout.maxZoom, target + steps));
}

// -- A row's layer ---------------------------------------------------------------------------------

// The layer's point under the pointer (clientX, clientY) on a row body whose box is {left, top}.
export function layerPoint(layout, box, clientX, clientY) {
  return { x: clientX - box.left, y: layout.height - (clientY - box.top) };
}

// A point kept within the row (0 to its width, 0 to its height).
export function withinRow(layout, p) {
  return { x: Math.max(0, Math.min(layout.width, p.x)), y: Math.max(0, Math.min(layout.height, p.y)) };
}

// The layer's point on the row's overlay (y downward from the row's top).
export function overlayPoint(layout, p) {
  return { x: p.x, y: layout.height - p.y };
}

// The front-most knob whose frame holds the layer's point p (the last in the list), or null: as
// the layer hands on a press.
export function knobAt(knobs, p) {
  for (let i = knobs.length - 1; i >= 0; --i) {
    const k = knobs[i];
    if (Math.abs(p.x - k.x) <= k.width / 2 && Math.abs(p.y - k.y) <= k.height / 2) return k;
  }
  return null;
}

// The band from a to b as the server reads a rect: [x, y, width, height], its corner the lowest.
export function band(a, b) {
  return [Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y)];
}

// -- The stack's window ----------------------------------------------------------------------------

// The time under x pixels from the window's left edge (the heads there), at level target; null
// for a layout that shows no time.
export function timeAtWindowX(layout, target, { scrollLeft, head }, x) {
  const pps = pixelsPerSecond(layout, target);
  return pps ? (scrollLeft + x - head) / pps : null;
}

// The scroll that puts seconds at x pixels from the window's left edge, at level target.
export function scrollForTime(layout, target, { head }, seconds, x) {
  return Math.max(0, seconds * pixelsPerSecond(layout, target) - (x - head));
}

// The x of seconds in the stack's scrolled content (the heads' width included), at level target.
export function contentXOfTime(layout, target, { head }, seconds) {
  return head + seconds * pixelsPerSecond(layout, target);
}

// The time at offset pixels along the ruler's ticks (which begin at the rows' left ends).
export function timeOnRuler(layout, target, offset) {
  const pps = pixelsPerSecond(layout, target);
  return pps ? Math.max(0, offset / pps) : 0;
}

// The ruler's ticks over left to right (pixels of the rows shown, at pps pixels a second): a
// round step at least minSpacing apart, each {x, label}; only those within, so a row millions
// of pixels wide costs what the window shows.
const STEPS = [1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600];
export function rulerTicks(pps, left, right, minSpacing = 70) {
  if (!pps || !(right > left)) return [];
  const step = STEPS.find((s) => s * pps >= minSpacing) || STEPS[STEPS.length - 1];
  const decimals = Math.max(0, Math.ceil(-Math.log10(step) - 1e-9));
  const ticks = [];
  for (let i = Math.max(0, Math.ceil(left / (step * pps) - 1e-9)); i * step * pps < right; ++i)
    ticks.push({ x: i * step * pps, label: String(Number((i * step).toFixed(decimals))) });
  return ticks;
}

// -- Notes on a row --------------------------------------------------------------------------------
// A note ({start, duration, pitch}: seconds, and pitch on "pitchF"'s scale) is a bar over
// [start, start + duration] at its pitch, placed by the row's time (the layout's pixels a second)
// and its y range (row.yRange: the values at the row's foot and top, a straight scale between).

// Pixels a semitone of the row.
export function pixelsPerSemitone(layout, row) {
  return layout.height / (row.yRange.high - row.yRange.low);
}

export function yOfPitch(layout, row, pitch) {
  return (pitch - row.yRange.low) * pixelsPerSemitone(layout, row);
}

// The note's bar in the layer's coordinates {x0, x1, y0, y1} (y upward): a semitone high (3
// pixels at least) about its pitch, a pixel wide at least.
export function noteBox(layout, row, note) {
  const pps = layout.pixelsPerSecond;
  const x0 = note.start * pps;
  const half = Math.max(1.5, pixelsPerSemitone(layout, row) / 2);
  const y = yOfPitch(layout, row, note.pitch);
  return { x0, x1: Math.max(x0 + 1, (note.start + note.duration) * pps), y0: y - half, y1: y + half };
}

// The front-most note (the last of notes) whose bar holds the layer's point p, and whether p is
// on its right edge (within edge pixels of its end: a stretch); null when none.
export function noteAt(layout, row, notes, p, edge = 5) {
  for (let i = notes.length - 1; i >= 0; --i) {
    const b = noteBox(layout, row, notes[i]);
    if (p.y < b.y0 - 1 || p.y > b.y1 + 1 || p.x < b.x0 - 1 || p.x > b.x1 + edge) continue;
    return { note: notes[i], onEnd: p.x >= b.x1 - Math.min(edge, (b.x1 - b.x0) / 3) };
  }
  return null;
}

// The notes whose bars meet rect ([x, y, width, height], as band answers it).
export function notesInBand(layout, row, notes, [x, y, width, height]) {
  return notes.filter((n) => {
    const b = noteBox(layout, row, n);
    return b.x1 >= x && b.x0 <= x + width && b.y1 >= y && b.y0 <= y + height;
  });
}

// seconds on a grid of step seconds (as it is when step is 0: no grid).
export function snapTime(seconds, step) {
  return step > 0 ? Math.round(seconds / step) * step : seconds;
}

// A drag of dy pixels up the row as semitones: whole ones, or whole cents with fine.
export function semitonesOfDrag(layout, row, dy, fine = false) {
  const semitones = dy / pixelsPerSemitone(layout, row);
  return fine ? Math.round(semitones * 100) / 100 : Math.round(semitones);
}
