// The web page in headless Chromium against the native program's headless frames.
//   node page_test.mjs CASE NATIVE_BINARY WEB_TREE
// CASE: click (nothing runs before the click to start), frames (unpaced frames at virtual times
// equal the native ones bit for bit), escape
// (paced, with sound: Esc ends with the closing screen and its line, which the canvas shows),
// looks (the canvas's picture in each look is the native one), audio (the worklet plays
// non-silent samples at 48 kHz), drop (a dropped picture restarts the intro with it), tap (a
// 0 ms Esc ends it), freeze (nothing that happens during a run keeps Esc from ending it).
// Exits 77 (skipped) when the web tree was not built.
import {spawnSync} from 'node:child_process';
import {existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';
import {inflateSync} from 'node:zlib';

const [testCase, nativeBinary, webTree] =
    process.argv.slice(2).map((arg, i) => (i ? resolve(arg) : arg));
const kClosingLine = 'Plume code by brindo & tavik live without sleep in 38 hours!!';

function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(77);
}
function fail(reason) {
  console.error(`FAILED: ${reason}`);
  process.exitCode = 1;
  throw new Error(reason);
}
function check(condition, reason) {
  if (!condition) fail(reason);
}

if (!existsSync(join(webTree, 'site', 'ruvadoru_core.wasm'))) {
  skip(`the web tree ${webTree} was not built (make web builds it)`);
}
const require = createRequire(join(webTree, 'test-node', 'package.json'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default;
const {serve} = await import(new URL('../../host/web/serve.mjs', import.meta.url).href);
const work = mkdtempSync(join(tmpdir(), 'ruvadoru-web-'));

// --- The native side: PNG frames of a headless run, read back as RGB bytes. ---

function readPng(path) {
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
function nativeFrames(seconds, extra = [], shot = '--shot') {
  const args = [nativeBinary, '--headless', ...extra];
  seconds.forEach((s, i) => args.push(shot, `${s}:${join(work, `native-${i}.png`)}`));
  args.push('--until', String(Math.max(...seconds) + 0.5));
  const command = args.map((arg) => `'${arg.replaceAll("'", "'\\''")}'`).join(' ');
  const run = spawnSync('script', ['-qec', command, '/dev/null'], {encoding: 'latin1'});
  check(run.status === 0 || run.status === 124, `native run: exit ${run.status} ${run.stdout}`);
  return seconds.map((_, i) => readPng(join(work, `native-${i}.png`)));
}

function sameFrame(name, web, native) {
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

// A 320x200 picture of our own: diagonal stripes in 16 colours, the bars' 0 and the flashing 1 to
// 3 among them, so that it shows as intended and the host has no warning about it.
function stripedPcx(width = 320) {
  const header = Buffer.alloc(128);
  header.set([0x0a, 5, 1, 8]);
  header.writeUInt16LE(width - 1, 8);
  header.writeUInt16LE(199, 10);
  header[65] = 1;
  header.writeUInt16LE(width, 66);
  header.writeUInt16LE(1, 68);
  const body = [];
  for (let y = 0; y < 200; y++) {
    for (let x = 0; x < width; x++) body.push(0xc1, ((x + y) >> 3) % 16);
  }
  const palette = Buffer.alloc(768);
  for (let i = 0; i < 16; i++) palette.set([i * 8, i * 12, 255 - i * 8], 3 * i);
  return Buffer.concat([header, Buffer.from(body), Buffer.from([0x0c]), palette]);
}

// --- The page ---

const server = await serve(join(webTree, 'site'));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // The sandbox cannot start as root; the page is our own, served to this machine only.
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});

async function open(query, viewport = {width: 800, height: 600}) {
  const page = await browser.newPage();
  await page.setViewport({...viewport, deviceScaleFactor: 1});
  page.on('pageerror', (error) => console.error('page error:', error.message));
  page.on('console', (message) => console.log('page:', message.text()));
  await page.goto(`http://127.0.0.1:${server.address().port}/?${query}`);
  return page;
}

async function waitFor(page, what, condition, argument, timeoutMs = 60000) {
  try {
    await page.waitForFunction(condition, {timeout: timeoutMs, polling: 100}, argument);
  } catch {
    fail(`timed out waiting for ${what}`);
  }
}

// Held as a hand holds it: the intro reads the port once in about three frames.
async function holdKey(page, key) {
  await page.keyboard.down(key);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await page.keyboard.up(key);
}

// The file as a user drops it on the page.
async function dropFile(page, file, name) {
  await page.evaluate((bytes, fileName) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], fileName));
    document.getElementById('stage').dispatchEvent(
        new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, [...readFileSync(file)], name);
}

