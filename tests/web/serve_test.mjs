// The page's server (host/web/serve.mjs) as `make web-serve` runs it, against a site folder of
// its own: what it answers to each request, that it stays up, and how it refuses a bad port.
//   node serve_test.mjs
// As root the server runs as nobody (setpriv), so that a file it may not read is one.
import {spawn, spawnSync} from 'node:child_process';
import {once} from 'node:events';
import {chmodSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync} from 'node:fs';
import {request} from 'node:http';
import {connect} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {brotliCompressSync, brotliDecompressSync, gunzipSync, gzipSync} from 'node:zlib';

const server = new URL('../../host/web/serve.mjs', import.meta.url).pathname;
let failures = 0;
function check(condition, reason) {
  if (!condition) {
    console.error(`FAILED: ${reason}`);
    failures++;
  }
}

const work = mkdtempSync(join(tmpdir(), 'ruvadoru-serve-'));
const site = join(work, 'site');
const outside = join(work, 'outside');
mkdirSync(join(site, 'sub'), {recursive: true});
mkdirSync(outside);
const page = '<!doctype html><title>test</title>' + 'the page '.repeat(200);
writeFileSync(join(site, 'index.html'), page);
writeFileSync(join(site, 'index.html.br'), brotliCompressSync(page));
writeFileSync(join(site, 'index.html.gz'), gzipSync(page));
writeFileSync(join(site, 'core.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
writeFileSync(join(site, 'secret.js'), 'no one may read this');
chmodSync(join(site, 'secret.js'), 0o000);
writeFileSync(join(outside, 'leak.txt'), 'outside the folder');
symlinkSync(join(outside, 'leak.txt'), join(site, 'leak.html'));
symlinkSync(outside, join(site, 'sub', 'out'));
symlinkSync('core.wasm', join(site, 'alias.wasm'));
spawnSync('mkfifo', [join(site, 'fifo.js')]);
for (const folder of [work, site, join(site, 'sub'), outside]) chmodSync(folder, 0o755);

const asNobody = process.getuid() === 0 ?
    ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] : [];
function start(...args) {
  const [command, ...rest] = [...asNobody, process.execPath, server, ...args];
  return spawn(command, rest, {stdio: ['ignore', 'pipe', 'pipe']});
}

// What the process says and its exit code, for arguments it refuses.
async function refusal(...args) {
  const child = start(...args);
  let stderr = '';
  child.stderr.on('data', (data) => { stderr += data; });
  const [code] = await once(child, 'exit');
  return {code, stderr};
}

const child = start(site, '0');
const [line] = await once(child.stdout, 'data');
const port = Number(/127\.0\.0\.1:([0-9]+)\//.exec(line.toString())[1]);
let died = null;
child.on('exit', (code, signal) => { died = `exit ${code} ${signal || ''}`; });
child.stderr.on('data', (data) => process.stderr.write(`server: ${data}`));

// A raw request line, as a browser or a careless page may send it.
function fetchRaw(path, {method = 'GET', headers = {}} = {}) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    const lines = [`${method} ${path} HTTP/1.1`, 'Host: 127.0.0.1', 'Connection: close'];
    for (const [name, value] of Object.entries(headers)) lines.push(`${name}: ${value}`);
    socket.write(lines.join('\r\n') + '\r\n\r\n');
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('close', () => {
      const all = Buffer.concat(chunks);
      const end = all.indexOf('\r\n\r\n');
      const head = all.subarray(0, end).toString('latin1').split('\r\n');
      const fields = {};
      for (const field of head.slice(1)) {
        const colon = field.indexOf(':');
        fields[field.slice(0, colon).toLowerCase()] = field.slice(colon + 1).trim();
      }
      let body = all.subarray(end + 4);
      if (fields['transfer-encoding'] === 'chunked') {
        const parts = [];
        for (let at = 0; ;) {
          const eol = body.indexOf('\r\n', at);
          const size = parseInt(body.toString('latin1', at, eol), 16);
          if (!size) break;
          parts.push(body.subarray(eol + 2, eol + 2 + size));
          at = eol + 4 + size;
        }
        body = Buffer.concat(parts);
      }
      resolve({status: Number(head[0].split(' ')[1]), headers: fields, body});
    });
  });
}

