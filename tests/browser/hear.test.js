// Hearing in a real browser: Space plays the document from the cursor placed on the time ruler,
// the audio's time advances and the cursor moves over the rows; Space pauses; the Export menu
// downloads the document as MIDI and the rows as PNG, SVG and PDF, each read back.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect } = require('./serve.js');

const shots = process.env.CORVENA_BROWSER_OUT || path.join(__dirname, 'test-results');

test.describe.configure({ mode: 'serial' });

// The audio element's time and state, and the cursor's place, as functions for expect.poll.
const watch = (page) => ({
  audioTime: () => page.locator('#hear-audio').evaluate((a) => a.currentTime),
  audioPaused: () => page.locator('#hear-audio').evaluate((a) => a.paused),
  cursorLeft: () => page.locator('.hear-cursor').evaluate((c) => parseFloat(c.style.left)),
});

test('Space plays from the cursor placed on the ruler, the cursor moves over the rows, Space pauses', async ({ page, served, tilesShown }) => {
  const { audioTime, audioPaused, cursorLeft } = watch(page);
  await page.getByRole('button', { name: 'Open…' }).click();
  await page.locator('#browser-entries li').filter({ hasText: 'theme.json' }).getByRole('button', { name: 'Open', exact: true }).click();
  await expect(page.locator('#status')).toContainText('theme.json: Theme');
  await tilesShown();
  const rows = await page.locator('.row').count();
  // The cursor spans every row.
  const stackBox = await page.locator('#stack').boundingBox();
  const cursorBox = await page.locator('.hear-cursor').boundingBox();
  const lastRow = await page.locator('.row').nth(rows - 1).boundingBox();
  expect(cursorBox.y).toBeLessThanOrEqual(stackBox.y + 1);
  expect(cursorBox.y + cursorBox.height).toBeGreaterThanOrEqual(Math.min(lastRow.y + lastRow.height, stackBox.y + stackBox.height) - 1);

  // A click on the ruler a second in.
  const layout = await served.api('stack', { documents: '1' });
  const ticks = await page.locator('.ruler .ticks').boundingBox();
  await page.mouse.click(ticks.x + layout.pixelsPerSecond * 1.0, ticks.y + 10);
  await expect.poll(async () => Number(await page.locator('.hear-cursor').getAttribute('data-time'))).toBeCloseTo(1.0, 1);
  const placed = await cursorLeft();

  const sound = page.waitForResponse((r) => r.url().includes('/api/sound'));
  await page.keyboard.press(' ');
  const answer = await sound;
  expect(answer.status()).toBe(200);
  expect(answer.headers()['content-type']).toBe('audio/wav');
  await expect(page.locator('#status')).toContainText(/Playing Theme from (0\.99|1|1\.01) s/);
  await expect.poll(audioPaused).toBe(false);
  const t0 = await audioTime();
  expect(t0).toBeGreaterThanOrEqual(0.99);
  await expect.poll(audioTime, { timeout: 10_000 }).toBeGreaterThan(t0 + 0.4);
  await expect.poll(cursorLeft).toBeGreaterThan(placed + layout.pixelsPerSecond * 0.3);
  await page.screenshot({ path: path.join(shots, 'hear-playing.png') });

  await page.keyboard.press(' ');
  await expect(page.locator('#status')).toContainText('Paused at');
  expect(await audioPaused()).toBe(true);
  const stopped = await audioTime();
  const left = await cursorLeft();
  await page.waitForTimeout(300);
  expect(await audioTime()).toBe(stopped);
  expect(await cursorLeft()).toBe(left);
  // Space again: on from there, the same revision's sound not fetched anew.
  let fetched = 0;
  const count = (r) => { if (r.url().includes('/api/sound')) ++fetched; };
  page.on('request', count);
  await page.keyboard.press(' ');
  await expect(page.locator('#status')).toContainText('Playing Theme from');
  await expect.poll(audioTime).toBeGreaterThan(stopped + 0.2);
  await page.keyboard.press(' ');
  page.off('request', count);
  expect(fetched).toBe(0);
});

