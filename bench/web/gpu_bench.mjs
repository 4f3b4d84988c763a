// The page's frame time in each look at a large canvas (2880x2160 device pixels unless told),
// the look drawn through WebGL2 (?gpu=on) and on the CPU (?gpu=off, which draws at most
// 1600x1200, 1280x960 for crt, and lets the browser scale that up). Paced, with the music, over
// SECONDS of wall time once the picture is up: the main thread's busy time a frame shown
// (Chromium's TaskDuration: the machine, the look on the CPU path, the uploads and WebGL calls on
// the GPU path, and waits for the GPU process), the CPU time of all of the browser's processes a
// frame shown (the GPU process among them, where SwiftShader draws where there is no GPU), the
// frames shown a second and the virtual seconds a wall second (1.00: the intro keeps its time).
// Last, for scale, the CPU path on a 64x48 canvas, where the look costs next to nothing: what
// the machine and the page cost a frame with no look, the GPU path's share where a GPU draws.
//   node bench/web/gpu_bench.mjs WEB_TREE [SECONDS] [WIDTHxHEIGHT]
import {readdirSync, readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';

const [webTree, secondsArg, sizeArg] = process.argv.slice(2);
const kSeconds = Number(secondsArg) || 10;
const [width, height] = (sizeArg || '2880x2160').split('x').map(Number);
const require = createRequire(join(resolve(webTree), 'test-node', 'package.json'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default;
const {serve} = await import(new URL('../../host/web/serve.mjs', import.meta.url).href);
const server = await serve(join(resolve(webTree), 'site'));
const browser = await puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                        headless: true, args: ['--no-sandbox', '--mute-audio',
                                        '--autoplay-policy=no-user-gesture-required']});

// A first visit each time, past the service worker (which isolates the page from the second, and
// a core in a worker keeps its looks on the CPU).
async function open(query, viewport) {
  const page = await browser.newPage();
  await page.setBypassServiceWorker(true);
  await page.setViewport({deviceScaleFactor: 1, ...viewport});
  await page.goto(`http://127.0.0.1:${server.address().port}/?${query}`);
  return page;
}

// CPU seconds of the browser and every process below it.
function browserCpuSeconds() {
  const parents = new Map(), times = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(pid, fields[1]);
      times.set(pid, (Number(fields[11]) + Number(fields[12])) / 100);  // utime, stime in ticks
    } catch {
      // gone meanwhile
    }
  }
  const root = String(browser.process().pid);
  const inTree = (pid) => pid === root || (parents.has(pid) && pid !== '0' &&
                                           parents.get(pid) !== pid && inTree(parents.get(pid)));
  let total = 0;
  for (const [pid, seconds] of times) if (inTree(pid)) total += seconds;
  return total;
}

async function measure(look, gpu, size = {width, height}) {
  const page = await open(`autoplay&gpu=${gpu}&look=${look}`, size);
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  await page.waitForFunction(() => window.ruvadoru.firstPictureMs !== null,
                             {timeout: 60000, polling: 100});
  await new Promise((done) => setTimeout(done, 1000));
  const sample = async () => {
    const {metrics} = await session.send('Performance.getMetrics');
    const state = await page.evaluate(() => ({shown: window.ruvadoru.framesShown,
                                              seconds: window.ruvadoru.seconds,
                                              onGpu: window.ruvadoru.gpu.on}));
    return {...state, busy: metrics.find((m) => m.name === 'TaskDuration').value,
            cpu: browserCpuSeconds(), wall: performance.now() / 1000};
  };
  const start = await sample();
  await new Promise((done) => setTimeout(done, kSeconds * 1000));
  const end = await sample();
  await page.close();
  const frames = end.shown - start.shown;
  const wall = end.wall - start.wall;
  return {look, gpu, onGpu: end.onGpu, frames,
          busyMs: (1000 * (end.busy - start.busy)) / frames,
          cpuMs: (1000 * (end.cpu - start.cpu)) / frames,
          fps: frames / wall, rate: (end.seconds - start.seconds) / wall};
}

console.log(`${width}x${height} device pixels, ${kSeconds} s each, ` +
            `${(await browser.version())}`);
console.log('look    path      main thread a frame  browser CPU a frame  frames/s  virtual s/s');
const say = (r, path) => console.log(
    `${r.look.padEnd(7)} ${path.padEnd(9)} ${r.busyMs.toFixed(2).padStart(8)} ms          ` +
    `${r.cpuMs.toFixed(2).padStart(8)} ms          ${r.fps.toFixed(1).padStart(5)}     ` +
    `${r.rate.toFixed(2)}`);
for (const look of ['sharp', 'smooth', 'crt']) {
  for (const gpu of ['on', 'off']) {
    const r = await measure(look, gpu);
    say(r, r.onGpu ? 'WebGL2' : 'CPU');
  }
}
say(await measure('sharp', 'off', {width: 64, height: 48}), 'CPU 64x48');
await browser.close();
server.close();
