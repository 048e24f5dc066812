// corvena serve's page in a real browser: open a document and see its layers, zoom and scroll,
// run a function through its dialog's form, undo, redo and save, against a server of our own on
// a copy of the examples.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test, expect, corvena, examples } = require('./serve.js');

test.describe.configure({ mode: 'serial' });

async function openFromFolder(page, name, button) {
  await page.getByRole('button', { name: 'Open…' }).click();
  const entry = page.locator('#browser-entries li').filter({ hasText: name });
  await entry.getByRole('button', { name: button }).click();
  await expect(page.locator('#browser')).not.toBeVisible();
}

test('a document and an envelope, stacked: the five layers on one time axis', async ({ page, tilesShown }) => {
  // The token left the address bar once read.
  await expect.poll(() => page.url()).not.toContain('token=');
  await openFromFolder(page, 'theme.json', 'Open');
  await openFromFolder(page, 'swell-envelope.json', 'Add to tab');
  const rows = page.locator('.row');
  await expect(rows).toHaveCount(5);
  expect(await rows.evaluateAll((r) => r.map((e) => e.dataset.view).sort()))
    .toEqual(['BreakpointLaneView', 'LoudnessCurveView', 'NoteRollView', 'OnsetLatticeView', 'ToneLatticeView']);
  await expect(page.locator('.row-head .name').first()).toHaveText('Theme');
  await expect(page.locator('.ruler .tick').first()).toHaveText('0');
  // A window tall enough for the five rows and the Notes panel below them.
  await page.setViewportSize({ width: 1280, height: 940 });
  const stackBox = await page.locator('#stack').boundingBox(), panelBox = await page.locator('#notes-panel').boundingBox();
  expect(stackBox.y + stackBox.height).toBeLessThanOrEqual(panelBox.y + 0.5);  // the panel takes room of its own, over no row
  await expect.poll(() => page.locator('#stack').evaluate((s) => s.scrollHeight <= s.clientHeight)).toBe(true);
  await tilesShown();
  await page.mouse.move(0, 0);
  await expect(page).toHaveScreenshot('editor.png');
});

test('zoom in steps about the pointer, and scroll: the tiles follow', async ({ page, tilesShown }) => {
  const stack = page.locator('#stack');
  const tileAtZoom = (zoom) => page.waitForResponse((r) => r.url().includes('/api/tile') && r.url().includes(`zoom=${zoom}&`) && r.status() === 200);
  let asked = tileAtZoom(1);
  await page.keyboard.press('+');
  await expect(page.locator('#zoom-level')).toHaveText('×2');
  await asked;
  await tilesShown();
  // A scroll to the right end brings the last tiles into view.
  await stack.evaluate((e) => { e.scrollLeft = e.scrollWidth; });
  await tilesShown();
  const last = await page.locator('.row').first().evaluate((row) => Math.max(...[...row.querySelectorAll('.tiles img')].map((i) => Number(i.dataset.index))));
  expect(last).toBeGreaterThanOrEqual(4);
  // Ctrl+wheel zooms about the pointer: the time under it stays there.
  const box = await stack.boundingBox();
  await page.mouse.move(box.x + 600, box.y + 200);
  const timeUnder = () => stack.evaluate((e) => {
    const ticks = [...e.querySelectorAll('.ruler .tick')];
    const pps = ticks.length > 1 ? (ticks[1].offsetLeft - ticks[0].offsetLeft) / (Number(ticks[1].textContent) - Number(ticks[0].textContent)) : 1;
    return (e.scrollLeft + 600 - 190) / pps;
  });
  const before = await timeUnder();
  asked = tileAtZoom(2);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -120);
  await page.keyboard.up('Control');
  await expect(page.locator('#zoom-level')).toHaveText('×4');
  await asked;
  await tilesShown();
  expect(Math.abs((await timeUnder()) - before)).toBeLessThan(0.05);
  await page.keyboard.press('-');
  await page.keyboard.press('-');
  await expect(page.locator('#zoom-level')).toHaveText('×1');
  await tilesShown();
});

test('a function through its form: a needed field left empty is refused, then the result opens in a tab', async ({ page, tilesShown }) => {
  await page.getByRole('button', { name: 'Functions ▾' }).click();
  await page.getByRole('menuitem', { name: /IndexedListImporter/ }).click();
  await page.locator('#run label.field').filter({ hasText: 'File, when it asks for one' }).locator('select').selectOption('melody.coll');
  await page.keyboard.press('Enter');
  await expect(page.locator('#run-title')).toHaveText('Import a coll file into one parameter');
  const needed = page.locator('#run .field').filter({ has: page.locator('input[name="parameterName"]') });
  await expect(needed.locator('.needed')).toBeVisible();
  await page.locator('#run input[name="parameterName"]').focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('#run-error')).toContainText('parameterName');
  await expect(needed).toHaveClass(/invalid/);
  await page.locator('#run input[name="parameterName"]').fill('pitchF');
  await page.locator('#run input[name="durationBox"]').check();
  await page.locator('#run input[name="successionBox"]').check();
  await page.locator('#run input[name="parameterName"]').press('Enter');
  await expect(page.locator('#run')).not.toBeVisible();
  await expect(page.locator('.tab')).toHaveCount(2);
  await expect(page.locator('.tab[aria-selected="true"]')).toContainText('•');
  await expect(page.locator('.row').first()).toBeVisible();
  await tilesShown();
  // Esc cancels a dialog: the Cancel button of the function's own dialog.
  await page.getByRole('button', { name: 'Functions ▾' }).click();
  await page.getByRole('menuitem', { name: /IndexedListImporter/ }).click();
  await page.locator('#run label.field').filter({ hasText: 'File, when it asks for one' }).locator('select').selectOption('melody.coll');
  await page.keyboard.press('Enter');
  await expect(page.locator('#run-title')).toHaveText('Import a coll file into one parameter');
  await page.keyboard.press('Escape');
  await expect(page.locator('#run')).not.toBeVisible();
  await expect(page.locator('.tab')).toHaveCount(2);
});