test('a document of audio regions plays too (the player\'s 32-bit float render)', async ({ page, served, tilesShown }) => {
  const { audioTime } = watch(page);
  // The example audio made at build time, beside the command.
  const generated = path.resolve(path.dirname(process.env.CORVENA), '../share/corvena/examples-generated');
  for (const name of ['tones.wav', 'tones-clips.json']) fs.copyFileSync(path.join(generated, name), path.join(served.folder, name));
  await page.getByRole('button', { name: 'Open…' }).click();
  await page.locator('#browser-entries li').filter({ hasText: 'tones-clips.json' }).getByRole('button', { name: 'Open', exact: true }).click();
  await expect(page.locator('#status')).toContainText('tones-clips.json: Tone clips');  // the opening said, before the playing
  await tilesShown();
  const sound = page.waitForResponse((r) => r.url().includes('/api/sound'));
  await page.keyboard.press(' ');
  expect((await sound).status()).toBe(200);
  await expect(page.locator('#status')).toContainText('Playing Tone clips from 0 s');
  await expect.poll(audioTime, { timeout: 10_000 }).toBeGreaterThan(0.3);
  await page.keyboard.press(' ');
  await page.locator('.tab', { hasText: 'Theme' }).click();
  await tilesShown();
});

test('the view follows the cursor page by page', async ({ page, tilesShown }) => {
  // Zoomed in far enough that the document is several windows wide.
  for (let i = 0; i < 3; ++i) await page.keyboard.press('+');
  await expect(page.locator('#zoom-level')).toHaveText('×8');
  await tilesShown();
  const stack = page.locator('#stack');
  await stack.evaluate((s) => { s.scrollLeft = 0; });
  const ticks = await page.locator('.ruler .ticks').boundingBox();
  await page.mouse.click(ticks.x + 5, ticks.y + 10);
  const width = await stack.evaluate((s) => s.clientWidth);
  await page.keyboard.press(' ');
  await expect.poll(() => stack.evaluate((s) => s.scrollLeft), { timeout: 15_000 }).toBeGreaterThan(width / 2);
  // The cursor stays in the window.
  const inWindow = await stack.evaluate((s) => {
    const x = parseFloat(s.querySelector('.hear-cursor').style.left);
    return x >= s.scrollLeft && x <= s.scrollLeft + s.clientWidth;
  });
  expect(inWindow).toBe(true);
  await page.screenshot({ path: path.join(shots, 'hear-following.png') });
  await page.keyboard.press(' ');
  for (let i = 0; i < 3; ++i) await page.keyboard.press('-');
  await expect(page.locator('#zoom-level')).toHaveText('×1');
  await tilesShown();
});

test('the Export menu downloads MIDI, PNG, SVG and PDF, each read back', async ({ page }) => {
  const rows = await page.locator('.row').count();
  const take = async (label) => {
    await page.getByRole('button', { name: 'Export ▾' }).click();
    const downloading = page.waitForEvent('download');
    await page.getByRole('menuitem', { name: new RegExp(`^${label}`) }).click();
    const download = await downloading;
    return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
  };
  const midi = await take('MIDI file');
  expect(midi.name).toBe('theme.mid');
  expect(midi.bytes.subarray(0, 4).toString('latin1')).toBe('MThd');
  expect(midi.bytes.readUInt16BE(8)).toBe(1);  // format 1
  expect(midi.bytes.readUInt16BE(10)).toBeGreaterThanOrEqual(2);  // the tempo track and the notes'
  await expect(page.locator('#status')).toHaveText('Exported theme.mid');
  await page.getByRole('button', { name: 'Export ▾' }).click();
  await page.screenshot({ path: path.join(shots, 'hear-export-menu.png') });
  await page.keyboard.press('Escape');

  const png = await take('PNG picture');
  expect(png.name).toBe('theme.png');
  expect(png.bytes.subarray(1, 4).toString('latin1')).toBe('PNG');
  // IHDR: the width and height, each row with the rulers around it (52 left, 26 right) and its
  // name over it (24 over, 30 under).
  expect(png.bytes.readUInt32BE(16)).toBe(52 + 1200 + 26);
  expect(png.bytes.readUInt32BE(20)).toBe((24 + 150 + 30) * rows);
  const svg = await take('SVG picture');
  expect(svg.name).toBe('theme.svg');
  expect(svg.bytes.toString('utf8')).toContain('<svg');
  const pdf = await take('PDF document');
  expect(pdf.name).toBe('theme.pdf');
  expect(pdf.bytes.subarray(0, 5).toString('latin1')).toBe('%PDF-');
});
