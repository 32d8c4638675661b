// A whole folder dropped on the page, as from a file manager: chromium's own
// drag and drop of the folder's path (dropPaths), so that the page reads it
// through the entries a dropped folder gives, its folders included.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import {
  assertCleanPage,
  assertTableOf,
  batch,
  cardOf,
  downloadOf,
  dropPaths,
  lines,
  number,
  openPage,
  read,
  sample,
  siteForTests,
  sjis,
  text,
  worksheet,
} from './support.mjs';

const web = siteForTests('en-US');

test('a dropped folder: a card for each file in it and in its folders, as calcconv-batch reads them', async (t) => {
  if (!web.ready) return t.skip();
  const files = {
    'A.DAT': read(sample),
    // A value cut to 80 bytes and a record out of order.
    'B.DAT': worksheet([text('A1', 'x'.repeat(90)), text('C2', sjis.katakana), text('B2', sjis.kanji)]),
    'NOTE.TXT': 'no worksheet\n',
    // A worksheet without an extension, named as a folder a download might use.
    out: worksheet([text('A1', 'out'), number('B1', '2.50', '2.5')]),
    // A name in Japanese, and a value cut to 80 bytes.
    '表計算.DAT': worksheet([text('B3', Buffer.concat([sjis.kanji, Buffer.from('z'.repeat(80))]))]),
    'C.DAT': worksheet([text('A1', 'loose'), text('A2', sjis.kanji)]),
  };
  const box = web.folder('box', {
    'A.DAT': files['A.DAT'],
    'sub/B.DAT': files['B.DAT'],
    'sub/deeper/NOTE.TXT': files['NOTE.TXT'],
    out: files.out,
    'sub/deeper/表計算.DAT': files['表計算.DAT'],
  });
  web.folder('box/empty');
  const loose = web.folder('loose', { 'C.DAT': files['C.DAT'] });
  // calcconv-batch's side: every file in one folder.
  const dir = web.folder('flat', files);

  const { page, seen } = await openPage(web.context, web.server.url);
  // The folder and a file beside it, in one drop.
  await dropPaths(page, [box, join(loose, 'C.DAT')]);
  // The folder's files in the order of their names, then the file.
  const names = ['A.DAT', 'B.DAT', 'NOTE.TXT', 'out', '表計算.DAT', 'C.DAT'];
  await page.waitForFunction((n) => document.querySelectorAll('article.card[data-done=yes]').length === n, names.length);
  assert.deepEqual(await page.locator('article.card h2').allTextContents(), names);

  for (const name of names) {
    const card = await cardOf(page, name);
    const csv = join(web.work.dir, `${name}.csv`);
    const r = batch(['--utf8', '--rfc4180', 'to-csv', name, csv], dir);
    const said = lines(r.stderr);
    const cellLines = said.filter((line) => /: row \d+, column \d+: /.test(line));
    if (name === 'NOTE.TXT') {
      assert.equal(r.code, 1);
      const info = batch(['info', name], dir);
      assert.deepEqual(await card.getByRole('alert').allTextContents(), [...new Set([...lines(info.stderr), ...said])]);
      assert.equal(await card.locator('table').count(), 0);
      continue;
    }
    assert.equal(r.code, 0, r.stderr);
    await card.locator('table').waitFor();
    assert.equal(await card.getByRole('alert').count(), 0, name);
    // The table holds the cells of calcconv-batch's CSV file, each in its place.
    await assertTableOf(card, csv, name);
    assert.deepEqual(await card.locator('ul.warnings li').allTextContents(), cellLines, name);
  }

  // The warnings of B.DAT on the cells they are about.
  const b = await cardOf(page, 'B.DAT');
  const warned = b.locator('td.warned');
  assert.equal(await warned.count(), 2);
  const titleAt = (row, column) =>
    b.locator(`tbody tr:nth-child(${row}) td:nth-child(${column + 1})`).getAttribute('title');
  assert.match(await titleAt(1, 1), /B\.DAT: row 1, column 1: /);
  assert.match(await titleAt(2, 2), /B\.DAT: row 2, column 2: /);

  // The worksheet named "out" downloads as any other.
  const card = await cardOf(page, 'out');
  const got = join(web.work.dir, 'page-out.csv');
  assert.equal(await downloadOf(page, () => card.getByRole('button', { name: 'CSV', exact: true }).click(), got), 'out.csv');
  const want = join(web.work.dir, 'batch-out.csv');
  const r = batch(['to-csv', 'out', want], dir);
  assert.equal(r.code, 0, r.stderr);
  assert.ok(read(got).equals(read(want)), 'out: not the same bytes');
  assert.equal(await card.locator('.messages p').count(), 0);
  assertCleanPage(seen, web.server.url);
  await page.close();
});
