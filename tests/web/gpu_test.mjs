// The page's looks through WebGL2 (gl.js) in headless Chromium, whose WebGL2 is SwiftShader, a
// software renderer: ?gpu=on takes it anyway, as --gpu on does in the window.
//   node gpu_test.mjs CASE NATIVE_BINARY WEB_TREE
// CASE: sharp, smooth, crt (the canvas through WebGL2, at 960x720 and at 2880x2160 device pixels,
// shows the CPU pipeline's picture of the closing screen within 2 levels a channel: the picture
// ?gpu=off draws at that size; the CPU does no look work meanwhile), lost (the frame held by the
// pause is the one on the canvas; in each look, the canvas with WebGL2 and, once its context is
// lost, the 2D canvas of the CPU path agree on it within 2 levels; a restored context draws the
// same again; lost while running, the intro goes on on the CPU and Esc ends it), choice
// (?gpu=auto leaves a software renderer alone, ?gpu=off WebGL2 altogether; without WebGL2, or
// with shaders that do not compile, ?gpu=on shows the frames on the CPU).
// Exits 77 (skipped) when the web tree was not built.
import {check, control, holdKey, open as openPage, runCases, waitFor} from './harness.mjs';

const kClosingLine = 'Plume code by brindo & tavik live without sleep in 38 hours!!';

// The WebGL2 path needs the core on the page's thread, as on a first visit: past the service
// worker, which isolates the page from the second.
function open(query, viewport, before = null) {
  return openPage(query, viewport, async (page) => {
    await page.setBypassServiceWorker(true);
    if (before) await before(page);
  });
}

// In the page: how two pictures differ, by the number of pixels more than 2 levels apart in a
// channel, the largest difference and the first few such pixels. A picture is the WebGL2 canvas
// drawn again ('gl'), the one kept from it ('kept': the last 'gl' read with `keep`), the 2D canvas
// ('2d') or the CPU pipeline's picture of the last screen ('final').
async function differences(page, names, keep = false) {
  return page.evaluate(([one, other], keepIt) => {
    const picture = (name) => {
      if (name === 'gl') {
        const drawn = window.ruvadoru.gpu.read();
        if (keepIt) window.keptPicture = drawn;
        return drawn && {...drawn, bytes: drawn.rgba, stride: 4};
      }
      const {keptPicture} = window;
      if (name === 'kept') return {...keptPicture, bytes: keptPicture.rgba, stride: 4};
      if (name === '2d') {
        const c = document.getElementById('screen');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        return {width: c.width, height: c.height, bytes: data, stride: 4};
      }
      const {width, height, rgb} = window.ruvadoru.finalFrame.looked;
      return {width, height, bytes: Uint8Array.from(atob(rgb), (c) => c.charCodeAt(0)), stride: 3};
    };
    const a = picture(one), b = picture(other);
    if (!a) return {error: 'WebGL2 has drawn nothing'};
    if (a.width !== b.width || a.height !== b.height) {
      return {error: `${one} is ${a.width}x${a.height}, ${other} ${b.width}x${b.height}`};
    }
    let wrong = 0, worst = 0;
    const examples = [];
    for (let p = 0, i = 0, j = 0; p < a.width * a.height; p++, i += a.stride, j += b.stride) {
      let off = 0;
      for (let k = 0; k < 3; k++) off = Math.max(off, Math.abs(a.bytes[i + k] - b.bytes[j + k]));
      worst = Math.max(worst, off);
      if (off > 2 && ++wrong <= 5) {
        examples.push(`(${p % a.width},${Math.floor(p / a.width)}) ${a.bytes.subarray(i, i + 3)} ` +
                      `against ${b.bytes.subarray(j, j + 3)}`);
      }
    }
    return {wrong, worst, examples, width: a.width, height: a.height};
  }, names, keep);
}

