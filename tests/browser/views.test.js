// One truth for every view: two pages of one server (tabs of one browser), each learning of the
// other's edits without an edit of its own (its rows redrawn, its undo and redo buttons and its
// modified mark following); a drag made on a view gone stale rebased when it moved another
// breakpoint, refused when it moved the one the other page moved, the page brought up to date
// and its next drag made; seven tabs of the editor loading though each waits for the server's
// news; and a file rewritten on disk behind the page, offered back: reloaded as one undo step,
// or kept and saved over the file knowingly.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect } = require('./serve.js');

const shots = process.env.CORVENA_BROWSER_OUT || path.join(__dirname, 'test-results');

test.describe.configure({ mode: 'serial' });

// The pages of one browser context (its tabs share the connections to the server), made by the
// first test, used by those after it.
let context = null, first = null;
async function newPage(browser, served) {
  if (!context) context = await browser.newContext();
  const p = await context.newPage();
  p.on('pageerror', (e) => { throw e; });
  await p.goto(served.address);
  return p;
}
test.afterAll(async () => { if (context) await context.close(); });

const lane = (page) => page.locator('.row[data-view="BreakpointLaneView"] .row-body');

async function tilesLoaded(page) {
  await expect(async () => {
    const missing = await page.locator('#stack').evaluate((stack) =>
      [...stack.querySelectorAll('.row')].some((row) => !row.querySelector('.tiles img[data-loaded="true"]')));
    expect(missing).toBe(false);
  }).toPass({ timeout: 20_000 });
}

async function openAutomation(page) {
  await page.getByRole('button', { name: 'Open…' }).click();
  // (the list offers the document again among those not saved out of any tab: the same document)
  await page.locator('#browser-entries li').filter({ hasText: 'automation.json' }).getByRole('button', { name: 'Open', exact: true }).first().click();
  await expect(page.locator('#browser')).not.toBeVisible();
  await tilesLoaded(page);
}

// The lane's knobs as the server has them (centres in the row's pixels, y up), with the revision.
async function knobsOf(served, page) {
  const { documents } = await served.api('documents');
  const doc = documents.find((d) => d.path === 'automation.json');
  const views = await page.evaluate(() => [...document.querySelectorAll('.row')].map((r) => r.dataset.view));
  const answer = await served.api(`children?stack=${doc.id}&row=${views.indexOf('BreakpointLaneView')}&zoom=0`);
  return { doc, row: views.indexOf('BreakpointLaneView'), answer, at: new Map(answer.knobs.map((k) => [k.index, k])) };
}

// A knob of page's lane pressed and dragged dy pixels down; released by the answer's promise.
async function press(page, knob, dy) {
  const box = await lane(page).boundingBox();
  const x = box.x + knob.x, y = box.y + box.height - knob.y;
  const children = page.waitForResponse((r) => r.url().includes('/api/children'));
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y + dy / 2, { steps: 3 });
  await page.mouse.move(x, y + dy, { steps: 3 });
  await children.catch(() => {});  // asked once per layout: an earlier one may have answered it
  return async () => {
    const moved = page.waitForResponse((r) => r.url().endsWith('/api/move'));
    await page.mouse.up();
    return moved;
  };
}