test('a run in place is one step: undo, redo, and save writes what the command writes', async ({ page, served, tilesShown }) => {
  await page.locator('.tab').first().click();
  await expect(page.locator('.row')).toHaveCount(5);
  await page.getByRole('button', { name: 'Functions ▾' }).click();
  await page.getByRole('menuitem', { name: /ImposeLoudnessCurve/ }).click();
  await expect(page.locator('#run select[name="target"] option:checked')).toContainText('Theme');
  await expect(page.locator('#run select[name="envelope"] option:checked')).toContainText('Swell');
  await page.keyboard.press('Enter');
  // The swell's own windows (4 ms) are too short: its dialog asks for one.
  await expect(page.locator('#run-title')).toHaveText('Window duration of the envelope');
  await page.locator('#run input[name="windowDurationField"]').fill('0.25');
  await page.keyboard.press('Enter');
  await expect(page.locator('#status')).toContainText('changed in place');
  await expect(page.locator('#undo')).toBeEnabled();
  await expect(page.locator('#redo')).toBeDisabled();
  await page.keyboard.press('Control+z');
  await expect(page.locator('#status')).toContainText('Undone in Theme: 0 to undo, 1 to redo');
  await page.keyboard.press('Control+Shift+Z');
  await expect(page.locator('#status')).toContainText('Redone in Theme: 1 to undo, 0 to redo');
  // Pressed at once, the two keys are done in their order.
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+y');
  await expect(page.locator('body')).not.toHaveClass(/busy/);
  await expect(page.locator('#status')).toContainText('Redone in Theme: 1 to undo, 0 to redo');
  await tilesShown();

  // Another program changed the file: the save asks first.
  const file = path.join(served.folder, 'theme.json');
  fs.appendFileSync(file, '\n');
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await page.keyboard.press('Control+s');
  await expect(page.locator('#status')).toContainText('Saved Theme to theme.json');
  expect(asked).toContain('changed on disk');
  const expected = execFileSync(corvena, ['--quiet', 'run', 'ImposeLoudnessCurve', '--input', `target=${path.join(examples, 'theme.json')}`,
                                          '--input', `envelope=${path.join(examples, 'swell-envelope.json')}`,
                                          '--field', 'windowDurationField=0.25', '--action', 'apply:']);
  // The same document as the command writes; its events in the order the layers leave them
  // (the pitch grid puts them in order of frequency, as it does in the host's model).
  const byStart = (text) => {
    const doc = JSON.parse(text);
    doc.subObjects.sort((a, b) => a.start - b.start || a.name.localeCompare(b.name));
    return doc;
  };
  expect(byStart(fs.readFileSync(file, 'utf8'))).toEqual(byStart(expected.toString()));
});

test('each tab keeps its place: a new tab opens at its beginning, a tab shown again where it was left', async ({ page, tilesShown }) => {
  const stack = page.locator('#stack');
  await page.locator('.tab').first().click();
  await page.keyboard.press('+');
  await expect(page.locator('#zoom-level')).toHaveText('×2');
  await tilesShown();
  await stack.evaluate((e) => { e.scrollLeft = e.scrollWidth; });
  await tilesShown();
  const left = await stack.evaluate((e) => e.scrollLeft);
  expect(left).toBeGreaterThan(500);
  await openFromFolder(page, 'chorale.json', 'Open');
  await expect(page.locator('.tab')).toHaveCount(3);
  // The tab shows at once; its rows come with its layout.
  await expect(page.locator('.row-head .name').first()).toHaveText('Chorale');
  await expect.poll(() => stack.evaluate((e) => e.scrollLeft)).toBe(0);
  await tilesShown();
  await page.locator('.tab').first().click();
  await expect(page.locator('#zoom-level')).toHaveText('×2');
  await expect.poll(() => stack.evaluate((e) => e.scrollLeft)).toBeGreaterThan(left - 2);
  await tilesShown();
  // Closing a tab before the one shown keeps the one shown. That tab is the import's result,
  // never saved: closing it asks first.
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await page.locator('.tab').nth(1).locator('.close').click();
  expect(asked).toContain('edits not saved');
  await expect(page.locator('.tab')).toHaveCount(2);
  await expect(page.locator('.tab[aria-selected="true"]')).toContainText('Theme');
  await page.keyboard.press('-');
  await expect(page.locator('#zoom-level')).toHaveText('×1');
  await tilesShown();
});

test('? shows the keys', async ({ page }) => {
  await page.keyboard.press('?');
  await expect(page.locator('#keys')).toBeVisible();
  await expect(page.locator('#keys')).toContainText('Ctrl');
  await page.keyboard.press('Escape');
  await expect(page.locator('#keys')).not.toBeVisible();
});
