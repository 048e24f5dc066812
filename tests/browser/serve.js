// What the browser tests share: the fixture `test` that gives each test file a corvena serve of
// its own on a copy of the examples (`served`, its API called straight from the test, the token
// taken from the address it printed) and one page open on it (`page`), and the wait for every
// tile the window shows (`tilesShown`).
const base = require('@playwright/test');
const { expect } = base;
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const corvena = process.env.CORVENA;
const examples = path.resolve(__dirname, '../../examples');

// Starts the server on a fresh copy of the examples: {address, folder, server, api(path, body?)};
// args after the folder and env added to the command's (a test file that needs them starts its own).
async function startServer({ args = [], env = {} } = {}) {
  if (!corvena) throw new Error('CORVENA names no command (run the tests through tests/browser/run)');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'corvena-browser-'));
  for (const name of fs.readdirSync(examples))
    if (/\.(json|coll|txt)$/.test(name)) fs.copyFileSync(path.join(examples, name), path.join(folder, name));
  const server = spawn(corvena, ['--quiet', 'serve', folder, ...args], { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('corvena serve printed no address')), 30_000);
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n').find((l) => l.startsWith('http://127.0.0.1:'));
      if (line) { clearTimeout(timer); resolve(line.trim()); }
    });
    server.on('exit', (code) => reject(new Error(`corvena serve ended (${code})`)));
  });
  const url = new URL(address);
  const token = new URLSearchParams(url.hash.slice(1)).get('token');
  const api = async (route, body) => {
    const response = await fetch(`${url.origin}/api/${route}`, body === undefined
      ? { headers: { 'X-Corvena-Token': token } }
      : { method: 'POST', headers: { 'X-Corvena-Token': token, 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${route}: ${response.status} ${answer.error}`);
    return answer;
  };
  return { address, folder, server, api };
}

async function stopServer(served) {
  if (!served) return;
  const { server, folder } = served;
  if (server && server.exitCode === null) {
    const ended = new Promise((resolve) => server.on('exit', resolve));
    server.kill('SIGTERM');
    await ended;
  }
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
}

// Waits until every row of page shows each tile that meets the window, each loaded, at the zoom
// asked for.
async function tilesShown(page) {
  await expect(async () => {
    const rows = await page.locator('#stack').evaluate((stack) => {
      const head = stack.querySelector('.row-head')?.offsetWidth || 0;
      const left = stack.scrollLeft, right = left + stack.clientWidth - head;
      // A zoom still settling shows the tiles it had, stretched: those are not its tiles.
      if ([...stack.querySelectorAll('.tiles')].some((t) => t.style.transform)) return ['settling'];
      return [...stack.querySelectorAll('.row')].map((row) => {
        const imgs = [...row.querySelectorAll('.tiles img')];
        const width = imgs.length ? imgs[0].width : 512;
        const loaded = new Set(imgs.filter((img) => img.dataset.loaded === 'true' && img.complete).map((img) => Number(img.dataset.index)));
        const body = row.querySelector('.row-body').offsetWidth;
        const missing = [];
        for (let i = Math.floor(left / width); i * width < Math.min(right, body); ++i) if (!loaded.has(i)) missing.push(i);
        return missing;
      });
    });
    expect(rows.length).toBeGreaterThan(0);
    expect(rows).toEqual(rows.map(() => []));
  }).toPass({ timeout: 20_000 });
}

// A test file's tests share its server and its page, in order (the file runs serially): each goes
// on where the one before left the page. Both are made for the file's first test, the page opened
// at the server's address; they end when the next file begins, or with the worker (which a
// failure ends).
const test = base.test.extend({
  servedPage: [async ({ browser }, use) => {
    let open = null;  // {file, served, page}
    const close = async () => {
      if (!open) return;
      const { served, page } = open;
      open = null;
      if (page) await page.close();
      await stopServer(served);
    };
    await use(async (file) => {
      if (open && open.file === file) return open;
      await close();
      open = { file, served: await startServer(), page: null };
      open.page = await browser.newPage({ acceptDownloads: true });
      open.page.on('pageerror', (e) => { throw e; });
      await open.page.goto(open.served.address);
      return open;
    });
    await close();
  }, { scope: 'worker' }],
  served: async ({ servedPage }, use, testInfo) => use((await servedPage(testInfo.file)).served),
  page: async ({ servedPage }, use, testInfo) => use((await servedPage(testInfo.file)).page),
  tilesShown: async ({ page }, use) => use(() => tilesShown(page)),
});

// The page's clock now (performance.now()), for elapsed.
const now = (page) => page.evaluate(() => performance.now());

// From since (the page's clock) to the end of the last answer to a request matching pattern
// that began after it (NaN when none did).
function elapsed(page, since, pattern) {
  return page.evaluate(([since, source]) => {
    const match = new RegExp(source);
    const ends = performance.getEntriesByType('resource')
      .filter((e) => e.startTime >= since && match.test(e.name))
      .map((e) => e.responseEnd);
    return ends.length ? Math.max(...ends) - since : NaN;
  }, [since, pattern.source]);
}

module.exports = { test, expect, corvena, examples, startServer, stopServer, tilesShown, now, elapsed };
