// The web page in headless Chromium against the native program's headless frames.
//   node page_test.mjs CASE NATIVE_BINARY WEB_TREE [isolated]
// CASE: click (nothing runs before the click to start), frames (unpaced frames at virtual times
// equal the native ones bit for bit), escape (paced, with sound: Esc ends with the closing screen
// and its line, which the canvas shows), looks (the canvas's picture in each look is the native
// one), audio (the worklet plays non-silent samples at 48 kHz), drop (dropped files restart the
// intro with them, or are refused with the reason), tap (instant presses end it), freeze (nothing
// that happens during a run keeps Esc from ending it), touch (a phone: the start, the controls by
// tap, the file picker), links (?picture= and ?music=, the copied link, the look kept), embed
// (the postMessage API from a parent page, and its origin check), offline (a second visit
// without the server plays), update (a new build replaces the kept one).
// Exits 77 (skipped) when the web tree was not built.
import {spawnSync} from 'node:child_process';
import {cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

import {browser, check, control, dropFile, fixtures, holdKey, kPhone, nativeBinary, nativeFrames,
        open, runCases, sameFrame, serve, server, tapControl, waitFor, webTree,
        work} from './harness.mjs';

const kClosingLine = 'Plume code by brindo & tavik live without sleep in 38 hours!!';
// How many files the service worker keeps: those its list names.
const kKeptFiles = readFileSync(join(webTree, 'site', 'sw.js'), 'utf8')
                       .match(/const kFiles = \[([^\]]*)\]/)[1].match(/'[^']*'/g).length;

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

