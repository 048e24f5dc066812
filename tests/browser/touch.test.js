// Touch in a real browser: a breakpoint of the automation lane dragged (drawn over the tiles as
// it goes, committed on release, undone in one step, Esc cancelling), breakpoints selected,
// deleted and duplicated where the lane allows it, and the loudness curve's colour picked with
// the browser's colour input, read back from a tile's pixels; every touch, the cursor and the
// ruler again at x4 scrolled away from 0 and at the deepest zoom; and an edit at a random zoom
// and scroll, saved, compared with the command's.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test, expect, corvena } = require('./serve.js');

const shots = process.env.CORVENA_BROWSER_OUT || path.join(__dirname, 'test-results');

test.describe.configure({ mode: 'serial' });

// The helpers, on a test's page and server.
function helpers({ page, served, tilesShown }) {
  const body = (view) => page.locator(`.row[data-view="${view}"] .row-body`);

  async function open(name) {
    await page.getByRole('button', { name: 'Open…' }).click();
    await page.locator('#browser-entries li').filter({ hasText: name }).getByRole('button', { name: 'Open', exact: true }).click();
    await expect(page.locator('#browser')).not.toBeVisible();
    await tilesShown();
  }

  // The lane's child views as the server has them at zoom, and the row's place on the screen.
  async function knobs(zoom = 0) {
    const layout = await page.evaluate(() => [...document.querySelectorAll('.row')].map((r) => r.dataset.view));
    const row = layout.indexOf('BreakpointLaneView');
    const lane = await documentOf('automation.json');
    const answer = await served.api(`children?stack=${lane.id}&row=${row}&zoom=${zoom}`);
    const box = await body('BreakpointLaneView').boundingBox();
    const byIndex = new Map(answer.knobs.map((k) => [k.index, { ...k, screenX: box.x + k.x, screenY: box.y + box.height - k.y }]));
    return { byIndex, count: answer.knobs.length, revision: answer.revision };
  }

  // The colour of the pixel at x, y (from the row's top) of the row's tiles.
  function pixel(view, x, y) {
    return body(view).evaluate((element, [px, py]) => {
      const img = [...element.querySelectorAll('.tiles img')].find((i) => Number(i.dataset.index) === Math.floor(px / i.width) && i.dataset.loaded === 'true');
      if (!img) return null;
      const canvas = document.createElement('canvas');
      canvas.width = img.width;
      canvas.height = img.height;
      const context = canvas.getContext('2d');
      context.drawImage(img, 0, 0);
      return [...context.getImageData(px - Number(img.dataset.index) * img.width, py, 1, 1).data].slice(0, 3);
    }, [x, y]);
  }
  async function documentOf(file) {
    const { documents } = await served.api('documents');
    return documents.find((d) => d.path === file);
  }

  // The tab showing name (of file), shown; the file opened when no tab shows it.
  async function showTab(name, file) {
    const tab = page.locator('.tab').filter({ hasText: name });
    if (await tab.count() === 0) await open(file);
    await tab.first().click();
    await expect(page.locator('.tab[aria-selected="true"]')).toContainText(name);
    // The rows drawn are the tab's (its layout has come): only then do zoom steps apply.
    await expect(page.locator('.row .row-head .name').first()).toHaveText(name);
    await tilesShown();
  }

  // The stack's layout as the server has it (asked without a zoom: the stack stays where it is).
  async function layoutOf(file) {
    return served.api('stack', { documents: String((await documentOf(file)).id) });
  }

  // Zoom steps (+ and -) until the page shows level, its tiles loaded.
  async function zoomTo(level) {
    const label = (l) => (l >= 0 ? `×${2 ** l}` : `×1/${2 ** -l}`);
    const now = await page.locator('#zoom-level').textContent();
    let at = now.startsWith('×1/') ? -Math.log2(Number(now.slice(3))) : Math.log2(Number(now.slice(1)));
    while (at !== level) {
      const step = at < level ? 1 : -1;
      await page.keyboard.press(step > 0 ? '+' : '-');
      at += step;
      await expect(page.locator('#zoom-level')).toHaveText(label(at));
    }
    await tilesShown();
  }

  // Scrolls the stack so that x of the rows is at the middle of the window.
  async function scrollToRowX(x) {
    await page.locator('#stack').evaluate((stack, at) => {
      const head = stack.querySelector('.row-head').offsetWidth;
      stack.scrollLeft = Math.max(0, at - (stack.clientWidth - head) / 2);
    }, x);
    await tilesShown();
    return page.locator('#stack').evaluate((stack) => stack.scrollLeft);
  }
  return { body, open, knobs, pixel, documentOf, showTab, layoutOf, zoomTo, scrollToRowX };
}

