// Notes edited in a real browser, on the note roll (the first row of the document's): a note
// dragged up a semitone and later (its tooltip naming pitch and time), one stretched by its right
// end, one added by a double click (one note, one step), a pitch typed with cents in the panel and
// read back from the saved file to a thousandth of a cent, the selection moved with the arrow
// keys, copied and pasted at the cursor, the roll's own marking of the selection following the
// page's, and every step undone back to the text as opened; at x1, and again at x4 scrolled past
// the unzoomed width (each on the notes the window shows there).
const fs = require('node:fs');
const path = require('node:path');
const { test, expect } = require('./serve.js');

const shots = process.env.CORVENA_BROWSER_OUT || path.join(__dirname, 'test-results');

test.describe.configure({ mode: 'serial' });

// Five notes over six seconds; n3 a glissando (its end a fifth up).
const NOTES = {
  name: 'Tune',
  subObjects: [
    { start: 0.5, duration: 0.5, volume: -12, pitchF: 60, frequency: 261.6255653005986, name: 'n0' },
    { start: 1.0, duration: 0.5, volume: -12, pitchF: 62, frequency: 293.6647679174076, name: 'n1' },
    { start: 2.0, duration: 0.5, volume: -12, pitchF: 64, frequency: 329.6275569128699, name: 'n2' },
    { start: 2.5, duration: 0.5, volume: -12, pitchF: 65, frequency: 349.2282314330039, frequencyB: 523.2511306011972, glissandoDirection: 1, name: 'n3' },
    { start: 5.0, duration: 1.0, volume: -12, pitchF: 67, frequency: 391.99543598174927, name: 'n4' },
  ],
};

// The helpers, on the document first opened from file (saves under other names keep its id).
function helpers({ page, served, tilesShown }, file) {
  const rowBody = () => page.locator('.row[data-view="NoteRollView"] .row-body');
  let id = null;
  const documentOf = async () => {
    const { documents } = await served.api('documents');
    if (id === null) id = documents.find((d) => d.path === file).id;
    return documents.find((d) => d.id === id);
  };
  // The layout as the server has it now, the note roll's index in it.
  async function layoutNow() {
    const doc = await documentOf();
    const layout = await served.api('stack', { documents: String(doc.id) });
    return { doc, layout, row: layout.rows.findIndex((r) => r.view === 'NoteRollView') };
  }
  // Every note with its name, and where it is on the screen: {name, index, start, duration, pitch,
  // x0, x1, y (its middle), screen: {x0, x1, y}}.
  async function notesNow() {
    const { doc, layout, row } = await layoutNow();
    const list = await served.api(`notes?stack=${doc.id}&row=${row}`);
    const all = list.notes.map((n) => n.index).join(',');
    const { objects } = await served.api(`notes?stack=${doc.id}&row=${row}&objects=${all}`);
    const box = await rowBody().boundingBox();
    const { low, high } = layout.rows[row].yRange;
    const perSemitone = layout.height / (high - low);
    const notes = list.notes.map((n, k) => {
      const y = box.y + layout.height - (n.pitch - low) * perSemitone;
      return { ...n, name: objects[k].name, screen: { x0: box.x + n.start * layout.pixelsPerSecond, x1: box.x + (n.start + n.duration) * layout.pixelsPerSecond, y } };
    });
    return { notes, named: (name) => notes.filter((n) => n.name === name), layout, perSemitone, pps: layout.pixelsPerSecond, box, low, doc };
  }
  async function saveAs(name) {
    const doc = await documentOf();
    await served.api('save', { document: doc.id, revision: doc.revision, path: name, force: true });
    return fs.readFileSync(path.join(served.folder, name), 'utf8');
  }
  // A settled page: the edit answered, its layout drawn.
  async function settled(status) {
    if (status) await expect(page.locator('#status')).toContainText(status);
    await expect(page.locator('body')).not.toHaveClass(/busy/);
    await tilesShown();
  }
  // The colour the roll's tiles show at a point of the screen, [r, g, b]: the layer's own drawing.
  async function tileColorAt(x, y) {
    return rowBody().evaluate((body, [px, py]) => {
      const img = [...body.querySelectorAll('.tiles img[data-loaded="true"]')].find((i) => {
        const r = i.getBoundingClientRect();
        return px >= r.left && px < r.right && py >= r.top && py < r.bottom;
      });
      if (!img) return null;
      const r = img.getBoundingClientRect();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(img, 0, 0);
      const at = context.getImageData(Math.floor((px - r.left) * img.naturalWidth / r.width), Math.floor((py - r.top) * img.naturalHeight / r.height), 1, 1).data;
      return [at[0], at[1], at[2]];
    }, [x, y]);
  }
  // Whether the roll marks the note selected (its orange) on its bar, a third of the way along
  // (clear of a glissando starting at its middle).
  const marked = async (note) => {
    const c = await tileColorAt(note.screen.x0 + (note.screen.x1 - note.screen.x0) / 3, note.screen.y);
    return Boolean(c) && c[0] > 200 && c[1] > 100 && c[1] < 180 && c[2] < 60;
  };
  return { rowBody, documentOf, layoutNow, notesNow, saveAs, settled, marked };
}

