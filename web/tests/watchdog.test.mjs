// The page never hangs: a request that never ends is stopped after the
// page's time limit, one that fails is told, and a converter that cannot
// start is told, each in the card of its file; the other files go on.
//
// Nothing the program does hangs or fails on its own, so the worker the
// page loads is the real worker.js with a few lines of the test's after it
// (served by the test's route): a request with a file named STALL.DAT never
// ends once it has started (the worker spins), one with FAIL.DAT fails as a
// failed module does. The page's clock is Playwright's, moved on by the
// test, so that the limit of two minutes passes at once; the page and the
// module run as they are.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import {
  assertCleanPage,
  assertTableOf,
  batch,
  cardOf,
  downloadOf,
  openFiles,
  openPage,
  read,
  sample,
  siteForTests,
  sjis,
  text,
  worksheet,
} from './support.mjs';

const web = siteForTests('en-US');

// Appended to worker.js as served.
const faults = `
{
  const stalling = new Set();
  const failing = new Set();
  const take = self.onmessage;
  self.onmessage = (event) => {
    const names = (event.data.files || []).map((f) => f.path);
    if (names.includes('STALL.DAT')) stalling.add(event.data.id);
    if (names.includes('FAIL.DAT')) failing.add(event.data.id);
    return take(event);
  };
  const post = self.postMessage.bind(self);
  self.postMessage = (message, transfer) => {
    post(message, transfer);
    if (!message.started) return;
    if (failing.has(message.id)) throw new Error('the module failed');
    if (stalling.has(message.id)) {
      post({ stalled: message.id });
      for (;;);
    }
  };
}
`;

// The page with the faulty worker and a clock of the test's; each worker
// the page makes counts its stalled requests in window.stalled.
async function faultyPage() {
  return openPage(web.context, web.server.url, async (page) => {
    await page.route(
      (url) => url.pathname === '/worker.js',
      async (route) => {
        const real = await route.fetch();
        await route.fulfill({ response: real, body: `${await real.text()}\n${faults}` });
      },
    );
    await page.addInitScript(() => {
      window.stalled = 0;
      const PageWorker = window.Worker;
      window.Worker = class extends PageWorker {
        constructor(...args) {
          super(...args);
          this.addEventListener('message', (event) => {
            if (event.data && event.data.stalled) window.stalled++;
          });
        }
      };
    });
    await page.clock.install();
  });
}

// The files of the tests, in a folder of their own.
function files(name, odd) {
  return web.folder(name, {
    'A.DAT': read(sample),
    [odd]: read(sample),
    'C.DAT': worksheet([text('A1', 'after'), text('B2', sjis.kanji)]),
  });
}

// Each good card shows the cells calcconv-batch gives, and no alert.
async function assertGoodCards(page, dir, names) {
  for (const name of names) {
    const card = await cardOf(page, name);
    await card.locator('table').waitFor();
    assert.equal(await card.getByRole('alert').count(), 0, name);
    const csv = join(web.work.dir, `${name}.csv`);
    const r = batch(['--utf8', '--rfc4180', 'to-csv', name, csv], dir);
    assert.equal(r.code, 0, r.stderr);
    await assertTableOf(card, csv, name);
  }
}

const cardsDone = (page, n) =>
  page.waitForFunction((count) => document.querySelectorAll('article.card[data-done=yes]').length === count, n);

test('a request that never ends is stopped after the time limit; the others go on', async (t) => {
  if (!web.ready) return t.skip();
  const dir = files('stall', 'STALL.DAT');
  const { page, seen } = await faultyPage();
  await openFiles(page, ['A.DAT', 'STALL.DAT', 'C.DAT'].map((n) => join(dir, n)));
  // STALL.DAT's two requests (info and the view) each stick a worker in
  // turn; the others wait behind them, sent again to each new worker.
  for (const stalls of [1, 2]) {
    await page.waitForFunction((n) => window.stalled === n, stalls);
    await page.clock.fastForward('02:01');
  }
  await cardsDone(page, 3);
  const stuck = await cardOf(page, 'STALL.DAT');
  assert.deepEqual(await stuck.getByRole('alert').allTextContents(), ['the converter stopped']);
  assert.equal(await stuck.locator('table').count(), 0);
  await assertGoodCards(page, dir, ['A.DAT', 'C.DAT']);

  // The page goes on with a new worker: a download, as calcconv-batch makes it.
  const got = join(web.work.dir, 'after-stall.CSV');
  const card = await cardOf(page, 'C.DAT');
  await downloadOf(page, () => card.getByRole('button', { name: 'CSV', exact: true }).click(), got);
  const want = join(web.work.dir, 'after-stall-batch.CSV');
  assert.equal(batch(['to-csv', 'C.DAT', want], dir).code, 0);
  assert.ok(read(got).equals(read(want)));
  assert.equal(await page.evaluate(() => window.stalled), 2);
  assertCleanPage(seen, web.server.url);
  await page.close();
});

test('a request that fails is told in its card; the others go on', async (t) => {
  if (!web.ready) return t.skip();
  const dir = files('fail', 'FAIL.DAT');
  const { page, seen } = await faultyPage();
  await openFiles(page, ['A.DAT', 'FAIL.DAT', 'C.DAT'].map((n) => join(dir, n)));
  await cardsDone(page, 3);
  const failed = await cardOf(page, 'FAIL.DAT');
  assert.deepEqual(await failed.getByRole('alert').allTextContents(), ['the module failed']);
  assert.equal(await failed.locator('table').count(), 0);
  await assertGoodCards(page, dir, ['A.DAT', 'C.DAT']);
  assertCleanPage(seen, web.server.url);
  await page.close();
});

test('a converter that cannot start is told in the card, and the next file gets a new one', async (t) => {
  if (!web.ready) return t.skip();
  const dir = files('load', 'B.DAT');
  let refuse = true;
  const { page, seen } = await openPage(web.context, web.server.url, (p) =>
    p.route(
      (url) => url.pathname === '/calcconv.js',
      (route) => (refuse ? route.fulfill({ status: 404, body: 'not here' }) : route.continue()),
    ),
  );
  await openFiles(page, [join(dir, 'A.DAT')]);
  await cardsDone(page, 1);
  assert.deepEqual(await (await cardOf(page, 'A.DAT')).getByRole('alert').allTextContents(), ['the converter stopped']);
  refuse = false;
  await openFiles(page, [join(dir, 'B.DAT')]);
  await cardsDone(page, 2);
  await assertGoodCards(page, dir, ['B.DAT']);
  // The module that was not there is the only request refused.
  const errors = seen.console.filter((line) => !/404/.test(line));
  assert.deepEqual(errors, []);
  seen.console = [];
  assertCleanPage(seen, web.server.url);
  await page.close();
});
