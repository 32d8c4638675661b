// The web page's benchmark (make bench-web): the page's conversions in
// Debian's chromium beside calcconv-batch's of the same files, interleaved
// round by round in one run; figures as ratios of the medians.
//
//   node bench/web.mjs [--rounds N] [--files N] [--results DIR] [--document BENCHMARKS.md]
//
//   many to CSV    100 full-size worksheets (65,535-byte data blocks): the
//                  page's worker running to-csv -d (the files into its
//                  module's memory, the run, the CSV files back) against
//                  calcconv-batch -d of the same files
//   many to XLSX   the same with to-xlsx -d
//   first table    one full-size worksheet dropped on the page (the module
//                  loaded already) until its card shows its table, against
//                  calcconv-batch info and to-csv of the same file
//   one request    the page's worker running --version in an instance of
//                  its own against calcconv-batch --version: what each
//                  request's fresh instance costs beside a process
//   served         what the page loads, module included, as served
//
// CALCCONV_BATCH names the program (default build-bench/calcconv-batch),
// CALCCONV_SITE the page's folder (default build-web/site).
import { spawnSync } from 'node:child_process';
import {
  closeSync,
  fsyncSync,
  mkdirSync,
  openSync,
  readFileSync,
  readdirSync,
  renameSync,
  rmSync,
  statSync,
  writeFileSync,
  writeSync,
} from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fullWorksheet, site, startSite } from '../web/tests/support.mjs';

