// The page: files in, a card for each, downloads out. Every conversion is a
// calcconv-batch command line run by the worker (worker.js), and a card's
// table is the view of its worksheet (web/page_view.h): to-csv's cells and
// message lines as values. The page only lays out what the program gives:
// its summary, its cells, its message lines, its files.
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
// The requests sent and not answered yet, by id: { message, resolve }.
const open = new Map();
// The request the worker said it has started, until its answer; whether
// the worker has started any.
let running = null;
let runningTimer = null;
let workerRan = false;

// A request that runs longer than this (a conversion of a few hundred
// full worksheets takes seconds) has stuck the worker.
const longest = 120000;

function startWorker() {
  worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
  workerRan = false;
  worker.onmessage = (event) => {
    const { id } = event.data;
    const request = open.get(id);
    if (!request) return;
    if (event.data.started) {
      running = id;
      workerRan = true;
      clearTimeout(runningTimer);
      runningTimer = setTimeout(() => stopWorker(t('the converter stopped')), longest);
      return;
    }
    if (running === id) {
      running = null;
      clearTimeout(runningTimer);
    }
    open.delete(id);
    request.resolve(event.data);
  };
  // A worker that cannot go on (its module failed to load, it broke down).
  worker.onerror = (event) => {
    event.preventDefault();
    stopWorker(event.message || t('the converter stopped'));
  };
}

// Ends the worker. The request it was running fails with `why`, and the
// others still open go to a new worker; when it never got to run one (it
// cannot start), they all fail.
function stopWorker(why) {
  clearTimeout(runningTimer);
  if (worker) worker.terminate();
  worker = null;
  const again = [];
  for (const [id, request] of open) {
    if (id === running || !workerRan) {
      open.delete(id);
      request.resolve({ id, failure: why });
    } else {
      again.push(request);
    }
  }
  running = null;
  if (again.length === 0) return;
  startWorker();
  for (const request of again) worker.postMessage(request.message);
}

// Runs one request of the worker (worker.js): a command line
// ({ args, files, collect }) or a worksheet's view ({ view, files });
// resolves to { code, stdout, stderr, outputs, view } (view: its JSON
// text) or { failure }.
function run(message) {
  if (!worker) startWorker();
  const id = nextId++;
  return new Promise((resolve) => {
    const request = { message: { ...message, id, language }, resolve };
    open.set(id, request);
    worker.postMessage(request.message);
  });
}

let busy = 0;
const statusLine = document.getElementById('status');
async function request(message) {
  busy++;
  statusLine.textContent = t('Converting…');
  try {
    return await run(message);
  } finally {
    busy--;
    if (busy === 0) statusLine.textContent = t('Ready.');
  }
}

// ---- what the program says -------------------------------------------------

const lines = (text) => text.split('\n').filter((line) => line !== '');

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

// The folder of the files a download makes: outside the folder of the
// files given (the worker's current one), so that no file's name is taken.
const outFolder = '/out';

// ---- the table -------------------------------------------------------------

function columnName(n) {
  let name = '';
  for (; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

// The cells of a view ([row, column, value], in row and column order) as
// a spreadsheet shows them, each warning marked on the cell it is about.
function cellTable(cells, warnings, caption) {
  const table = document.createElement('table');
  const cap = document.createElement('caption');
  cap.textContent = caption;
  table.append(cap);
  let width = 1;
  let height = 0;
  for (const [row, column] of cells) {
    width = Math.max(width, column);
    height = Math.max(height, row);
  }
  for (const w of warnings) {
    width = Math.max(width, w.column);
    height = Math.max(height, w.row);
  }
  const records = [];
  for (const [row, column, value] of cells) (records[row - 1] ||= [])[column - 1] = value;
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
  const answer = await request({
    args: [...args, '-d', outFolder, '--', command, card.path],
    files: [card.file],
    collect: [outFolder],
  });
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
    const answer = await request({
      args: [...readAs(), '--', 'to-sheet', csv.path, card.path],
      files: [card.file, csv],
      collect: [card.path],
    });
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
    const answer = await request({
      args: [...readAs(), '--check', '--', 'to-sheet', card.csv.path, card.path],
      files: [card.file, card.csv],
    });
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

  // What info says, then the cells and the messages of to-csv as values.
  if (!(await fileOf(card, alerts))) {
    article.dataset.done = 'yes';
    return;
  }
  const [info, table] = await Promise.all([
    request({ args: ['--', 'info', card.path], files: [card.file] }),
    request({ view: card.path, files: [card.file] }),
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
  // A run that ended before its view gave one: its lines alone.
  if (!table.view) {
    for (const line of lines(table.stderr)) alertOnce(line);
    return;
  }
  const { exit_code: code, cells, messages } = JSON.parse(table.view);
  const warnings = [];
  messages.forEach((message, i) => {
    if (message.place !== 'worksheet_cell') {
      alertOnce(message.line);
      return;
    }
    const id = `card-${n}-warning-${i}`;
    warnings.push({ row: message.row, column: message.column, line: message.line, id });
    const li = element('li', '', message.line);
    li.id = id;
    warningList.append(li);
  });
  // A file that gave no cells and failed has no table.
  if (code !== 0 && cells.length === 0) return;
  tableBox.append(cellTable(cells, warnings, fill(t('Cells of %s'), file.name)));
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
  const answer = await request({ args: [...args, ...files.map((f) => f.path)], files, collect });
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
  const answer = await allAs(['-d', outFolder, '--', 'to-csv'], [outFolder]);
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
