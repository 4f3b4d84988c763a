// The web version's figures: the size of what the page loads (the wasm gzipped), the time from
// the start of the page's load to the first picture on the canvas, the core's real-time factor
// unpaced (?fast) in the browser against the native program headless, and the paced page's CPU:
// the share of its main thread's time in tasks (Chromium's Performance.getMetrics TaskDuration)
// while it plays, and the CPU of the renderer's threads together (SystemInfo.getProcessInfo).
// The paced run's real-time factor checks the clock: it must come out as 1. This build runs
// twice: as a first visit (the core on the page's thread) and isolated (the core in a worker).
//   node bench/web/page_bench.mjs WEB_TREE NATIVE_BINARY [--before SITE] [--rounds N]
//                                 [--screenshot FILE.png]
// --before measures another build's site (a folder like WEB_TREE/site) in the same rounds,
// interleaved run by run with this one. Run it on a quiet machine; `taskset -c 0,1` for the
// CI's two cores.
import {spawnSync} from 'node:child_process';
import {existsSync, readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';
import {parseArgs} from 'node:util';
import {gzipSync} from 'node:zlib';

const {values, positionals} = parseArgs({allowPositionals: true, options: {
  before: {type: 'string'}, rounds: {type: 'string', default: '3'},
  screenshot: {type: 'string'}}});
const [webTree, nativeBinary] = positionals.map((arg) => resolve(arg));
const rounds = Number(values.rounds);
const require = createRequire(join(webTree, 'test-node', 'package.json'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default;
const {serve} = await import(new URL('../../host/web/serve.mjs', import.meta.url).href);

const kFirstPictureRuns = 5;
const kFastSeconds = 60;  // virtual seconds of an unpaced run
const kPacedSeconds = 20;  // of a paced run
const kCpuFrom = 3;  // the paced run's CPU is taken from this virtual second to its end
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const range = (values, digits = 1) =>
    `${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)}`;

// This build twice: a first visit, whose core runs on the page's thread, and an isolated page
// (as the service worker makes every later visit), whose core runs in a worker.
const sites = [{name: 'now', folder: join(webTree, 'site')},
               {name: 'now, isolated', folder: join(webTree, 'site'), isolated: true}];
if (values.before) sites.unshift({name: 'before', folder: resolve(values.before)});
for (const site of sites) {
  for (const file of ['ruvadoru_core.wasm', 'ruvadoru_core.js', 'ruvadoru_core_worker.wasm',
                      'ruvadoru_core_worker.js', 'ruvadoru.js', 'index.html', 'audio_worklet.js',
                      'core_client.js', 'core_memory.js', 'core_worker.js']) {
    if (site.isolated || !existsSync(join(site.folder, file))) continue;
    const bytes = readFileSync(join(site.folder, file));
    console.log(`${site.name}: ${file}: ${(bytes.length / 1024).toFixed(0)} KiB, ` +
                `${(gzipSync(bytes, {level: 9}).length / 1024).toFixed(0)} KiB gzipped`);
  }
  site.server = await serve(site.folder, 0, {isolated: Boolean(site.isolated)});
  site.address = `http://127.0.0.1:${site.server.address().port}/`;
  Object.assign(site, {firstPicture: [], fast: [], paced: [], cpu: [], rendererCpu: []});
}
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});
const browserSession = await browser.target().createCDPSession();
// The CPU seconds of each renderer process, all its threads (the page's, a worker's, the
// AudioWorklet's), by Chromium's count.
async function rendererCpu() {
  const {processInfo} = await browserSession.send('SystemInfo.getProcessInfo');
  return new Map(processInfo.filter((p) => p.type === 'renderer').map((p) => [p.id, p.cpuTime]));
}
// Over the processes alive at both counts: one that ended between them took its seconds along.
const cpuBetween = (from, to) =>
  [...to].reduce((sum, [id, seconds]) => sum + (from.has(id) ? seconds - from.get(id) : 0), 0);

// The run's wall time is clocked inside the page, at the moments the page itself sets its count
// of runs to 1 and its phase to 'ended': a driver polling from outside would see them only when
// the busy page lets it, a tenth of a second or more later.
function clockTheRun() {
  let state = null;
  Object.defineProperty(window, 'ruvadoru', {configurable: true, get: () => state, set(value) {
    state = value;
    const clock = {started: null, ended: null};
    let {runs, phase} = value;
    Object.defineProperty(value, 'runs', {enumerable: true, get: () => runs, set(n) {
      runs = n;
      if (n === 1) clock.started = performance.now();
    }});
    Object.defineProperty(value, 'phase', {enumerable: true, get: () => phase, set(p) {
      phase = p;
      if (p === 'ended' && clock.ended === null) clock.ended = performance.now();
    }});
    window.ruvadoruClock = clock;
  }});
}

async function open(site, query) {
  const page = await browser.newPage();
  await page.setViewport({width: 800, height: 600, deviceScaleFactor: 1});
  await page.evaluateOnNewDocument(clockTheRun);
  // Each visit as the first: the service worker would isolate this build's page after one.
  await page.setBypassServiceWorker(true);
  await page.goto(site.address + '?' + query);
  if (await page.evaluate(() => crossOriginIsolated) !== Boolean(site.isolated)) {
    throw new Error(`${site.name}: the page's isolation is not as asked`);
  }
  return page;
}

// One run of `seconds` virtual seconds to its power-off: its real-time factor.
async function timedRun(page, seconds) {
  await page.waitForFunction(() => window.ruvadoruClock?.ended != null,
                             {timeout: 600000, polling: 200});
  const {started, ended} = await page.evaluate(() => window.ruvadoruClock);
  return seconds / ((ended - started) / 1000);
}

// The picture comes after the sync notice's half second of virtual time, paced: what is left is
// the page's own cost (loading, compiling, starting).
async function firstPicture(site, run) {
  const page = await open(site, 'autoplay');
  await page.waitForFunction(() => window.ruvadoru?.firstPictureMs != null, {timeout: 60000});
  site.firstPicture.push(await page.evaluate(() => window.ruvadoru.firstPictureMs));
  if (run === 0 && values.screenshot && site.name === 'now') {
    await new Promise((resolve) => setTimeout(resolve, 1200));
    await page.screenshot({path: values.screenshot});
  }
  await page.close();
}

async function fast(site) {
  const page = await open(site, `autoplay&fast&until=${kFastSeconds}`);
  site.fast.push(await timedRun(page, kFastSeconds));
  await page.close();
}

// Paced with its sound: the main thread's time in tasks over wall time, from kCpuFrom on.
async function paced(site) {
  const page = await open(site, `autoplay&until=${kPacedSeconds}`);
  const session = await page.createCDPSession();
  await session.send('Performance.enable', {timeDomain: 'threadTicks'});
  const metrics = async () => Object.fromEntries(
      (await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  await page.waitForFunction((from) => window.ruvadoru?.seconds >= from, {timeout: 60000},
                             kCpuFrom);
  const from = await metrics();
  const rendererFrom = await rendererCpu();
  const start = await page.evaluate(() => performance.now());
  await page.waitForFunction((until) => window.ruvadoru.seconds >= until ||
                                         window.ruvadoru.phase === 'ended',
                             {timeout: 60000}, kPacedSeconds - 0.5);
  const to = await metrics();
  const rendererTo = await rendererCpu();
  const end = await page.evaluate(() => performance.now());
  site.cpu.push(100 * (to.TaskDuration - from.TaskDuration) / ((end - start) / 1000));
  site.rendererCpu.push(100 * cpuBetween(rendererFrom, rendererTo) / ((end - start) / 1000));
  site.paced.push(await timedRun(page, kPacedSeconds));
  await page.close();
}

for (let run = 0; run < kFirstPictureRuns; run++) {
  for (const site of sites) await firstPicture(site, run);
}
for (let round = 0; round < rounds; round++) {
  for (const site of sites) await fast(site);
  for (const site of sites) await paced(site);
}
await browser.close();
for (const site of sites) site.server.close();

const nativeFactor = [];
for (let run = 0; run < 3; run++) {
  const started = process.hrtime.bigint();
  const native = spawnSync(nativeBinary, ['--headless', '--until', String(kFastSeconds)]);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (native.status !== 124) throw new Error(`native run: exit ${native.status}`);
  nativeFactor.push(kFastSeconds / seconds);
}

for (const site of sites) {
  console.log(`${site.name}: page load to the first picture: median ` +
              `${median(site.firstPicture).toFixed(0)} ms of ${kFirstPictureRuns} ` +
              `(${site.firstPicture.map((t) => t.toFixed(0)).join(', ')})`);
  console.log(`${site.name}: ${kFastSeconds} s of the intro unpaced (?fast): ` +
              `${range(site.fast)}x real time (median ${median(site.fast).toFixed(1)}x)`);
  console.log(`${site.name}: paced, ${kPacedSeconds} s of the intro: ${range(site.paced, 3)}x ` +
              `real time; the main thread busy ${range(site.cpu)} % of the wall time, the ` +
              `renderer's threads ${range(site.rendererCpu)} % of a core`);
}
console.log(`native headless, ${kFastSeconds} s of the intro: ` +
            `${range(nativeFactor)}x real time (median ${median(nativeFactor).toFixed(1)}x)`);
