// The page's conversions, away from the page: each request runs in an
// instance of its own of the module (calcconv.js, calcconv.wasm), over the
// instance's in-memory files.
//
// A request:  { id, args | view, files: [{ path, bytes, time }], collect: [path], language }
//   args      a calcconv-batch command line, after the program's name
//   view      or a worksheet's path: the card's view of it (web/page_view.h),
//             to-csv --utf8 --rfc4180 as values
//   files     written under /work (the current folder) before the run;
//             time: the file's modification time, in ms
//   collect   files to read back after the run; a folder gives every file in it
// The worker says { id, started: true } when the run begins, and answers
// { id, code, stdout, stderr, outputs: [{ path, bytes }], view } or
// { id, failure } when the module itself failed. view: the JSON text of
// the view (page_view.h), which holds its exit code; code: the exit code
// of a command line, or of a view's run that ended without giving one. Nothing waits between the two: until its answer,
// the request last started is the one running.
import createCalcconv from './calcconv.js';

const compiled = WebAssembly.compileStreaming(fetch(new URL('calcconv.wasm', import.meta.url)));

// The CSV file of a view: the run's own, outside the files' folder.
const viewCsv = '/tmp/view.csv';

function makeFolders(FS, path) {
  const parts = path.split('/').slice(0, -1);
  let at = '';
  for (const part of parts) {
    at = at ? `${at}/${part}` : part;
    try {
      FS.mkdir(at);
    } catch (e) {
      // already there
    }
  }
}

function collectFrom(FS, path, outputs) {
  let status;
  try {
    status = FS.stat(path);
  } catch (e) {
    return;
  }
  if (FS.isDir(status.mode)) {
    for (const name of FS.readdir(path).sort()) {
      if (name !== '.' && name !== '..') collectFrom(FS, `${path}/${name}`, outputs);
    }
  } else if (FS.isFile(status.mode)) {
    outputs.push({ path, bytes: FS.readFile(path) });
  }
}

// A fresh instance, its standard output and error into the arrays given.
async function instance(language, stdout, stderr) {
  const wasm = await compiled;
  return createCalcconv({
    noInitialRun: true,
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasm, imports).then((made) => done(made, wasm));
      return {};
    },
    print: (line) => stdout.push(line),
    printErr: (line) => stderr.push(line),
    // The end of the program ends this instance, not the worker.
    quit: (status, toThrow) => {
      throw toThrow;
    },
    preRun: [
      (module) => {
        module.ENV.LANG = language === 'ja' ? 'ja_JP.UTF-8' : 'C.UTF-8';
      },
    ],
  });
}

// The run of a request in its instance, start to end without a wait.
function run(M, { args, view, files = [], collect = [] }, stdout, stderr) {
  const { FS } = M;
  FS.mkdir('/work');
  FS.chdir('/work');
  for (const file of files) {
    makeFolders(FS, file.path);
    FS.writeFile(file.path, file.bytes);
    if (file.time) FS.utime(file.path, file.time, file.time);
  }
  let code;
  let viewJson;
  try {
    if (view !== undefined) {
      // The JSON text as it is (the page reads it): one string goes to the
      // page faster than the values made of it.
      viewJson = M.ccall('calcconv_page_view', 'string', ['string', 'string'], [view, viewCsv]);
    } else {
      code = M.callMain(args);
    }
  } catch (e) {
    if (e && typeof e.status === 'number') code = e.status;
    else throw e;
  }
  const outputs = [];
  for (const path of collect) collectFrom(FS, path, outputs);
  return { code, stdout: stdout.join('\n'), stderr: stderr.join('\n'), outputs, view: viewJson };
}

self.onmessage = async (event) => {
  const { id, language } = event.data;
  try {
    const stdout = [];
    const stderr = [];
    const M = await instance(language, stdout, stderr);
    self.postMessage({ id, started: true });
    const answer = run(M, event.data, stdout, stderr);
    self.postMessage(
      { id, ...answer },
      answer.outputs.map((o) => o.bytes.buffer),
    );
  } catch (e) {
    self.postMessage({ id, failure: String((e && e.message) || e) });
  }
};
