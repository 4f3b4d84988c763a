// The web version's figures: the size of what the page loads (the wasm gzipped), the time from
// the start of the page's load to the first picture on the canvas, and the core's real-time
// factor unpaced in the browser against the native program headless.
//   node bench/web/page_bench.mjs WEB_TREE NATIVE_BINARY [--screenshot FILE.png]
// Run it on a quiet machine; `taskset -c 0,1` for the CI's two cores.
import {spawnSync} from 'node:child_process';
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';
import {gzipSync} from 'node:zlib';

const [webTree, nativeBinary, ...rest] =
    process.argv.slice(2).map((arg) => (arg.startsWith('--') ? arg : resolve(arg)));
const screenshot = rest[0] === '--screenshot' ? rest[1] : null;
const site = join(webTree, 'site');
const require = createRequire(join(webTree, 'test-node', 'package.json'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default;
const {serve} = await import(new URL('../../host/web/serve.mjs', import.meta.url).href);

const kRuns = 5;
const kVirtualSeconds = 60;
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

for (const file of ['ruvadoru_core.wasm', 'ruvadoru_core.js', 'ruvadoru.js', 'index.html',
                    'audio_worklet.js']) {
  const bytes = readFileSync(join(site, file));
  console.log(`${file}: ${(bytes.length / 1024).toFixed(0)} KiB, ` +
              `${(gzipSync(bytes, {level: 9}).length / 1024).toFixed(0)} KiB gzipped`);
}

const server = await serve(site);
const address = `http://127.0.0.1:${server.address().port}/`;
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});

async function open(query) {
  const page = await browser.newPage();
  await page.setViewport({width: 800, height: 600, deviceScaleFactor: 1});
  await page.goto(address + '?' + query);
  return page;
}

// The picture comes after the sync notice's half second of virtual time, paced: what is left is
// the page's own cost (loading, compiling, starting).
const firstPicture = [];
for (let run = 0; run < kRuns; run++) {
  const page = await open('autoplay');
  await page.waitForFunction(() => window.ruvadoru.firstPictureMs !== null, {timeout: 60000});
  firstPicture.push(await page.evaluate(() => window.ruvadoru.firstPictureMs));
  if (run === 0 && screenshot) {
    await new Promise((resolve) => setTimeout(resolve, 1200));
    await page.screenshot({path: screenshot});
  }
  await page.close();
}
console.log(`page load to the first picture: median ${median(firstPicture).toFixed(0)} ms of ` +
            `${kRuns} (${firstPicture.map((t) => t.toFixed(0)).join(', ')})`);

const browserFactor = [];
for (let run = 0; run < 3; run++) {
  const page = await open(`autoplay&fast&until=${kVirtualSeconds}`);
  await page.waitForFunction(() => window.ruvadoru.runs === 1, {timeout: 60000});
  const started = await page.evaluate(() => performance.now());
  await page.waitForFunction(() => window.ruvadoru.phase === 'ended',
                             {timeout: 600000, polling: 50});
  const ended = await page.evaluate(() => performance.now());
  browserFactor.push(kVirtualSeconds / ((ended - started) / 1000));
  await page.close();
}
await browser.close();
server.close();

const nativeFactor = [];
for (let run = 0; run < 3; run++) {
  const started = process.hrtime.bigint();
  const native = spawnSync(nativeBinary, ['--headless', '--until', String(kVirtualSeconds)]);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (native.status !== 124) throw new Error(`native run: exit ${native.status}`);
  nativeFactor.push(kVirtualSeconds / seconds);
}
console.log(`real-time factor, ${kVirtualSeconds} s of the intro unpaced: browser ` +
            `${median(browserFactor).toFixed(1)}x, native ${median(nativeFactor).toFixed(1)}x`);
