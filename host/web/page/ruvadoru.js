// The page around the emulated PC: starts it on a click (or at once with ?autoplay), draws its
// frames on the canvas, plays its music through an AudioWorklet at 48 kHz, sends the keyboard's
// keys as set-1 scan codes, and restarts it with a PCX picture or a module dropped on the page.
//
// Address options: ?autoplay starts without a click; ?look=sharp, smooth or crt;
// ?fast runs the machine unpaced and silent; ?shots=S,S,... keeps the frames at those virtual
// seconds; ?until=S powers the machine off at that virtual second. window.ruvadoru shows the
// page's state to tests and benchmarks.
import createRuvadoru from './ruvadoru_core.js';

const kRateHz = 48000;
const params = new URLSearchParams(location.search);
const fast = params.has('fast');
const shots = (params.get('shots') || '').split(',').filter((s) => s !== '').map(Number)
                  .filter((s) => Number.isFinite(s) && s >= 0).join(',');
const until = Math.max(0, Number(params.get('until')) || 0);

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', {alpha: false});
const startButton = document.getElementById('start');
const lookButton = document.getElementById('look');
const message = document.getElementById('message');
const stage = document.getElementById('stage');

const state = {
  phase: 'loading',  // loading, waiting (for the click), running, ended; failed to load
  exitCode: null,
  stdout: '',
  stderr: '',
  framesShown: 0,
  screen: null,  // what the run shows: text (mode 03h) or the picture (mode 13h)
  firstPictureMs: null,  // from the start of the page's load to the first picture on screen
  audio: {sent: 0, played: 0, peak: 0, rate: 0},
  // Exact frames (before any scaling) as {width, height, rgb (base64, 3 bytes a pixel)}: by run
  // (from 1) and virtual second, and the last screen when the program ended.
  shots: {},
  finalFrame: null,
  runs: 0,
  dropped: null,  // where the page keeps the last dropped file
};
window.ruvadoru = state;

// --- Picture: the looks pipeline draws it at the canvas's size in device pixels. ---

const kLooks = ['sharp', 'smooth', 'crt'];
let look = Math.max(0, kLooks.indexOf(params.get('look') || 'smooth'));
let core = null;

// The core's functions are called directly while a run is in flight, never through ccall: this
// emscripten's ccall, called while the run sleeps, takes the run's promise for its own, and the
// run then never comes back. So a string goes in the core's heap, not on its stack.
function withCString(text, use) {
  const bytes = new TextEncoder().encode(text + '\0');
  const address = core._malloc(bytes.length);
  core.HEAPU8.set(bytes, address);
  try {
    return use(address);
  } finally {
    core._free(address);
  }
}

function onFrame(address, width, height, firstRow, rows, frameWidth) {
  if (width !== canvas.width || height !== canvas.height) return;  // drawn for the old size
  const bytes = new Uint8ClampedArray(core.HEAPU8.buffer, address + firstRow * width * 4,
                                      rows * width * 4);
  context.putImageData(new ImageData(bytes, width, rows), 0, firstRow);
  state.framesShown++;
  state.screen = frameWidth === 640 ? 'picture' : 'text';
  // The picture is up once mode 13h shows more than one colour.
  if (state.firstPictureMs === null && frameWidth === 640) {
    const words = new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
    const middle = words[words.length >> 1];
    for (let i = 0; i < words.length; i += 997) {
      if (words[i] !== middle && words[i] !== 0xff000000) {
        state.firstPictureMs = performance.now();
        break;
      }
    }
  }
}

