// PNG and JPEG pictures on the page: converted in the page as ruvadoru-picture converts them, the
// intro restarted with the result, and the converter's line on the page.
//   node picture_test.mjs CASE NATIVE_BINARY WEB_TREE CONVERTER_BINARY
// CASE: picker (a PNG and a JPEG opened with the file picker, a PNG with transparency dropped:
// each run's frame is the native one of ruvadoru-picture's PCX), broken (a truncated PNG, a
// forged huge one, a JPEG's signature before nonsense: the converter's own word, and the intro
// goes on), link (?picture= naming a JPEG), offline (the converter kept by the service worker
// once used, and used without the server), phone (the picker by tap at 390x844 with touch only).
import {spawnSync} from 'node:child_process';
import {mkdirSync, readFileSync, writeFileSync} from 'node:fs';
import {join, resolve} from 'node:path';

import {check, dropFile, fixtures, kPhone, nativeFrames, open, runCases, sameFrame, server,
        waitFor, webTree, work} from './harness.mjs';

const converterBinary = resolve(process.argv[5]);
const kScreenshotPng = new URL('../../docs/web.png', import.meta.url).pathname;  // RGB
const kIconPng = join(webTree, 'site', 'icon-256.png');  // with transparency
const kJpeg = '/usr/share/games/njam/data/gameover.jpg';  // package njam-data

// ruvadoru-picture FILE into a drive of its own: the drive and the converter's line after
// "wrote ...: ", or its message after "ruvadoru-picture: " when it refuses the file.
let conversions = 0;
function convertNatively(file) {
  const drive = join(work, `converted-${++conversions}`);
  mkdirSync(drive);
  const run = spawnSync(converterBinary, [file, join(drive, 'RUVADORU.PCX')], {encoding: 'utf8'});
  const line = run.stderr.trim();
  if (run.status !== 0) return {status: run.status, said: line.replace(/^ruvadoru-picture: /, '')};
  return {status: 0, drive, said: line.replace(/^ruvadoru-picture: wrote [^:]+: /, '')};
}

const status = (page) => page.evaluate(() => document.getElementById('status').textContent);

// The file becomes the next run's picture: its frame at 2.7 s is the native run's on the drive
// ruvadoru-picture made, and the page shows the converter's line.
async function showsConverted(page, file, give) {
  const native = convertNatively(file);
  check(native.status === 0, `ruvadoru-picture ${file}: ${native.said}`);
  const runs = await page.evaluate(() => window.ruvadoru.runs);
  await give();
  await waitFor(page, `the run with ${file}`, (run) => window.ruvadoru.shots[run], runs + 1);
  const [frame] = nativeFrames([2.7], ['--drive', native.drive]);
  sameFrame(`the frame at 2.7 s with ${file}`,
            await page.evaluate((run) => window.ruvadoru.shots[run]['2.7'], runs + 1), frame);
  const said = await status(page);
  check(said.includes(native.said), `the page says "${said}", not "${native.said}"`);
  return native;
}

async function pick(page, file, tap = false) {
  if (tap) await page.touchscreen.tap(5, 60);  // the controls come back on a tap
  else await page.mouse.move(15, 15);
  const [chooser] = await Promise.all([page.waitForFileChooser(),
                                       tap ? page.tap('#open') : page.click('#open')]);
  await chooser.accept([file]);
}

// PNG's CRC-32 (node's zlib has none before node 20.15).
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A PNG's chunk: length, type, data, CRC.
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