const cases = {
  // Without ?autoplay nothing runs before the click; a picture dropped meanwhile is the one the
  // click starts with. A key starts it too, and the controls work from the keyboard.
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
    await page.click('#start-button');
    await waitFor(page, 'the shot', () => window.ruvadoru.shots[1]);
    const web = await page.evaluate(() => window.ruvadoru.shots[1]['1']);
    const [native] = nativeFrames([1], ['--drive', drive]);
    sameFrame('the frame at 1 s after the click', web, native);
    // A key starts it as well, and does not reach the intro.
    const keyed = await open('fast&shots=1');
    await waitFor(keyed, 'the start button', () => window.ruvadoru.phase === 'waiting');
    await keyed.keyboard.press('Escape');
    await waitFor(keyed, 'the shot after a key', () => window.ruvadoru.shots[1]);
    check(await keyed.evaluate(() => window.ruvadoru.phase === 'running'),
          'the key that started the intro ended it');
    // Without a mouse: Tab reaches the controls, Enter presses them.
    await keyed.keyboard.press('Tab');
    await keyed.keyboard.press('Tab');
    const focused = await keyed.evaluate(() => document.activeElement.id);
    check(focused === 'pause', `two Tabs reach "${focused}", not the pause button`);
    await keyed.keyboard.press('Enter');
    check(await keyed.evaluate(() => window.ruvadoru.paused), 'Enter on Pause did not pause');
    await keyed.keyboard.press('Enter');
    check(!(await keyed.evaluate(() => window.ruvadoru.paused)), 'Enter on Resume did not resume');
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
  // intro, which reads the port about every third frame: Esc ends it, each time, and so does the
  // End button, which sends Esc down and up at once.
  async tap() {
    const page = await open('autoplay');
    const presses = [() => page.keyboard.press('Escape'), () => page.keyboard.press('Escape'),
                     () => control(page, 'end'), () => page.keyboard.press('Escape')];
    for (const [i, press] of presses.entries()) {
      await waitFor(page, `the picture of run ${i + 1}`,
                    (run) => window.ruvadoru.runs === run && window.ruvadoru.screen === 'picture',
                    i + 1);
      await press();
      await waitFor(page, `the end after tap ${i + 1}`, () => window.ruvadoru.phase === 'ended',
                    null, 10000);
      const code = await page.evaluate(() => window.ruvadoru.exitCode);
      check(code === 0, `exit code ${code} after tap ${i + 1}`);
      if (i + 1 < presses.length) await control(page, 'restart');
    }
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
      {name: 'the look button', screen: 'picture', act: () => control(page, 'look')},
      {name: 'a resize', screen: 'picture',
       act: () => page.setViewport({width: 700, height: 520, deviceScaleFactor: 1})},
      {name: 'full screen', screen: 'picture', act: async () => {
        await control(page, 'fullscreen');
        await waitFor(page, 'full screen', () => document.fullscreenElement);
        await control(page, 'fullscreen');
        await waitFor(page, 'the end of full screen', () => !document.fullscreenElement);
      }},
      {name: 'a rotation', screen: 'picture', act: async () => {
        await page.setViewport({width: 390, height: 844, isLandscape: false});
        await page.setViewport({width: 844, height: 390, isLandscape: true});
      }},
      {name: 'a drop during the picture', screen: 'picture', drop: true,
       act: () => dropFile(page, picture, 'stripes.pcx')},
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
  // would: the frames are the native program's. What it is comes from its content: a module
  // whose first byte is 0Ah (a title starting so) is no picture. A file that is no module leaves
  // the program's message on the page, after the warning of the picture it goes on with, and the
  // intro runs on as before; a picture of another size its warning. The page keeps copies only of
  // the files in use.
  async drop() {
    const drive = join(work, 'drive');
    mkdirSync(drive);
    writeFileSync(join(drive, 'RUVADORU.PCX'), stripedPcx());
    const song = '/usr/share/games/njam/data/dali.xm';  // package njam-data
    const s3m = '/usr/share/games/njam/data/ritam.s3m';
    check(existsSync(song) && existsSync(s3m), `${song} is missing (Debian package njam-data)`);
    const notModule = join(work, 'notes.mod');
    writeFileSync(notModule, 'not a module at all\n');
    const newline = join(work, 'newline.s3m');
    const titled = readFileSync(s3m);
    titled[0] = 0x0a;
    writeFileSync(newline, titled);
    // A picture that will not show as intended: the host's warning, on the page too.
    const wide = join(work, 'wide');
    mkdirSync(wide);
    writeFileSync(join(wide, 'RUVADORU.PCX'), stripedPcx(640));
    const firstLine = (...args) => spawnSync(nativeBinary, ['--headless', '--until', '0.1', ...args],
                                             {encoding: 'utf8'}).stderr.split('\n')[0];

    // At 2.7 s a drum of the default song flashes a lamp that the other song leaves dim.
    const page = await open('autoplay&fast&shots=2.7');
    await waitFor(page, 'the first run', () => window.ruvadoru.shots[1]);
    const drops = [
      {file: join(drive, 'RUVADORU.PCX'), name: 'stripes.pcx', native: ['--drive', drive]},
      {file: song, name: 'dali.xm', native: ['--drive', drive, '--music', song]},
      {file: join(wide, 'RUVADORU.PCX'), name: 'wide.pcx',
       native: ['--drive', wide, '--music', song], said: [['--drive', wide]]},
      {file: notModule, name: 'notes.mod', native: ['--drive', wide, '--music', song],
       said: [['--music', notModule], ['--drive', wide]], refused: true},
      {file: newline, name: 'newline.s3m', native: ['--drive', wide, '--music', newline]},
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
      // The program's first lines, about the page's own copies of the files, stay on the page.
      const paths = (text) => text.replace(/\/[^\s:]+/g, 'FILE');
      const said = paths(await page.evaluate(() => document.getElementById('status').textContent));
      for (const args of drop.said || []) {
        const expected = paths(firstLine(...args));
        check(said.split('\n').includes(expected), `the page says "${said}", not "${expected}"`);
      }
      const held = await page.evaluate(() => Object.keys(window.ruvadoru.files).length);
      check(held <= 2, `after ${drop.name} the page holds ${held} files`);
    }

    // Refused before a run: a file too large, which is not even read (picture_test.mjs has the
    // PNG and JPEG pictures that the page converts).
    await page.evaluate(() => {
      window.reads = 0;
      const read = File.prototype.arrayBuffer;
      File.prototype.arrayBuffer = function() {
        window.reads++;
        return read.call(this);
      };
    });
    const before = await page.evaluate(() => window.ruvadoru.runs);
    await page.evaluate((size) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(size)], 'huge.xm'));
      document.getElementById('stage').dispatchEvent(
          new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, 64 * 1024 * 1024 + 1);
    await waitFor(page, 'the page\'s word on huge.xm',
                  () => document.getElementById('status').textContent.includes('larger than 64 MiB'),
                  null, 5000);
    const after = await page.evaluate(() => [window.ruvadoru.runs, window.reads]);
    check(after[0] === before, 'huge.xm started a run');
    check(after[1] === 0, `huge.xm was read ${after[1]} times`);

    // A restart asked for just as the core is told to run stops that run, and the next one
    // comes: a core in a worker may take the run after the page's next call.
    if (await page.evaluate(() => crossOriginIsolated)) {
      await page.evaluate(() => {
        const post = Worker.prototype.postMessage;
        let armed = true;
        Worker.prototype.postMessage = function(message, ...rest) {
          if (message && message.run && armed) {  // the worker is slow to take this one
            armed = false;
            document.getElementById('restart').click();
          }
          post.call(this, message, ...rest);
        };
        document.getElementById('restart').click();
      });
      await waitFor(page, 'the run after a restart at the start of a run', (run) =>
        !window.ruvadoru.pending && window.ruvadoru.shots[run], after[0] + 2);
    }
  },

  // On a phone (390x844, touch only): a tap starts it; every control is a finger's size, fades
  // when idle and comes back on a tap, and does what it says; the picture fills the width
  // upright and the height on its side; a picture and a song come through the file picker. This
  // browser is given no Fullscreen API, as an iPhone's, so full screen is the page's own.
  async touch() {
    const drive = join(work, 'drive');
    mkdirSync(drive);
    writeFileSync(join(drive, 'RUVADORU.PCX'), stripedPcx());
    const song = '/usr/share/games/njam/data/dali.xm';
    const page = await open('shots=2.7', kPhone, (p) => p.evaluateOnNewDocument(() => {
      delete Element.prototype.requestFullscreen;
      delete Element.prototype.webkitRequestFullscreen;
    }));
    await waitFor(page, 'the start button', () => window.ruvadoru.phase === 'waiting');
    const start = await page.evaluate(() => {
      const box = document.getElementById('start-button').getBoundingClientRect();
      return [box.width, box.height];
    });
    check(start[0] >= 44 && start[1] >= 44, `the start button is ${start}`);
    await page.tap('#start-button');
    await waitFor(page, 'the picture', () => window.ruvadoru.screen === 'picture');
    const sizes = await page.evaluate(() => {
      const small = [];
      for (const control of document.querySelectorAll('#controls > *')) {
        const box = control.getBoundingClientRect();
        if (box.width < 44 || box.height < 44) small.push(`${control.id} ${box.width}x${box.height}`);
      }
      const box = document.getElementById('screen').getBoundingClientRect();
      return {small, screen: [box.width, box.height, box.bottom]};
    });
    check(sizes.small.length === 0, `controls smaller than 44 CSS px: ${sizes.small}`);
    check(sizes.screen[0] === 390 && sizes.screen[2] <= 844, `the picture upright: ${sizes.screen}`);
    await waitFor(page, 'the controls to fade',
                  () => document.getElementById('controls').classList.contains('faded'), null,
                  6000);
    const state = () => page.evaluate(() => window.ruvadoru);
    const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

    await tapControl(page, 'pause');
    await wait(200);  // the run holds at its next frame
    const paused = await state();
    await wait(600);
    const stillPaused = await state();
    check(paused.paused && stillPaused.seconds === paused.seconds && paused.seconds > 0,
          `pause: ${paused.seconds} s, then ${stillPaused.seconds} s`);
    await tapControl(page, 'pause');
    await wait(600);
    check((await state()).seconds > paused.seconds + 0.3, 'resume: the clock stands');

    await tapControl(page, 'look');
    check(await page.evaluate(() => localStorage.getItem('ruvadoru.look')) === 'crt',
          'the look button did not change the look');
    await tapControl(page, 'mute');
    check((await state()).gain === 0, 'mute: the sound plays on');
    await tapControl(page, 'mute');
    check((await state()).gain === 1, 'unmute: the sound stays off');
    await tapControl(page, 'fullscreen');
    check((await state()).fullscreen &&
          await page.evaluate(() => document.body.classList.contains('pseudo-fullscreen')),
          'full screen without the Fullscreen API');
    await tapControl(page, 'fullscreen');
    check(!(await state()).fullscreen, 'the page stays in full screen');

    await page.setViewport({...kPhone, width: 844, height: 390, isLandscape: true});
    await waitFor(page, 'the picture on its side',
                  () => document.getElementById('screen').getBoundingClientRect().height === 390);

    await tapControl(page, 'restart');
    await waitFor(page, 'the run after restart', () => window.ruvadoru.runs === 2);
    await waitFor(page, 'the picture', () => window.ruvadoru.screen === 'picture');
    await tapControl(page, 'end');
    await waitFor(page, 'the end after the End button', () => window.ruvadoru.phase === 'ended',
                  null, 10000);
    const end = await state();
    check(end.exitCode === 0 && end.stdout.endsWith(kClosingLine + '\r\n'),
          `End: exit code ${end.exitCode}`);

    // The picker, by tap: the picture, then the song, each a new run; unpaced, so that the
    // frames are exact whatever the sound's latency.
    const picking = await open('autoplay&fast&shots=2.7', kPhone);
    await waitFor(picking, 'the first run', () => window.ruvadoru.shots[1]);
    for (const file of [join(drive, 'RUVADORU.PCX'), song]) {
      const runs = await picking.evaluate(() => window.ruvadoru.runs);
      await picking.touchscreen.tap(5, 60);
      const [chooser] = await Promise.all([picking.waitForFileChooser(), picking.tap('#open')]);
      await chooser.accept([file]);
      await waitFor(picking, `the run after picking ${file}`,
                    (run) => window.ruvadoru.runs === run, runs + 1);
    }
    const runs = await picking.evaluate(() => window.ruvadoru.runs);
    await waitFor(picking, 'the shot', (run) => window.ruvadoru.shots[run], runs);
    const [native] = nativeFrames([2.7], ['--drive', drive, '--music', song]);
    sameFrame('the frame at 2.7 s after the picker',
              await picking.evaluate((run) => window.ruvadoru.shots[run]['2.7'], runs), native);
  },

  // ?picture= and ?music= play what they name, as --drive and --music; the link the page copies
  // names them and the look; the look chosen is the next visit's, and so are dropped files, until
  // Forget settings; an address that cannot be fetched is said, and the intro plays its own.
  async links() {
    const pcx = stripedPcx();
    const song = '/usr/share/games/njam/data/dali.xm';
    fixtures['/fixtures/stripes.pcx'] = {type: 'application/octet-stream', body: pcx};
    fixtures['/fixtures/dali.xm'] = {type: 'application/octet-stream', body: readFileSync(song)};
    const page = await open('autoplay&fast&shots=2.7&picture=/fixtures/stripes.pcx&' +
                            'music=%2Ffixtures%2Fdali.xm');
    await waitFor(page, 'the shot', () => window.ruvadoru.shots[1]);
    const drive = join(work, 'drive');
    mkdirSync(drive);
    writeFileSync(join(drive, 'RUVADORU.PCX'), pcx);
    const [native] = nativeFrames([2.7], ['--drive', drive, '--music', song]);
    sameFrame('the frame at 2.7 s of the linked files',
              await page.evaluate(() => window.ruvadoru.shots[1]['2.7']), native);
    await control(page, 'look');
    await control(page, 'share');
    await waitFor(page, 'the link', () => window.ruvadoru.link);
    const link = new URL(await page.evaluate(() => window.ruvadoru.link));
    check(link.searchParams.get('picture') === '/fixtures/stripes.pcx' &&
          link.searchParams.get('music') === '/fixtures/dali.xm' &&
          link.searchParams.get('look') === 'crt', `the link ${link}`);

    const again = await open('music=/fixtures/none.xm');
    await waitFor(again, 'the start screen', () => window.ruvadoru.phase === 'waiting');
    const said = await again.evaluate(() => [document.getElementById('look').textContent,
                                             document.getElementById('status').textContent]);
    check(said[0].includes('crt'), `the look was not kept: ${said[0]}`);
    check(said[1].includes('/fixtures/none.xm') && said[1].includes('404'),
          `a missing address: "${said[1]}"`);

    // Dropped files are kept for the next visit, until Forget settings.
    const dropping = await open('autoplay&fast&shots=2.7');
    await waitFor(dropping, 'the first run', () => window.ruvadoru.shots[1]);
    // At once one after the other: the run after them has both.
    await dropFile(dropping, join(drive, 'RUVADORU.PCX'), 'stripes.pcx');
    await dropFile(dropping, song, 'dali.xm');
    await waitFor(dropping, 'the run with both', () => window.ruvadoru.phase === 'running' &&
                  /dali\.xm$/.test(window.ruvadoru.dropped) && !window.ruvadoru.pending &&
                  window.ruvadoru.shots[window.ruvadoru.runs]);
    sameFrame('the frame at 2.7 s after two quick drops', await dropping.evaluate(
        () => window.ruvadoru.shots[window.ruvadoru.runs]['2.7']), native);
    const next = await open('autoplay&fast&shots=2.7');
    await waitFor(next, 'the run with the kept files', () => window.ruvadoru.shots[1]);
    sameFrame('the frame at 2.7 s of the kept files',
              await next.evaluate(() => window.ruvadoru.shots[1]['2.7']), native);
    const kept = await next.evaluate(() => document.getElementById('status').textContent);
    check(kept.includes('stripes.pcx (kept from your last visit)'), `kept: "${kept}"`);
    await control(next, 'forget');
    await new Promise((resolve) => setTimeout(resolve, 300));
    const forgotten = await open('autoplay&fast&shots=2.7');
    await waitFor(forgotten, 'the run after Forget', () => window.ruvadoru.shots[1]);
    const [plain] = nativeFrames([2.7]);
    sameFrame('the frame at 2.7 s after Forget settings',
              await forgotten.evaluate(() => window.ruvadoru.shots[1]['2.7']), plain);
  },

  // In an iframe of a parent page: the parent starts, pauses, resumes and ends it and hears its
  // state and time, from the allowed origin only (by default the page's own).
  async embed() {
    const port = server.address().port;
    const parent = (src) => `<!doctype html><script>
      window.events = [];
      addEventListener('message', (event) => window.events.push(event.data));
      function send(command) {
        document.querySelector('iframe').contentWindow.postMessage({ruvadoru: command}, '*');
      }
      </script><iframe src="${src}" width="640" height="480" allow="autoplay; fullscreen"></iframe>`;
    fixtures['/fixtures/parent.html'] = (url) => ({type: 'text/html',
                                                    body: parent(url.searchParams.get('src'))});
    const frameOf = (page) => page.frames().find((f) => f !== page.mainFrame());
    const events = (page, type) =>
        page.evaluate((t) => window.events.filter((e) => e.ruvadoru === t), type);

    // A parent of the page's origin.
    const page = await open(`src=${encodeURIComponent('/?embed')}`, undefined, null,
                            '/fixtures/parent.html');
    await waitFor(page, 'the state "waiting"',
                  () => window.events.some((e) => e.phase === 'waiting'));
    await page.evaluate(() => send('start'));
    await waitFor(page, 'the time', () => window.events.some((e) => e.ruvadoru === 'time' &&
                                                                   e.seconds > 1));
    await page.evaluate(() => send('pause'));
    await waitFor(page, 'the state "paused"', () => window.events.some((e) => e.paused));
    const before = (await events(page, 'time')).length;
    await new Promise((resolve) => setTimeout(resolve, 1200));
    check((await events(page, 'time')).length === before, 'the time goes on while paused');
    await page.evaluate(() => send('resume'));
    await waitFor(page, 'the time after resume',
                  (n) => window.events.filter((e) => e.ruvadoru === 'time').length > n, before);
    check(await frameOf(page).evaluate(() =>
              document.getElementById('controls').classList.contains('hidden')),
          'the embedded page shows its controls');
    await page.evaluate(() => send('end'));
    await waitFor(page, 'the state "ended"',
                  () => window.events.some((e) => e.phase === 'ended' && e.exitCode === 0),
                  null, 10000);

    // A parent of another origin (a server of its own on another port) is not heard nor told,
    // unless the page is told to allow it.
    const {createServer} = await import('node:http');
    const elsewhere = createServer((request, response) => {
      response.writeHead(200, {'Content-Type': 'text/html'});
      response.end(parent(new URL(request.url, 'http://x').searchParams.get('src')));
    });
    await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
    const other = `http://127.0.0.1:${elsewhere.address().port}`;
    for (const allowed of [false, true]) {
      const src = `http://127.0.0.1:${port}/?embed&autoplay` +
                  (allowed ? `&origin=${encodeURIComponent(other)}` : '');
      const foreign = await browser.newPage();
      await foreign.goto(`${other}/parent.html?src=${encodeURIComponent(src)}`);
      let frame = null;
      for (let i = 0; i < 100 && !(frame = frameOf(foreign)); i++) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await frame.waitForFunction(() => window.ruvadoru && window.ruvadoru.seconds > 0.5,
                                  {timeout: 30000, polling: 100});
      await foreign.evaluate(() => send('pause'));
      await new Promise((resolve) => setTimeout(resolve, 800));
      const [paused, told] = [await frame.evaluate(() => window.ruvadoru.paused),
                              (await foreign.evaluate(() => window.events.length)) > 0];
      check(paused === allowed && told === allowed,
            `a parent at ${other}, ${allowed ? '' : 'not '}allowed: paused ${paused}, told ${told}`);
      await foreign.close();
    }
    elsewhere.close();
  },

  // A second visit without the server: the service worker's copies play, the same frames.
  async offline() {
    const page = await open('autoplay&fast&shots=1.5');
    await waitFor(page, 'the shot', () => window.ruvadoru.shots[1]);
    const first = await page.evaluate(() => window.ruvadoru.shots[1]['1.5']);
    await waitFor(page, 'the worker\'s copies', async (kept) => {
      await navigator.serviceWorker.ready;
      const name = (await caches.keys()).find((n) => n.startsWith('ruvadoru-'));
      return name && (await (await caches.open(name)).keys()).length === kept;
    }, kKeptFiles);
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    await page.reload();
    // The worker's copies come isolated: this visit's core ran in a worker, the first one's not.
    check(await page.evaluate(() => crossOriginIsolated), 'the second visit is not isolated');
    await waitFor(page, 'the shot offline', () => window.ruvadoru.shots[1]);
    const again = await page.evaluate(() => window.ruvadoru.shots[1]['1.5']);
    check(again.rgb === first.rgb, 'offline the frame is another');
  },

  // A new build reaches a visitor whose browser keeps the old one: its worker is new, fetches the
  // new files, and the next load shows them.
  async update() {
    const site = join(work, 'site');
    cpSync(join(webTree, 'site'), site, {recursive: true});
    const own = await serve(site);
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${own.address().port}/`);
    const cached = () => page.evaluate(async (kept) => {
      const names = (await caches.keys()).filter((n) => n.startsWith('ruvadoru-'));
      const sizes = await Promise.all(names.map(async (n) => (await (await caches.open(n))
                                                                .keys()).length));
      return names.length === 1 && sizes[0] === kept ? names[0] : null;
    }, kKeptFiles);
    await waitFor(page, 'the worker\'s copies', async () => {
      await navigator.serviceWorker.ready;
      return true;
    });
    let old = null;
    for (let i = 0; i < 100 && !(old = await cached()); i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    check(old, 'the worker kept no copies');
    // The next build: another page, and the worker written for it.
    const html = readFileSync(join(site, 'index.html'), 'utf8');
    writeFileSync(join(site, 'index.html'), html.replace('<title>', '<title>next build: '));
    for (const file of ['index.html', 'sw.js']) {
      for (const twin of ['.br', '.gz']) rmSync(join(site, file + twin), {force: true});
    }
    const kept = ['index.html', 'ruvadoru.js', 'audio_worklet.js', 'ruvadoru.webmanifest',
                  'icon-32.png', 'icon-256.png', 'ruvadoru_core.js', 'ruvadoru_core.wasm'];
    const worker = spawnSync(process.execPath, [
      new URL('../../host/web/worker.mjs', import.meta.url).pathname,
      new URL('../../host/web/page/sw.js', import.meta.url).pathname, join(site, 'sw.js'),
      ...kept.map((file) => join(site, file))]);
    check(worker.status === 0, `worker.mjs: ${worker.stderr}`);
    await page.reload();
    // The browser looks for a new worker at a load, or when asked, at a pace of its own.
    let now = null;
    for (let i = 0; i < 30 && (!(now = await cached()) || now === old); i++) {
      await page.evaluate(async () => {
        await (await navigator.serviceWorker.getRegistration()).update().catch(() => {});
        await new Promise((resolve) => setTimeout(resolve, 500));
      });
    }
    check(now && now !== old, `the new build's worker did not take over (${old}, ${now})`);
    await page.reload();
    const title = await page.title();
    check(title.startsWith('next build: '), `the page after the update: "${title}"`);
    own.close();
  },
};

await runCases(cases);