test('an edit in one page is drawn in the other; a stale drag is rebased or refused and the page goes on', async ({ browser, served }) => {
  const page = first = await newPage(browser, served);
  const other = await newPage(browser, served);
  await openAutomation(page);
  await openAutomation(other);
  const name = (await knobsOf(served, page)).doc.name;
  await expect(other.locator('#undo')).toBeDisabled();

  // The first page moves knob 2 down: the other one takes the new revision and redraws its rows.
  let k = await knobsOf(served, page);
  const redrawn = other.waitForResponse((r) => r.url().includes('/api/tile'));
  let release = await press(page, k.at.get(2), 20);
  expect((await (await release()).json()).changed).toBe(true);
  await expect(other.locator('#undo')).toHaveText(`Undo move in ${name}`);
  await expect(other.locator('#save')).toBeEnabled();
  await expect(other.locator('.tab[aria-selected="true"]')).toContainText(`${name} •`);
  await redrawn;
  await tilesLoaded(other);
  await other.screenshot({ path: path.join(shots, 'views-other-page-redrawn.png') });

  // The other page drags knob 4 while the first page's client moves knob 1 (the server's API, a
  // third client): released, its move is rebased on that one; both stand.
  k = await knobsOf(served, other);
  const before = k.at.get(1);
  release = await press(other, k.at.get(4), 15);
  await served.api('move', { documents: String(k.doc.id), row: k.row, zoom: 0, revision: k.doc.revision, index: 1, x: before.x, y: before.y - 10 });
  let answer = await (await release()).json();
  expect(answer.rebased).toBe(true);
  await expect(other.locator('#status')).toContainText('after the edits another page made meanwhile');
  let now = await knobsOf(served, other);
  expect(now.at.get(1).y).toBeCloseTo(before.y - 10, 3);
  expect(Math.abs(now.at.get(4).y - (k.at.get(4).y - 15))).toBeLessThan(1.5);  // the pointer's whole pixels
  await expect(page.locator('#undo')).toHaveText(`Undo move in ${name}`);

  // The same knob moved meanwhile: refused as stale, said, and the page brought up to date.
  k = now;
  release = await press(other, k.at.get(3), 10);
  await served.api('move', { documents: String(k.doc.id), row: k.row, zoom: 0, revision: k.doc.revision, index: 3, x: k.at.get(3).x, y: k.at.get(3).y + 8 });
  const refused = await release();
  expect(refused.status()).toBe(409);
  await expect(other.locator('#status')).toHaveClass(/error/);
  await expect(other.locator('#status')).toContainText('changed meanwhile');
  await expect(other.locator('body')).not.toHaveClass(/busy/);
  now = await knobsOf(served, other);
  expect(now.at.get(3).y).toBeCloseTo(k.at.get(3).y + 8, 3);
  // Not stuck: its next drag is made on the document as it is now.
  await tilesLoaded(other);
  release = await press(other, now.at.get(3), 12);
  answer = await (await release()).json();
  expect(answer.changed).toBe(true);
  expect(answer.rebased).toBe(false);
  await expect(other.locator('#status')).toContainText('Moved to');
  await other.screenshot({ path: path.join(shots, 'views-after-refused-drag.png') });
  await other.close();
});

test('seven tabs of the editor load and follow the documents, waiting on one connection between them', async ({ browser, served }) => {
  const page = first;
  const pages = [];
  for (let n = 0; n < 6; ++n) pages.push(await newPage(browser, served));
  const seventh = pages[pages.length - 1];
  await openAutomation(seventh);
  const k = await knobsOf(served, seventh);
  await served.api('undo', { document: k.doc.id, revision: k.doc.revision });
  for (const p of [page, seventh]) await expect(p.locator('#redo')).toHaveText(`Redo move in ${k.doc.name}`);
  for (const p of pages) await p.close();
});

test('a file rewritten on disk is offered back: reloaded as one step, or kept and saved over it', async ({ served }) => {
  const page = first;
  const file = path.join(served.folder, 'automation.json');
  const rewrite = (volume) => {
    const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
    doc.subObjects[0].volume = volume;
    fs.writeFileSync(file, JSON.stringify(doc, null, 2));
  };
  const documentNow = async () => (await served.api('documents')).documents.find((d) => d.path === 'automation.json');
  const notice = page.locator('#disk-notice');
  await expect(notice).toHaveCount(0);

  rewrite(-1);
  await expect(notice).toContainText('automation.json changed on disk (the copy open has edits not saved)');
  await page.screenshot({ path: path.join(shots, 'views-changed-on-disk.png') });
  const revision = (await documentNow()).revision;
  await notice.getByRole('button', { name: 'Reload it' }).click();
  await expect(notice).toHaveCount(0);
  await expect(page.locator('#status')).toContainText('read again from automation.json');
  const reloaded = await documentNow();
  expect(reloaded.revision).toBe(revision + 1);
  expect(reloaded.modified).toBe(false);
  expect(reloaded.changedOnDisk).toBeUndefined();
  await expect(page.locator('#undo')).toHaveText(`Undo reload in ${reloaded.name}`);
  await expect(page.locator('#save')).toBeDisabled();

  // Edited again, then the file rewritten behind it: kept, and saved over the file without a question.
  await page.locator('#undo').click();
  await expect(page.locator('#save')).toBeEnabled();
  rewrite(-2);
  await expect(notice).toBeVisible();
  let asked = false;
  page.once('dialog', (d) => { asked = true; d.dismiss(); });
  await notice.getByRole('button', { name: 'Keep this copy' }).click();
  await expect(notice).toHaveCount(0);
  await page.keyboard.press('Control+s');
  await expect(page.locator('#status')).toContainText('Saved');
  expect(asked).toBe(false);
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  expect(saved.subObjects[0].volume).not.toBe(-2);
  expect(saved.subObjects[0].volume).not.toBe(-1);
  const after = await documentNow();
  expect(after.modified).toBe(false);
  expect(after.changedOnDisk).toBeUndefined();
});
