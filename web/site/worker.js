// The page's conversions, away from the page: each request is one
// calcconv-batch command line, run in an instance of its own of the module
// (calcconv.js, calcconv.wasm), over the instance's in-memory files.
//
// A request:  { id, args, files: [{ path, bytes, time }], collect: [path], language }
//   args      the command line after the program's name
//   files     written under /work (the current folder) before the run;
//             time: the file's modification time, in ms
//   collect   files to read back after the run; a folder gives every file in it
// The answer: { id, code, stdout, stderr, outputs: [{ path, bytes }] } or
// { id, failure } when the module itself failed.
import createCalcconv from './calcconv.js';

const compiled = WebAssembly.compileStreaming(fetch(new URL('calcconv.wasm', import.meta.url)));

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

async function run({ args, files = [], collect = [], language }) {
  const wasm = await compiled;
  const stdout = [];
  const stderr = [];
  const M = await createCalcconv({
    noInitialRun: true,
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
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
  const { FS } = M;
  FS.mkdir('/work');
  FS.chdir('/work');
  for (const file of files) {
    makeFolders(FS, file.path);
    FS.writeFile(file.path, file.bytes);
    if (file.time) FS.utime(file.path, file.time, file.time);
  }
  let code;
  try {
    code = M.callMain(args);
  } catch (e) {
    if (e && typeof e.status === 'number') code = e.status;
    else throw e;
  }
  const outputs = [];
  for (const path of collect) collectFrom(FS, path, outputs);
  return { code, stdout: stdout.join('\n'), stderr: stderr.join('\n'), outputs };
}

self.onmessage = async (event) => {
  const { id } = event.data;
  try {
    const answer = await run(event.data);
    self.postMessage(
      { id, ...answer },
      answer.outputs.map((o) => o.bytes.buffer),
    );
  } catch (e) {
    self.postMessage({ id, failure: String((e && e.message) || e) });
  }
};
