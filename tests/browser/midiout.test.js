// corvena serve --midi-out in a real browser: Space plays the document to the server's JACK MIDI
// port (a JACK server of the test's own on the dummy driver, and jack_midi_dump as the synthesiser
// it is connected to), the cursor moves by the port's clock and no audio plays; Space again stops,
// every note ended and each channel's bend centred. Without jackd the tests are skipped, except
// on CI, where that fails.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test, expect, startServer, stopServer, tilesShown } = require('./serve.js');

test.describe.configure({ mode: 'serial' });

const onPath = (name) => (process.env.PATH || '/usr/bin:/bin').split(':').some((dir) => {
  try { fs.accessSync(path.join(dir, name), fs.constants.X_OK); return true; } catch { return false; }
});
const missing = ['jackd', 'jack_wait', 'jack_midi_dump', 'flock'].filter((name) => !onPath(name));
const why = missing.length ? `no ${missing.join(', ')} (scripts/setup installs jackd2)` : '';
if (why && process.env.CI === 'true') throw new Error(`midi-out browser tests: ${why}: CI runs them`);
test.skip(Boolean(why), why);

// The server's name: this process's own. One JACK server at a time on the machine, as the C++
// tests have it (tests/midi/JackFixture.h): the same lock, held by flock while jackd runs.
const jackName = `corvena-browser-${process.pid}`;
const env = { JACK_DEFAULT_SERVER: jackName };
const lock = path.join(process.env.TMPDIR || os.tmpdir(), 'corvena-jack-tests.lock');

let jackd = 0, dump = null, dumped = '', served = null, page = null;

const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
// Stops the process pid: SIGTERM, then SIGKILL after two seconds (as JackFixture.h does).
async function stopPid(pid) {
  if (!pid || !alive(pid)) return;
  process.kill(pid, 'SIGTERM');
  for (let waited = 0; alive(pid) && waited < 2000; waited += 20) await new Promise((resolve) => setTimeout(resolve, 20));
  if (alive(pid)) process.kill(pid, 'SIGKILL');
}