const option = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
};
const rounds = Number(option('--rounds', '11'));
// --document FILE: the table of the run also goes into FILE, between its
// lines TABLE_BEGINS and TABLE_ENDS; the rest of FILE stays as it is.
const documentPath = option('--document', null);
const TABLE_BEGINS = '<!-- bench/web.mjs writes the table below -->';
const TABLE_ENDS = '<!-- end of the web table -->';
const tableSpan = (text) => {
  const begin = text.indexOf(`${TABLE_BEGINS}\n`);
  const end = text.indexOf(`\n${TABLE_ENDS}\n`, begin + 1);
  if (begin < 0 || end < 0) throw new Error(`${documentPath} has no lines ${TABLE_BEGINS} and ${TABLE_ENDS}`);
  return [begin + TABLE_BEGINS.length + 1, end + 1];
};
// The new document is written beside the old one, synced, and renamed over it.
const writeTableInto = (path, table) => {
  const old = readFileSync(path, 'utf8');
  const [begin, end] = tableSpan(old);
  const temporary = join(dirname(path), `.${basename(path)}.${process.pid}`);
  const fd = openSync(temporary, 'wx', statSync(path).mode & 0o7777);
  try {
    writeSync(fd, `${old.slice(0, begin)}\n${table}\n${old.slice(end)}`);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temporary, path);
  const folder = openSync(dirname(path), 'r');
  fsyncSync(folder);
  closeSync(folder);
};
if (documentPath) tableSpan(readFileSync(documentPath, 'utf8'));
const started = new Date();
const loadBefore = loadavg()[0];
const fileCount = Number(option('--files', '100'));
const results = option('--results', join('build-web', 'bench'));
const program = process.env.CALCCONV_BATCH || join('build-bench', 'calcconv-batch');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function timed(args, cwd) {
  const start = process.hrtime.bigint();
  const r = spawnSync(program, args, { cwd, env: { PATH: process.env.PATH, LANG: 'C.UTF-8' } });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.stderr}`);
  return ms;
}

const { work, server, context, close } = await startSite('en-US');
try {
  // The inputs: full-size worksheets, each with values of its own.
  const inputs = join(work.dir, 'in');
  mkdirSync(inputs);
  const names = [];
  for (let i = 0; i < fileCount; i++) {
    const name = `W${String(i).padStart(3, '0')}.DAT`;
    writeFileSync(join(inputs, name), fullWorksheet(i));
    names.push(name);
  }

  const page = await context.newPage();
  const served = [];
  page.on('response', async (response) => {
    try {
      served.push({ url: response.url(), bytes: (await response.body()).length });
    } catch {
      // a response without a body (a redirect)
    }
  });
  await page.goto(server.url);
  await page.waitForSelector('body.ready');

  const fileInput = page.locator('#files');
  const paths = names.map((n) => join(inputs, n));
  // The module compiled once, by a first drop.
  await fileInput.setInputFiles(paths[0]);
  await page.waitForSelector('article.read table');
  // What the page loaded for it, each file once.
  const loaded = new Map();
  for (const r of served) if (r.url.startsWith(server.url)) loaded.set(r.url, r.bytes);
  // The page's worker, as the page runs it, with the files in the page.
  await page.evaluate(() => {
    window.benchWorker = new Worker(new URL('worker.js', location.href), { type: 'module' });
    window.benchFiles = [];
    window.benchRun = (args, collect, files = window.benchFiles) =>
      new Promise((resolve) => {
        const start = performance.now();
        window.benchWorker.onmessage = (event) => {
          // (The worker tells first that the run has begun.)
          if (event.data.started) return;
          const ms = performance.now() - start;
          if (event.data.failure || event.data.code !== 0) resolve({ ms, failure: event.data.failure || event.data.stderr });
          else resolve({ ms, outputs: event.data.outputs.length });
        };
        window.benchWorker.postMessage({ id: 1, args, files, collect, language: 'en' });
      });
  });
  // The files' bytes into the page, outside the timing.
  for (const name of names) {
    const data = readFileSync(join(inputs, name));
    await page.evaluate(
      ([n, b64]) => {
        const raw = atob(b64);
        const bytes = new Uint8Array(raw.length);
        for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
        window.benchFiles.push({ path: n, bytes, time: Date.now() });
      },
      [name, data.toString('base64')],
    );
  }
  await page.evaluate(() => document.querySelectorAll('article.card button.close').forEach((b) => b.click()));

  // One full-size worksheet dropped, until its table shows.
  async function firstTable() {
    await page.evaluate(() => {
      window.benchDrop = new Promise((resolve) => {
        let start = 0;
        document.getElementById('files').addEventListener('change', () => (start = performance.now()), {
          once: true,
          capture: true,
        });
        const seen = new MutationObserver(() => {
          if (document.querySelector('article.read table')) {
            seen.disconnect();
            resolve(performance.now() - start);
          }
        });
        seen.observe(document.getElementById('cards'), { childList: true, subtree: true, attributes: true });
      });
    });
    await fileInput.setInputFiles(paths[0]);
    const ms = await page.evaluate(() => window.benchDrop);
    await page.evaluate(() => document.querySelectorAll('article.card button.close').forEach((b) => b.click()));
    return ms;
  }

  const figures = {
    csvPage: [],
    csvBatch: [],
    xlsxPage: [],
    xlsxBatch: [],
    tablePage: [],
    tableBatch: [],
    startPage: [],
    startBatch: [],
  };
  const out = join(work.dir, 'out');
  const clean = () => rmSync(out, { recursive: true, force: true });
  // A round of warm-up, not counted.
  for (let round = -1; round < rounds; round++) {
    const keep = round >= 0;
    const take = (key, ms) => keep && figures[key].push(ms);
    // A -d run of every file, in the page's worker and by calcconv-batch.
    const allFiles = (command, pageKey, batchKey) => [
      async () => {
        const r = await page.evaluate(
          (c) => window.benchRun(['-d', 'out', '--', c, ...window.benchFiles.map((f) => f.path)], ['out']),
          command,
        );
        if (r.failure || r.outputs !== fileCount) throw new Error(`page ${command}: ${r.failure || r.outputs}`);
        take(pageKey, r.ms);
      },
      () => {
        clean();
        take(batchKey, timed(['-d', out, command, ...names], inputs));
      },
    ];
    // The order of the pair alternates from round to round.
    const pairs = [
      allFiles('to-csv', 'csvPage', 'csvBatch'),
      allFiles('to-xlsx', 'xlsxPage', 'xlsxBatch'),
      [
        async () => take('tablePage', await firstTable()),
        () => {
          clean();
          mkdirSync(out);
          take('tableBatch', timed(['info', names[0]], inputs) + timed(['to-csv', names[0], join(out, 'x.csv')], inputs));
        },
      ],
      [
        async () => {
          const r = await page.evaluate(() => window.benchRun(['--version'], [], []));
          if (r.failure) throw new Error(`page --version: ${r.failure}`);
          take('startPage', r.ms);
        },
        () => take('startBatch', timed(['--version'], inputs)),
      ],
    ];
    for (const [a, b] of pairs) {
      if (round % 2 === 0) {
        await a();
        await b();
      } else {
        await b();
        await a();
      }
    }
  }

  const servedBytes = [...loaded.values()].reduce((sum, n) => sum + n, 0);
  const folderBytes = readdirSync(site).reduce((sum, f) => sum + statSync(join(site, f)).size, 0);
  const verdict = (met) => (met === null ? '-' : met ? 'yes' : '**no**');
  // A goal is a bound on page / batch (null: none).
  const row = (what, page, batch, batchWhat, bound) => {
    const ratio = median(page) / median(batch);
    return `| ${what} | ${median(page).toFixed(1)} ms | ${median(batch).toFixed(1)} ms (${batchWhat}) | ${ratio.toFixed(2)} | ${bound === null ? '' : `within ${bound}x`} | ${verdict(bound === null ? null : ratio <= bound)} |`;
  };
  const servedKiB = servedBytes / 1024;
  const table = [
    `Run of ${started.toISOString().slice(0, 16).replace('T', ' ')} UTC: ${rounds} rounds, medians; ${fileCount} full-size worksheets; ${cpus().length} cores (${cpus()[0].model}); load average ${loadBefore.toFixed(1)} at the start, ${loadavg()[0].toFixed(1)} at the end.`,
    '',
    '| measure | page | calcconv-batch | page / batch | goal | reached |',
    '|---|---|---|---|---|---|',
    row(`${fileCount} worksheets to CSV`, figures.csvPage, figures.csvBatch, '-d', 3),
    row(`${fileCount} worksheets to XLSX`, figures.xlsxPage, figures.xlsxBatch, '-d', 3),
    row('drop to first table (module loaded)', figures.tablePage, figures.tableBatch, 'info + to-csv', 3),
    row('one request: an instance of its own, --version', figures.startPage, figures.startBatch, 'a process', null),
    '',
    `Served: ${servedKiB.toFixed(0)} KiB loaded by the page to show its first table (${loaded.size} files, module included); the site folder ${(folderBytes / 1024).toFixed(0)} KiB; goal under 4096 KiB: ${verdict(servedKiB < 4096)}.`,
    '',
  ].join('\n');
  mkdirSync(results, { recursive: true });
  writeFileSync(join(results, 'web.md'), table);
  process.stdout.write(table);
  if (documentPath) {
    writeTableInto(documentPath, table);
    process.stdout.write(`the table is in ${documentPath}\n`);
  }
} finally {
  await close();
}
