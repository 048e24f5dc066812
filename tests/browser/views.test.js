// One truth for every view: two pages of one server (tabs of one browser), each learning of the
// other's edits without an edit of its own (its rows redrawn, its undo and redo buttons and its
// modified mark following); a drag made on a view gone stale rebased when it moved another
// breakpoint, refused when it moved the one the other page moved, the page brought up to date
// and its next drag made; seven tabs of the editor loading though each waits for the server's
// news; two pages at x1 and x4 touching one stack in turn; and a file rewritten on disk behind
// the page, offered back: reloaded as one undo step, or kept (each further change offered
// again) and saved over the file knowingly.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect, tilesShown } = require('./serve.js');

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

// Two pages of one tab's documents at different zooms: one at x1, one at x4 scrolled past the
// unzoomed width. Each touches in turn (a knob dragged, a band, a note dragged on the roll), and
// after each touch both show every tile: neither is refused for the zoom the other left the
// server's stack at, and the band's selection outlives the other page's edits.
test('two pages at x1 and x4 drag knobs, select with a band and move notes in turn; both show all their tiles', async ({ browser, served }) => {
  const x1 = await newPage(browser, served), x4 = await newPage(browser, served);
  const { documents } = await served.api('documents');
  let doc = documents.find((d) => d.path === 'theme.json');
  if (!doc) doc = await served.api('open', { path: 'theme.json' });
  const ids = String(doc.id);
  // The geometry at x1 as the server has it now (an edit may change a row's y range): at x4 every
  // x is four times as far. (Asked at x1, the server's stack serves a third view meanwhile.)
  const layoutNow = () => served.api('stack', { documents: ids, zoom: 0 });
  const layout = await layoutNow();
  const roll = layout.rows.findIndex((r) => r.view === 'NoteRollView'), laneRow = layout.rows.findIndex((r) => r.view === 'BreakpointLaneView');
  const knobsNow = async (zoom = 0) => new Map((await served.api(`children?stack=${ids}&row=${laneRow}&zoom=${zoom}`)).knobs.map((k) => [k.index, k]));
  const notesNow = async () => new Map((await served.api(`notes?stack=${ids}&row=${roll}`)).notes.map((n) => [n.index, n]));
  for (const p of [x1, x4]) {
    await p.getByRole('button', { name: 'Open…' }).click();
    await p.locator('#browser-entries li').filter({ hasText: 'theme.json' }).getByRole('button', { name: 'Open', exact: true }).first().click();
    await expect(p.locator('#browser')).not.toBeVisible();
    await tilesShown(p);
  }
  for (const level of [1, 2]) {
    await x4.keyboard.press('+');
    await expect(x4.locator('#zoom-level')).toHaveText(`×${2 ** level}`);
  }
  await tilesShown(x4);
  await x4.locator('#stack').evaluate((s, x) => { s.scrollLeft = x; }, 2.55 * layout.pixelsPerSecond * 4);
  expect(await x4.locator('#stack').evaluate((s) => s.scrollLeft)).toBeGreaterThan(1200);
  await tilesShown(x4);
  await tilesShown(x1);
  const zoomOf = (p) => (p === x4 ? 4 : 1);
  const rowBox = (p, view) => p.locator(`.row[data-view="${view}"] .row-body`).boundingBox();
  const settled = async () => {
    for (const p of [x1, x4]) {
      await expect(p.locator('body')).not.toHaveClass(/busy/);
      await expect(p.locator('#status')).not.toHaveClass(/error/);
      await tilesShown(p);
    }
  };
  // The revision every page has taken: the other page follows each edit before the next.
  const follows = async () => {
    const now = (await served.api('documents')).documents.find((d) => d.id === doc.id);
    for (const p of [x1, x4]) await expect(p.locator('#undo')).toHaveAttribute('title', new RegExp(`: ${now.undo} steps? of `));
    await settled();
  };
  const drag = async (p, view, from, dx, dy) => {
    await p.mouse.move(from.x, from.y);
    await p.mouse.down();
    await p.mouse.move(from.x + dx / 2, from.y + dy / 2, { steps: 3 });
    await p.mouse.move(from.x + dx, from.y + dy, { steps: 3 });
    await p.mouse.up();
  };
  const knobOn = async (p, index) => {
    const box = await rowBox(p, 'BreakpointLaneView'), k = (await knobsNow()).get(index);
    return { x: box.x + k.x * zoomOf(p), y: box.y + box.height - k.y };
  };
  // The note at start seconds (the notes keep their order by pitch: a move may change its index).
  const noteAt = async (start) => [...(await notesNow()).values()].filter((n) => Math.abs(n.start - start) < 0.05);
  const noteOn = async (p, start) => {
    const box = await rowBox(p, 'NoteRollView'), [n] = await noteAt(start), { yRange } = (await layoutNow()).rows[roll];
    const x0 = n.start * layout.pixelsPerSecond * zoomOf(p), width = n.duration * layout.pixelsPerSecond * zoomOf(p);
    return { x: box.x + x0 + Math.min(6, width / 3), y: box.y + layout.height - (n.pitch - yRange.low) * layout.height / (yRange.high - yRange.low) };
  };
  const perSemitoneNow = async () => { const { yRange } = (await layoutNow()).rows[roll]; return layout.height / (yRange.high - yRange.low); };

  // A knob dragged in each, in turn: knob 9 (1.25 s) at x1, knob 13 (3.125 s) at x4.
  for (const [p, index, dy] of [[x1, 9, 20], [x4, 13, 25]]) {
    const moved = p.waitForResponse((r) => r.url().endsWith('/api/move'));
    await drag(p, 'BreakpointLaneView', await knobOn(p, index), 0, dy);
    const answer = await moved;
    expect(answer.status()).toBe(200);
    expect((await answer.json()).changed).toBe(true);
    await expect(p.locator('#status')).toContainText('Moved to');
    await follows();
  }
  // A band around knob 11 (3.75 s) at x4: it alone selected.
  const box = await rowBox(x4, 'BreakpointLaneView'), k11 = await knobOn(x4, 11);
  const selected = x4.waitForResponse((r) => r.url().endsWith('/api/select'));
  await x4.mouse.move(k11.x - 20, box.y + 2);
  await x4.mouse.down();
  await x4.mouse.move(k11.x + 20, box.y + box.height - 2, { steps: 6 });
  await x4.mouse.up();
  expect((await (await selected).json()).selected).toEqual([11]);
  await settled();
  // A note dragged up a semitone on the roll in each, in turn: the one at 5 s at x1, at 3.75 s at x4.
  for (const [p, start] of [[x1, 5], [x4, 3.75]]) {
    const [was] = await noteAt(start);
    await drag(p, 'NoteRollView', await noteOn(p, start), 0, -(await perSemitoneNow()));
    await expect(p.locator('#status')).toContainText('move note');
    await follows();
    expect((await noteAt(start)).map((n) => n.pitch)).toEqual([was.pitch + 1]);
  }
  // The band's selection stands through the edits of both pages, and the knobs moved are where
  // each page put them.
  const lane = await knobsNow(2);
  expect([...lane.values()].filter((k) => k.selected).map((k) => k.index)).toEqual([11]);
  expect(lane.get(9).y).toBeLessThan(lane.get(10).y);
  expect(lane.get(13).y).toBeLessThan(lane.get(12).y);
  await settled();
  await x4.screenshot({ path: path.join(shots, 'views-x4-beside-x1.png') });
  await x1.close();
  await x4.close();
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
  // Rewritten once more: another change, offered again though the first one was kept over.
  rewrite(-3);
  await expect(notice).toContainText('automation.json changed on disk');
  await notice.getByRole('button', { name: 'Keep this copy' }).click();
  await expect(notice).toHaveCount(0);
  await page.keyboard.press('Control+s');
  await expect(page.locator('#status')).toContainText('Saved');
  expect(asked).toBe(false);
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  expect(saved.subObjects[0].volume).not.toBe(-2);
  expect(saved.subObjects[0].volume).not.toBe(-1);
  expect(saved.subObjects[0].volume).not.toBe(-3);
  const after = await documentNow();
  expect(after.modified).toBe(false);
  expect(after.changedOnDisk).toBeUndefined();
});
