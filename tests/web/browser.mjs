// What the browser tests share: headless Chromium, driven by the puppeteer-core that the web tree
// installs, on the web tree's site served by host/web/serve.mjs; the ways a person reaches the
// page; the outcome of a case. A test exits 77 (skipped) when the web tree was not built.
import {existsSync} from 'node:fs';
import {createRequire} from 'node:module';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';

export const kClosingLine = 'Plume code by brindo & tavik live without sleep in 38 hours!!';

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

export const {serve} = await import(new URL('../../host/web/serve.mjs', import.meta.url).href);

// The browser and a server of the site; open(query, viewport, before, path) opens the page in a
// new tab, before(page) running first, its console and errors shown unless `quiet`. With
// `isolated` the server sends the headers that give the page shared memory (its core then runs
// in a worker); with `firstVisits` every page is opened past the service worker.
export async function startBrowser(webTree, {quiet = false, isolated = false,
                                             firstVisits = false} = {}) {
  if (!existsSync(join(webTree, 'site', 'ruvadoru_core.wasm'))) {
    skip(`the web tree ${webTree} was not built (make web builds it)`);
  }
  const require = createRequire(join(webTree, 'test-node', 'package.json'));
  const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default;
  const server = await serve(join(webTree, 'site'), 0, {isolated});
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // The sandbox cannot start as root; the page is our own, served to this machine only.
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
  async function open(query, viewport = {width: 800, height: 600}, before = null, path = '/') {
    const page = await browser.newPage();
    // A first visit each time: from the second, the service worker isolates the page.
    if (firstVisits) await page.setBypassServiceWorker(true);
    await page.setViewport({deviceScaleFactor: 1, ...viewport});
    if (before) await before(page);
    if (!quiet) {
      page.on('pageerror', (error) => console.error('page error:', error.message));
      page.on('console', (message) => console.log('page:', message.text()));
    }
    await page.goto(`http://127.0.0.1:${server.address().port}${path}?${query}`);
    if (isolated) check(await page.evaluate(() => crossOriginIsolated), 'the page is not isolated');
    return page;
  }
  return {browser, server, open};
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

// The 2D canvas's picture as {width, height, rgb} (base64, 3 bytes a pixel), as shots are kept.
export function canvasPicture(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 4) {
      text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    }
    return {width: c.width, height: c.height, rgb: btoa(text)};
  });
}

// Runs the case of that name, then `finish`; the process's exit code says how it went.
export async function runCase(cases, name, finish) {
  try {
    if (!cases[name]) fail(`no such case: ${name}`);
    await cases[name]();
    console.log(`PASSED: ${name}`);
  } catch (error) {
    if (!process.exitCode) console.error(error);
    process.exitCode = 1;
  } finally {
    await finish();
  }
}
