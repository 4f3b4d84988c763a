// Serves the web tree's site folder on 127.0.0.1, for `make web-serve` and the browser tests.
//   node host/web/serve.mjs SITE_DIR [PORT]   (PORT 0 or none: any free port)
// Only files inside the folder are served, and only to this machine.
import {createServer} from 'node:http';
import {createReadStream, statSync} from 'node:fs';
import {extname, join, normalize, resolve, sep} from 'node:path';
import {pathToFileURL} from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

export function serve(siteDir, port = 0) {
  const root = resolve(siteDir);
  const server = createServer((request, response) => {
    let path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(root, path));
    let size = -1;
    try {
      if (file.startsWith(root + sep)) size = statSync(file).isFile() ? statSync(file).size : -1;
    } catch {
      size = -1;
    }
    if (size < 0 || request.method !== 'GET') {
      response.writeHead(404, {'Content-Type': 'text/plain'});
      response.end('not found\n');
      return;
    }
    response.writeHead(200, {
      'Content-Type': kTypes[extname(file)] || 'application/octet-stream',
      'Content-Length': size,
      'Cache-Control': 'no-cache',
    });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolvePromise(server));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [siteDir, port = '8070'] = process.argv.slice(2);
  if (!siteDir) {
    console.error('usage: serve.mjs SITE_DIR [PORT]');
    process.exit(64);
  }
  const server = await serve(siteDir, Number(port));
  console.log(`ruvadoru on http://127.0.0.1:${server.address().port}/ (Ctrl-C ends)`);
}