test.beforeAll(async ({ browser }) => {
  test.setTimeout(60_000);
  // flock runs a shell that says its pid and becomes jackd (jackd leaves flock's process group).
  const jack = spawn('flock', [lock, 'sh', '-c', 'echo $$; exec jackd -n "$0" -d dummy -r 48000 -p 256 >/dev/null 2>&1', jackName],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  jackd = await new Promise((resolve, reject) => {
    let out = '';
    jack.stdout.on('data', (chunk) => { out += chunk; if (out.includes('\n')) resolve(Number(out.trim())); });
    jack.on('exit', (code) => reject(new Error(`jackd did not start (${code})`)));
  });
  const waited = spawnSync('jack_wait', ['-s', jackName, '-w', '-t', '30'], { env: { ...process.env, ...env }, encoding: 'utf8' });
  if (waited.status !== 0) throw new Error(`jackd -n ${jackName} -d dummy did not start: ${waited.stdout}${waited.stderr}`);
  // The synthesiser: every MIDI message it receives, a line each ("   6: 90 3e 50 note on ...").
  dump = spawn('jack_midi_dump', ['dumper'], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
  dump.stdout.on('data', (chunk) => { dumped += chunk; });
  await expect.poll(() => spawnSync('jack_lsp', [], { env: { ...process.env, ...env }, encoding: 'utf8' }).stdout).toContain('dumper:input');
  served = await startServer({ args: ['--midi-out', '--midi-port', 'corvena-page', '--connect', 'dumper:input'], env });
  page = await browser.newPage();
  page.on('pageerror', (e) => { throw e; });
  await page.goto(served.address);
});

test.afterAll(async () => {
  if (page) await page.close();
  await stopServer(served);
  if (dump) await stopPid(dump.pid);
  await stopPid(jackd);
});

// The messages received so far, as bytes: [[0x90, 62, 80], ...].
const received = () => dumped.split('\n').map((line) => line.match(/^\s*\d+:((?:\s[0-9a-f]{2})+)/))
  .filter(Boolean).map((m) => m[1].trim().split(' ').map((b) => parseInt(b, 16)));
const isOn = (m) => (m[0] & 0xf0) === 0x90 && m[2] > 0;
const isOff = (m) => (m[0] & 0xf0) === 0x80 || ((m[0] & 0xf0) === 0x90 && m[2] === 0);

test('Space plays to the MIDI port, the cursor following its clock; Space stops, every note ended', async () => {
  const cursorTime = () => page.locator('.hear-cursor').evaluate((c) => Number(c.dataset.time));
  await page.getByRole('button', { name: 'Open…' }).click();
  await page.locator('#browser-entries li').filter({ hasText: 'theme.json' }).getByRole('button', { name: 'Open', exact: true }).click();
  await expect(page.locator('#status')).toContainText('theme.json: Theme');
  await tilesShown(page);
  const sounds = [];
  page.on('request', (r) => { if (r.url().includes('/api/sound')) sounds.push(r.url()); });

  await page.keyboard.press(' ');
  await expect(page.locator('#status')).toContainText('Playing Theme to corvena-page:out from 0 s (Space stops)');
  // The notes arrive at the port, and the cursor moves with the position the server tells.
  await expect.poll(() => received().filter(isOn).length, { timeout: 10_000 }).toBeGreaterThanOrEqual(2);
  await expect.poll(cursorTime, { timeout: 10_000 }).toBeGreaterThan(0.8);
  const told = await served.api('midi');
  expect(told.playing).toBe(true);
  expect(Math.abs(told.position - await cursorTime())).toBeLessThan(0.3);
  expect(await page.locator('#hear-audio').evaluate((a) => a.paused)).toBe(true);
  expect(sounds).toEqual([]);

  await page.keyboard.press(' ');
  await expect(page.locator('#status')).toContainText(/Stopped at [\d.]+ s, every note ended/);
  const stoppedAt = await cursorTime();
  expect((await served.api('midi')).playing).toBe(false);
  await page.waitForTimeout(300);
  expect(await cursorTime()).toBe(stoppedAt);
  // Every note that began ended, and each channel used got all notes off and its bend centred, last.
  const messages = received();
  const sounding = new Map();
  for (const m of messages) {
    const key = `${m[0] & 0x0f}:${m[1]}`;
    if (isOn(m)) sounding.set(key, (sounding.get(key) || 0) + 1);
    else if (isOff(m) && sounding.get(key)) sounding.set(key, sounding.get(key) - 1);
  }
  expect([...sounding.values()].filter((n) => n > 0)).toEqual([]);
  const channels = new Set(messages.map((m) => m[0] & 0x0f));
  const tail = messages.slice(-2 * channels.size);
  for (const c of channels) {
    expect(tail).toContainEqual([0xb0 | c, 123, 0]);
    expect(tail).toContainEqual([0xe0 | c, 0, 64]);
  }

  // Space plays on from where it stopped; a click on the ruler plays on from there.
  await page.keyboard.press(' ');
  await expect(page.locator('#status')).toContainText('Playing Theme to corvena-page:out from');
  await expect.poll(cursorTime).toBeGreaterThan(stoppedAt + 0.2);
  const layout = await served.api('stack', { documents: '1' });
  const ticks = await page.locator('.ruler .ticks').boundingBox();
  await page.mouse.click(ticks.x + layout.pixelsPerSecond * 3.0, ticks.y + 10);
  await expect.poll(async () => (await served.api('midi')).from).toBeCloseTo(3.0, 1);
  await expect.poll(cursorTime).toBeGreaterThan(3.1);
  await page.keyboard.press(' ');
  await expect(page.locator('#status')).toContainText('Stopped at');
});