for (const where of [{ name: 'x1', level: 0 }, { name: 'x4, scrolled past the unzoomed width', level: 2 }]) {
  test(`at ${where.name}: drag, stretch, a band, add, type a pitch with cents, arrows, copy and paste, each undone`, async ({ page, served, tilesShown }) => {
    const file = `tune-${where.level}.json`;
    const { rowBody, documentOf, layoutNow, notesNow, saveAs, settled, marked } = helpers({ page, served, tilesShown }, file);
    fs.writeFileSync(path.join(served.folder, file), JSON.stringify(NOTES, null, 2));
    await page.getByRole('button', { name: 'Open…' }).click();
    await page.locator('#browser-entries li').filter({ hasText: file }).getByRole('button', { name: 'Open', exact: true }).click();
    await expect(page.locator('#browser')).not.toBeVisible();
    await tilesShown();
    await documentOf();
    for (let at = 0; at < where.level; ++at) {
      await page.keyboard.press('+');
      await expect(page.locator('#zoom-level')).toHaveText(`×${2 ** (at + 1)}`);
    }
    await expect.poll(async () => (await layoutNow()).layout.zoom).toBe(where.level);
    await tilesShown();
    if (where.level > 0) {
      // n2 (at 2 s) in the window's left third: past the width the row has at x1.
      await page.locator('#stack').evaluate((s, x) => { s.scrollLeft = x; }, 2.0 * (await notesNow()).pps - 200);
      expect(await page.locator('#stack').evaluate((s) => s.scrollLeft)).toBeGreaterThan(1200);
      await tilesShown();
    }
    const opened = await saveAs(`opened-${where.level}.json`);
    await expect(page.locator('#notes-panel')).toBeVisible();
    // The roll on top of the document's rows; the panel below the rows, not over them.
    await expect(page.locator('.row').first()).toHaveAttribute('data-view', 'NoteRollView');
    const stackBox = await page.locator('#stack').boundingBox(), panelBox = await page.locator('#notes-panel').boundingBox();
    expect(stackBox.y + stackBox.height).toBeLessThanOrEqual(panelBox.y + 0.5);

    // A drag of n2 up a semitone and a quarter second later: the tooltip names where it goes.
    let now = await notesNow();
    const [n2] = now.named('n2');
    const dx = Math.round(0.25 * now.pps);
    const grab = { x: n2.screen.x0 + Math.min(6, (n2.screen.x1 - n2.screen.x0) / 3), y: n2.screen.y };
    await page.mouse.move(grab.x, grab.y);
    await page.mouse.down();
    await page.mouse.move(grab.x + dx / 2, grab.y - now.perSemitone / 2, { steps: 3 });
    await page.mouse.move(grab.x + dx, grab.y - now.perSemitone, { steps: 3 });
    const seconds = n2.start + dx / now.pps;
    await expect(page.locator('#notes-tip')).toHaveText(`F4 · ${seconds.toFixed(3)} s`);
    await expect(rowBody().locator('svg.notes .ghost')).toHaveCount(1);
    await page.screenshot({ path: path.join(shots, `notes-dragging-zoom${where.level}.png`) });
    await page.mouse.up();
    await settled('move note');
    await expect(page.locator('#undo')).toHaveText('Undo move note in Tune');
    now = await notesNow();
    expect(now.named('n2')[0].pitch).toBe(65);
    expect(now.named('n2')[0].start).toBeCloseTo(seconds, 9);

    // A note in the window stretched by a tenth of a second from its right end.
    const longer = where.level === 0 ? 'n1' : 'n3';
    const [n1] = now.named(longer);
    const stretch = Math.round(0.1 * now.pps);
    await page.mouse.move(n1.screen.x1 - 1, n1.screen.y);
    await page.mouse.down();
    await page.mouse.move(n1.screen.x1 - 1 + stretch, n1.screen.y, { steps: 4 });
    await expect(page.locator('#notes-tip')).toContainText('s long');
    await page.mouse.up();
    await settled('stretch note');
    now = await notesNow();
    expect(now.named(longer)[0].duration).toBeCloseTo(n1.duration + stretch / now.pps, 9);
    expect(now.named(longer)[0].start).toBe(n1.start);

    // A band from an empty place over two notes in the window selects them (the notes the page
    // asks for the band's time alone).
    const [first, second] = where.level === 0 ? ['n0', 'n1'] : ['n2', 'n3'];
    const [a, b] = [now.named(first)[0], now.named(second)[0]];
    const yOf = (pitch) => now.box.y + now.layout.height - (pitch - now.low) * now.perSemitone;
    const top = Math.max(a.pitch, b.pitch) + 1.5, foot = Math.min(a.pitch, b.pitch) - 1.5;
    await page.mouse.move(a.screen.x0 - 4, yOf(top));
    await page.mouse.down();
    await page.mouse.move(b.screen.x1 + 2, yOf(foot), { steps: 4 });
    await page.mouse.up();
    await expect(page.locator('#status')).toContainText('2 notes selected');
    await expect(page.locator('#notes-panel .what')).toContainText('2 notes');

    // A note added by a double click on an empty place: at the semitone under the pointer.
    const addAt = where.level === 0 ? 4.0 : 3.05, addPitch = 61;
    const addX = now.box.x + addAt * now.pps, addY = now.box.y + now.layout.height - (addPitch - now.low) * now.perSemitone;
    const before = now.notes.length, stepsBefore = (await documentOf()).undo;
    await page.mouse.dblclick(addX, addY + now.perSemitone * 0.3);
    await settled('add note');
    await expect(page.locator('#undo')).toHaveText('Undo add note in Tune');
    now = await notesNow();
    expect(now.notes).toHaveLength(before + 1);  // the page's add alone, not the roll's own double click too
    expect((await documentOf()).undo).toBe(stepsBefore + 1);
    const [added] = now.named(undefined);
    await expect.poll(() => marked(added)).toBe(true);  // the roll marks the note added, the one selected
    expect(added.pitch).toBe(addPitch);
    expect(added.start).toBeCloseTo(addAt, 2);
    expect(added.duration).toBe(0.5);
    await page.screenshot({ path: path.join(shots, `notes-added-zoom${where.level}.png`) });

    // Its pitch typed with cents in the panel (the note added is the one selected), saved exactly.
    await expect(page.locator('#notes-panel .what')).toHaveText('1 note');
    await page.locator('#notes-panel input[name="pitch"]').fill('F#4 +37.125¢');
    await page.locator('#notes-panel input[name="pitch"]').press('Enter');
    await settled('set note');
    await expect(page.locator('#notes-panel input[name="pitch"]')).toHaveValue('F#4 +37.125¢');
    const typed = JSON.parse(await saveAs(`typed-${where.level}.json`)).subObjects.find((e) => !e.name);
    expect(Math.abs(typed.pitchF - 66.37125) * 100).toBeLessThan(0.001);  // within a thousandth of a cent
    expect(typed.frequency).toBeCloseTo(440 * 2 ** ((66.37125 - 69) / 12), 9);

    // Arrow keys on it, out of the field: up a semitone, down a cent, right 10 ms.
    await page.locator('#stack').focus();
    await page.keyboard.press('ArrowUp');
    await settled('move note');
    await page.keyboard.press('Shift+ArrowDown');
    await settled('move note');
    await page.keyboard.press('ArrowRight');
    await settled('move note');
    now = await notesNow();
    expect(now.named(undefined)[0].pitch).toBeCloseTo(66.37125 + 1 - 0.01, 9);
    expect(now.named(undefined)[0].start).toBeCloseTo(added.start + 0.01, 9);
    await expect(page.locator('#notes-panel input[name="pitch"]')).toHaveValue('G4 +36.125¢');

    // A note copied, pasted at the cursor (placed on the time ruler).
    const copied = where.level === 0 ? 'n0' : 'n2';
    const [n0] = now.named(copied);
    await page.mouse.click(n0.screen.x0 + 3, n0.screen.y);
    await expect(page.locator('#notes-panel .what')).toHaveText('1 note');
    // The roll marks the note clicked and no longer the one added.
    await expect.poll(() => marked(n0)).toBe(true);
    expect(await marked(now.named(undefined)[0])).toBe(false);
    await page.keyboard.press('Control+c');
    await expect(page.locator('#status')).toContainText('1 note copied');
    const cursorAt = where.level === 0 ? 3.5 : 2.9;
    const ticks = await page.locator('.ruler .ticks').boundingBox();
    await page.mouse.click(ticks.x + cursorAt * now.pps, ticks.y + ticks.height / 2);
    await page.keyboard.press('Control+v');
    await settled('paste note');
    now = await notesNow();
    const copies = now.named(copied).sort((a, b) => a.start - b.start);
    expect(copies).toHaveLength(2);
    expect(copies.find((c) => c.index !== n0.index && Math.abs(c.start - cursorAt) < 0.01)).toBeTruthy();
    expect(copies.map((c) => c.pitch)).toEqual([n0.pitch, n0.pitch]);
    await page.screenshot({ path: path.join(shots, `notes-pasted-zoom${where.level}.png`) });

    // Every step undone: the text as opened.
    const steps = (await documentOf()).undo;
    expect(steps).toBe(8);
    for (let k = 0; k < steps; ++k) {
      await page.locator('#undo').click();
      await settled(`${steps - k - 1} to undo`);
    }
    expect((await documentOf()).undo).toBe(0);
    expect(await saveAs(`undone-${where.level}.json`)).toBe(opened);
    await page.keyboard.press('Escape');
  });
}
