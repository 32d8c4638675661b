// The page in a real browser: Debian's chromium through Playwright, against
// the site served on 127.0.0.1, every result held to calcconv-batch's for
// the same files.
import assert from 'node:assert/strict';
import { copyFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { describe, test } from 'node:test';
import { unzipSync } from 'fflate';
import {
  assertCleanPage,
  batch,
  cardOf,
  downloadOf,
  fullWorksheet,
  lines,
  number,
  openFiles,
  openPage,
  read,
  sameWorkbooks,
  sample,
  sampleCsv,
  siteForTests,
  sjis,
  text,
  worksheet,
} from './support.mjs';

describe('the page', () => {
  const web = siteForTests('en-US');

  // A page of the site with the worksheet at `path` opened: its card, once
  // its table is there.
  async function pageWithTable(path) {
    const { page, seen } = await openPage(web.context, web.server.url);
    await openFiles(page, [path]);
    const card = await cardOf(page, basename(path));
    await card.locator('table').waitFor();
    return { page, seen, card };
  }

  test('opens the sample: the summary info gives, and the cells as a spreadsheet shows them', async (t) => {
    if (!web.ready) return t.skip();
    const dir = web.folder('sample', { 'SAMPLE.DAT': read(sample) });
    const { page, seen, card } = await pageWithTable(join(dir, 'SAMPLE.DAT'));

    assert.equal(
      (await card.locator('pre.summary').textContent()).trimEnd(),
      batch(['info', 'SAMPLE.DAT'], dir).stdout.trimEnd(),
    );
    const table = card.locator('table');
    const heads = await table.locator('thead th').allTextContents();
    assert.equal(heads[0], 'A');
    assert.equal(heads.at(-1), 'AA');
    assert.equal(heads.length, 27);
    const cell = (row, column) => table.locator(`tbody tr:nth-child(${row}) td:nth-child(${column + 1})`);
    assert.equal(await cell(1, 1).textContent(), '2024年度 果物の売上');
    assert.equal(await cell(3, 3).textContent(), '98.50');
    assert.equal(await cell(4, 1).textContent(), 'ﾊﾞﾅﾅ');
    assert.equal(await cell(6, 27).textContent(), '備考：二文字の列');
    assert.equal(await table.locator('tbody th').count(), 6);
    assert.equal(await card.getByRole('alert').count(), 0);
    // Each download is a button named as the program's forms are.
    for (const name of ['CSV', 'CSV (UTF-8)', 'CSV for Excel', 'XLSX']) {
      assert.equal(await card.getByRole('button', { name, exact: true }).count(), 1, name);
    }
    assertCleanPage(seen, web.server.url);
    await page.close();
  });

  test("every download is calcconv-batch's output for the same file", async (t) => {
    if (!web.ready) return t.skip();
    const dir = web.folder('forms', {
      'SAMPLE.DAT': read(sample),
      // Cut values, an out-of-order record, wide and half-width characters.
      'WARN.DAT': worksheet([
        text('A1', 'x'.repeat(100)),
        text('C2', sjis.katakana),
        text('B2', sjis.kanji),
        number('A3', '1.50', '1.5'),
        text('D3', 'a,"b"'),
        number('E3', '2024/04/01', '45383'),
      ]),
      'full.dat': fullWorksheet(1),
    });
    const out = web.folder('forms-out');
    const forms = [
      { button: 'CSV', args: [], extension: 'CSV' },
      { button: 'CSV (UTF-8)', args: ['--utf8'], extension: 'CSV' },
      { button: 'CSV for Excel', args: ['--excel'], extension: 'CSV' },
      { button: 'XLSX', args: [], extension: 'XLSX', command: 'to-xlsx' },
    ];
    // A page for each file: chromium lets a page make only so many
    // downloads (ten) before it asks whether it may make more.
    let page;
    let seen;
    let card;
    for (const name of ['SAMPLE.DAT', 'WARN.DAT', 'full.dat']) {
      if (page) await page.close();
      ({ page, seen, card } = await pageWithTable(join(dir, name)));
      const stem = name.slice(0, name.lastIndexOf('.'));
      for (const form of forms) {
        const extension = name === 'full.dat' ? form.extension.toLowerCase() : form.extension;
        const got = join(out, `page-${stem}-${form.button}.${extension}`);
        const want = join(out, `batch-${stem}-${form.button}.${extension}`);
        const suggested = await downloadOf(
          page,
          () => card.getByRole('button', { name: form.button, exact: true }).click(),
          got,
        );
        assert.equal(suggested, `${stem}.${extension}`);
        const r = batch([...form.args, form.command || 'to-csv', name, want], dir);
        assert.equal(r.code, 0, r.stderr);
        if (form.command === 'to-xlsx') {
          const compared = sameWorkbooks(got, want);
          assert.ok(compared.same, `${name} ${form.button}: ${compared.differences}`);
        } else {
          assert.ok(read(got).equals(read(want)), `${name} ${form.button}: not the same bytes`);
        }
      }
      assertCleanPage(seen, web.server.url);
      if (name !== 'WARN.DAT') continue;
      // The warnings, beside the cells they concern: those of the form the
      // table is read from, which puts each cell in its place.
      const warned = batch(['--utf8', '--rfc4180', 'to-csv', 'WARN.DAT', join(out, 'w.csv')], dir);
      assert.deepEqual(await card.locator('ul.warnings li').allTextContents(), lines(warned.stderr));
      const marked = card.locator('td.warned');
      assert.equal(await marked.count(), 2);
      assert.match(await marked.first().getAttribute('title'), /row 1, column 1: value longer than 80 bytes/);
    }
    await page.close();
  });

  test('a full-size worksheet shows at once, and the page answers meanwhile', async (t) => {
    if (!web.ready) return t.skip();
    const dir = web.folder('full', { 'FULL.DAT': fullWorksheet(2) });
    const { page, seen, card } = await pageWithTable(join(dir, 'FULL.DAT'));
    const csv = batch(['--utf8', 'to-csv', 'FULL.DAT', 'FULL.CSV'], dir);
    assert.equal(csv.code, 0);
    const rows = read(join(dir, 'FULL.CSV')).toString('utf8').split('\r\n');
    if (rows.at(-1) === '') rows.pop();
    assert.equal(await card.locator('tbody tr').count(), rows.length);
    const last = rows.at(-1).split(',');
    assert.equal(
      await card.locator(`tbody tr:nth-child(${rows.length}) td:nth-child(${last.length + 1})`).textContent(),
      last.at(-1),
    );
    assertCleanPage(seen, web.server.url);
    await page.close();
  });

  test("to-sheet: the check first, then the new worksheet, calcconv-batch's bytes; a CSV that does not fit", async (t) => {
    if (!web.ready) return t.skip();
    const dir = web.folder('sheet', {
      'SAMPLE.DAT': read(sample),
      'new.csv': 'one,two,三\r\n,,\r\n4,5.50,ｶﾅ\r\n',
      'big.csv': `${'x,'.repeat(800)}x\r\n`,
    });
    const { page, seen, card } = await pageWithTable(join(dir, 'SAMPLE.DAT'));
    await page.getByText('The worksheet file on your disk is not changed', { exact: false }).waitFor();

    const put = card.getByLabel('CSV to write into this worksheet');
    for (const csv of ['new.csv', 'SAMPLE.CSV']) {
      if (csv === 'SAMPLE.CSV') copyFileSync(sampleCsv, join(dir, csv));
      await put.setInputFiles(join(dir, csv));
      const download = card.getByRole('button', { name: 'Download the new worksheet', exact: true });
      await download.waitFor();
      const check = batch(['to-sheet', '--check', csv, 'SAMPLE.DAT'], dir);
      assert.equal(check.code, 0, check.stderr);
      assert.deepEqual(await card.locator('.check .note').allTextContents(), lines(check.stderr));
      const got = join(web.work.dir, `page-${csv}.DAT`);
      assert.equal(await downloadOf(page, () => download.click(), got), 'SAMPLE.DAT');
      const theirs = web.folder(`sheet-${csv}`, { 'SAMPLE.DAT': read(sample), [csv]: read(join(dir, csv)) });
      const r = batch(['to-sheet', csv, 'SAMPLE.DAT'], theirs);
      assert.equal(r.code, 0, r.stderr);
      assert.ok(read(got).equals(read(join(theirs, 'SAMPLE.DAT'))), `${csv}: not the same worksheet`);
    }
    // A CSV for Excel read back as one (to-sheet --excel).
    const excel = batch(['--excel', 'to-csv', 'SAMPLE.DAT', join(dir, 'excel.csv')], dir);
    assert.equal(excel.code, 0, excel.stderr);
    await card.getByLabel('The CSV file is a CSV for Excel (UTF-8, quoted values)').check();
    await put.setInputFiles(join(dir, 'excel.csv'));
    const excelCheck = batch(['--excel', 'to-sheet', '--check', 'excel.csv', 'SAMPLE.DAT'], dir);
    assert.equal(excelCheck.code, 0, excelCheck.stderr);
    const newSheet = card.getByRole('button', { name: 'Download the new worksheet', exact: true });
    await newSheet.waitFor();
    assert.deepEqual(await card.locator('.check .note').allTextContents(), lines(excelCheck.stderr));
    const gotExcel = join(web.work.dir, 'page-excel.DAT');
    await downloadOf(page, () => newSheet.click(), gotExcel);
    const theirsExcel = web.folder('sheet-excel', { 'SAMPLE.DAT': read(sample), 'excel.csv': read(join(dir, 'excel.csv')) });
    const re = batch(['--excel', 'to-sheet', 'excel.csv', 'SAMPLE.DAT'], theirsExcel);
    assert.equal(re.code, 0, re.stderr);
    assert.ok(read(gotExcel).equals(read(join(theirsExcel, 'SAMPLE.DAT'))), 'excel.csv: not the same worksheet');
    // Unticked, the same file is checked again as to-sheet reads it then.
    await card.getByLabel('The CSV file is a CSV for Excel (UTF-8, quoted values)').uncheck();
    const plain = batch(['to-sheet', '--check', 'excel.csv', 'SAMPLE.DAT'], dir);
    await page.waitForFunction(
      (n) => document.querySelectorAll('.check p').length === n,
      lines(plain.stderr).length,
    );
    assert.deepEqual(await card.locator('.check p').allTextContents(), lines(plain.stderr));

    // The file the page was given is as it was.
    assert.ok(read(join(dir, 'SAMPLE.DAT')).equals(read(sample)));

    await put.setInputFiles(join(dir, 'big.csv'));
    const refused = batch(['to-sheet', '--check', 'big.csv', 'SAMPLE.DAT'], dir);
    assert.equal(refused.code, 1);
    await card.locator('.check [role=alert]').first().waitFor();
    assert.deepEqual(await card.locator('.check [role=alert]').allTextContents(), lines(refused.stderr));
    assert.equal(await card.getByRole('button', { name: 'Download the new worksheet' }).isHidden(), true);
    assertCleanPage(seen, web.server.url);
    await page.close();
  });

  test("damaged and wrong files: calcconv-batch's message in their card, the others go on", async (t) => {
    if (!web.ready) return t.skip();
    const whole = worksheet([text('A1', 'abc'), number('B1', '3.50', '3.5'), text('A2', 'def')]);
    const dir = web.folder('bad', {
      'NOTE.TXT': 'not a worksheet at all\n',
      'EMPTY.DAT': '',
      'CUT.DAT': whole.subarray(0, whole.length - 12),
      'GOOD.DAT': read(sample),
      'SHORT.DAT': whole.subarray(0, 216),
    });
    const { page, seen } = await openPage(web.context, web.server.url);
    const names = ['NOTE.TXT', 'EMPTY.DAT', 'CUT.DAT', 'GOOD.DAT', 'SHORT.DAT'];
    await openFiles(page, names.map((n) => join(dir, n)));
    for (const name of names) {
      const card = await cardOf(page, name);
      if (name === 'GOOD.DAT') {
        await card.locator('table').waitFor();
        assert.equal(await card.getByRole('alert').count(), 0);
        continue;
      }
      const r = batch(['to-csv', name, join(web.work.dir, `${name}.csv`)], dir);
      assert.equal(r.code, 1, `${name}: ${r.stderr}`);
      const info = batch(['info', name], dir);
      const want = [...new Set([...lines(info.stderr), ...lines(r.stderr)])];
      await card.getByRole('alert').first().waitFor();
      // Both runs have ended once the summary or the table is there.
      await page.waitForFunction((n) => {
        const c = [...document.querySelectorAll('article.card')].find((a) => a.querySelector('h2').textContent === n);
        return c && c.dataset.done === 'yes';
      }, name);
      assert.deepEqual(await card.getByRole('alert').allTextContents(), want, name);
      // A download of a file that cannot be converted says so again.
      await card.getByRole('button', { name: 'CSV', exact: true }).click();
      await card.locator('.messages [role=alert]').first().waitFor();
      const d = batch(['-d', 'out', 'to-csv', name], dir);
      assert.deepEqual(await card.locator('.messages [role=alert]').allTextContents(), lines(d.stderr));
    }
    assertCleanPage(seen, web.server.url);
    await page.close();
  });

  test("many files at once: all as one workbook and all as CSV files, as calcconv-batch makes them", async (t) => {
    if (!web.ready) return t.skip();
    const files = { 'SAMPLE.DAT': read(sample), 'NOTE.TXT': 'no worksheet\n' };
    for (let i = 0; i < 24; i++) {
      files[`S${String(i).padStart(2, '0')}.DAT`] = worksheet([
        text('A1', `sheet ${i}`),
        number('B2', `${i}.25`),
        text('C3', sjis.kanji),
        number('A4', '2024/04/01', '45383'),
      ]);
    }
    files['big.dat'] = fullWorksheet(3);
    const dir = web.folder('many', files);
    const names = Object.keys(files).sort();
    const { page, seen } = await openPage(web.context, web.server.url);
    await openFiles(page, names.map((n) => join(dir, n)));
    for (const name of names) await cardOf(page, name);

    // A file that is no worksheet: no workbook, as calcconv-batch leaves none.
    const refused = batch(['to-xlsx', '--book', 'worksheets.xlsx', ...names], dir);
    assert.equal(refused.code, 1, 'NOTE.TXT is no worksheet');
    await page.getByRole('button', { name: 'All as one workbook', exact: true }).click();
    await page.locator('#all-messages [role=alert]').first().waitFor();
    assert.deepEqual(await page.locator('#all-messages p').allTextContents(), lines(refused.stderr));

    // Without it.
    await page.locator('article.card').filter({ hasText: 'NOTE.TXT' }).getByRole('button', { name: 'Close' }).click();
    const good = names.filter((n) => n !== 'NOTE.TXT');
    const got = join(web.work.dir, 'many-page.xlsx');
    assert.equal(
      await downloadOf(page, () => page.getByRole('button', { name: 'All as one workbook', exact: true }).click(), got),
      'worksheets.xlsx',
    );
    const book = batch(['to-xlsx', '--book', 'worksheets.xlsx', ...good], dir);
    assert.equal(book.code, 0, book.stderr);
    const compared = sameWorkbooks(got, join(dir, 'worksheets.xlsx'));
    assert.ok(compared.same, compared.differences);
    assert.deepEqual(await page.locator('#all-messages p').allTextContents(), lines(book.stderr));

    // Again with it: one failed file, the others converted.
    await openFiles(page, [join(dir, 'NOTE.TXT')]);
    await cardOf(page, 'NOTE.TXT');
    const again = [...good, 'NOTE.TXT'];
    const zip = join(web.work.dir, 'many-page.zip');
    assert.equal(
      await downloadOf(page, () => page.getByRole('button', { name: 'All as CSV files', exact: true }).click(), zip),
      'worksheets.zip',
    );
    const csvs = batch(['-d', 'out', 'to-csv', ...again], dir);
    assert.equal(csvs.code, 1);
    assert.deepEqual(await page.locator('#all-messages p').allTextContents(), lines(csvs.stderr));
    const unzipped = unzipSync(read(zip));
    const made = readdirSync(join(dir, 'out')).sort();
    assert.deepEqual(Object.keys(unzipped).sort(), made);
    for (const name of made) assert.ok(Buffer.from(unzipped[name]).equals(read(join(dir, 'out', name))), name);
    assertCleanPage(seen, web.server.url);
    await page.close();
  });

  test('every request goes to the page\'s own address', async (t) => {
    if (!web.ready) return t.skip();
    const { page, seen } = await pageWithTable(sample);
    assertCleanPage(seen, web.server.url);
    // What the server saw is the page's own files, each found.
    for (const line of web.server.requests) assert.match(line, /^GET \/[a-z.]*(\?.*)? 200$/, line);
    await page.close();
  });
});
