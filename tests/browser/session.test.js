// Nothing lost in silence: a reload, or a second window opened from the printed address, goes on
// with the page's session (the token never back in the address); a page with edits not saved
// asks before it goes, a tab with them asks before it closes, and the Open list offers such a
// document again; a failure in a dialog shows in front of it, in the folder's words.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect } = require('./serve.js');

const shots = process.env.CORVENA_BROWSER_OUT || path.join(__dirname, 'test-results');

test.describe.configure({ mode: 'serial' });

async function openFromFolder(page, name, button) {
  await page.getByRole('button', { name: 'Open…' }).click();
  const entry = page.locator('#browser-entries li').filter({ hasText: name });
  await entry.getByRole('button', { name: button }).click();
  await expect(page.locator('#browser')).not.toBeVisible();
}

// The time at the stack's left edge, read from its ruler.
const leftTime = (page) => page.locator('#stack').evaluate((e) => {
  const ticks = [...e.querySelectorAll('.ruler .tick')];
  const pps = (ticks[1].offsetLeft - ticks[0].offsetLeft) / (Number(ticks[1].textContent) - Number(ticks[0].textContent));
  return e.scrollLeft / pps;
});

test('a reload brings back the tabs, their zoom, hidden rows and place; the token stays out of the address', async ({ page, tilesShown }) => {
  await openFromFolder(page, 'theme.json', 'Open');
  await openFromFolder(page, 'swell-envelope.json', 'Add to tab');
  await openFromFolder(page, 'chorale.json', 'Open');
  await page.locator('.tab').first().click();
  await expect(page.locator('.row')).toHaveCount(5);
  await page.keyboard.press('+');
  await expect(page.locator('#zoom-level')).toHaveText('×2');
  await tilesShown();
  await page.locator('#stack').evaluate((e) => { e.scrollLeft = 700; });
  await tilesShown();
  await page.locator('.row').nth(1).getByRole('checkbox').uncheck();
  const place = await leftTime(page);
  expect(place).toBeGreaterThan(1);

  await page.reload();
  expect(page.url()).not.toContain('token');
  await expect(page.locator('.tab')).toHaveCount(2);
  await expect(page.locator('.tab[aria-selected="true"]')).toContainText('Theme + Swell');
  await expect(page.locator('#zoom-level')).toHaveText('×2');
  await expect(page.locator('.row')).toHaveCount(5);
  await expect(page.locator('.row').nth(1)).toHaveClass(/hidden/);
  await tilesShown();
  expect(Math.abs((await leftTime(page)) - place)).toBeLessThan(0.05);
  await expect(page.locator('#status')).not.toHaveClass(/error/);
  // The token is the window's session's alone: never where another session would find it.
  const stored = await page.evaluate(() => ({ session: sessionStorage.getItem('corvena.token'), local: { ...localStorage } }));
  expect(stored.session).toMatch(/^[0-9a-f]{32}$/);
  expect(stored.local).toEqual({});
  // The other tab too is where it was: at its beginning.
  await page.locator('.tab').nth(1).click();
  await expect(page.locator('.row-head .name').first()).toHaveText('Chorale');
  await page.locator('.tab').first().click();
  await expect(page.locator('#zoom-level')).toHaveText('×2');
  await page.locator('.row').nth(1).getByRole('checkbox').check();
  await page.keyboard.press('-');
  await expect(page.locator('#zoom-level')).toHaveText('×1');
  await tilesShown();
});

test('a second window opened from the printed address works beside the first, with its own tabs', async ({ browser, page, served }) => {
  const other = await browser.newContext();
  try {
    const second = await other.newPage();
    second.on('pageerror', (e) => { throw e; });
    await second.goto(served.address);
    await expect.poll(() => second.url()).not.toContain('token');
    await expect(second.locator('.tab')).toHaveCount(0);
    await openFromFolder(second, 'theme.json', 'Open');
    await expect(second.locator('.row')).toHaveCount(4);
    await expect(second.locator('#status')).toContainText('theme.json: Theme');
    // Its reload goes on as well.
    await second.reload();
    await expect(second.locator('.tab')).toHaveCount(1);
    await expect(second.locator('.row')).toHaveCount(4);
  } finally {
    await other.close();
  }
  await expect(page.locator('.tab')).toHaveCount(2);
});

