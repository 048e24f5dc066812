// Two clients at one document, and a file changed on disk, as the page meets them: an undo at a
// revision another client has left is refused with the server's message and the page takes the
// document as it now is; a document opened again whose file changed on disk offers to reload it.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect } = require('./serve.js');

test.describe.configure({ mode: 'serial' });

const openFromBrowser = async (page, name) => {
  await page.getByRole('button', { name: 'Open…' }).click();
  await page.locator('#browser-entries li').filter({ hasText: name }).getByRole('button', { name: 'Open', exact: true }).click();
};
const theme = async (served) => (await served.api('documents')).documents.find((d) => d.path === 'theme.json');

test('an undo after another client\'s edit is refused as stale, and the page takes the document as it is', async ({ page, served, tilesShown }) => {
  // A page that has not heard of the other client's edit yet: its news of the documents
  // (/api/events) held back until the undo has been refused.
  const held = [];
  await page.route('**/api/events*', (route) => { held.push(route); });
  await openFromBrowser(page, 'theme.json');
  await expect(page.locator('#status')).toContainText('theme.json: Theme');
  await tilesShown();
  await expect.poll(() => held.length).toBeGreaterThan(0);
  const doc = await theme(served);
  // Another client runs a function on it: the document moves to revision 2 behind the page's back.
  const ran = await served.api('run', { function: 'UnfrmSprd_Tone', inputs: { source: doc.id }, revisions: { [doc.id]: doc.revision } });
  expect(ran.state).toBe('done');
  await page.keyboard.press('Control+z');
  await expect(page.locator('#status')).toContainText('revision 2 now, not 1');
  await expect(page.locator('body')).not.toHaveClass(/busy/);
  for (const route of held) await route.continue();
  await page.unroute('**/api/events*');
  // The page holds revision 2 now: the next undo is the other client's step, taken back.
  await page.keyboard.press('Control+z');
  await expect(page.locator('#status')).toContainText('Undone in Theme: 0 to undo, 1 to redo');
  expect((await theme(served)).revision).toBe(3);
  await tilesShown();
});

test('a document opened again whose file changed on disk offers to reload it', async ({ page, served, tilesShown }) => {
  const file = path.join(served.folder, 'theme.json');
  fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replace('"name": "Theme"', '"name": "Retold"'));
  // Declined: the copy open stays.
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await openFromBrowser(page, 'theme.json');
  await expect(page.locator('#status')).toContainText('theme.json: Theme');
  expect(asked).toContain('theme.json changed on disk');
  const kept = await theme(served);
  // Accepted: the file's copy, one step to undo.
  page.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await openFromBrowser(page, 'theme.json');
  await expect(page.locator('#status')).toContainText('theme.json: Retold');
  const reloaded = await theme(served);
  expect(reloaded.revision).toBe(kept.revision + 1);
  expect(reloaded.modified).toBe(false);
  expect(reloaded.undo).toBe(kept.undo + 1);
  await tilesShown();
});
