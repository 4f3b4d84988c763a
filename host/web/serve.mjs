// Serves the web tree's site folder on 127.0.0.1, for `make web-serve` and the browser tests.
//   node host/web/serve.mjs SITE_DIR [PORT]   (PORT a decimal port; 0 or none: any free port)
// Only regular files whose real path lies inside the folder are served, and only to this machine.
// GET and HEAD; a file's brotli or gzip twin made at build time (FILE.br, FILE.gz) goes to a
// browser that takes it. Every answer is revalidated (no-cache) against the file's ETag.
import {constants} from 'node:fs';
import {open, realpath, stat} from 'node:fs/promises';
import {createServer} from 'node:http';
import {extname, resolve, sep} from 'node:path';
import {pipeline} from 'node:stream/promises';
import {pathToFileURL} from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};
const kEncodings = [['br', '.br'], ['gzip', '.gz']];  // in the order they are preferred

// The codings a request's Accept-Encoding takes (q=0 refuses one).
function accepted(header = '') {
  const codings = new Set();
  for (const part of header.split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';');
    const q = parameters.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) codings.add(name);
  }
  return codings;
}

class HttpError extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}

function failure(error) {
  if (error instanceof HttpError) return error;
  if (error.code === 'EACCES' || error.code === 'EPERM') return new HttpError(403, 'forbidden');
  return new HttpError(404, 'not found');
}

// An open regular file inside the folder, or an HttpError.
async function openInside(root, path) {
  const real = await realpath(path).catch((error) => { throw failure(error); });
  if (!real.startsWith(root + sep)) throw new HttpError(404, 'not found');
  // Without blocking: a FIFO would hold the open until someone writes to it.
  const handle = await open(real, constants.O_RDONLY | constants.O_NONBLOCK)
                     .catch((error) => { throw failure(error); });
  const info = await handle.stat();
  if (!info.isFile()) {
    await handle.close();
    throw new HttpError(404, 'not found');
  }
  return {handle, stat: info};
}

async function answer(root, request, response, isolated) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.setHeader('Allow', 'GET, HEAD');
    throw new HttpError(405, 'method not allowed');
  }
  let path;
  try {
    path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  } catch {
    throw new HttpError(400, 'bad request');
  }
  if (path.includes('\0')) throw new HttpError(400, 'bad request');
  if (path.endsWith('/')) path += 'index.html';
  const file = resolve(root, '.' + path);
  if (!file.startsWith(root + sep)) throw new HttpError(404, 'not found');

  const {handle: original, stat: info} = await openInside(root, file);
  let body = {handle: original, stat: info};
  let coding = null;
  const codings = accepted(request.headers['accept-encoding']);
  for (const [name, suffix] of kEncodings) {
    if (!codings.has(name)) continue;
    const twin = await openInside(root, file + suffix).catch(() => null);
    if (twin) {
      await original.close();
      [body, coding] = [twin, name];
      break;
    }
  }
  try {
    const etag = `"${info.size.toString(36)}-${Math.floor(info.mtimeMs).toString(36)}` +
                 `${coding ? '-' + coding : ''}"`;
    const headers = {
      'Content-Type': kTypes[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      'ETag': etag,
      'Last-Modified': info.mtime.toUTCString(),
      'Vary': 'Accept-Encoding',
      'X-Content-Type-Options': 'nosniff',
    };
    if (coding) headers['Content-Encoding'] = coding;
    if (isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    if (request.headers['if-none-match'] === etag) {
      response.writeHead(304, headers);
      response.end();
      return;
    }
    headers['Content-Length'] = body.stat.size;
    response.writeHead(200, headers);
    if (request.method === 'HEAD') {
      response.end();
      return;
    }
    // A client gone meanwhile, or a read error, ends the connection, not the server.
    await pipeline(body.handle.createReadStream({autoClose: false}), response)
        .catch(() => response.destroy());
  } finally {
    await body.handle.close();
  }
}

// `isolated` sends the headers that give the page shared memory at once (the page's service
// worker adds them from the second visit on). `answers(request, response)`, when given, may
// answer a request itself (true) before the folder does: the browser tests' fixtures.
export async function serve(siteDir, port = 0, {isolated = false, answers = null} = {}) {
  const root = await realpath(siteDir);
  if (!(await stat(root)).isDirectory()) {
    throw Object.assign(new Error('not a folder'), {code: 'ENOTDIR'});
  }
  return new Promise((resolvePromise, reject) => {
    const server = createServer((request, response) => {
      if (answers && answers(request, response)) return;
      answer(root, request, response, isolated).catch((error) => {
        const {status, message} = failure(error);
        if (response.headersSent) {
          response.destroy();
          return;
        }
        response.writeHead(status, {'Content-Type': 'text/plain; charset=utf-8'});
        response.end(request.method === 'HEAD' ? undefined : message + '\n');
      });
    });
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolvePromise(server));
  });
}

// A port as `make web-serve PORT=...` gives it: decimal digits only, 0 to 65535.
export function parsePort(text) {
  return /^[0-9]{1,5}$/.test(text) && Number(text) <= 65535 ? Number(text) : null;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [siteDir, portText = '8070'] = process.argv.slice(2);
  const port = parsePort(portText);
  if (!siteDir || port === null) {
    console.error(siteDir ? 'serve.mjs: the port must be a number from 0 to 65535, not ' +
                                JSON.stringify(portText)
                          : 'usage: serve.mjs SITE_DIR [PORT]');
    process.exit(64);
  }
  try {
    const server = await serve(siteDir, port);
    console.log(`ruvadoru on http://127.0.0.1:${server.address().port}/ (Ctrl-C ends)`);
  } catch (error) {
    console.error(`serve.mjs: cannot serve ${siteDir} on port ${port}: ${error.message}`);
    process.exit(error.code === 'ENOENT' || error.code === 'ENOTDIR' ? 66 : 69);
  }
}