try {
  // [request, status, what the body is, content type, coding]
  const cases = [
    ['/', 200, page, 'text/html; charset=utf-8', undefined],
    ['/index.html', 200, page, 'text/html; charset=utf-8', undefined],
    ['/core.wasm', 200, 'core.wasm', 'application/wasm', undefined],
    ['/alias.wasm', 200, 'core.wasm', 'application/wasm', undefined],
    ['/%63ore.wasm', 200, 'core.wasm', 'application/wasm', undefined],
    ['/%zz', 400], ['/%', 400], ['/%E0%A4%A', 400], ['/%c0%ae', 400], ['/a%00b', 400],
    ['/%c0%ae%c0%ae/etc/passwd', 400],
    ['/secret.js', 403],
    ['/leak.html', 404], ['/sub/out/leak.txt', 404], ['/../outside/leak.txt', 404],
    ['/%2e%2e/outside/leak.txt', 404], ['/sub/%2e%2e%2f..%2foutside/leak.txt', 404],
    ['/fifo.js', 404], ['/sub', 404], ['/sub/', 404], ['/missing', 404],
  ];
  for (const [path, status, body, type, coding] of cases) {
    const answer = await fetchRaw(path);
    check(answer.status === status, `GET ${path}: ${answer.status}, not ${status}`);
    if (body === 'core.wasm') check(answer.body.length === 8, `GET ${path}: not the wasm file`);
    else if (body) check(answer.body.toString() === body, `GET ${path}: not the file`);
    if (type) check(answer.headers['content-type'] === type, `GET ${path}: type ${type}`);
    if (status === 200) {
      check(answer.headers['content-encoding'] === coding, `GET ${path}: coded`);
      check(answer.headers['cache-control'] === 'no-cache' && answer.headers.etag,
            `GET ${path}: caching headers ${JSON.stringify(answer.headers)}`);
    }
  }

  // The precompressed twins, to a browser that takes them; HEAD as GET without the body.
  const codings = [
    ['br, gzip, deflate', 'br', brotliDecompressSync],
    ['gzip', 'gzip', gunzipSync],
    ['br;q=0, gzip;q=0.5', 'gzip', gunzipSync],
    ['identity', undefined, (bytes) => bytes],
    ['', undefined, (bytes) => bytes],
  ];
  for (const [accept, coding, decode] of codings) {
    const headers = {'Accept-Encoding': accept};
    const get = await fetchRaw('/index.html', {headers});
    check(get.status === 200 && get.headers['content-encoding'] === coding &&
          decode(get.body).toString() === page && get.headers.vary === 'Accept-Encoding',
          `GET with Accept-Encoding "${accept}": ${get.headers['content-encoding']}`);
    const head = await fetchRaw('/index.html', {method: 'HEAD', headers});
    check(head.status === 200 && head.body.length === 0 &&
          head.headers['content-length'] === get.headers['content-length'] &&
          head.headers['content-encoding'] === coding && head.headers.etag === get.headers.etag,
          `HEAD with Accept-Encoding "${accept}" is not GET without the body`);
    const again = await fetchRaw('/index.html', {headers: {...headers,
                                                           'If-None-Match': get.headers.etag}});
    check(again.status === 304 && again.body.length === 0, `a second GET: ${again.status}`);
  }
  for (const [method, status] of [['HEAD', 404], ['POST', 405], ['PUT', 405], ['DELETE', 405]]) {
    const answer = await fetchRaw(method === 'HEAD' ? '/missing' : '/', {method});
    check(answer.status === status, `${method}: ${answer.status}, not ${status}`);
  }
  // Through node's own client too, and a page that merely links to a bad address.
  const viaClient = await new Promise((resolve) => {
    request({port, host: '127.0.0.1', path: '/%E0%A4%A'}, resolve).end();
  });
  check(viaClient.statusCode === 400, `node's client: ${viaClient.statusCode}`);
  check(died === null, `the server died: ${died}`);
  check((await fetchRaw('/')).status === 200, 'the server does not answer any more');

  // PORT: a decimal port only, refused in one line.
  for (const bad of ['abc', '0x50', '1e3', '70000', '-1', '80.5', ' 80', '']) {
    const {code, stderr} = await refusal(site, bad);
    check(code === 64 && stderr.trim().split('\n').length === 1 && stderr.includes('port'),
          `PORT="${bad}": exit ${code}, "${stderr}"`);
  }
  const busy = await refusal(site, String(port));
  check(busy.code === 69 && busy.stderr.trim().split('\n').length === 1,
        `a port in use: exit ${busy.code}, "${busy.stderr}"`);
  const missing = await refusal(join(work, 'none'), '0');
  check(missing.code === 66 && missing.stderr.trim().split('\n').length === 1,
        `a missing folder: exit ${missing.code}, "${missing.stderr}"`);
} finally {
  child.kill();
  rmSync(work, {recursive: true, force: true});
}
if (failures) process.exit(1);
console.log('PASSED');
