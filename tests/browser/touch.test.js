// Touch in a real browser: a breakpoint of the automation lane dragged (drawn over the tiles as
// it goes, committed on release, undone in one step, Esc cancelling), breakpoints selected,
// deleted and duplicated where the lane allows it, and the loudness curve's colour picked with
// the browser's colour input, read back from a tile's pixels.
const path = require('node:path');
const { test, expect } = require('./serve.js');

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

  // The lane's child views as the server has them, and the row's place on the screen.
  async function knobs() {
    const layout = await page.evaluate(() => [...document.querySelectorAll('.row')].map((r) => r.dataset.view));
    const row = layout.indexOf('BreakpointLaneView');
    const { documents } = await served.api('documents');
    const lane = documents.find((d) => d.path === 'automation.json');
    const answer = await served.api(`children?stack=${lane.id}&row=${row}&zoom=0`);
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
  return { body, open, knobs, pixel };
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
  expect(after.byIndex.get(4).y).toBeCloseTo(knob.y - 45, 0);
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
