// The page: files in, a card for each, downloads out. Every conversion is a
// calcconv-batch command line run by the worker (worker.js); the page only
// lays out what the program gives: its summary, its CSV as a table, its
// message lines, its files.
import { zipSync } from './fflate.js';

// ---- language --------------------------------------------------------------

const preferred = (navigator.languages && navigator.languages[0]) || navigator.language || '';
const language = preferred.toLowerCase().startsWith('ja') ? 'ja' : 'en';
// The page's own texts in Japanese, from the same catalogue as the program's.
const texts = language === 'ja' ? await (await fetch('texts.json')).json() : {};
const t = (english) => texts[english] || english;
const fill = (format, ...values) => {
  let i = 0;
  return format.replace(/%[sd]/g, () => String(values[i++]));
};
document.documentElement.lang = language;

// ---- the worker ------------------------------------------------------------

let worker = null;
let nextId = 1;
const waiting = new Map();

function startWorker() {
  worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = (event) => {
    const answer = waiting.get(event.data.id);
    waiting.delete(event.data.id);
    if (answer) answer(event.data);
  };
  // A worker that cannot go on: every request still open fails, and the
  // next one gets a new worker.
  worker.onerror = (event) => {
    event.preventDefault();
    stopWorker(event.message || t('the converter stopped'));
  };
}

// A request that takes longer than this (a conversion of a few hundred
// full worksheets takes seconds) has stuck the worker: it is ended, and
// every request still open fails.
const longest = 120000;

function stopWorker(why) {
  for (const [id, answer] of waiting) answer({ id, failure: why });
  waiting.clear();
  if (worker) worker.terminate();
  worker = null;
}

// Runs one command line; resolves to { code, stdout, stderr, outputs } or
// { failure }.
function run(args, files, collect = []) {
  if (!worker) startWorker();
  const id = nextId++;
  return new Promise((resolve) => {
    const timer = setTimeout(() => stopWorker(t('the converter stopped')), longest);
    waiting.set(id, (answer) => {
      clearTimeout(timer);
      resolve(answer);
    });
    worker.postMessage({ id, args, files, collect, language });
  });
}

let busy = 0;
const statusLine = document.getElementById('status');
async function request(args, files, collect) {
  busy++;
  statusLine.textContent = t('Converting…');
  try {
    return await run(args, files, collect);
  } finally {
    busy--;
    if (busy === 0) statusLine.textContent = t('Ready.');
  }
}

// ---- what the program says -------------------------------------------------

const lines = (text) => text.split('\n').filter((line) => line !== '');

// A warning names the row and column of its cell.
function cellOf(line) {
  const found = /row (\d+), column (\d+)/.exec(line) || /(\d+)行目(\d+)列目/.exec(line);
  return found ? { row: Number(found[1]), column: Number(found[2]) } : null;
}

function alertLine(container, line) {
  const p = document.createElement('p');
  p.setAttribute('role', 'alert');
  p.className = 'alert';
  p.textContent = line;
  container.append(p);
}

function noteLine(container, line) {
  const p = document.createElement('p');
  p.className = 'note';
  p.textContent = line;
  container.append(p);
}

function save(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);

// ---- the table -------------------------------------------------------------

// The records of RFC 4180 CSV text (as to-csv --utf8 --rfc4180 writes it).
function csvRecords(text) {
  const records = [];
  let record = [];
  let field = '';
  let quoted = false;
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i += 2;
        continue;
      }
      if (c === '"') quoted = false;
      else field += c;
      i++;
      continue;
    }
    if (c === '"' && field === '') {
      quoted = true;
    } else if (c === ',') {
      record.push(field);
      field = '';
    } else if (c === '\n' || (c === '\r' && text[i + 1] === '\n')) {
      record.push(field);
      records.push(record);
      record = [];
      field = '';
      if (c === '\r') i++;
    } else {
      field += c;
    }
    i++;
  }
  if (field !== '' || record.length > 0) {
    record.push(field);
    records.push(record);
  }
  return records;
}