test('a breakpoint dragged follows the pointer, commits on release and is undone in one step; Esc cancels', async ({ page, served, tilesShown }) => {
  const { body, open, knobs } = helpers({ page, served, tilesShown });
  await open('automation.json');
  // (An element's screenshot scrolls it into view: taken before the knobs' places on the screen.)
  const laneBefore = await body('BreakpointLaneView').screenshot();
  const before = await knobs();
  const knob = before.byIndex.get(4);  // 2 s, -3 dB: the peak of the line

  await page.mouse.move(knob.screenX, knob.screenY);
  await page.mouse.down();
  await page.mouse.move(knob.screenX + 30, knob.screenY + 45, { steps: 8 });
  // Drawn over the tiles as it goes: the knob at its new place and the line through it.
  await expect(page.locator('svg.touch .knob')).toHaveCount(1);
  const drawn = await page.locator('svg.touch .knob').boundingBox();
  expect(Math.abs(drawn.x + drawn.width / 2 - (knob.screenX + 30))).toBeLessThan(1.5);
  expect(Math.abs(drawn.y + drawn.height / 2 - (knob.screenY + 45))).toBeLessThan(1.5);
  await page.screenshot({ path: path.join(shots, 'touch-dragging.png') });
  const committed = page.waitForResponse((r) => r.url().endsWith('/api/move'));
  await page.mouse.up();
  expect((await committed).status()).toBe(200);
  await expect(page.locator('#status')).toContainText('Moved to start');
  await expect(page.locator('svg.touch')).toHaveCount(0);
  await tilesShown();
  const after = await knobs();
  expect(after.revision).toBe(before.revision + 1);
  expect(after.byIndex.get(4).x).toBeCloseTo(knob.x + 30, 0);
  // (The knobs' centres are no whole pixels on y, which the lane's margin offsets, and the
  // pointer's are: within the pointer's pixel at the press and at the release.)
  expect(Math.abs(after.byIndex.get(4).y - (knob.y - 45))).toBeLessThan(1.5);
  const laneAfter = await body('BreakpointLaneView').screenshot();
  expect(laneAfter.equals(laneBefore)).toBe(false);
  await page.screenshot({ path: path.join(shots, 'touch-dragged.png') });

  await page.keyboard.press('Control+z');
  await expect(page.locator('#status')).toContainText('Undone in Level automation: 0 to undo');
  await tilesShown();
  expect((await knobs()).byIndex.get(4).y).toBe(knob.y);
  expect((await body('BreakpointLaneView').screenshot()).equals(laneBefore)).toBe(true);

  // Esc during a drag: nothing is sent, nothing moves.
  let moves = 0;
  const count = (r) => { if (r.url().endsWith('/api/move')) ++moves; };
  page.on('request', count);
  await page.mouse.move(knob.screenX, knob.screenY);
  await page.mouse.down();
  await page.mouse.move(knob.screenX, knob.screenY + 40, { steps: 5 });
  await expect(page.locator('svg.touch .knob')).toHaveCount(1);
  await page.keyboard.press('Escape');
  await expect(page.locator('svg.touch')).toHaveCount(0);
  await page.mouse.up();
  await expect(page.locator('#status')).toHaveText('Cancelled');
  page.off('request', count);
  expect(moves).toBe(0);
  expect((await knobs()).byIndex.get(4).y).toBe(knob.y);
});

