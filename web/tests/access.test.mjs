// The page with the keyboard alone, in a narrow window, by its roles and
// names; files dropped on it; files of the same name.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { unzipSync } from 'fflate';
import { assertCleanPage, batch, cardOf, downloadOf, lines, openPage, read, sample, siteForTests } from './support.mjs';

const web = siteForTests('en-US');

// Presses Tab until the element that `matches` (run in the page on the
// focused element) has the focus; fails after `most` presses.
async function tabTo(page, matches, most = 40, key = 'Tab') {
  for (let i = 0; i < most; i++) {
    await page.keyboard.press(key);
    if (await page.evaluate(matches)) return;
  }
  assert.fail(`no focus reached by Tab: ${matches}`);
}

// Space on the focused file input opens the file chooser. On a busy machine
// chromium now and then drops that first key press (no chooser comes, the
// input keeps the focus): the key is pressed again while the input still
// has the focus, until the chooser comes.
async function chooseByKeyboard(page) {
  for (let attempt = 0; attempt < 6; ++attempt) {
    const coming = page.waitForEvent('filechooser', { timeout: 10000 }).catch(() => null);
    await page.keyboard.press('Space');
    const chooser = await coming;
    if (chooser) return chooser;
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'files');
  }
  assert.fail('Space on the file input opened no file chooser');
}

test('the keyboard alone, in a narrow window: open, read, download, close', async (t) => {
  if (!web.ready) return t.skip();
  const { page, seen } = await openPage(web.context, web.server.url);
  await page.setViewportSize({ width: 360, height: 720 });
  // The file input, named "Worksheets", reached and opened from the keyboard.
  await tabTo(page, () => document.activeElement && document.activeElement.id === 'files');
  const chooser = await chooseByKeyboard(page);
  assert.equal(chooser.isMultiple(), true);
  await chooser.setFiles([sample]);
  const card = await cardOf(page, 'SAMPLE.DAT');
  assert.equal(await page.getByRole('button', { name: 'Worksheets', exact: true }).count(), 1);
  // The card by its roles and names.
  const article = page.getByRole('article', { name: 'SAMPLE.DAT' });
  await article.waitFor();
  const region = article.getByRole('region', { name: 'Cells of SAMPLE.DAT' });
  await region.locator('table').waitFor();
  assert.equal(await article.getByRole('group', { name: 'Downloads' }).getByRole('button').count(), 4);
  assert.equal(await article.getByRole('columnheader', { name: 'AA', exact: true }).count(), 1);
  assert.equal(await article.getByRole('rowheader', { name: '6', exact: true }).count(), 1);

  // Nothing wider than the window but the table, which scrolls in its box.
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1));
  assert.ok(await region.evaluate((e) => e.scrollWidth > e.clientWidth));
  // The table's box takes the focus, so that the arrow keys scroll it.
  await tabTo(page, () => document.activeElement && document.activeElement.classList.contains('table-box'));
  const before = await region.evaluate((e) => e.scrollLeft);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction((b) => document.querySelector('.table-box').scrollLeft > b, before);

  // A download by the keyboard: Shift+Tab back to "XLSX", Enter.
  await tabTo(page, () => document.activeElement.textContent === 'XLSX', 10, 'Shift+Tab');
  const got = join(web.work.dir, 'keyboard.xlsx');
  assert.equal(await downloadOf(page, () => page.keyboard.press('Enter'), got), 'SAMPLE.XLSX');

  // Close: the card goes and the focus is back at the file input.
  await tabTo(page, () => document.activeElement.getAttribute('aria-label') === 'Close SAMPLE.DAT', 10, 'Shift+Tab');
  await page.keyboard.press('Enter');
  await card.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
  assertCleanPage(seen, web.server.url);
  await page.close();
});

test('files dropped on the page open as the input opens them', async (t) => {
  if (!web.ready) return t.skip();
  const { page, seen } = await openPage(web.context, web.server.url);
  const bytes = [...read(sample)];
  await page.evaluate((data) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(data)], 'DROPPED.DAT'));
    dt.items.add(new File(['no worksheet\n'], 'NOTE.TXT'));
    const target = document.getElementById('drop');
    target.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, bytes);
  await (await cardOf(page, 'DROPPED.DAT')).locator('table').waitFor();
  const note = await cardOf(page, 'NOTE.TXT');
  await note.getByRole('alert').first().waitFor();
  assertCleanPage(seen, web.server.url);
  await page.close();
});

test('files of the same name from two folders: each its card, and all at once as calcconv-batch takes them', async (t) => {
  if (!web.ready) return t.skip();
  const one = web.folder('one', { 'SAMPLE.DAT': read(sample) });
  const two = web.folder('two', { 'SAMPLE.DAT': read(sample) });
  const { page, seen } = await openPage(web.context, web.server.url);
  await page.locator('#files').setInputFiles([join(one, 'SAMPLE.DAT')]);
  await (await cardOf(page, 'SAMPLE.DAT')).locator('table').waitFor();
  await page.locator('#files').setInputFiles([join(two, 'SAMPLE.DAT')]);
  await page.waitForFunction(() => document.querySelectorAll('article.read').length === 2);

  // The page gives the second its own folder, as a user of calcconv-batch
  // would have it.
  const dir = web.folder('same', { 'SAMPLE.DAT': read(sample), '2/SAMPLE.DAT': read(sample) });
  const r = batch(['-d', 'out', 'to-csv', 'SAMPLE.DAT', '2/SAMPLE.DAT'], dir);
  assert.equal(r.code, 1);
  const zip = join(web.work.dir, 'same.zip');
  await downloadOf(page, () => page.getByRole('button', { name: 'All as CSV files', exact: true }).click(), zip);
  assert.deepEqual(await page.locator('#all-messages p').allTextContents(), lines(r.stderr));
  const unzipped = unzipSync(read(zip));
  assert.deepEqual(Object.keys(unzipped), readdirSync(join(dir, 'out')));
  assert.ok(Buffer.from(unzipped['SAMPLE.CSV']).equals(read(join(dir, 'out', 'SAMPLE.CSV'))));
  assertCleanPage(seen, web.server.url);
  await page.close();
});