function columnName(n) {
  let name = '';
  for (; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

function cellTable(records, warnings, caption) {
  const table = document.createElement('table');
  const cap = document.createElement('caption');
  cap.textContent = caption;
  table.append(cap);
  const width = Math.max(1, ...records.map((r) => r.length), ...warnings.map((w) => w.column));
  const height = Math.max(records.length, ...warnings.map((w) => w.row));
  const head = table.createTHead().insertRow();
  const corner = document.createElement('td');
  corner.className = 'corner';
  head.append(corner);
  for (let c = 1; c <= width; c++) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = columnName(c);
    head.append(th);
  }
  const body = table.createTBody();
  const marks = new Map();
  for (const w of warnings) {
    const key = `${w.row},${w.column}`;
    marks.set(key, [...(marks.get(key) || []), w]);
  }
  for (let r = 1; r <= height; r++) {
    const row = body.insertRow();
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = String(r);
    row.append(th);
    const values = records[r - 1] || [];
    for (let c = 1; c <= width; c++) {
      const td = row.insertCell();
      td.textContent = values[c - 1] ?? '';
      const mine = marks.get(`${r},${c}`);
      if (mine) {
        td.classList.add('warned');
        td.setAttribute('aria-describedby', mine.map((w) => w.id).join(' '));
        td.title = mine.map((w) => w.line).join('\n');
      }
    }
  }
  return table;
}

// ---- the cards ---------------------------------------------------------------

const cards = [];
const cardsBox = document.getElementById('cards');
let cardCount = 0;

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function button(label, onClick) {
  const b = element('button', '', label);
  b.type = 'button';
  b.addEventListener('click', onClick);
  return b;
}

// The card's file, once read; an alert in `container` when it cannot be.
async function fileOf(card, container) {
  try {
    await card.loaded;
    return card.file;
  } catch (e) {
    alertLine(container, fill(t('%s: cannot read the file'), card.name));
    return null;
  }
}

// One download of a card: the command line, then each file it made.
async function download(card, args, command, type) {
  card.messages.replaceChildren();
  if (!(await fileOf(card, card.messages))) return;
  const answer = await request([...args, '-d', 'out', '--', command, card.path], [card.file], ['out']);
  if (answer.failure) {
    alertLine(card.messages, answer.failure);
    return;
  }
  for (const line of lines(answer.stderr)) {
    if (answer.code !== 0) alertLine(card.messages, line);
    else noteLine(card.messages, line);
  }
  for (const output of answer.outputs) save(baseName(output.path), output.bytes, type);
}

async function addFile(file) {
  const n = ++cardCount;
  // The card takes its place at once, in the order the files came.
  const card = { name: file.name, path: file.name };
  card.loaded = file.arrayBuffer().then((buffer) => {
    card.file = { path: file.name, bytes: new Uint8Array(buffer), time: file.lastModified };
  });
  cards.push(card);
  const article = element('article', 'card');
  article.id = `card-${n}`;
  article.setAttribute('aria-labelledby', `card-${n}-title`);
  const title = element('h2', '', file.name);
  title.id = `card-${n}-title`;
  const alerts = element('div', 'alerts');
  const summary = element('pre', 'summary', t('Reading…'));
  const outs = element('div', 'downloads');
  outs.setAttribute('role', 'group');
  outs.setAttribute('aria-label', t('Downloads'));
  card.messages = element('div', 'messages');
  const dl = (args, command, type) => () => download(card, args, command, type);
  outs.append(
    button('CSV', dl([], 'to-csv', 'text/csv')),
    button(t('CSV (UTF-8)'), dl(['--utf8'], 'to-csv', 'text/csv')),
    button(t('CSV for Excel'), dl(['--excel'], 'to-csv', 'text/csv')),
    button('XLSX', dl([], 'to-xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet')),
  );
  const tableBox = element('div', 'table-box');
  tableBox.tabIndex = 0;
  tableBox.setAttribute('role', 'region');
  tableBox.setAttribute('aria-label', fill(t('Cells of %s'), file.name));
  const warningList = element('ul', 'warnings');

  // Put it back: a CSV file's values into a copy of this worksheet.
  const back = element('div', 'put-back');
  const backId = `card-${n}-csv`;
  const backLabel = element('label', '', t('CSV to write into this worksheet'));
  backLabel.htmlFor = backId;
  const backInput = element('input');
  backInput.type = 'file';
  backInput.id = backId;
  backInput.accept = '.csv,.txt,text/csv,text/plain';
  const untouched = element('p', 'hint', t('The worksheet file on your disk is not changed: the new worksheet is a download of its own.'));
  const checkBox = element('div', 'check');
  // A CSV file as a spreadsheet saves it (to-sheet --excel).
  const excelId = `card-${n}-excel`;
  const excel = element('input');
  excel.type = 'checkbox';
  excel.id = excelId;
  const excelLabel = element('label', 'option', t('The CSV file is a CSV for Excel (UTF-8, quoted values)'));
  excelLabel.htmlFor = excelId;
  const excelBox = element('div', 'option-box');
  excelBox.append(excel, excelLabel);
  const readAs = () => (excel.checked ? ['--excel'] : []);

  const newSheet = button(t('Download the new worksheet'), async () => {
    const csv = card.csv;
    checkBox.querySelectorAll('.alert').forEach((a) => a.remove());
    const answer = await request([...readAs(), '--', 'to-sheet', csv.path, card.path], [card.file, csv], [card.path]);
    if (answer.failure || answer.code !== 0) {
      for (const line of answer.failure ? [answer.failure] : lines(answer.stderr)) alertLine(checkBox, line);
      return;
    }
    save(card.name, answer.outputs[0].bytes, 'application/octet-stream');
  });
  newSheet.hidden = true;

  // The check of the CSV file chosen, as it is to be read.
  let checks = 0;
  async function check() {
    const mine = ++checks;
    newSheet.hidden = true;
    checkBox.replaceChildren();
    if (!card.csv) return;
    const answer = await request([...readAs(), '--check', '--', 'to-sheet', card.csv.path, card.path], [card.file, card.csv]);
    // Only the last check counts.
    if (mine !== checks) return;
    if (answer.failure) {
      alertLine(checkBox, answer.failure);
      return;
    }
    for (const line of lines(answer.stderr)) {
      if (answer.code !== 0) alertLine(checkBox, line);
      else noteLine(checkBox, line);
    }
    newSheet.hidden = answer.code !== 0;
  }
  excel.addEventListener('change', check);
  backInput.addEventListener('change', async () => {
    const chosen = backInput.files[0];
    card.csv = null;
    checks++;
    newSheet.hidden = true;
    checkBox.replaceChildren();
    if (!chosen || !(await fileOf(card, checkBox))) return;
    // The CSV file beside the worksheet, under its own name (in a folder of
    // its own when it has the worksheet's).
    const csvPath = chosen.name === card.path || chosen.name === 'working.bak' ? `csv/${chosen.name}` : chosen.name;
    try {
      card.csv = { path: csvPath, bytes: new Uint8Array(await chosen.arrayBuffer()), time: chosen.lastModified };
    } catch (e) {
      alertLine(checkBox, fill(t('%s: cannot read the file'), chosen.name));
      return;
    }
    await check();
  });
  back.append(backLabel, backInput, excelBox, untouched, checkBox, newSheet);

  const close = button(t('Close'), () => {
    cards.splice(cards.indexOf(card), 1);
    const next = article.nextElementSibling || article.previousElementSibling;
    article.remove();
    showAll();
    // The keyboard's place goes to the next card, or back to the input.
    if (next) {
      next.querySelector('h2').tabIndex = -1;
      next.querySelector('h2').focus();
    } else {
      input.focus();
    }
  });
  close.className = 'close';
  close.setAttribute('aria-label', fill(t('Close %s'), file.name));
  const top = element('div', 'card-top');
  top.append(title, close);
  article.append(top, alerts, summary, outs, card.messages, tableBox, warningList, back);
  cardsBox.append(article);
  showAll();

  // What info says, then the cells as to-csv gives them.
  if (!(await fileOf(card, alerts))) {
    article.dataset.done = 'yes';
    return;
  }
  const [info, table] = await Promise.all([
    request(['--', 'info', card.path], [card.file]),
    request(['--utf8', '--rfc4180', '-d', 'out', '--', 'to-csv', card.path], [card.file], ['out']),
  ]);
  const alerted = new Set();
  const alertOnce = (line) => {
    if (alerted.has(line)) return;
    alerted.add(line);
    alertLine(alerts, line);
  };
  if (info.failure) alertOnce(info.failure);
  summary.textContent = info.stdout || '';
  if (!info.stdout) summary.hidden = true;
  for (const line of lines(info.stderr || '')) alertOnce(line);
  article.dataset.done = 'yes';
  if (table.failure) {
    alertOnce(table.failure);
    return;
  }
  const warnings = [];
  lines(table.stderr).forEach((line, i) => {
    const cell = cellOf(line);
    if (!cell) {
      alertOnce(line);
      return;
    }
    const id = `card-${n}-warning-${i}`;
    warnings.push({ ...cell, line, id });
    const li = element('li', '', line);
    li.id = id;
    warningList.append(li);
  });
  if (table.outputs.length === 0) return;
  const text = new TextDecoder().decode(table.outputs[0].bytes);
  tableBox.append(cellTable(csvRecords(text), warnings, fill(t('Cells of %s'), file.name)));
  article.classList.add('read');
}

// ---- many files --------------------------------------------------------------

const allBox = document.getElementById('all');
const allMessages = document.getElementById('all-messages');

function showAll() {
  allBox.hidden = cards.length < 2;
}

// The files of every card, each name once: a repeated name goes into a
// folder of its own.
function allFiles() {
  const taken = new Map();
  return cards.filter((card) => card.file).map((card) => {
    const seen = taken.get(card.name) || 0;
    taken.set(card.name, seen + 1);
    return seen === 0 ? card.file : { ...card.file, path: `${seen + 1}/${card.name}` };
  });
}

async function allAs(args, collect) {
  allMessages.replaceChildren();
  await Promise.allSettled(cards.map((card) => card.loaded));
  const files = allFiles();
  const answer = await request([...args, ...files.map((f) => f.path)], files, collect);
  if (answer.failure) {
    alertLine(allMessages, answer.failure);
    return null;
  }
  const said = lines(answer.stderr);
  said.forEach((line, i) => {
    // The last line is the summary of the run.
    if (answer.code !== 0 && i < said.length - 1) alertLine(allMessages, line);
    else noteLine(allMessages, line);
  });
  return answer;
}

document.getElementById('all-book').addEventListener('click', async () => {
  const answer = await allAs(['--book', 'worksheets.xlsx', '--', 'to-xlsx'], ['worksheets.xlsx']);
  if (answer && answer.outputs.length > 0) {
    save('worksheets.xlsx', answer.outputs[0].bytes, 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
  }
});

document.getElementById('all-csv').addEventListener('click', async () => {
  const answer = await allAs(['-d', 'out', '--', 'to-csv'], ['out']);
  if (!answer || answer.outputs.length === 0) return;
  const zipped = {};
  for (const output of answer.outputs) zipped[baseName(output.path)] = [output.bytes, { mtime: new Date() }];
  save('worksheets.zip', zipSync(zipped), 'application/zip');
});

// ---- files in ----------------------------------------------------------------

function addFiles(files) {
  return Promise.all([...files].map((file) => addFile(file)));
}

const input = document.getElementById('files');
input.addEventListener('change', () => {
  const chosen = [...input.files];
  input.value = '';
  addFiles(chosen);
});

// The files of a dropped folder, and of the folders in it.
async function filesOfEntry(entry) {
  if (entry.isFile) return [await new Promise((resolve, reject) => entry.file(resolve, reject))];
  if (!entry.isDirectory) return [];
  const reader = entry.createReader();
  const found = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    for (const inner of batch) found.push(...(await filesOfEntry(inner)));
  }
  return found.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

const drop = document.getElementById('drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const items = [...(event.dataTransfer.items || [])];
  const entries = items.map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  if (entries.length > 0) {
    const files = [];
    for (const entry of entries) files.push(...(await filesOfEntry(entry)));
    addFiles(files);
  } else {
    addFiles(event.dataTransfer.files);
  }
});

// ---- the page's texts ----------------------------------------------------------

document.title = t('calcconv: old worksheets in your browser');
document.getElementById('title').textContent = t('calcconv: old worksheets in your browser');
document.getElementById('intro').textContent = t(
  'Open the worksheet files of the Japanese DOS spreadsheet: see their cells, and take them out as CSV or as a workbook, or write a CSV file\'s values into one.',
);
document.getElementById('privacy').textContent = t(
  'Nothing leaves this computer: the files are converted here, in this page, and the page asks no other site for anything.',
);
document.getElementById('open-heading').textContent = t('Open worksheets');
document.getElementById('files-label').textContent = t('Worksheets');
document.getElementById('drop-hint').textContent = t('or drop files or a whole folder onto the page.');
document.getElementById('all-book').textContent = t('All as one workbook');
document.getElementById('all-csv').textContent = t('All as CSV files');
statusLine.textContent = t('Ready.');
// The module is fetched and compiled while the page waits for files.
startWorker();
document.body.classList.add('ready');