test('breakpoints selected by click, shift-click and a band; delete is one step, the lane duplicates nothing', async ({ page, served, tilesShown }) => {
  const { body, knobs, pixel } = helpers({ page, served, tilesShown });
  // The lane from its start: its first breakpoint at the left edge, beside the rows' heads.
  await page.locator('#stack').evaluate((e) => { e.scrollLeft = 0; });
  await tilesShown();
  const { byIndex } = await knobs();
  const box = await body('BreakpointLaneView').boundingBox();
  await page.mouse.click(byIndex.get(2).screenX, byIndex.get(2).screenY);
  await expect(page.locator('#status')).toHaveText(/^1 selected/);
  await tilesShown();
  // A selected breakpoint is drawn in its selection colour.
  await expect.poll(() => pixel('BreakpointLaneView', Math.round(byIndex.get(2).x), Math.round(box.height - byIndex.get(2).y))).toEqual([0, 179, 255]);
  await page.keyboard.down('Shift');
  await page.mouse.click(byIndex.get(6).screenX, byIndex.get(6).screenY);
  await page.keyboard.up('Shift');
  await expect(page.locator('#status')).toHaveText(/^2 selected/);
  await page.keyboard.press('Delete');
  await expect(page.locator('#status')).toContainText('BreakpointLaneView: 2 deleted');
  await tilesShown();
  expect((await knobs()).count).toBe(7);

  // A band from an empty place over the first two breakpoints.
  const left = await knobs();
  await page.mouse.move(box.x + 2, box.y + 2);
  await page.mouse.down();
  await page.mouse.move(left.byIndex.get(1).screenX + 6, box.y + box.height - 2, { steps: 6 });
  await expect(page.locator('svg.touch .band')).toHaveCount(1);
  await page.screenshot({ path: path.join(shots, 'touch-band.png') });
  await page.mouse.up();
  await expect(page.locator('#status')).toHaveText(/^2 selected/);
  await page.keyboard.press('Control+d');
  await expect(page.locator('#status')).toContainText('duplicate does nothing here; nothing changed');
  expect((await knobs()).count).toBe(7);
  await page.keyboard.press('Control+z');
  await expect(page.locator('#status')).toContainText('Undone in Level automation');
  await tilesShown();
  expect((await knobs()).count).toBe(9);
});

test('a double click on the loudness curve opens the colour input; the colour chosen is in the tiles and undone in one step', async ({ page, served, tilesShown }) => {
  const { body, open, pixel } = helpers({ page, served, tilesShown });
  await open('swell-envelope.json');
  const view = 'LoudnessCurveView';
  // The row's tiles may still be on their way once the tab shows.
  await expect.poll(() => pixel(view, 300, 145)).toEqual([102, 115, 153]);  // the curve's own fill
  const fill = await pixel(view, 300, 145);
  const box = await body(view).boundingBox();
  // A single click opens nothing.
  await page.mouse.click(box.x + 300, box.y + 75);
  await expect(page.locator('#touch-color')).toHaveCount(0);
  await page.mouse.dblclick(box.x + 300, box.y + 75);
  const input = page.locator('#touch-color input[type="color"]');
  await expect(input).toBeVisible();
  await expect(input).toHaveValue('#667399');
  await page.screenshot({ path: path.join(shots, 'touch-colour.png') });
  const chosen = page.waitForResponse((r) => r.url().endsWith('/api/color'));
  await input.fill('#e02010');
  expect((await chosen).status()).toBe(200);
  await expect(page.locator('#status')).toContainText('Colour #E02010FF');
  await tilesShown();
  await expect.poll(() => pixel(view, 300, 145)).toEqual([224, 32, 16]);
  await page.locator('#touch-color').getByRole('button', { name: 'Close' }).click();
  await expect(page.locator('#touch-color')).toHaveCount(0);
  await page.keyboard.press('Control+z');
  await expect(page.locator('#status')).toContainText('Undone in Swell: 0 to undo');
  await tilesShown();
  await expect.poll(() => pixel(view, 300, 145)).toEqual(fill);
});