const cases = {
  // Without ?autoplay nothing runs before the click; a picture dropped meanwhile is the one the
  // click starts with.
  async click() {
    const drive = join(work, 'drive');
    mkdirSync(drive);
    writeFileSync(join(drive, 'RUVADORU.PCX'), stripedPcx());
    const page = await open('fast&shots=1');
    await waitFor(page, 'the start button', () => window.ruvadoru.phase === 'waiting');
    await dropFile(page, join(drive, 'RUVADORU.PCX'), 'stripes.pcx');
    await new Promise((resolve) => setTimeout(resolve, 300));
    const before = await page.evaluate(() => [window.ruvadoru.runs, window.ruvadoru.framesShown]);
    check(before[0] === 0 && before[1] === 0, `the page ran before the click: ${before}`);
    await page.click('#start');
    await waitFor(page, 'the shot', () => window.ruvadoru.shots[1]);
    const web = await page.evaluate(() => window.ruvadoru.shots[1]['1']);
    const [native] = nativeFrames([1], ['--drive', drive]);
    sameFrame('the frame at 1 s after the click', web, native);
  },

  // Unpaced and silent, as the native headless run: frames of the text screen with the sync
  // notice, the picture's first frames, bars and flashes with the music.
  async frames() {
    const seconds = [0.3, 0.62, 1.5, 2.75, 4];
    const page = await open(`autoplay&fast&shots=${seconds.join(',')}`);
    await waitFor(page, 'the shots',
                  (n) => Object.keys(window.ruvadoru.shots[1] || {}).length === n, seconds.length);
    const web = await page.evaluate(() => window.ruvadoru.shots[1]);
    const native = nativeFrames(seconds);
    seconds.forEach((s, i) => sameFrame(`the frame at ${s} s`, web[s], native[i]));
  },

  // Paced to the wall clock, with sound: the first screen is the native one, and a real Esc key
  // ends the program with its closing line on the text screen.
  async escape() {
    const page = await open('autoplay&shots=0.3');
    await waitFor(page, 'the picture', () => window.ruvadoru.firstPictureMs !== null);
    await new Promise((resolve) => setTimeout(resolve, 500));
    await holdKey(page, 'Escape');
    await waitFor(page, 'the end of the program', () => window.ruvadoru.phase === 'ended', null,
                  10000);
    const state = await page.evaluate(() => window.ruvadoru);
    check(state.exitCode === 0, `exit code ${state.exitCode}`);
    check(state.stdout.endsWith(kClosingLine + '\r\n'), `standard output: ${state.stdout}`);
    const [first, closingOn, closingOff] =
        nativeFrames([0.3, 2.6, 2.6 + 8 / 70.086], ['--keys', 'esc@2']);
    sameFrame('the frame at 0.3 s', state.shots[1]['0.3'], first);
    // The last screen is the native closing screen, with the text cursor in one of its phases.
    const last = state.finalFrame;
    const rgb = Buffer.from(last.rgb, 'base64');
    const phase = [closingOn, closingOff].find((n) => n.rgb.equals(rgb));
    check(last.width === 720 && phase, 'the last screen is not the closing screen');
    // And the canvas shows it through the look.
    const canvas = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let text = '';
      for (let i = 0; i < data.length; i += 4) {
        text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
      }
      return {width: c.width, height: c.height, rgb: btoa(text)};
    });
    check(canvas.width === last.looked.width && canvas.height === last.looked.height &&
          canvas.rgb === last.looked.rgb, 'the canvas does not show the last screen');
  },

  // A key pressed and released at once (an on-screen key, a remote desktop) still reaches the
  // intro, which reads the port about every third frame: Esc ends it.
  async tap() {
    const page = await open('autoplay');
    await waitFor(page, 'the picture', () => window.ruvadoru.screen === 'picture');
    await page.keyboard.press('Escape');
    await waitFor(page, 'the end after a tap of Esc', () => window.ruvadoru.phase === 'ended',
                  null, 10000);
  },

  // Whatever happens during a run (the look changes, the page is resized, full screen comes and
  // goes, a file is dropped while the sync notice shows or at the closing screen), Esc still ends
  // it with its closing line and exit code 0, and a file dropped then starts it again.
  async freeze() {
    const picture = join(work, 'stripes.pcx');
    writeFileSync(picture, stripedPcx());
    const page = await open('autoplay');
    const closings = () => page.evaluate(
        (line) => window.ruvadoru.stdout.split(line).length - 1, kClosingLine);
    const steps = [
      {name: 'the look button', screen: 'picture', act: () => page.click('#look')},
      {name: 'a resize', screen: 'picture',
       act: () => page.setViewport({width: 700, height: 520, deviceScaleFactor: 1})},
      {name: 'full screen', screen: 'picture', act: async () => {
        await page.click('#fullscreen');
        await waitFor(page, 'full screen', () => document.fullscreenElement);
        await page.click('#fullscreen');
        await waitFor(page, 'the end of full screen', () => !document.fullscreenElement);
      }},
      {name: 'a drop during the sync notice', screen: 'text', drop: true,
       act: () => dropFile(page, picture, 'stripes.pcx')},
    ];
    let runs = 1;
    for (const [i, step] of steps.entries()) {
      await waitFor(page, `the ${step.screen} before ${step.name}`,
                    ([run, screen]) => window.ruvadoru.runs === run &&
                                       window.ruvadoru.screen === screen, [runs, step.screen]);
      await step.act();
      if (step.drop) {
        runs++;
        await waitFor(page, `the run after ${step.name}`,
                      ([run]) => window.ruvadoru.runs === run &&
                                 window.ruvadoru.screen === 'picture', [runs]);
      }
      await holdKey(page, 'Escape');
      await waitFor(page, `the closing line after ${step.name}`,
                    ([line, n]) => window.ruvadoru.stdout.split(line).length - 1 === n,
                    [kClosingLine, i + 1], 10000);
      if (i === steps.length - 1) break;
      // At once, while the closing screen shows: a new run with the dropped picture.
      await dropFile(page, picture, 'stripes.pcx');
      runs++;
      await waitFor(page, `the run after a drop at the closing screen after ${step.name}`,
                    (run) => window.ruvadoru.runs === run, runs);
      const code = await page.evaluate(() => window.ruvadoru.exitCode);
      check(code === 0, `exit code ${code} after ${step.name}`);
    }
    await waitFor(page, 'the end of the last run', () => window.ruvadoru.phase === 'ended');
    const state = await page.evaluate(() => window.ruvadoru);
    check(state.exitCode === 0 && state.runs === runs && (await closings()) === steps.length,
          `the last run: exit code ${state.exitCode}, run ${state.runs} of ${runs}`);
  },

  // The canvas's picture is the window's: at 640x480 (the window at scale 1) each look gives
  // the native --shot-look picture bit for bit.
  async looks() {
    for (const look of ['sharp', 'smooth', 'crt']) {
      const page = await open(`autoplay&fast&shots=1.5&look=${look}`, {width: 640, height: 480});
      await waitFor(page, 'the shot', () => window.ruvadoru.shots[1]);
      const web = await page.evaluate(() => window.ruvadoru.shots[1]['1.5'].looked);
      await page.close();
      const [native] = nativeFrames([1.5], ['--look', look], '--shot-look');
      sameFrame(`the ${look} picture at 1.5 s`, web, native);
    }
  },

  async audio() {
    const page = await open('autoplay');
    await waitFor(page, 'a second of music', () => window.ruvadoru.audio.played >= 48000);
    const audio = await page.evaluate(() => window.ruvadoru.audio);
    check(audio.rate === 48000, `the worklet runs at ${audio.rate} Hz`);
    check(audio.peak > 0.05, `the music is silent (peak ${audio.peak})`);
  },

  // Dropped on the page, a picture or a module restarts the intro with it, as --drive and --music
  // would: the frames are the native program's. A file that is no module leaves the program's
  // message on the page, and the intro runs on as before; a picture of another size its warning.
  async drop() {
    const drive = join(work, 'drive');
    mkdirSync(drive);
    writeFileSync(join(drive, 'RUVADORU.PCX'), stripedPcx());
    const song = '/usr/share/games/njam/data/dali.xm';  // package njam-data
    check(existsSync(song), `${song} is missing (Debian package njam-data)`);
    const notModule = join(work, 'notes.mod');
    writeFileSync(notModule, 'not a module at all\n');
    // A picture that will not show as intended: the host's warning, on the page too.
    const wide = join(work, 'wide');
    mkdirSync(wide);
    writeFileSync(join(wide, 'RUVADORU.PCX'), stripedPcx(640));

    // At 2.7 s a drum of the default song flashes a lamp that the other song leaves dim.
    const page = await open('autoplay&fast&shots=2.7');
    await waitFor(page, 'the first run', () => window.ruvadoru.shots[1]);
    const drops = [
      {file: join(drive, 'RUVADORU.PCX'), name: 'stripes.pcx', native: ['--drive', drive]},
      {file: song, name: 'dali.xm', native: ['--drive', drive, '--music', song]},
      {file: notModule, name: 'notes.mod', native: ['--drive', drive, '--music', song],
       said: ['--music', notModule], refused: true},
      {file: join(wide, 'RUVADORU.PCX'), name: 'wide.pcx',
       native: ['--drive', wide, '--music', song], said: ['--drive', wide]},
    ];
    let runs = 1;
    let previous = null;
    for (const drop of drops) {
      await dropFile(page, drop.file, drop.name);
      // A refused file takes a run of its own, which ends at once.
      runs += drop.refused ? 2 : 1;
      await waitFor(page, `the run after ${drop.name}`, (run) => window.ruvadoru.shots[run], runs);
      const web = await page.evaluate((run) => window.ruvadoru.shots[run]['2.7'], runs);
      const [native] = nativeFrames([2.7], drop.native);
      sameFrame(`the frame at 2.7 s after ${drop.name}`, web, native);
      check(!previous || !previous.rgb.equals(native.rgb) || drop.refused,
            `the frame after ${drop.name} is the one before it`);
      previous = native;
      if (drop.said) {
        // The same first line as the program's, about the page's own copy of the file.
        const native = spawnSync(nativeBinary, ['--headless', '--until', '0.1', ...drop.said],
                                 {encoding: 'utf8'});
        const [said, copy] = await page.evaluate(
            () => [document.getElementById('message').textContent, window.ruvadoru.dropped]);
        const expected = native.stderr.split('\n')[0].replace(drop.file, copy);
        check(said === expected, `the page says "${said}", the program "${native.stderr}"`);
      }
    }
  },
};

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
