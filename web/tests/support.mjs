// What the page's tests share: the site served on 127.0.0.1 by a server of
// the test's own, Debian's chromium through Playwright, calcconv-batch run
// on the same files in a temporary folder, and worksheet files made here.
import { spawn, spawnSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = join(here, '..', '..');
export const site = process.env.CALCCONV_SITE || join(sourceDir, 'build-web', 'site');
export const batchProgram = process.env.CALCCONV_BATCH || join(sourceDir, 'build', 'calcconv-batch');
export const chromiumPath = process.env.CALCCONV_CHROMIUM || '/usr/bin/chromium';
export const sample = join(sourceDir, 'examples', 'SAMPLE.DAT');
export const sampleCsv = join(sourceDir, 'examples', 'SAMPLE.CSV');

// What the tests need; under CI=true a missing one fails the test, else it
// is skipped.
export function missingTools() {
  const missing = [];
  if (!existsSync(chromiumPath)) missing.push(chromiumPath);
  if (!existsSync(batchProgram)) missing.push(batchProgram);
  if (!existsSync(join(site, 'index.html'))) missing.push(`${site} (make web)`);
  if (spawnSync('/usr/bin/python3', ['-c', 'import openpyxl']).status !== 0) missing.push('python3-openpyxl');
  return missing;
}

// Whether the tests can run; each test skips itself when not.
export function requireTools() {
  const missing = missingTools();
  if (missing.length === 0) return true;
  if (process.env.CI === 'true') throw new Error(`missing: ${missing.join(', ')}`);
  process.stderr.write(`skipped: missing: ${missing.join(', ')}\n`);
  return false;
}

// A temporary folder, removed by the returned function.
export function scratch() {
  const dir = mkdtempSync(join(tmpdir(), 'calcconv-web-'));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// The site served by a server of this test; every request it took, by path.
export async function serveSite() {
  const server = spawn(process.execPath, [join(sourceDir, 'web', 'serve.mjs'), site, '0', '--log'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const requests = [];
  let buffered = '';
  const url = await new Promise((resolve, reject) => {
    server.once('exit', (code) => reject(new Error(`the server ended (${code})`)));
    server.stdout.on('data', (chunk) => {
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, end);
        buffered = buffered.slice(end + 1);
        if (line.startsWith('http://')) resolve(line);
        else requests.push(line);
      }
    });
  });
  const stop = () =>
    new Promise((resolve) => {
      if (server.exitCode !== null) return resolve();
      server.once('exit', resolve);
      server.kill('SIGTERM');
    });
  return { url, requests, stop };
}

// Chromium with a context of the given browser language; the context's
// downloads are kept. The browser's home (its caches and settings) is a
// folder of its own, removed when the browser is closed.
export async function openBrowser(locale = 'en-US') {
  const args = [];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const home = mkdtempSync(join(tmpdir(), 'calcconv-web-home-'));
  const launched = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args,
    // A UTF-8 locale, as a desktop session has: chromium reads the names of
    // dropped files in the locale's character set, and CI sets none.
    env: {
      ...process.env,
      LC_ALL: 'C.UTF-8',
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
    },
  });
  const context = await launched.newContext({ locale, acceptDownloads: true });
  const browser = {
    close: async () => {
      await launched.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
  return { browser, context };
}

// The site served, chromium with a context of the given browser language,
// and a scratch folder: `work`, `server`, `browser`, `context`; `folder`
// makes a folder in the scratch one; `close` ends them all. What started
// before a failure is ended before the failure is thrown.
export async function startSite(locale = 'en-US') {
  const session = { work: scratch() };
  session.close = async () => {
    if (session.browser) await session.browser.close();
    if (session.server) await session.server.stop();
    session.work.remove();
  };
  // A folder of the scratch one with the given files (name: bytes), its
  // own folders made as their names need.
  session.folder = (name, files = {}) => {
    const dir = join(session.work.dir, name);
    mkdirSync(dir, { recursive: true });
    for (const [file, bytes] of Object.entries(files)) {
      mkdirSync(dirname(join(dir, file)), { recursive: true });
      write(join(dir, file), bytes);
    }
    return dir;
  };
  try {
    session.server = await serveSite();
    ({ browser: session.browser, context: session.context } = await openBrowser(locale));
  } catch (error) {
    await session.close();
    throw error;
  }
  return session;
}

// startSite for the tests of a file (or of a describe block): started
// before the first, closed after the last. Its `ready` says whether the
// tools are there; each test skips itself when not.
export function siteForTests(locale = 'en-US') {
  const suite = { ready: false };
  before(async () => {
    suite.ready = requireTools();
    if (suite.ready) Object.assign(suite, await startSite(locale));
  });
  after(async () => {
    if (suite.close) await suite.close();
  });
  return suite;
}

// What every page of a test keeps to: nothing asked of another host than
// the page's own, no script error, no console error or warning.
export function assertCleanPage(seen, url) {
  const origin = new URL(url).origin;
  for (const r of seen.requests) {
    const u = new URL(r);
    if (u.protocol === 'blob:' || u.protocol === 'data:') continue;
    assert.equal(u.origin, origin, `a request to another host: ${r}`);
  }
  assert.deepEqual(seen.errors, [], 'script errors');
  assert.deepEqual(seen.console, [], 'console errors');
}

// A page of the site, with every request, console message and script error
// it makes recorded; `prepare` (if given) gets the page before it loads.
export async function openPage(context, url, prepare = null) {
  const page = await context.newPage();
  const seen = { requests: [], console: [], errors: [] };
  page.on('request', (r) => seen.requests.push(r.url()));
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') seen.console.push(`${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  context.on('weberror', (e) => seen.errors.push(String(e.error())));
  if (prepare) await prepare(page);
  await page.goto(url);
  await page.waitForSelector('body.ready');
  return { page, seen };
}

// Drops files onto the page through its file input (the one named
// "Worksheets" on the English page).
export async function openFiles(page, paths) {
  await page.locator('#files').setInputFiles(paths);
}

// Drops files and folders (paths on this machine) onto the page as a file
// manager does: chromium's own drag and drop of those paths (the DevTools
// protocol's Input.dispatchDragEvent), so that the page gets a folder's
// entries as from any dropped folder.
export async function dropPaths(page, paths) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const box = await page.locator('#drop').boundingBox();
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const data = { items: [], files: paths, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
    }
  } finally {
    await cdp.detach();
  }
}

