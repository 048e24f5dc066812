// The page on the generated document of 100,000 events (a lane of as many breakpoints, a time grid
// and a pitch grid of as many notes): it opens, zooms and scrolls within its budgets, each measured
// in the page from the browser's own timings (the request that starts the step to the last tile
// of the window answered), the tiles then shown.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect, corvena, now, elapsed } = require('./serve.js');

// Milliseconds, generous for a shared machine; the server's benchmark (bench/serve_bench.cpp)
// holds the figures themselves.
const budgets = { open: 6000, zoom: 3000, scroll: 3000 };
const name = 'events-100000.json';

test.describe.configure({ mode: 'serial' });


function report(step, ms) {
  test.info().annotations.push({ type: step, description: `${Math.round(ms)} ms (budget ${budgets[step]} ms)` });
  console.log(`fluid: ${step} ${Math.round(ms)} ms (budget ${budgets[step]} ms)`);
  expect(ms).toBeLessThan(budgets[step]);
}

test('100,000 events: open to the first tiles, a zoom step, a scroll by a screen, each within its budget', async ({ page, served, tilesShown }) => {
  // Made at build time beside the command (make_dense_example).
  const dense = path.resolve(path.dirname(corvena), '../share/corvena/examples-dense', name);
  fs.copyFileSync(dense, path.join(served.folder, name));
  await page.evaluate(() => performance.setResourceTimingBufferSize(100000));
  await page.getByRole('button', { name: 'Open…' }).click();
  const entry = page.locator('#browser-entries li').filter({ hasText: name });
  const opening = await now(page);
  await entry.getByRole('button', { name: 'Open', exact: true }).click();
  await expect(page.locator('.row')).toHaveCount(4);
  await tilesShown();
  report('open', await elapsed(page, opening, /\/api\/tile\?.*zoom=0&/));

  const zooming = await now(page);
  await page.keyboard.press('+');
  await expect(page.locator('#zoom-level')).toHaveText('×2');
  await tilesShown();
  report('zoom', await elapsed(page, zooming, /\/api\/tile\?.*zoom=1&/));

  // Zoomed in to x8 (19 tiles a row), the window and a tile on each side fetched: a screen on,
  // tiles the page has not asked for yet.
  await page.keyboard.press('+');
  await expect(page.locator('#zoom-level')).toHaveText('×4');
  await page.keyboard.press('+');
  await expect(page.locator('#zoom-level')).toHaveText('×8');
  await tilesShown();
  const stack = page.locator('#stack');
  const scrolling = await now(page);
  await stack.evaluate((s) => { s.scrollLeft += s.clientWidth; });
  await tilesShown();
  report('scroll', await elapsed(page, scrolling, /\/api\/tile\?.*zoom=3&/));
  // The rows drew something: a tile of the lane is not blank.
  const blank = await page.locator('.row[data-view="BreakpointLaneView"]').locator('.tiles img[data-loaded="true"]').first().evaluate((img) => {
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    for (let i = 0; i < data.length; i += 4) if (data[i] < 200 || data[i + 1] < 200 || data[i + 2] < 200) return false;
    return true;
  });
  expect(blank).toBe(false);
});

// At the deepest zoom of 100,000 events (bounded by the document: its nearest starts far enough
// apart to pick one), a breakpoint far along is dragged straight down and keeps its time.
test('100,000 events at the deepest zoom: neighbours apart to pick one, a drag far along keeps its time', async ({ page, served, tilesShown }) => {
  const { documents } = await served.api('documents');
  const id = documents.find((d) => d.path === name).id;
  let layout = await served.api('stack', { documents: String(id) });
  const deepest = layout.maxZoom;
  expect(2 ** deepest).toBeGreaterThanOrEqual(64);
  for (let level = layout.zoom + 1; level <= deepest; ++level) {
    await page.keyboard.press('+');
    await expect(page.locator('#zoom-level')).toHaveText(`×${2 ** level}`);
  }
  await tilesShown();
  layout = await served.api('stack', { documents: String(id) });
  expect(layout.zoom).toBe(deepest);
  // Far along: 3000 s in, in the middle of the window.
  const stack = page.locator('#stack');
  await stack.evaluate((s, x) => { s.scrollLeft = x - (s.clientWidth - s.querySelector('.row-head').offsetWidth) / 2; }, 3000 * layout.pixelsPerSecond);
  await tilesShown();
  const scroll = await stack.evaluate((s) => s.scrollLeft);
  const lane = layout.rows.findIndex((r) => r.view === 'BreakpointLaneView');
  const { knobs } = await served.api(`children?stack=${id}&row=${lane}&zoom=${deepest}&from=${Math.floor(scroll)}&to=${Math.ceil(scroll + 1000)}`);
  expect(knobs.length).toBeGreaterThan(2);
  const xs = knobs.map((k) => k.x).sort((a, b) => a - b);
  for (let i = 1; i < xs.length; ++i) expect(xs[i] - xs[i - 1]).toBeGreaterThanOrEqual(8);
  const knob = knobs[Math.floor(knobs.length / 2)];
  const box = await page.locator('.row').nth(lane).locator('.row-body').boundingBox();
  const at = { x: box.x + knob.x, y: box.y + box.height - knob.y };
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.move(at.x, Math.min(box.y + box.height - 2, at.y + 25), { steps: 5 });
  const committed = page.waitForResponse((r) => r.url().endsWith('/api/move'));
  await page.mouse.up();
  const moved = await (await committed).json();
  expect(moved.changed).toBe(true);
  expect(Math.abs(moved.values.start - knob.x / layout.pixelsPerSecond)).toBeLessThan(1 / layout.pixelsPerSecond);
  expect(moved.values.start).toBeGreaterThan(2990);
  await expect(page.locator('#status')).toContainText('Moved to start');
  await page.keyboard.press('Control+z');
  await expect(page.locator('#status')).toContainText('Undone in');
});