function near(name, found) {
  check(!found.error, `${name}: ${found.error}`);
  check(found.wrong === 0, `${name}: ${found.wrong} pixels differ by more than 2 levels ` +
                           `(at most ${found.worst}): ${found.examples.join('; ')}`);
  console.log(`${name}: ${found.width}x${found.height}, at most ${found.worst} levels apart`);
}

const gpuOf = (page) => page.evaluate(() => ({...window.ruvadoru.gpu,
                                              shown: window.ruvadoru.framesShown}));

// Software rendering at 2880x2160 can take the intro down to a twentieth of its speed.
const kSlowMs = 150000;

// Paused: the look button, and WebGL2 drawing the held frame in the next look.
async function nextLook(page, look) {
  const before = await gpuOf(page);
  await control(page, 'look');
  await waitFor(page, `the held frame through WebGL2 in ${look}`,
                ([frames, now]) => window.ruvadoru.gpu.frames > frames &&
                                   window.ruvadoru.gpu.look === now, [before.frames, look]);
}

// The closing screen: the intro ended with Esc, and a key ended the closing screen; its last
// screen on the canvas and in the page's state through the CPU pipeline at the canvas's size.
async function lookAtTheEnd(look) {
  for (const [width, height] of [[960, 720], [2880, 2160]]) {
    const name = `${look} at ${width}x${height}`;
    const page = await open(`autoplay&gpu=on&look=${look}`, {width, height});
    await waitFor(page, `the picture (${name})`, () => window.ruvadoru.firstPictureMs !== null,
                  null, kSlowMs);
    await holdKey(page, 'Escape');
    await waitFor(page, `the closing line (${name})`,
                  (line) => window.ruvadoru.stdout.endsWith(line + '\r\n'), kClosingLine, kSlowMs);
    await page.keyboard.press('Space');
    await waitFor(page, `the end (${name})`, () => window.ruvadoru.phase === 'ended', null,
                  kSlowMs);
    const state = await page.evaluate(() => window.ruvadoru);
    check(state.exitCode === 0 && state.stdout.endsWith(kClosingLine + '\r\n'),
          `${name}: exit code ${state.exitCode}, standard output ${state.stdout}`);
    check(state.gpu.on && state.gpu.frames > 0 && state.gpu.frames === state.framesShown,
          `${name}: not every frame through WebGL2: ${JSON.stringify(state.gpu)}, ` +
          `${state.framesShown} shown`);
    // Every device pixel, with no cap.
    const {looked} = state.finalFrame;
    check(looked.width === width && looked.height === height,
          `${name}: the view is ${looked.width}x${looked.height}`);
    near(name, await differences(page, ['gl', 'final']));
    await page.close();
  }
}