// The card of a file, once its table (or its alert) is there.
export async function cardOf(page, name) {
  const card = page.locator('article.card').filter({ has: page.getByRole('heading', { name, exact: true }) });
  await card.locator('table, [role=alert]').first().waitFor();
  return card;
}

// A click that makes a download: its file saved at `path`; its suggested name.
export async function downloadOf(page, click, path) {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  await download.saveAs(path);
  return download.suggestedFilename();
}

// calcconv-batch in `cwd`, in English (or with `env`).
export function batch(args, cwd, env = {}) {
  const result = spawnSync(batchProgram, args, {
    cwd,
    env: { PATH: process.env.PATH, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', ...env },
  });
  return { code: result.status, stdout: String(result.stdout), stderr: String(result.stderr) };
}

// The message lines of a run, as the page shows them.
export const lines = (text) => text.split('\n').filter((line) => line !== '');

// The rows of a CSV file in UTF-8, as Python's csv module reads them.
export function csvRows(path) {
  const r = spawnSync('/usr/bin/python3', [
    '-c',
    'import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))))',
    path,
  ]);
  if (r.status !== 0) throw new Error(String(r.stderr));
  return JSON.parse(String(r.stdout));
}

// Whether a card's table shows the cells of a CSV file in UTF-8, each in
// its place, and nothing else.
export async function assertTableOf(card, csvPath, label) {
  const shown = await card
    .locator('table tbody tr')
    .evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent)));
  const rows = csvRows(csvPath);
  assert.equal(shown.length, rows.length, label);
  const width = shown.length > 0 ? shown[0].length : 0;
  assert.deepEqual(
    shown,
    rows.map((row) => [...row, ...Array(width - row.length).fill('')]),
    label,
  );
}

// Whether two workbooks hold the same sheets, cells (values, kinds, number
// formats) and column widths, by openpyxl; the differences when not.
export function sameWorkbooks(a, b) {
  const r = spawnSync('/usr/bin/python3', [join(here, 'same_workbooks.py'), a, b]);
  return { same: r.status === 0, differences: String(r.stdout) + String(r.stderr) };
}

// ---- worksheet files ---------------------------------------------------------

const encoder = new TextEncoder();
const bytesOf = (s) => (typeof s === 'string' ? encoder.encode(s) : s);
const join8 = (...parts) => Buffer.concat(parts.map((p) => Buffer.from(bytesOf(p))));

// Shift-JIS bytes of a few Japanese texts the fixtures use.
export const sjis = {
  kanji: Buffer.from([0x8a, 0xbf, 0x8e, 0x9a]), // 漢字
  katakana: Buffer.from([0xb6, 0xc0, 0xb6, 0xc5]), // ｶﾀｶﾅ (half width)
};

// A cell record: reference TAB TAB type TAB [first TAB] value LF.
export const text = (ref, value) => join8(ref, '\t\tS\t', value, '\n');
export const number = (ref, value, first = value) => join8(ref, '\t\tN\t', first, '\t', value, '\n');

// A worksheet file: a head, the block tag, the block's length, the preamble,
// the records, a tail.
export function worksheet(records) {
  const block = join8(Buffer.from([0x01, 0x02]), '@18 0 0 ', Buffer.from([0x95, 0xaa, 0x0a]), ...records);
  const length = Buffer.alloc(2);
  length.writeUInt16LE(block.length);
  return join8(' '.repeat(214), Buffer.from([0x00, 0x58]), length, block, Buffer.from([0x00, 0x00, 0x1a]));
}

function columnName(n) {
  let name = '';
  for (; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

// A worksheet whose data block is exactly 65535 bytes, the most there is:
// rows of twelve cells, texts and numbers by turns, the last text longer to
// give the exact size. `seed` makes each one's values its own.
export function fullWorksheet(seed = 0) {
  const records = [];
  let size = join8(Buffer.from([0x01, 0x02]), '@18 0 0 ', Buffer.from([0x95, 0xaa, 0x0a])).length;
  for (let i = 0; ; i++) {
    const ref = `${columnName((i % 12) + 1)}${Math.floor(i / 12) + 1}`;
    const r =
      i % 2 === 0
        ? text(ref, join8(`r${seed}-${i} `, sjis.kanji, sjis.katakana))
        : number(ref, `${(seed * 7 + i) % 1000}.${String(i % 100).padStart(2, '0')}`);
    if (size + r.length + 40 > 65535) {
      const room = 65535 - size;
      const head = `${ref}\t\tS\t`;
      records.push(join8(head, 'x'.repeat(room - head.length - 1), '\n'));
      break;
    }
    records.push(r);
    size += r.length;
  }
  const file = worksheet(records);
  if (file.readUInt16LE(216) !== 65535) throw new Error('the full worksheet is not full');
  return file;
}

export function write(path, bytes) {
  writeFileSync(path, bytesOf(bytes));
  return path;
}

export const read = (path) => readFileSync(path);
