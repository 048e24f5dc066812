// The page at the scale of use: thirty tabs in one strip, an Open list of a thousand files with
// its filter, rows hidden and exported, rows that name what they show (notes on the pitch grid,
// nothing on the time grid), and the keyboard (Tab, Home and End, the wheel, names for every
// control, the key list).
const fs = require('node:fs');
const path = require('node:path');
const { test, expect } = require('./serve.js');

test.describe.configure({ mode: 'serial' });

const shots = process.env.CORVENA_BROWSER_OUT || path.join(__dirname, 'test-results');

async function openFromFolder(page, name, button) {
  await page.getByRole('button', { name: 'Open…' }).click();
  const entry = page.locator('#browser-entries li').filter({ hasText: name });
  await entry.getByRole('button', { name: button }).click();
  await expect(page.locator('#browser')).not.toBeVisible();
}

test('rows name what they show: notes on the pitch grid, no y values on the time grid, the class in the tooltip', async ({ page, tilesShown }) => {
  await openFromFolder(page, 'theme.json', 'Open');
  const rows = page.locator('.row');
  await expect(rows).toHaveCount(4);
  const byView = async (view) => page.locator(`.row[data-view="${view}"]`);
  const pitch = await byView('ToneLatticeView');
  await expect(pitch).toHaveAttribute('aria-label', 'Theme · pitch grid');
  await expect(pitch.locator('.view')).toHaveText('pitch grid · pitchF');
  await expect(pitch.locator('.view')).toHaveAttribute('title', 'ToneLatticeView');
  const notes = await pitch.locator('.ylabels span').allTextContents();
  expect(notes.length).toBeGreaterThanOrEqual(2);
  for (const note of notes) expect(note).toMatch(/^[A-G]#?-?\d+( [+-]\d+¢)?$/);
  const roll = await byView('NoteRollView');
  await expect(roll).toHaveAttribute('aria-label', 'Theme · note roll');
  const rollNotes = await roll.locator('.ylabels span').allTextContents();
  expect(rollNotes.length).toBeGreaterThanOrEqual(2);
  for (const note of rollNotes) expect(note).toMatch(/^[A-G]#?-?\d+( [+-]\d+¢)?$/);
  const grid = await byView('OnsetLatticeView');
  await expect(grid).toHaveAttribute('aria-label', 'Theme · time grid');
  await expect(grid.locator('.view')).toHaveText('time grid');
  await expect(grid.locator('.ylabels span')).toHaveCount(0);
  const lane = await byView('BreakpointLaneView');
  await expect(lane.locator('.view')).toHaveText('automation lane · volume');
  expect(Number(await lane.locator('.ylabels span').first().textContent())).not.toBeNaN();
  await tilesShown();
});

test('a hidden row folds to its head and the pictures leave it out', async ({ page, tilesShown }) => {
  const rows = page.locator('.row');
  const heights = () => rows.evaluateAll((r) => r.map((e) => e.offsetHeight));
  const [full] = await heights();
  await rows.nth(2).getByRole('checkbox', { name: 'Show Theme · time grid' }).uncheck();
  const folded = await heights();
  expect(folded[2]).toBeLessThan(40);
  expect(folded[0]).toBe(full);
  await page.screenshot({ path: path.join(shots, 'hidden-row.png') });
  // The PNG: three rows of the four, one under another, each with its name over it and the
  // rulers around it (24 pixels over, 30 under).
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export ▾' }).click();
  await page.getByRole('menuitem', { name: /PNG picture/ }).click();
  const png = fs.readFileSync(await (await download).path());
  const pictureHeight = png.readUInt32BE(20);
  const rowHeight = await page.locator('.row').first().locator('.row-body').evaluate((e) => e.offsetHeight);
  expect(pictureHeight).toBe(3 * (24 + rowHeight + 30));
  // Every row hidden: nothing to draw, said so.
  for (const k of [0, 1, 3]) await rows.nth(k).getByRole('checkbox').uncheck();
  await page.getByRole('button', { name: 'Export ▾' }).click();
  await page.getByRole('menuitem', { name: /SVG picture/ }).click();
  await expect(page.locator('#status')).toContainText('every row is hidden');
  for (const k of [0, 1, 2, 3]) await rows.nth(k).getByRole('checkbox').check();
  await expect.poll(heights).toEqual([full, full, full, full]);
  await tilesShown();
});

test('the Open list of a thousand files: a filter, a double click, and a word for an empty folder', async ({ page, served }) => {
  const many = path.join(served.folder, 'many');
  fs.mkdirSync(many);
  for (let i = 0; i < 1000; ++i) fs.writeFileSync(path.join(many, `take-${String(i).padStart(4, '0')}.json`), '{"subObjects": []}\n');
  fs.mkdirSync(path.join(served.folder, 'nothing-yet'));
  await page.getByRole('button', { name: 'Open…' }).click();
  await expect(page.getByRole('searchbox', { name: 'Filter the files by name' })).toBeFocused();
  await page.locator('#browser-entries .entry-name', { hasText: 'many/' }).click();
  const entries = page.locator('#browser-entries li[data-name]');
  await expect(entries).toHaveCount(1000);
  await page.keyboard.type('take-077');
  await expect(page.locator('#browser-entries li[data-name]:visible')).toHaveCount(10);
  await page.keyboard.type('7');
  await expect(page.locator('#browser-entries li[data-name]:visible')).toHaveCount(1);
  await page.screenshot({ path: path.join(shots, 'open-list-filtered.png') });
  await page.keyboard.type('x');
  await expect(page.locator('#browser-entries li.filtered')).toHaveText('Nothing here is named like “take-0777x”.');
  await page.keyboard.press('Backspace');
  // Enter opens the one file left.
  await page.keyboard.press('Enter');
  await expect(page.locator('#browser')).not.toBeVisible();
  await expect(page.locator('.tab[aria-selected="true"]')).toContainText('take-0777');
  // A double click opens a file in a new tab.
  await page.getByRole('button', { name: 'Open…' }).click();
  await page.locator('#browser-entries .entry-name', { hasText: 'many/' }).click();
  await page.locator('#browser-entries .entry-name', { hasText: 'take-0123.json' }).dblclick();
  await expect(page.locator('#browser')).not.toBeVisible();
  await expect(page.locator('.tab[aria-selected="true"]')).toContainText('take-0123');
  // An empty folder says so.
  await page.getByRole('button', { name: 'Open…' }).click();
  await page.locator('#browser-entries .entry-name', { hasText: 'nothing-yet/' }).click();
  await expect(page.locator('#browser-entries li.empty')).toHaveText('This folder is empty.');
  await page.keyboard.press('Escape');
});

test('JSON that is no event document opens empty, and says so', async ({ page, served }) => {
  fs.writeFileSync(path.join(served.folder, 'hello.json'), '{"hello": 1}\n');
  await openFromFolder(page, 'hello.json', 'Open');
  await expect(page.locator('#status')).toHaveClass(/error/);
  await expect(page.locator('#status')).toContainText('hello.json: no event document');
  await expect(page.locator('#status')).toContainText('opens as an empty document');
});

test('thirty tabs: one strip that scrolls, the page as wide as the window, the tab shown in view', async ({ page }) => {
  const bar = page.locator('#tabs');
  const [oneLine] = await bar.evaluateAll((b) => b.map((e) => e.offsetHeight));
  await page.evaluate(async () => {
    const { post } = await import('./api.js');
    const { remember } = await import('./state.js');
    const { openTab } = await import('./stack.js');
    for (let k = 0; k < 26; ++k) await openTab([remember(await post('open', { path: k % 2 ? 'chorale.json' : 'theme.json' })).id]);
  });
  await expect(page.locator('.tab')).toHaveCount(30);  // with the four of the tests before
  // Tabs shown one after another cancel the tiles on their way: no failure to tell.
  await expect(page.locator('#status')).not.toContainText(/abort/i);
  const box = await bar.evaluate((b) => ({ height: b.offsetHeight, scroll: b.scrollWidth, width: b.clientWidth }));
  expect(box.height).toBe(oneLine);
  expect(box.scroll).toBeGreaterThan(box.width);
  expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(1280);
  const shownInView = () => page.evaluate(() => {
    const strip = document.getElementById('tabs').getBoundingClientRect();
    const tab = document.querySelector('.tab[aria-selected="true"]').getBoundingClientRect();
    return tab.left >= strip.left - 1 && tab.right <= strip.right + 1;
  });
  expect(await shownInView()).toBe(true);
  await page.screenshot({ path: path.join(shots, 'thirty-tabs.png') });
  // The first tab, by the keyboard: Tab reaches it, Enter shows it, and it is scrolled to.
  await page.locator('#help').focus();
  await page.keyboard.press('Tab');
  await expect(page.locator('.tab').first()).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.locator('.tab').first()).toHaveAttribute('aria-selected', 'true');
  await expect(page.locator('.row-head .name').first()).toHaveText('Theme');
  expect(await shownInView()).toBe(true);
  await page.keyboard.press('Tab');
  await expect(page.locator('.tab').first().getByRole('button')).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(page.locator('.tab').nth(1)).toBeFocused();
  await page.keyboard.press(' ');
  await expect(page.locator('.tab').nth(1)).toHaveAttribute('aria-selected', 'true');
});

test('keys: Home and End, the plain wheel along time, a name for every control, and the key list', async ({ page, tilesShown }) => {
  await page.locator('.tab').first().click();
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  await expect(page.locator('#zoom-level')).toHaveText('×4');
  await tilesShown();
  const stack = page.locator('#stack');
  const scroll = () => stack.evaluate((e) => ({ left: e.scrollLeft, end: e.scrollWidth - e.clientWidth }));
  await page.locator('.row-head').first().click();
  await page.keyboard.press('End');
  await expect.poll(async () => { const s = await scroll(); return s.end - s.left; }).toBeLessThan(2);
  await tilesShown();
  await page.keyboard.press('Home');
  await expect.poll(async () => (await scroll()).left).toBe(0);
  // The rows fit the window: the plain wheel moves them along time.
  const box = await stack.boundingBox();
  await page.mouse.move(box.x + 600, box.y + 200);
  await page.mouse.wheel(0, 300);
  await expect.poll(async () => (await scroll()).left).toBeGreaterThan(200);
  await page.mouse.wheel(0, -300);
  await expect.poll(async () => (await scroll()).left).toBe(0);
  await page.keyboard.press('-');
  await page.keyboard.press('-');
  await expect(page.locator('#zoom-level')).toHaveText('×1');

  // Every control has a name a screen reader can say: words, not a sign.
  const nameless = await page.evaluate(() => [...document.querySelectorAll('button, input, select, [role="tab"]')]
    .filter((e) => e.offsetParent !== null || e.closest('dialog'))
    .map((e) => {
      const labelled = e.getAttribute('aria-label') || [...(e.labels || [])].map((l) => l.textContent).join(' ') || e.textContent;
      return { what: e.outerHTML.slice(0, 80), name: (labelled || '').trim() };
    })
    .filter((c) => !/[A-Za-z]{2}/.test(c.name)));
  expect(nameless).toEqual([]);
  await expect(page.getByRole('button', { name: 'Zoom in' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Keys' })).toBeVisible();

  // The key list names every key the page answers.
  await page.keyboard.press('?');
  const keys = page.locator('#keys');
  await expect(keys).toBeVisible();
  for (const key of ['Ctrl', 'Z', 'Y', 'S', 'D', '+', '−', '?', 'Space', 'Delete', 'Esc', 'Enter', 'Home', 'End', 'Tab', 'Shift', 'wheel', 'double click'])
    await expect(keys).toContainText(key);
  await page.keyboard.press('Escape');
});