const cases = {
  async picker() {
    const page = await open('autoplay&fast&shots=2.7');
    await waitFor(page, 'the first run', () => window.ruvadoru.shots[1]);
    // Nothing of the converter comes before the first picture.
    const loaded = await page.evaluate(() => performance.getEntriesByType('resource')
        .map((entry) => entry.name.split('/').pop()));
    check(!loaded.some((name) => name.startsWith('picture')), `loaded at first: ${loaded}`);
    await showsConverted(page, kScreenshotPng, () => pick(page, kScreenshotPng));
    await showsConverted(page, kJpeg, () => pick(page, kJpeg));
    // Transparency: the bars show through the picture.
    const icon = await showsConverted(page, kIconPng, () => dropFile(page, kIconPng, 'icon.png'));
    check(/show through its \d+ pixels/.test(icon.said), `the icon has no bars: ${icon.said}`);
    // Two pictures at once: the later one is the picture, the earlier one's conversion is let go.
    await showsConverted(page, kJpeg, () => page.evaluate((first, second) => {
      for (const [bytes, name] of [[first, 'icon.png'], [second, 'gameover.jpg']]) {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], name));
        document.getElementById('stage').dispatchEvent(
            new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
      }
    }, [...readFileSync(kIconPng)], [...readFileSync(kJpeg)]));
    const runs = await page.evaluate(() => window.ruvadoru.runs);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const later = await page.evaluate(() => [window.ruvadoru.runs, window.ruvadoru.pending]);
    check(later[0] === runs && !later[1], 'the earlier of two pictures came after the later one');
  },

  async broken() {
    const png = readFileSync(kScreenshotPng);
    const header = Buffer.alloc(13);
    header.writeUInt32BE(30000, 0);  // 30000x30000: far more pixels than the converter takes
    header.writeUInt32BE(30000, 4);
    header.set([8, 2, 0, 0, 0], 8);
    const files = {
      'cut.png': png.subarray(0, Math.floor(png.length / 2)),
      'huge.png': Buffer.concat([png.subarray(0, 8), chunk('IHDR', header),
                                 chunk('IDAT', Buffer.alloc(0)), chunk('IEND', Buffer.alloc(0))]),
      'bad.jpg': Buffer.concat([Buffer.from([0xff, 0xd8, 0xff]), Buffer.from('not a JPEG after all')]),
    };
    const page = await open('autoplay&fast&shots=2.7');
    await waitFor(page, 'the first run', () => window.ruvadoru.shots[1]);
    for (const [name, bytes] of Object.entries(files)) {
      const file = join(work, name);
      writeFileSync(file, bytes);
      const native = convertNatively(file);
      check(native.status === 65, `ruvadoru-picture took ${name}: ${native.said}`);
      const word = native.said.replace(file, name);
      const before = await page.evaluate(() => [window.ruvadoru.runs, window.ruvadoru.framesShown]);
      await dropFile(page, file, name);
      await waitFor(page, `the word on ${name}`, (text) =>
        document.getElementById('status').textContent.includes(text), word, 30000);
      // The intro goes on with its picture: no new run, and frames still come.
      await waitFor(page, `frames after ${name}`, (shown) =>
        window.ruvadoru.phase === 'running' && window.ruvadoru.framesShown > shown, before[1]);
      const runs = await page.evaluate(() => window.ruvadoru.runs);
      check(runs === before[0], `${name} started a run`);
      check((await status(page)).includes('the intro goes on as before'),
            `no word that the intro goes on: "${await status(page)}"`);
    }
    // And a good picture still converts after them.
    await showsConverted(page, kJpeg, () => dropFile(page, kJpeg, 'gameover.jpg'));
  },

  // ?picture= naming a JPEG: the first run has it.
  async link() {
    const native = convertNatively(kJpeg);
    fixtures['/fixtures/gameover.jpg'] = {type: 'image/jpeg', body: readFileSync(kJpeg)};
    const page = await open('autoplay&fast&shots=2.7&picture=/fixtures/gameover.jpg');
    await waitFor(page, 'the shot', () => window.ruvadoru.shots[1]);
    const [frame] = nativeFrames([2.7], ['--drive', native.drive]);
    sameFrame('the frame at 2.7 s of the linked JPEG',
              await page.evaluate(() => window.ruvadoru.shots[1]['2.7']), frame);
    check((await status(page)).includes(native.said), `the page says "${await status(page)}"`);
  },

  // The service worker keeps the converter once a picture needed it, not before: a visit without
  // the server then converts too.
  async offline() {
    const page = await open('autoplay&fast&shots=2.7');
    await waitFor(page, 'the first run', () => window.ruvadoru.shots[1]);
    const keptFiles = () => page.evaluate(async () => {
      const name = (await caches.keys()).find((n) => n.startsWith('ruvadoru-'));
      return name ? (await (await caches.open(name)).keys()).map((r) => r.url.split('/').pop()) :
                    [];
    });
    await waitFor(page, 'the worker in control', async () => {
      await navigator.serviceWorker.ready;
      return navigator.serviceWorker.controller !== null;
    });
    let kept = await keptFiles();
    check(!kept.some((name) => name.startsWith('picture')), `kept before any picture: ${kept}`);
    await showsConverted(page, kJpeg, () => pick(page, kJpeg));
    const converter = ['picture.js', 'picture_worker.js', 'picture_converter.js',
                       'picture_converter.wasm'];
    for (let i = 0; i < 50 && !converter.every((file) => kept.includes(file)); i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      kept = await keptFiles();
    }
    check(converter.every((file) => kept.includes(file)), `kept after a picture: ${kept}`);
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    await page.reload();
    await waitFor(page, 'the first run offline', () => window.ruvadoru.shots[1]);
    await showsConverted(page, kScreenshotPng, () => pick(page, kScreenshotPng));
  },

  async phone() {
    const page = await open('autoplay&fast&shots=2.7', kPhone);
    await waitFor(page, 'the first run', () => window.ruvadoru.shots[1]);
    await showsConverted(page, kJpeg, () => pick(page, kJpeg, true));
  },
};

await runCases(cases);
