// The page under a Japanese browser language: its own texts and
// calcconv-batch's messages in Japanese, from the same catalogue.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { assertCleanPage, batch, lines, openPage, read, sample, siteForTests, sjis, text, worksheet } from './support.mjs';

const web = siteForTests('ja-JP');

test('a Japanese browser gets the Japanese page and the Japanese messages', async (t) => {
  if (!web.ready) return t.skip();
  const dir = web.folder('ja', {
    'SAMPLE.DAT': read(sample),
    'NOTE.TXT': 'no worksheet\n',
    'WARN.DAT': worksheet([text('A1', 'y'.repeat(90)), text('B2', sjis.kanji), text('A2', 'z')]),
  });
  const { page, seen } = await openPage(web.context, web.server.url);
  assert.equal(await page.locator('html').getAttribute('lang'), 'ja');
  // The page's own texts, from po/ja.po.
  const input = page.getByLabel('ワークシート', { exact: true });
  await input.setInputFiles(['SAMPLE.DAT', 'NOTE.TXT', 'WARN.DAT'].map((n) => join(dir, n)));
  for (const name of ['CSV', 'CSV（UTF-8）', 'Excel 用 CSV', 'XLSX']) {
    assert.equal(await page.getByRole('button', { name, exact: true }).count(), 3, name);
  }
  await page.getByRole('button', { name: 'すべてを一つのブックに', exact: true }).waitFor();
  await page.getByText('ファイルはこのコンピューターの外に出ません', { exact: false }).waitFor();

  const cardOf = (name) => page.locator('article.card').filter({ has: page.getByRole('heading', { name, exact: true }) });
  const ja = { LANGUAGE: 'ja' };
  // calcconv-batch's message, in Japanese.
  const note = cardOf('NOTE.TXT');
  await note.getByRole('alert').first().waitFor();
  await page.waitForFunction(() => document.querySelectorAll('article.card[data-done=yes]').length === 3);
  const refused = batch(['to-csv', 'NOTE.TXT', join(web.work.dir, 'n.csv')], dir, ja);
  assert.match(refused.stderr, /[ぁ-んァ-ン]/, 'the Japanese catalogue is found');
  assert.deepEqual(await note.getByRole('alert').allTextContents(), lines(refused.stderr));
  // Its warnings, in Japanese beside their cells.
  const warned = batch(['--utf8', '--rfc4180', 'to-csv', 'WARN.DAT', join(web.work.dir, 'w.csv')], dir, ja);
  const warn = cardOf('WARN.DAT');
  assert.deepEqual(await warn.locator('ul.warnings li').allTextContents(), lines(warned.stderr));
  assert.equal(await warn.locator('td.warned').count(), 2);
  // And what info says.
  assert.equal(
    (await cardOf('SAMPLE.DAT').locator('pre.summary').textContent()).trimEnd(),
    batch(['info', 'SAMPLE.DAT'], dir, ja).stdout.trimEnd(),
  );
  assertCleanPage(seen, web.server.url);
  await page.close();
});
