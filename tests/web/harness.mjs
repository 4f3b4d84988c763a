// What the browser tests share: the page in headless Chromium, served from the web tree, and the
// native program's headless frames to compare it with.
//   node TEST.mjs CASE NATIVE_BINARY WEB_TREE [MORE]
// Exits 77 (skipped) when the web tree was not built.
import {spawnSync} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';
import {inflateSync} from 'node:zlib';

export const [testCase, nativeBinary, webTree] =
    process.argv.slice(2, 5).map((arg, i) => (i ? resolve(arg) : arg));
// With `isolated` the server sends the headers that give the page shared memory, so its core
// runs in a worker from the first visit; without, the page's first visit runs it on its own
// thread.
export const isolated = process.argv[5] === 'isolated';

export function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(77);
}
export function fail(reason) {
  console.error(`FAILED: ${reason}`);
  process.exitCode = 1;
  throw new Error(reason);
}
export function check(condition, reason) {
  if (!condition) fail(reason);
}

if (!existsSync(join(webTree, 'site', 'ruvadoru_core.wasm'))) {
  skip(`the web tree ${webTree} was not built (make web builds it)`);
}
const require = createRequire(join(webTree, 'test-node', 'package.json'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default;
export const {serve} = await import(new URL('../../host/web/serve.mjs', import.meta.url).href);
export const work = mkdtempSync(join(tmpdir(), 'ruvadoru-web-'));

// --- The native side: PNG frames of a headless run, read back as RGB bytes. ---

export function readPng(path) {
  const png = readFileSync(path);
  let width = 0, height = 0;
  const data = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      check(body[8] === 8 && body[9] === 2 && body[12] === 0, `${path}: not 8-bit RGB`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let value = line[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rgb[y * stride + x] = value & 0xff;
    }
  }
  return {width, height, rgb};
}

// The page's standard output is a console, so the native program's is a terminal too (script's):
// DOS then draws the text on the screen as well.
export function nativeFrames(seconds, extra = [], shot = '--shot') {
  const args = [nativeBinary, '--headless', ...extra];
  seconds.forEach((s, i) => args.push(shot, `${s}:${join(work, `native-${i}.png`)}`));
  args.push('--until', String(Math.max(...seconds) + 0.5));
  const command = args.map((arg) => `'${arg.replaceAll("'", "'\\''")}'`).join(' ');
  const run = spawnSync('script', ['-qec', command, '/dev/null'], {encoding: 'latin1'});
  check(run.status === 0 || run.status === 124, `native run: exit ${run.status} ${run.stdout}`);
  return seconds.map((_, i) => readPng(join(work, `native-${i}.png`)));
}

export function sameFrame(name, web, native) {
  check(web, `${name}: the page kept no frame`);
  check(web.width === native.width && web.height === native.height,
        `${name}: ${web.width}x${web.height} on the page, ${native.width}x${native.height} native`);
  const rgb = Buffer.from(web.rgb, 'base64');
  let differing = 0;
  for (let i = 0; i < rgb.length; i += 3) {
    if (rgb[i] !== native.rgb[i] || rgb[i + 1] !== native.rgb[i + 1] ||
        rgb[i + 2] !== native.rgb[i + 2]) {
      differing++;
    }
  }
  check(differing === 0, `${name}: ${differing} pixels differ from the native frame`);
}

// --- The page ---

// Files a case puts here by path are answered by the server itself, as a static host answers
// for files beside the page: {type, body}, or a function of the request's URL giving them.
// (Chromium's request interception stalls a worker's requests now and then: its core or its
// converter never came.)
export const fixtures = {};
function answerFixture(request, response) {
  const url = new URL(request.url, 'http://localhost');
  const fixture = fixtures[url.pathname];
  if (!fixture) return false;
  const {type, body} = typeof fixture === 'function' ? fixture(url) : fixture;
  response.writeHead(200, {'Content-Type': type, 'Content-Length': Buffer.byteLength(body)});
  response.end(request.method === 'HEAD' ? undefined : body);
  return true;
}
export const server =
    await serve(join(webTree, 'site'), 0, {isolated, answers: answerFixture});
export const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // The sandbox cannot start as root; the page is our own, served to this machine only.
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});

export const kPhone = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true};

export async function open(query, viewport = {width: 800, height: 600}, before = null, path = '/') {
  const page = await browser.newPage();
  await page.setViewport({deviceScaleFactor: 1, ...viewport});
  if (before) await before(page);
  page.on('pageerror', (error) => console.error('page error:', error.message));
  page.on('console', (message) => console.log('page:', message.text()));
  await page.goto(`http://127.0.0.1:${server.address().port}${path}?${query}`);
  if (isolated) check(await page.evaluate(() => crossOriginIsolated), 'the page is not isolated');
  return page;
}

export async function waitFor(page, what, condition, argument, timeoutMs = 60000) {
  try {
    await page.waitForFunction(condition, {timeout: timeoutMs, polling: 100}, argument);
  } catch {
    fail(`timed out waiting for ${what}`);
  }
}

// Held as a hand holds it: the intro reads the port once in about three frames.
export async function holdKey(page, key) {
  await page.keyboard.down(key);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await page.keyboard.up(key);
}

// A control as a mouse user reaches it: the mouse moves, the controls appear, then the click.
export async function control(page, id) {
  await page.mouse.move(5, 5);
  await page.mouse.move(15, 15);
  await page.click(`#${id}`);
}

// And as a finger does: a first tap brings the controls back if they faded.
export async function tapControl(page, id) {
  await page.touchscreen.tap(5, 60);
  await page.tap(`#${id}`);
}

// The file as a user drops it on the page.
export async function dropFile(page, file, name) {
  await page.evaluate((bytes, fileName) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], fileName));
    document.getElementById('stage').dispatchEvent(
        new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, [...readFileSync(file)], name);
}

// Runs the case the command line names, and closes the browser and the server on every exit.
export async function runCases(cases) {
  try {
    if (!cases[testCase]) fail(`no such case: ${testCase}`);
    await cases[testCase]();
    console.log(`PASSED: ${testCase}`);
  } catch (error) {
    if (!process.exitCode) console.error(error);
    process.exitCode = 1;
  } finally {
    await browser.close();
    server.close();
    rmSync(work, {recursive: true, force: true});
  }
}