// Every touch at x4 scrolled away from 0 and at the deepest zoom: the page's pixels there are the
// layer's at that zoom, far beyond the unzoomed width (web/geometry.js).
for (const where of [{ name: 'x4, scrolled', level: () => 2 }, { name: 'the deepest zoom', level: (layout) => layout.maxZoom }]) {
  test(`at ${where.name}: drag, click, band, delete, duplicate, the ruler and the cursor, and the colour`, async ({ page, served, tilesShown }) => {
    const { body, knobs, pixel, showTab, layoutOf, zoomTo, scrollToRowX } = helpers({ page, served, tilesShown });
    await showTab('Level automation', 'automation.json');
    const level = where.level(await layoutOf('automation.json'));
    await zoomTo(level);
    const layout = await layoutOf('automation.json');
    expect(layout.zoom).toBe(level);
    const pps = layout.pixelsPerSecond;
    // Knob 6 (3.1 s), in the middle of the window.
    const first = await knobs(level);
    const scrolled = await scrollToRowX(first.byIndex.get(6).x);
    expect(scrolled).toBeGreaterThan(1200);  // beyond the unzoomed width
    const before = await knobs(level);
    const knob = before.byIndex.get(6);
    const start = knob.x / pps;
    expect(start).toBeCloseTo(3.1, 3);

    // A drag straight down: drawn at the pointer, committed at the same time, 30 px lower.
    await page.mouse.move(knob.screenX, knob.screenY);
    await page.mouse.down();
    await page.mouse.move(knob.screenX, knob.screenY + 30, { steps: 6 });
    const drawn = await page.locator('svg.touch .knob').boundingBox();
    expect(Math.abs(drawn.x + drawn.width / 2 - knob.screenX)).toBeLessThan(1.5);
    expect(Math.abs(drawn.y + drawn.height / 2 - (knob.screenY + 30))).toBeLessThan(1.5);
    await page.screenshot({ path: path.join(shots, `touch-dragging-zoom${level}.png`) });
    // Zoom steps cancel the tiles on their way: no failure is said for them.
    await expect(page.locator('#status')).not.toHaveClass(/error/);
    const committed = page.waitForResponse((r) => r.url().endsWith('/api/move'));
    await page.mouse.up();
    const moved = await (await committed).json();
    expect(moved.values.start).toBeCloseTo(start, 4);
    // 144 px show the lane's 90 dB (3 px kept free at the top and the foot for the knobs): within the pixel.
    expect(Math.abs(moved.values.volume - (-18 - 30 * 90 / 144))).toBeLessThan(90 / 144);
    await expect(page.locator('#status')).toContainText(`Moved to start ${Math.round(start * 1000) / 1000}`);
    await tilesShown();
    const after = await knobs(level);
    expect(after.byIndex.get(6).x).toBeCloseTo(knob.x, 0);
    expect(Math.abs(after.byIndex.get(6).y - (knob.y - 30))).toBeLessThan(1.5);  // the pointer's whole pixels
    await page.screenshot({ path: path.join(shots, `touch-dragged-zoom${level}.png`) });
    await page.keyboard.press('Control+z');
    await expect(page.locator('#status')).toContainText('Undone in Level automation');
    await tilesShown();

    // A click selects it, drawn in its selection colour where it is.
    await page.mouse.click(knob.screenX, knob.screenY);
    await expect(page.locator('#status')).toHaveText(/^1 selected/);
    await tilesShown();
    await expect.poll(() => pixel('BreakpointLaneView', Math.round(knob.x), Math.round(layout.height - knob.y))).toEqual([0, 179, 255]);
    // A band from an empty place above it to below it: it alone.
    const box = await body('BreakpointLaneView').boundingBox();
    await page.mouse.click(knob.screenX - 40, box.y + box.height - 3);  // nothing: the selection goes
    await expect(page.locator('#status')).toHaveText('Nothing selected');
    await page.mouse.move(knob.screenX - 20, box.y + 2);
    await page.mouse.down();
    await page.mouse.move(knob.screenX + 20, box.y + box.height - 2, { steps: 6 });
    await expect(page.locator('svg.touch .band')).toHaveCount(1);
    await page.mouse.up();
    await expect(page.locator('#status')).toHaveText(/^1 selected/);
    await page.keyboard.press('Control+d');
    await expect(page.locator('#status')).toContainText('duplicate does nothing here; nothing changed');
    await page.keyboard.press('Delete');
    await expect(page.locator('#status')).toContainText('BreakpointLaneView: 1 deleted');
    await tilesShown();
    expect((await knobs(level)).count).toBe(before.count - 1);
    await page.keyboard.press('Control+z');
    await expect(page.locator('#status')).toContainText('Undone in Level automation');
    await tilesShown();
    expect((await knobs(level)).count).toBe(before.count);

    // A click on the ruler above the knob puts the cursor at its time, drawn over it.
    const ticks = await page.locator('.ruler .ticks').boundingBox();
    await page.mouse.click(knob.screenX, ticks.y + 10);
    const cursor = page.locator('.hear-cursor');
    await expect.poll(async () => Number(await cursor.getAttribute('data-time'))).toBeCloseTo(start, 3);
    const line = await cursor.boundingBox();
    expect(Math.abs(line.x - knob.screenX)).toBeLessThan(2);
    const shownTicks = await page.locator('.ruler .tick').count();
    expect(shownTicks).toBeGreaterThan(0);
    expect(shownTicks).toBeLessThan(100);  // the window's, not the row's

    // The loudness curve's colour, picked by a double click at this zoom, far along.
    await showTab('Swell', 'swell-envelope.json');
    await zoomTo(level);
    // 300 px along at x1 (inside the curve's fill at its foot): as far along in time here.
    const x = 300 * 2 ** level;
    await scrollToRowX(x);
    const view = 'LoudnessCurveView';
    const cbox = await body(view).boundingBox();
    await expect.poll(() => pixel(view, x, 145)).toEqual([102, 115, 153]);
    await page.mouse.dblclick(cbox.x + x, cbox.y + 75);
    const input = page.locator('#touch-color input[type="color"]');
    await expect(input).toHaveValue('#667399');
    const chosen = page.waitForResponse((r) => r.url().endsWith('/api/color'));
    await input.fill('#20a040');
    expect((await chosen).status()).toBe(200);
    await tilesShown();
    await expect.poll(() => pixel(view, x, 145)).toEqual([32, 160, 64]);
    await page.locator('#touch-color').getByRole('button', { name: 'Close' }).click();
    await page.keyboard.press('Control+z');
    await expect(page.locator('#status')).toContainText('Undone in Swell');
    await tilesShown();
    await expect.poll(() => pixel(view, x, 145)).toEqual([102, 115, 153]);
    await zoomTo(0);
  });
}