const cases = {
  sharp: () => lookAtTheEnd('sharp'),
  smooth: () => lookAtTheEnd('smooth'),
  crt: () => lookAtTheEnd('crt'),

  async lost() {
    const page = await open('autoplay&gpu=on&look=crt', {width: 960, height: 720});
    await waitFor(page, 'the picture', () => window.ruvadoru.screen === 'picture');
    await page.evaluate(() => {
      window.loser = document.getElementById('screen-gl').getContext('webgl2')
                         .getExtension('WEBGL_lose_context');
    });
    await control(page, 'pause');
    // The frame held is on the canvas: once the frames stop, what is drawn is what each press
    // of the look button draws again, in the next look, until the look is back.
    await page.waitForFunction(async () => {
      const frames = window.ruvadoru.gpu.frames;
      await new Promise((done) => setTimeout(done, 300));
      return window.ruvadoru.gpu.frames === frames;
    }, {timeout: 60000, polling: 100});
    await differences(page, ['gl', 'gl'], true);
    for (const look of ['sharp', 'smooth', 'crt']) await nextLook(page, look);
    const held = await differences(page, ['gl', 'kept']);
    check(held.worst === 0, `the frame held is not the one the canvas showed (${held.worst})`);
    // Each press of the look button shows the held frame again, in the next look.
    for (const look of ['sharp', 'smooth', 'crt']) {
      await nextLook(page, look);
      await differences(page, ['gl', 'gl'], true);
      const drawn = await gpuOf(page);
      await page.evaluate(() => window.loser.loseContext());
      await waitFor(page, `the held frame on the CPU in ${look}`,
                    (shown) => !window.ruvadoru.gpu.on && window.ruvadoru.framesShown > shown,
                    drawn.shown);
      near(`the held frame in ${look}, the CPU against WebGL2`,
           await differences(page, ['2d', 'kept']));
      const lost = await gpuOf(page);
      await page.evaluate(() => window.loser.restoreContext());
      await waitFor(page, `the held frame through the restored WebGL2 in ${look}`,
                    (frames) => window.ruvadoru.gpu.on && window.ruvadoru.gpu.frames > frames,
                    lost.frames);
      const again = await differences(page, ['gl', 'kept']);
      check(again.worst === 0, `${look}: the restored context draws another picture`);
    }
    // Lost while the intro runs: the frames go on, on the CPU, and Esc still ends it.
    await control(page, 'pause');
    await waitFor(page, 'frames through WebGL2 after the pause',
                  (frames) => window.ruvadoru.gpu.frames > frames + 20, (await gpuOf(page)).frames);
    await page.evaluate(() => window.loser.loseContext());
    const lost = await gpuOf(page);
    const seconds = await page.evaluate(() => window.ruvadoru.seconds);
    await waitFor(page, 'frames on the CPU after the loss',
                  ([shown, at]) => window.ruvadoru.framesShown > shown + 50 &&
                                   window.ruvadoru.seconds > at + 0.5, [lost.shown, seconds]);
    const after = await gpuOf(page);
    check(!after.on && after.frames === lost.frames && after.losses === 4,
          `after the loss: ${JSON.stringify(after)}`);
    await holdKey(page, 'Escape');
    await waitFor(page, 'the end after the loss', () => window.ruvadoru.phase === 'ended', null,
                  10000);
    const state = await page.evaluate(() => window.ruvadoru);
    check(state.exitCode === 0 && state.stdout.endsWith(kClosingLine + '\r\n'),
          `after the loss: exit code ${state.exitCode}, standard output ${state.stdout}`);
    const end = await differences(page, ['2d', 'final']);
    check(!end.error && end.worst === 0, `the CPU's canvas does not show the end: ${end.error}`);
  },

  async choice() {
    // A browser without WebGL2, and one whose shader compiler refuses the shaders.
    const noWebGl2 = (page) => page.evaluateOnNewDocument(() => {
      const get = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function(kind, ...rest) {
        return kind === 'webgl2' ? null : get.call(this, kind, ...rest);
      };
    });
    const badCompiler = (page) => page.evaluateOnNewDocument(() => {
      const source = WebGL2RenderingContext.prototype.shaderSource;
      WebGL2RenderingContext.prototype.shaderSource = function(shader, text) {
        source.call(this, shader, text.replace('void main()', 'void main(nonsense)'));
      };
    });
    for (const [query, on, why, before] of [
      ['', false, /SwiftShader.* is software$/], ['gpu=off', false, /\?gpu=off/],
      ['gpu=on', true, /^$/], ['gpu=on', false, /no WebGL2$/, noWebGl2],
      ['gpu=on', false, /the shaders do not compile: .*nonsense/, badCompiler]]) {
      const name = `${query || 'no choice'}${before ? ` (${before.name})` : ''}`;
      const page = await open(`autoplay&${query}`, undefined, before);
      await waitFor(page, `frames with ${name}`, () => window.ruvadoru.framesShown > 5);
      const gpu = await gpuOf(page);
      check(gpu.on === on && why.test(gpu.why || '') && (gpu.frames > 0) === on,
            `with ${name}: ${JSON.stringify(gpu)}`);
      check(((await page.$('#screen-gl')) !== null) === on, `${name}: the WebGL2 canvas`);
      await page.close();
    }
  },
};

await runCases(cases);
