// The page on the generated note document of 100,000 notes (notes-100000.json: four voices,
// glissandi among them): open, a zoom step, a scroll by a screen and a note dragged on the roll
// (both at the deepest zoom, where a note is wide enough to grab),
// each measured in the page from the browser's own timings (the request that starts the step to
// the last tile of the window answered) and printed, never held to a time here (the server's
// benchmark, bench/serve_bench.cpp, holds the figures); the roll's pictures at x1 and at the
// deepest zoom kept among the test's outputs.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect, corvena, now, elapsed } = require('./serve.js');

const name = 'notes-100000.json';


// The roll as the window shows it (the row is far wider than the window when zoomed).
async function shoot(page, roll, file) {
  const box = await roll.boundingBox();
  const width = page.viewportSize().width;
  await page.screenshot({ path: test.info().outputPath(file), clip: { x: 0, y: box.y, width, height: box.height } });
}

function report(step, ms) {
  test.info().annotations.push({ type: step, description: `${Math.round(ms)} ms` });
  console.log(`notes at 10^5: ${step} ${Math.round(ms)} ms`);
}

test('100,000 notes: open, a zoom step, a scroll at the deepest zoom, a note dragged there, each measured; the roll at x1 and the deepest zoom', async ({ page, served, tilesShown }) => {
  fs.copyFileSync(path.resolve(path.dirname(corvena), '../share/corvena/examples-dense', name), path.join(served.folder, name));
  await page.evaluate(() => performance.setResourceTimingBufferSize(100000));
  await page.getByRole('button', { name: 'Open…' }).click();
  const entry = page.locator('#browser-entries li').filter({ hasText: name });
  const opening = await now(page);
  await entry.getByRole('button', { name: 'Open', exact: true }).click();
  const roll = page.locator('.row[data-view="NoteRollView"]');
  await expect(roll).toHaveCount(1);
  await tilesShown();
  report('open', await elapsed(page, opening, /\/api\/tile\?.*zoom=0&/));
  await shoot(page, roll, 'notes-100000-x1.png');

  const zooming = await now(page);
  await page.keyboard.press('+');
  await expect(page.locator('#zoom-level')).toHaveText('×2');
  await tilesShown();
  report('zoom', await elapsed(page, zooming, /\/api\/tile\?.*zoom=1&/));

  // The deepest zoom: '+' until the level stays.
  const stack = page.locator('#stack');
  for (let level = await page.locator('#zoom-level').textContent(), i = 0; i < 30; ++i) {
    await page.keyboard.press('+');
    await tilesShown();
    const next = await page.locator('#zoom-level').textContent();
    if (next === level) break;
    level = next;
  }
  await tilesShown();
  console.log(`notes at 10^5: deepest zoom ${await page.locator('#zoom-level').textContent()}`);
  await shoot(page, roll, 'notes-100000-deepest.png');
  const deepest = Math.round(Math.log2(Number((await page.locator('#zoom-level').textContent()).replace(/[^0-9.]/g, ''))));

  const scrolling = await now(page);
  await stack.evaluate((s) => { s.scrollLeft += s.clientWidth; });
  await tilesShown();
  report('scroll', await elapsed(page, scrolling, new RegExp(`/api/tile\\?.*zoom=${deepest}&`)));


  // A note near the window's middle, dragged 10 pixels on and a semitone up.
  const { documents } = await served.api('documents');
  const doc = documents.find((d) => d.path === name);
  const layout = await served.api('stack', { documents: String(doc.id), zoom: deepest });
  const row = layout.rows.findIndex((r) => r.view === 'NoteRollView');
  const body = await roll.locator('.row-body').boundingBox();
  const scrollLeft = await stack.evaluate((s) => s.scrollLeft);
  const visible = await stack.evaluate((s) => s.clientWidth);
  const middle = (scrollLeft + visible / 2) / layout.pixelsPerSecond;
  const { notes } = await served.api(`notes?stack=${doc.id}&row=${row}&fromMs=${Math.round(middle * 1000)}&toMs=${Math.round(middle * 1000) + 2000}`);
  const { low, high } = layout.rows[row].yRange;
  const perSemitone = layout.height / (high - low);
  const note = notes.find((n) => n.duration * layout.pixelsPerSecond > 6 && n.pitchB === undefined);
  const x = body.x + (note.start + note.duration / 2) * layout.pixelsPerSecond, y = body.y + layout.height - (note.pitch - low) * perSemitone;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 10, y - perSemitone, { steps: 4 });
  const dropping = await now(page);
  await page.mouse.up();
  await expect(page.locator('#status')).toContainText('move note');
  await expect(page.locator('body')).not.toHaveClass(/busy/);
  await tilesShown();
  report('drag commit', await elapsed(page, dropping, new RegExp(`/api/(tile\\?.*zoom=${deepest}&|notes/move)`)));
  const after = (await served.api('documents')).documents.find((d) => d.id === doc.id);
  expect(after.undo).toBe(doc.undo + 1);
  expect(after.undoLabel).toBe('move note');
});