async function importMelody(page) {
  await page.getByRole('button', { name: 'Functions ▾' }).click();
  await page.getByRole('menuitem', { name: /IndexedListImporter/ }).click();
  await page.locator('#run label.field').filter({ hasText: 'File, when it asks for one' }).locator('select').selectOption('melody.coll');
  await page.keyboard.press('Enter');
  await expect(page.locator('#run-title')).toHaveText('Import a coll file into one parameter');
  await page.locator('#run input[name="parameterName"]').fill('pitchF');
  await page.locator('#run input[name="parameterName"]').press('Enter');
  await expect(page.locator('#run')).not.toBeVisible();
}

test('edits not saved: the tab asks before it closes, the Open list offers its document again, the page asks before a reload', async ({ page }) => {
  await importMelody(page);
  await expect(page.locator('.tab')).toHaveCount(3);
  const result = page.locator('.tab').nth(2);
  await expect(result).toContainText('•');
  const name = (await result.locator('span').textContent()).replace(' •', '');

  // Closing asks; kept when the answer is no.
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await result.getByRole('button', { name: /Close the tab/ }).click();
  expect(asked).toContain('edits not saved');
  await expect(page.locator('.tab')).toHaveCount(3);
  page.once('dialog', (d) => d.accept());
  await result.getByRole('button', { name: /Close the tab/ }).click();
  await expect(page.locator('.tab')).toHaveCount(2);

  // The Open list has it until the server stops; a tab of saved documents closes without a word.
  await page.getByRole('button', { name: 'Open…' }).click();
  const unsaved = page.locator('#browser-entries li.unsaved');
  await expect(unsaved).toHaveCount(1);
  await expect(unsaved).toContainText(name);
  await page.screenshot({ path: path.join(shots, 'open-list-unsaved.png') });
  await unsaved.getByRole('button', { name: 'Open', exact: true }).click();
  await expect(page.locator('#browser')).not.toBeVisible();
  await expect(page.locator('.tab')).toHaveCount(3);
  await expect(page.locator('.tab[aria-selected="true"]')).toContainText(name);
  await page.getByRole('button', { name: 'Open…' }).click();
  await expect(page.locator('#browser-entries li.unsaved')).toHaveCount(0);
  await page.keyboard.press('Escape');

  // The page asks before it unloads; the reload it lets go brings the result back.
  const kinds = [];
  page.on('dialog', (d) => { kinds.push(d.type()); d.accept(); });
  await page.reload();
  expect(kinds).toEqual(['beforeunload']);
  page.removeAllListeners('dialog');
  await expect(page.locator('.tab')).toHaveCount(3);
  await expect(page.locator('.tab[aria-selected="true"]')).toContainText(name);
});

test('a failure in a dialog shows in front of it, the file named as in the folder', async ({ page, served }) => {
  fs.writeFileSync(path.join(served.folder, 'broken.json'), '{"subObjects": [\n');
  await page.getByRole('button', { name: 'Open…' }).click();
  await page.locator('#browser-entries li').filter({ hasText: 'broken.json' }).getByRole('button', { name: 'Open', exact: true }).click();
  const alert = page.locator('#browser [role="alert"]');
  await expect(alert).toBeVisible();
  await expect(alert).toContainText('broken.json');
  expect(await alert.textContent()).not.toContain(served.folder);
  expect(await alert.textContent()).not.toContain(path.sep + 'broken.json');
  await expect(page.locator('#browser')).toBeVisible();
  await page.screenshot({ path: path.join(shots, 'dialog-failure.png') });
  // Shown again, the dialog starts without it.
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Open…' }).click();
  await expect(alert).toHaveText('');
  await page.keyboard.press('Escape');
});
