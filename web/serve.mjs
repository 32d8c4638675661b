// A static file server for the page's folder, on 127.0.0.1 only:
//   node web/serve.mjs FOLDER [PORT]
// PORT 0 (the default) takes a free port. The first line on standard output
// is the page's address; with --log, each request's path follows on a line
// of its own ("GET /page.js 200").
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const args = process.argv.slice(2);
const log = args.includes('--log');
const [folder, port = '0'] = args.filter((a) => a !== '--log');
if (!folder) {
  process.stderr.write('usage: node web/serve.mjs FOLDER [PORT] [--log]\n');
  process.exit(2);
}
const root = normalize(folder);
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

const server = createServer(async (request, response) => {
  let status = 200;
  try {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    let file = normalize(join(root, path));
    if (file !== root && !file.startsWith(root.endsWith(sep) ? root : root + sep)) throw new Error('outside');
    if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
    const body = await readFile(file);
    response.writeHead(200, {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    response.end(request.method === 'HEAD' ? undefined : body);
  } catch (e) {
    status = 404;
    response.writeHead(404, { 'Content-Type': 'text/plain' });
    response.end('not found\n');
  }
  if (log) process.stdout.write(`${request.method} ${request.url} ${status}\n`);
});
server.listen(Number(port), '127.0.0.1', () => {
  process.stdout.write(`http://127.0.0.1:${server.address().port}/\n`);
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => server.close(() => process.exit(0)));