function base64Rgb(pixels) {
  const rgb = new Uint8Array(pixels.length * 3);
  for (let i = 0; i < pixels.length; i++) {
    rgb[3 * i] = pixels[i] >>> 16 & 0xff;
    rgb[3 * i + 1] = pixels[i] >>> 8 & 0xff;
    rgb[3 * i + 2] = pixels[i] & 0xff;
  }
  let text = '';
  for (let i = 0; i < rgb.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// The exact frame and the picture the canvas shows of it, both 0x00RRGGBB words.
function onShot(pixels, width, height, looked, lookedWidth, lookedHeight, seconds) {
  const shot = {width, height, rgb: base64Rgb(pixels),
                looked: {width: lookedWidth, height: lookedHeight, rgb: base64Rgb(looked)}};
  if (seconds < 0) {
    state.finalFrame = shot;
  } else {
    (state.shots[state.runs] ||= {})[seconds] = shot;
  }
}

// The pipeline draws at most this many pixels a frame (the crt look costs most), so that the
// machine keeps its time and the music plays on; a larger canvas is scaled up by the browser.
const kMostPixels = {sharp: 1600 * 1200, smooth: 1600 * 1200, crt: 1280 * 960};
let box = {width: 640, height: 480};  // the canvas on screen, in device pixels

function sendView() {
  const scale = Math.min(1, Math.sqrt(kMostPixels[kLooks[look]] / (box.width * box.height)));
  const width = Math.max(1, Math.floor(box.width * scale));
  const height = Math.max(1, Math.floor(box.height * scale));
  if (width !== canvas.width || height !== canvas.height) {
    canvas.width = width;
    canvas.height = height;
  }
  canvas.style.imageRendering = kLooks[look] === 'sharp' ? 'pixelated' : 'auto';
  if (core) withCString(kLooks[look], (name) => core._ruvadoru_view(width, height, name));
  lookButton.textContent = kLooks[look];
}

new ResizeObserver(([entry]) => {
  const size = entry.devicePixelContentBoxSize?.[0];
  const width = size ? size.inlineSize : Math.round(entry.contentRect.width * devicePixelRatio);
  const height = size ? size.blockSize : Math.round(entry.contentRect.height * devicePixelRatio);
  if (width > 0 && height > 0 && (width !== box.width || height !== box.height)) {
    box = {width, height};
    sendView();
  }
}).observe(canvas);

lookButton.addEventListener('click', () => {
  look = (look + 1) % kLooks.length;
  sendView();
});

// In full screen the browser would take Esc to leave it; with the keyboard locked Esc goes to
// the intro, and holding it down leaves full screen.
document.getElementById('fullscreen').addEventListener('click', async () => {
  if (document.fullscreenElement) {
    await document.exitFullscreen();
    return;
  }
  await stage.requestFullscreen();
  if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']);
});

// --- Sound ---

let audio = null;  // {context, node}

async function openAudio() {
  if (fast) return;
  const audioContext = new AudioContext({sampleRate: kRateHz, latencyHint: 'interactive'});
  await audioContext.audioWorklet.addModule('audio_worklet.js');
  const node = new AudioWorkletNode(audioContext, 'ruvadoru-audio',
                                    {numberOfInputs: 0, outputChannelCount: [2]});
  node.port.onmessage = (event) => {
    state.audio.played = event.data.played;
    state.audio.peak = event.data.peak;
    state.audio.rate = event.data.rate;
  };
  node.connect(audioContext.destination);
  audio = {context: audioContext, node};
}

function onAudio(samples) {
  // Until the browser lets the context run, the music is dropped rather than queued.
  if (!audio || audio.context.state !== 'running') return;
  const chunk = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; i++) chunk[i] = samples[i] / 32768;
  audio.node.port.postMessage(chunk, [chunk.buffer]);
  state.audio.sent += samples.length / 2;
}

function audioQueued() {
  if (!audio || audio.context.state !== 'running') return 0;
  const outputFrames = Math.round((audio.context.outputLatency || audio.context.baseLatency) *
                                  kRateHz);
  return Math.max(0, state.audio.sent - state.audio.played) + outputFrames;
}

// --- Keys: KeyboardEvent.code to the PC keyboard's set-1 make codes; 0x100 marks the grey keys
// of the enhanced keyboard, which send E0h first. ---

const kExtended = 0x100;
const kScanCodes = (() => {
  const map = {Escape: 0x01, Minus: 0x0c, Equal: 0x0d, Backspace: 0x0e, Tab: 0x0f,
               BracketLeft: 0x1a, BracketRight: 0x1b, Enter: 0x1c, ControlLeft: 0x1d,
               Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2a, Backslash: 0x2b,
               Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37,
               AltLeft: 0x38, Space: 0x39, CapsLock: 0x3a, NumLock: 0x45, ScrollLock: 0x46,
               Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4a, Numpad4: 0x4b,
               Numpad5: 0x4c, Numpad6: 0x4d, NumpadAdd: 0x4e, Numpad1: 0x4f, Numpad2: 0x50,
               Numpad3: 0x51, Numpad0: 0x52, NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57,
               F12: 0x58, NumpadEnter: kExtended | 0x1c, ControlRight: kExtended | 0x1d,
               NumpadDivide: kExtended | 0x35, AltRight: kExtended | 0x38,
               Home: kExtended | 0x47, ArrowUp: kExtended | 0x48, PageUp: kExtended | 0x49,
               ArrowLeft: kExtended | 0x4b, ArrowRight: kExtended | 0x4d, End: kExtended | 0x4f,
               ArrowDown: kExtended | 0x50, PageDown: kExtended | 0x51,
               Insert: kExtended | 0x52, Delete: kExtended | 0x53, MetaLeft: kExtended | 0x5b,
               MetaRight: kExtended | 0x5c, ContextMenu: kExtended | 0x5d};
  const rows = [['1234567890', 0x02], ['QWERTYUIOP', 0x10], ['ASDFGHJKL', 0x1e], ['ZXCVBNM', 0x2c]];
  for (const [keys, first] of rows) {
    [...keys].forEach((key, i) => { map[(key < 'A' ? 'Digit' : 'Key') + key] = first + i; });
  }
  for (let f = 1; f <= 10; f++) map['F' + f] = 0x3a + f;
  return map;
})();
// The browser keeps these for itself as well.
const kBrowserKeys = new Set(['F11', 'F12']);
const held = new Set();

function sendKey(code, release) {
  const make = kScanCodes[code];
  if (make === undefined || !core || state.phase !== 'running') return false;
  core._ruvadoru_key(make | (release ? 0x80 : 0));
  return true;
}

// Started without a gesture (?autoplay), the sound waits for the first key or click.
function resumeAudio() {
  if (audio && audio.context.state === 'suspended') audio.context.resume();
}
document.addEventListener('pointerdown', resumeAudio);

document.addEventListener('keydown', (event) => {
  resumeAudio();
  if (sendKey(event.code, false)) {
    held.add(event.code);
    if (!kBrowserKeys.has(event.code)) event.preventDefault();
  }
});
document.addEventListener('keyup', (event) => {
  if (held.delete(event.code) && sendKey(event.code, true) && !kBrowserKeys.has(event.code)) {
    event.preventDefault();
  }
});
// Keys still down when the page loses the keyboard come up, as if released.
window.addEventListener('blur', () => {
  for (const code of held) sendKey(code, true);
  held.clear();
});

// --- Running, and running again with a dropped file ---

let config = {drive: '/drive', music: ''};
let next = null;  // the configuration to restart with

function say(text) {
  message.textContent = text;
}

// The host's exit code for a drive or a module that cannot be read.
const kExitNoInput = 66;

async function run() {
  state.phase = 'running';
  let previous = null;  // what ran before a dropped file, to go back to if it cannot be read
  while (true) {
    state.runs++;
    state.screen = null;
    state.exitCode = await core.ccall(
        'ruvadoru_run', 'number', ['string', 'string', 'number', 'number', 'string', 'number'],
        [config.drive, config.music, fast ? 0 : 1, fast ? 0 : 1, shots, until],
        {async: true});
    if (state.exitCode === kExitNoInput && previous && !next) {
      config = previous;
      previous = null;
      continue;
    }
    if (!next) break;
    previous = config;
    config = next;
    next = null;
  }
  state.phase = 'ended';
}

function restartWith(changes) {
  state.stderr = '';
  if (state.phase === 'running') {
    next = {...config, ...changes};
    core._ruvadoru_stop();
  } else {
    config = {...config, ...changes};  // for the start still to come, or at once after the end
    if (state.phase === 'ended') run();
  }
}

function sanitized(name) {
  return name.replace(/^.*[\\/]/, '').replace(/[^A-Za-z0-9._-]/g, '_').replace(/^\.+/, '') ||
         'dropped';
}

stage.addEventListener('dragover', (event) => {
  event.preventDefault();
  stage.classList.add('dropping');
});
stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
stage.addEventListener('drop', async (event) => {
  event.preventDefault();
  stage.classList.remove('dropping');
  const file = event.dataTransfer.files[0];
  if (!file || !core) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  // A PCX file starts with its maker byte 0Ah; anything else is taken for a module.
  const picture = /\.pcx$/i.test(file.name) || bytes[0] === 0x0a;
  const folder = '/dropped/' + state.runs;
  core.FS.mkdirTree(folder + '/drive');
  if (picture) {
    state.dropped = folder + '/drive/RUVADORU.PCX';
    core.FS.writeFile(state.dropped, bytes);
    say(file.name + ' is the picture');
    restartWith({drive: folder + '/drive'});
  } else {
    state.dropped = folder + '/' + sanitized(file.name);
    core.FS.writeFile(state.dropped, bytes);
    say(file.name + ' is the music');
    restartWith({music: state.dropped});
  }
});

async function start() {
  startButton.hidden = true;
  try {
    await openAudio();
  } catch (error) {
    say('No sound: ' + error.message);
  }
  run();
}

try {
  core = await createRuvadoru({
    print: (line) => { state.stdout += line + '\n'; },
    // The host's lines (a warning about the picture, a module it cannot load) show on the page.
    printErr: (line) => {
      state.stderr += line + '\n';
      say(line);
    },
    onFrame, onShot, onAudio, audioQueued,
  });
} catch (error) {
  state.phase = 'failed';
  say('This browser cannot run the intro: ' + error.message);
  throw error;
}
sendView();
if (params.has('autoplay')) {
  start();
} else {
  state.phase = 'waiting';
  startButton.hidden = false;
  startButton.addEventListener('click', start, {once: true});
}