// An edit through the page at a random zoom and scroll, saved, against the same edit through the
// command: a drag lands at the values under the pointer; a colour picked by a double click is
// draw --click's panel and, saved, draws as draw --set color does.
test('at a random zoom and scroll: a drag and a colour, saved, are what the command makes of them', async ({ page, served, tilesShown }) => {
  const { body, knobs, showTab, layoutOf, zoomTo, documentOf } = helpers({ page, served, tilesShown });
  const seed = Number(process.env.CORVENA_TOUCH_SEED || Date.now() % 100000);
  let state = seed;
  const random = () => { state = (state * 1103515245 + 12345) % 2147483648; return state / 2147483648; };
  test.info().annotations.push({ type: 'seed', description: `CORVENA_TOUCH_SEED=${seed}` });
  const between = (low, high) => low + Math.floor(random() * (high - low + 1));
  const windowOf = () => page.locator('#stack').evaluate((s) => ({ width: s.clientWidth - s.querySelector('.row-head').offsetWidth, scroll: s.scrollLeft }));
  const scrollTo = async (x) => { await page.locator('#stack').evaluate((s, at) => { s.scrollLeft = at; }, x); await tilesShown(); };

  // The drag.
  await showTab('Level automation', 'automation.json');
  const range = await layoutOf('automation.json');
  const level = between(range.minZoom, range.maxZoom);
  await zoomTo(level);
  const layout = await layoutOf('automation.json');
  const all = await knobs(level);
  const index = between(1, all.count - 2);
  const window = await windowOf();
  // Scrolled so that the knob is somewhere in the window.
  const knobX = all.byIndex.get(index).x;
  await scrollTo(Math.max(0, Math.min(layout.width - window.width, knobX - between(20, Math.max(20, window.width - 20)))));
  const knob = (await knobs(level)).byIndex.get(index);
  const box = await body('BreakpointLaneView').boundingBox();
  const shown = await page.locator('#stack').evaluate((s) => {
    const r = s.getBoundingClientRect();
    return { left: r.left + s.querySelector('.row-head').offsetWidth, right: r.left + s.clientWidth };
  });
  // Within the window, and far enough from where it was to be a drag.
  const toX = Math.max(shown.left + 5, Math.min(shown.right - 5, knob.screenX + between(-60, 60)));
  const away = between(10, 60);
  const toY = knob.screenY - box.y > 75 ? knob.screenY - away : knob.screenY + away;
  const scroll = (await windowOf()).scroll;
  console.log(`touch: seed ${seed}, zoom ${level}, scroll ${scroll}, knob ${index} to ${toX - box.x}, ${box.y + box.height - toY}`);
  await page.mouse.move(knob.screenX, knob.screenY);
  await page.mouse.down();
  await page.mouse.move(toX, toY, { steps: 8 });
  await page.mouse.up();
  await expect(page.locator('#status')).toContainText('Moved to start');
  await page.keyboard.press('Control+s');
  await expect(page.locator('#status')).toContainText('Saved Level automation');
  // The values under the pointer: the layer's x at this zoom over its pixels a second, the
  // lane's 90 dB over the 144 px between the 3 px kept free at its foot and its top.
  const saved = JSON.parse(fs.readFileSync(path.join(served.folder, 'automation.json'), 'utf8'));
  const start = (toX - box.x) / layout.pixelsPerSecond, volume = -90 + (box.y + box.height - toY - 3) * 90 / 144;
  const event = saved.subObjects.find((e) => Math.abs(e.start - start) < 1 / layout.pixelsPerSecond + 1e-6);
  expect(event, `an event at ${start} s in ${JSON.stringify(saved.subObjects.map((e) => e.start))}`).toBeTruthy();
  expect(Math.abs(event.volume - volume)).toBeLessThan(90 / 144 + 1e-3);
  expect(saved.subObjects.length).toBe(all.count);

  // The colour.
  await showTab('Swell', 'swell-envelope.json');
  await zoomTo(level);
  const curve = await layoutOf('swell-envelope.json');
  const swellWindow = await windowOf();
  await scrollTo(between(0, Math.max(0, curve.width - swellWindow.width)));
  const cbox = await body('LoudnessCurveView').boundingBox();
  // A place of the row in the window: the row's x from the scroll on.
  const left = (await windowOf()).scroll;
  const clickX = between(left + 10, left + Math.min(swellWindow.width, curve.width) - 10), clickY = between(5, 145);
  await page.mouse.dblclick(cbox.x + clickX, cbox.y + clickY);
  const input = page.locator('#touch-color input[type="color"]');
  await expect(input).toBeVisible();
  const opened = await input.inputValue();
  const colour = `#${[between(0, 255), between(0, 255), between(0, 255)].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
  const chosen = page.waitForResponse((r) => r.url().endsWith('/api/color'));
  await input.fill(colour);
  expect((await chosen).status()).toBe(200);
  await page.locator('#touch-color').getByRole('button', { name: 'Close' }).click();
  await page.keyboard.press('Control+s');
  await expect(page.locator('#status')).toContainText('Saved Swell');
  const original = path.join(served.folder, 'original-swell.json');
  fs.copyFileSync(path.join(__dirname, '../../examples/swell-envelope.json'), original);
  const factor = `${2 ** level},1`;
  const draw = (file, ...more) => execFileSync(corvena, ['--quiet', 'draw', 'LoudnessCurveView', file, '--size', '1200,150', '--zoom', factor, '--output', '-', ...more]);
  // The command's click at the same place of the layer opens the same panel...
  const clicked = execFileSync(corvena, ['draw', 'LoudnessCurveView', original, '--size', '1200,150', '--zoom', factor,
                                         '--click', `${clickX},${150 - clickY},2`, '--output', path.join(served.folder, 'clicked.png')]).toString();
  expect(clicked).toContain(`opened the colour panel: colour ${opened.toUpperCase()}`);
  // ...and the colour set there draws as the saved file does.
  expect(draw(path.join(served.folder, 'swell-envelope.json')).equals(draw(original, '--set', `color=${colour}`))).toBe(true);
  await zoomTo(0);
});
