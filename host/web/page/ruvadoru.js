// The page around the emulated PC: starts it on a tap, a click or a key (or at once with
// ?autoplay), draws its frames on the canvas, plays its music through an AudioWorklet at 48 kHz,
// sends the keyboard's keys as set-1 scan codes, and restarts it with a picture (PCX, or a PNG or
// JPEG that picture.js converts) or a module dropped on the page, opened with the file picker or
// named in the address.
//
// Address options: ?autoplay starts without a gesture (the sound waits for one); ?look=sharp,
// smooth or crt; ?picture=URL and ?music=URL play a picture or a module from that address
// (the page's own server, or one that allows this page by CORS); ?embed for an iframe (see
// "Embedding" below); ?fast runs the machine unpaced and silent; ?shots=S,S,... keeps the frames
// at those virtual seconds; ?until=S powers the machine off at that virtual second; ?gpu=auto,
// on or off draws the look with WebGL2 or on the CPU (gl.js).
// window.ruvadoru shows the page's state to tests and benchmarks.
//
// Embedding: in an iframe with ?embed the page has no controls of its own. The parent page sends
// {ruvadoru: 'start' | 'pause' | 'resume' | 'end' | 'restart' | 'state'} with postMessage; the
// page answers each, and tells every change, with {ruvadoru: 'state', phase, paused, runs,
// exitCode, seconds}, and while it runs with {ruvadoru: 'time', seconds} twice a second. Only the
// parent at the origin of ?origin=ORIGIN (by default the page's own) is heard and told.
import {openGpu, webglRenderer} from './gl.js';

// Where the browser gives the page shared memory, the core runs in a worker without Asyncify's
// cost (core_client.js); else on the page's own thread, sleeping through Asyncify.
const inWorker = self.crossOriginIsolated === true;
const coreModule = import(inWorker ? './core_client.js' : './ruvadoru_core.js');

const kRateHz = 48000;
const params = new URLSearchParams(location.search);
const fast = params.has('fast');
const embed = params.has('embed');
const shots = (params.get('shots') || '').split(',').filter((s) => s !== '').map(Number)
                  .filter((s) => Number.isFinite(s) && s >= 0).join(',');
const until = Math.max(0, Number(params.get('until')) || 0);

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context = canvas.getContext('2d', {alpha: false});
const stage = $('stage');
const status = $('status');
const controls = $('controls');

const state = {
  phase: 'loading',  // loading, waiting (for the gesture), running, ended; failed to load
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
  paused: false,
  fullscreen: false,
  loaded: {bytes: 0, total: 0},  // the core's wasm so far
  files: {},  // the page's copies of dropped, opened or linked files: path -> bytes
  dropped: null,  // the path of the last one
};
// The run's virtual time, the sound's gain (null before the sound is open), and whether a
// restart is on its way.
Object.defineProperties(state, {
  seconds: {enumerable: true, get: () => (core && state.phase === 'running' ?
                                          core._ruvadoru_seconds() : 0)},
  gain: {enumerable: true, get: () => (audio ? audio.gain.gain.value : null)},
  // A restart asked for and not yet begun.
  pending: {enumerable: true, get: () => next !== null},
});
window.ruvadoru = state;

// The browser's storage, where it lets the page have it (not in every sandboxed frame).
const stored = {
  get(key) {
    try { return localStorage.getItem('ruvadoru.' + key); } catch { return null; }
  },
  set(key, value) {
    try { localStorage.setItem('ruvadoru.' + key, value); } catch { /* not kept */ }
  },
  forget() {
    try {
      for (const key of Object.keys(localStorage)) {
        if (key.startsWith('ruvadoru.')) localStorage.removeItem(key);
      }
    } catch { /* nothing kept */ }
  },
};

// The status line: what the page is doing, and what the program said about the last file.
let said = [];
function say(...lines) {
  said = lines;
  status.textContent = said.join('\n');
}
function sayToo(line) {
  said.push(line);
  status.textContent = said.join('\n');
}

// --- Picture: the looks pipeline draws it at the canvas's size in device pixels. ---

const kLooks = ['sharp', 'smooth', 'crt'];
let look = Math.max(0, kLooks.indexOf(params.get('look') || stored.get('look') || 'smooth'));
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

// A run that shows a frame took its files: what ran before is not needed to go back to.
function frameComing() {
  if (previous) {
    previous = null;
    releaseFiles();
  }
  keepTaken();
}

// A frame is on the canvas; `words` are pixels of it, in which `black` is black.
function frameShown(frameWidth, words, black) {
  state.framesShown++;
  state.screen = frameWidth === 640 ? 'picture' : 'text';
  // The picture is up once mode 13h shows more than one colour.
  if (state.firstPictureMs === null && frameWidth === 640) {
    const middle = words[words.length >> 1];
    for (let i = 0; i < words.length; i += 997) {
      if (words[i] !== middle && words[i] !== black) {
        state.firstPictureMs = performance.now();
        break;
      }
    }
  }
}

function onFrame(address, width, height, firstRow, rows, frameWidth) {
  frameComing();
  if (width !== canvas.width || height !== canvas.height) return;  // drawn for the old size
  const bytes = new Uint8ClampedArray(core.HEAPU8.buffer, address + firstRow * width * 4,
                                      rows * width * 4);
  context.putImageData(new ImageData(bytes, width, rows), 0, firstRow);
  frameShown(frameWidth, new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4),
             0xff000000);
}

// On the GPU path, the VGA's frame itself (0x00RRGGBB words) for gl.js to draw.
function onVgaFrame(address, width, height, ...rest) {
  frameComing();
  if (gpu.frame(core.HEAPU8, address, width, height, ...rest)) {
    frameShown(width, new Uint32Array(core.HEAPU8.buffer, address, width * height), 0);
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

// The CPU pipeline draws at most this many pixels a frame (the crt look costs most), so that the
// machine keeps its time and the music plays on; a larger canvas is scaled up by the browser.
// WebGL2 draws every pixel.
const kMostPixels = {sharp: 1600 * 1200, smooth: 1600 * 1200, crt: 1280 * 960};
let box = {width: 640, height: 480};  // the canvas on screen, in device pixels
let gpu = null;  // gl.js, once the core is there

function sendView() {
  const onGpu = Boolean(gpu && gpu.active);
  const most = onGpu ? Infinity : kMostPixels[kLooks[look]];
  const scale = Math.min(1, Math.sqrt(most / (box.width * box.height)));
  const width = Math.max(1, Math.floor(box.width * scale));
  const height = Math.max(1, Math.floor(box.height * scale));
  if (!onGpu && (width !== canvas.width || height !== canvas.height)) {
    canvas.width = width;
    canvas.height = height;
  }
  canvas.style.imageRendering = kLooks[look] === 'sharp' ? 'pixelated' : 'auto';
  if (core) {
    withCString(kLooks[look], (name) => core._ruvadoru_view(width, height, name, onGpu ? 1 : 0));
  }
  $('look').textContent = `Change look (now ${kLooks[look]})`;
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

// --- Sound: the worklet, then a gain for the volume and the mute button. ---

let audio = null;  // {context, node, gain}
let volume = Math.min(1, Math.max(0, Number(stored.get('volume') ?? 1) || 0));
let muted = stored.get('muted') === '1';

function applyVolume() {
  if (audio) audio.gain.gain.value = muted ? 0 : volume;
  $('volume').value = String(volume);
  $('mute').textContent = muted ? 'Unmute' : 'Mute';
  $('mute').setAttribute('aria-pressed', String(muted));
}

// Called inside the gesture that starts the page, before anything waits: iOS Safari lets a
// context play only if it was resumed, and a sound started, within the gesture itself.
function openAudio() {
  if (fast) return null;
  const audioContext = new AudioContext({sampleRate: kRateHz, latencyHint: 'interactive'});
  audioContext.resume();
  const silence = audioContext.createBufferSource();
  silence.buffer = audioContext.createBuffer(1, 1, kRateHz);
  silence.connect(audioContext.destination);
  silence.start();
  return audioContext.audioWorklet.addModule('audio_worklet.js').then(() => {
    const node = new AudioWorkletNode(audioContext, 'ruvadoru-audio',
                                      {numberOfInputs: 0, outputChannelCount: [2]});
    node.port.onmessage = (event) => {
      state.audio.played = event.data.played;
      state.audio.peak = event.data.peak;
      state.audio.rate = event.data.rate;
    };
    const gain = audioContext.createGain();
    node.connect(gain).connect(audioContext.destination);
    audio = {context: audioContext, node, gain};
    applyVolume();
  });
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

// Started without a gesture (?autoplay), or interrupted (a call on iOS), the sound waits for the
// next tap or key.
function resumeAudio() {
  if (audio && !state.paused && audio.context.state !== 'running' &&
      audio.context.state !== 'closed') {
    audio.context.resume();
  }
}
for (const type of ['pointerdown', 'touchend', 'keydown']) {
  document.addEventListener(type, resumeAudio, true);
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
const kBrowserKeys = new Set(['F11', 'F12', 'Tab']);  // Tab also moves among the controls
const held = new Set();

function sendKey(make) {
  if (!core || state.phase !== 'running') return false;
  core._ruvadoru_key(make);
  return true;
}

document.addEventListener('keydown', (event) => {
  if (state.phase === 'waiting') {
    // Tab moves among the buttons, which Enter and Space press.
    const pressesButton = event.target.tagName === 'BUTTON' && ['Enter', ' '].includes(event.key);
    if (event.key === 'Tab' || pressesButton || event.metaKey || event.ctrlKey || event.altKey) {
      return;
    }
    event.preventDefault();
    start();
    return;
  }
  // Enter and Space press a focused control rather than reach the intro.
  if (controls.contains(event.target) && ['Enter', ' '].includes(event.key)) return;
  const make = kScanCodes[event.code];
  if (make !== undefined && sendKey(make)) {
    held.add(event.code);
    if (!kBrowserKeys.has(event.code)) event.preventDefault();
  }
});
document.addEventListener('keyup', (event) => {
  if (held.delete(event.code) && sendKey(kScanCodes[event.code] | 0x80) &&
      !kBrowserKeys.has(event.code)) {
    event.preventDefault();
  }
});
// Keys still down when the page loses the keyboard come up, as if released.
window.addEventListener('blur', () => {
  for (const code of held) sendKey(kScanCodes[code] | 0x80);
  held.clear();
});

// --- Running, and running again with another file ---

// What runs: the drive with the picture, and the module ("" for the built-in song); where each
// came from (an address, or null: built in or dropped) for the link.
let config = {drive: '/drive', music: '', pictureFrom: null, musicFrom: null};
let previous = null;  // what ran before a new file, to go back to if it cannot be used
let next = null;  // the configuration to restart with

// The host's exit code for a drive or a module that cannot be read.
const kExitNoInput = 66;

// The page's copies of files that no configuration uses any more are let go.
function releaseFiles() {
  const used = [config, previous, next].filter(Boolean).flatMap((c) => [c.drive, c.music]);
  for (const path of Object.keys(state.files)) {
    if (used.some((u) => u && (path === u || path.startsWith(u + '/')))) continue;
    core.FS.unlink(path);
    delete state.files[path];
  }
}

async function run() {
  state.phase = 'running';
  showControls();
  tellParent();
  while (true) {
    state.runs++;
    state.screen = null;
    setPaused(false);
    releaseFiles();
    state.exitCode = await core.ccall(
        'ruvadoru_run', 'number', ['string', 'string', 'number', 'number', 'string', 'number'],
        [config.drive, config.music, fast ? 0 : 1, fast ? 0 : 1, shots, until],
        {async: true});
    if (state.exitCode === kExitNoInput && previous && !next) {
      // The refusal stays on the status line, above what the run before it says again.
      sayToo(`${config.name} cannot be used: the intro goes on as before.`);
      config = previous;
      previous = null;
      continue;
    }
    if (!next) break;
    previous = config;
    config = next;
    next = null;
  }
  previous = null;
  releaseFiles();
  state.phase = 'ended';
  tellParent();
}

function restartWith(changes) {
  state.stderr = '';
  if (state.phase === 'running') {
    next = {...(next || config), ...changes};  // two quick drops: both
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

// A file larger than the player takes is refused before it is read.
const kMostBytes = 64 * 1024 * 1024;

// What a file is, by its content: a module by its format's signature, a PCX picture by its
// header; a PNG or a JPEG by theirs; else by its name (the player tells the rest).
function kindOf(bytes, name) {
  const text = (at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
  if (text(0, 17) === 'Extended Module: ' || text(44, 4) === 'SCRM' || text(0, 4) === 'IMPM' ||
      /^(M\.K\.|M!K!|FLT[48]|[2-9]CHN|[1-3][0-9]CH|CD81|OKTA)$/.test(text(1080, 4)) ||
      /^(MTM|MMD[0-3]|FAR|OKTASONG|MAS_UTrack_V00)/.test(text(0, 14))) {
    return 'module';
  }
  const pcx = bytes.length >= 128 && bytes[0] === 0x0a && [0, 2, 3, 4, 5].includes(bytes[1]) &&
              bytes[2] <= 1 && [1, 2, 4, 8].includes(bytes[3]);
  if (pcx) return 'picture';
  if (text(0, 8) === '\x89PNG\r\n\x1a\n') return 'PNG';
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'JPEG';
  return /\.pcx$/i.test(name) ? 'picture' : 'module';
}

let files = 0;

// A picture or a module for the next run: `size` is known before `read` takes the bytes.
// `from` is the address of a linked file; `again` marks one kept from an earlier visit.
async function useFile(name, size, read, {from = null, again = false} = {}) {
  if (!core) return;
  const tooLarge = () => say(`${name} is larger than 64 MiB: the page takes a picture or a ` +
                            'module up to that size.');
  if (size > kMostBytes) {
    tooLarge();
    return;
  }
  let bytes;
  try {
    bytes = new Uint8Array(await read());
  } catch (error) {
    say(`${name} cannot be read: ${error.message}`);
    return;
  }
  if (bytes.length > kMostBytes) {  // a size the server did not tell, or told wrong
    tooLarge();
    return;
  }
  let kind = kindOf(bytes, name);
  let made = null;  // what the converter made of a PNG or a JPEG
  if (kind === 'PNG' || kind === 'JPEG') {
    say(`Converting ${name}, a ${kind} picture, into the intro's picture…`);
    const {convertPicture} = await import('./picture.js');
    made = await convertPicture(sanitized(name), bytes);
    if (!made) return;  // a later picture took its place
    if (made.error) {
      say(`${made.error}: it cannot be the picture, and the intro goes on as before.`);
      return;
    }
    bytes = made.pcx;
    kind = 'picture';
  }
  const folder = `/files/${++files}`;
  core.FS.mkdirTree(folder + '/drive');
  if (kind === 'picture') {
    state.dropped = folder + '/drive/RUVADORU.PCX';
    core.FS.writeFile(state.dropped, bytes);
    (again ? sayToo : say)(`${name}${again ? ' (kept from your last visit)' : ''} is the picture.`);
    if (made) sayToo(`Converted as ruvadoru-picture converts it: ${made.said}.`);
    restartWith({drive: folder + '/drive', pictureFrom: from, name});
  } else {
    state.dropped = `${folder}/${sanitized(name)}`;
    core.FS.writeFile(state.dropped, bytes);
    (again ? sayToo : say)(`${name}${again ? ' (kept from your last visit)' : ''} is the music.`);
    restartWith({music: state.dropped, musicFrom: from, name});
  }
  state.files[state.dropped] = bytes.length;
  // A dropped or opened file is kept for the next visit once a run has taken it.
  if (!from && !again) {
    toKeep[kind] = {uses: kind === 'picture' ? folder + '/drive' : state.dropped, name, bytes};
  }
}

// --- Dropped and opened files kept in the browser (IndexedDB) for the next visit ---

// By kind: {uses, name, bytes}, kept when a run whose drive or music is `uses` shows a frame.
let toKeep = {};

function keptFiles(mode, use) {
  return new Promise((resolve, reject) => {
    const opening = indexedDB.open('ruvadoru', 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore('files');
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => {
      const db = opening.result;
      const transaction = db.transaction('files', mode);
      const request = use(transaction.objectStore('files'));
      transaction.oncomplete = () => {
        db.close();
        resolve(request && request.result);
      };
      transaction.onerror = () => reject(transaction.error);
    };
  });
}

function keepTaken() {
  for (const [kind, {uses, name, bytes}] of Object.entries(toKeep)) {
    if (uses !== config.drive && uses !== config.music) continue;
    delete toKeep[kind];
    keptFiles('readwrite', (files) => files.put({name, bytes}, kind)).catch(() => {});
  }
}

// Before the first run when the address names no file: the files of the last visit.
async function useKeptFiles() {
  if (params.has('picture') || params.has('music')) return;
  for (const kind of ['picture', 'module']) {
    const file = await keptFiles('readonly', (files) => files.get(kind)).catch(() => null);
    if (file) await useFile(file.name, file.bytes.length, () => file.bytes, {again: true});
  }
}

function useLocalFile(file) {
  if (file) useFile(file.name, file.size, () => file.arrayBuffer());
}

stage.addEventListener('dragover', (event) => {
  event.preventDefault();
  stage.classList.add('dropping');
});
stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
stage.addEventListener('drop', (event) => {
  event.preventDefault();
  stage.classList.remove('dropping');
  useLocalFile(event.dataTransfer.files[0]);
});
$('picker').addEventListener('change', (event) => {
  useLocalFile(event.target.files[0]);
  event.target.value = '';  // the same file again is a change too
});

// ?picture=URL and ?music=URL, before the first run.
async function useLinks() {
  for (const key of ['picture', 'music']) {
    const url = params.get(key);
    if (!url) continue;
    const name = decodeURIComponent(new URL(url, location.href).pathname.split('/').pop()) || key;
    try {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`the server answered ${response.status}`);
      const size = Number(response.headers.get('content-length')) || 0;
      await useFile(name, size, () => response.arrayBuffer(), {from: url});
    } catch (error) {
      say(`The ${key} ${url} cannot be fetched: ${error.message}`);
    }
  }
}

// --- Controls: on screen after a tap or a mouse move, gone again when idle. ---

let fadeTimer = 0;
const kFadeMs = 3000;
function showControls() {
  if (embed || state.phase === 'loading' || state.phase === 'waiting') return;
  controls.classList.remove('hidden', 'faded');
  clearTimeout(fadeTimer);
  fadeTimer = setTimeout(() => {
    if (!controls.contains(document.activeElement) && !controls.matches(':hover')) {
      controls.classList.add('faded');
    }
  }, kFadeMs);
}
stage.addEventListener('pointermove', (event) => {
  if (event.pointerType === 'mouse') showControls();
});
stage.addEventListener('pointerdown', showControls);
controls.addEventListener('focusin', showControls);
// No page zoom or scroll from gestures over the intro (iOS Safari ignores touch-action for
// pinches and double taps).
stage.addEventListener('touchmove', (event) => {
  if (!event.target.closest('input')) event.preventDefault();  // the volume slider slides
}, {passive: false});
for (const type of ['gesturestart', 'dblclick']) {
  stage.addEventListener(type, (event) => event.preventDefault());
}

// End: Esc for the intro, as long as the core's key queue holds it.
$('end').addEventListener('click', () => {
  sendKey(kScanCodes.Escape);
  sendKey(kScanCodes.Escape | 0x80);
});

function setPaused(paused) {
  state.paused = paused && state.phase === 'running';
  if (core) core._ruvadoru_pause(state.paused ? 1 : 0);
  if (audio) state.paused ? audio.context.suspend() : resumeAudio();
  $('pause').textContent = state.paused ? 'Resume' : 'Pause';
  $('pause').setAttribute('aria-pressed', String(state.paused));
  tellParent();
}
$('pause').addEventListener('click', () => setPaused(!state.paused));
$('restart').addEventListener('click', () => restartWith({}));

$('look').addEventListener('click', () => {
  look = (look + 1) % kLooks.length;
  stored.set('look', kLooks[look]);
  sendView();
});

// In full screen the browser would take Esc to leave it; with the keyboard locked Esc goes to
// the intro, and holding it down leaves full screen. Without the Fullscreen API the stage fills
// the page.
function fullscreenChanged() {
  state.fullscreen = Boolean(document.fullscreenElement || document.webkitFullscreenElement) ||
                     document.body.classList.contains('pseudo-fullscreen');
  $('fullscreen').textContent = state.fullscreen ? 'Leave full screen' : 'Full screen';
}
document.addEventListener('fullscreenchange', fullscreenChanged);
document.addEventListener('webkitfullscreenchange', fullscreenChanged);
$('fullscreen').addEventListener('click', async () => {
  try {
    if (document.fullscreenElement) {
      await document.exitFullscreen();
    } else if (document.webkitFullscreenElement) {
      document.webkitExitFullscreen();
    } else if (stage.requestFullscreen) {
      await stage.requestFullscreen();
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']);
    } else if (stage.webkitRequestFullscreen) {
      stage.webkitRequestFullscreen();
    } else {
      document.body.classList.toggle('pseudo-fullscreen');
      scrollTo(0, 1);  // hides a phone browser's address bar where it can
    }
  } catch (error) {
    say(`No full screen: ${error.message}`);
  }
  fullscreenChanged();
});

$('mute').addEventListener('click', () => {
  muted = !muted;
  stored.set('muted', muted ? '1' : '0');
  applyVolume();
});
$('volume').addEventListener('input', (event) => {
  volume = Number(event.target.value);
  muted = false;
  stored.set('volume', String(volume));
  stored.set('muted', '0');
  applyVolume();
});

// The address of what plays: files from an address travel, dropped or opened ones cannot.
$('share').addEventListener('click', async () => {
  const link = new URL(location.pathname, location.href);
  link.searchParams.set('look', kLooks[look]);
  if (config.pictureFrom) link.searchParams.set('picture', config.pictureFrom);
  if (config.musicFrom) link.searchParams.set('music', config.musicFrom);
  const local = (config.drive !== '/drive' && !config.pictureFrom) ||
                (config.music && !config.musicFrom);
  const note = local ? ' A dropped or opened file cannot travel in a link: the link plays the ' +
                       'built-in picture or song in its place.' : '';
  state.link = link.href;
  try {
    await navigator.clipboard.writeText(link.href);
    say('The link is copied: ' + link.href + note);
  } catch {
    say('The link: ' + link.href + note);
  }
});

$('forget').addEventListener('click', () => {
  stored.forget();
  toKeep = {};
  keptFiles('readwrite', (files) => files.clear()).catch(() => {});
  say('The look, the volume, the flashing-light notice and the kept files are forgotten.');
});

// --- Embedding: commands from the parent page at the allowed origin, and the page's state. ---

const parentOrigin = (() => {
  try {
    return new URL(params.get('origin') || location.origin).origin;
  } catch {
    return location.origin;
  }
})();
const hasParent = window.parent !== window;

function tellParent(message = null) {
  if (!hasParent) return;
  window.parent.postMessage(message || {ruvadoru: 'state', phase: state.phase,
                                        paused: state.paused, runs: state.runs,
                                        exitCode: state.exitCode, seconds: state.seconds},
                            parentOrigin);
}
if (hasParent) {
  setInterval(() => {
    if (state.phase === 'running' && !state.paused) {
      tellParent({ruvadoru: 'time', seconds: state.seconds});
    }
  }, 500);
}
window.addEventListener('message', (event) => {
  if (event.source !== window.parent || !hasParent || event.origin !== parentOrigin) return;
  const command = event.data && event.data.ruvadoru;
  if (command === 'start' && state.phase === 'waiting') start();
  else if (command === 'pause') setPaused(true);
  else if (command === 'resume') setPaused(false);
  else if (command === 'end') $('end').click();
  else if (command === 'restart') restartWith({});
  tellParent();
});

// --- Loading, the flashing-light notice and the start ---

// The core's wasm with its progress on the status line.
async function fetchCore() {
  const file = inWorker ? 'ruvadoru_core_worker.wasm' : 'ruvadoru_core.wasm';
  const response = await fetch(file);
  if (!response.ok) throw new Error(`${file}: the server answered ${response.status}`);
  // A compressed answer's length is not that of the bytes read.
  state.loaded.total = response.headers.get('content-encoding') ?
      0 : Number(response.headers.get('content-length')) || 0;
  const reader = response.body.getReader();
  const chunks = [];
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    chunks.push(value);
    state.loaded.bytes += value.length;
    const {bytes, total} = state.loaded;
    say(total ? `Loading the intro… ${Math.floor(100 * bytes / total)} %` :
                `Loading the intro… ${Math.round(bytes / 1024)} KiB`);
  }
  const wasm = new Uint8Array(state.loaded.bytes);
  let at = 0;
  for (const chunk of chunks) {
    wasm.set(chunk, at);
    at += chunk.length;
  }
  return wasm.buffer;
}

let started = false;
function start() {
  if (started) return;
  started = true;
  $('start').hidden = true;
  let opened = null;
  try {
    opened = openAudio();
  } catch (error) {
    say('No sound: ' + error.message);
  }
  Promise.resolve(opened).catch((error) => say('No sound: ' + error.message)).then(run);
}

if (stored.get('flashNotice') === 'dismissed') $('notice').hidden = true;
$('notice-dismiss').addEventListener('click', (event) => {
  event.stopPropagation();
  stored.set('flashNotice', 'dismissed');
  $('notice').hidden = true;
});
if (embed) document.body.classList.add('embed');
// Kept for a later visit without a network, where the browser lets a worker keep it.
if ('serviceWorker' in navigator) {
  // A new build's worker, if there is one, is looked for at every load.
  navigator.serviceWorker.register('sw.js').then((registration) => registration.update())
      .catch(() => { /* plays online only, or offline from the copies it has */ });
}
applyVolume();

try {
  const wasmBinary = await fetchCore();
  core = await (await coreModule).default({
    wasmBinary,
    // A core in a worker judges the renderer there, before the view opens.
    renderer: inWorker ? webglRenderer(params.get('gpu')) : null,
    print: (line) => { state.stdout += line + '\n'; },
    // The host's lines (a warning about the picture, a module it cannot load) show on the page.
    printErr: (line) => {
      state.stderr += line + '\n';
      sayToo(line);
    },
    onFrame, onShot, onAudio, audioQueued, onVgaFrame,
    onLookTables: (tables) => gpu.setTables(tables),
  });
} catch (error) {
  state.phase = 'failed';
  say('This browser cannot run the intro: ' + error.message);
  tellParent();
  throw error;
}
gpu = openGpu(params.get('gpu'), canvas, (renderer) => withCString(
    renderer, (name) => core._ruvadoru_software_renderer(name) === 1), sendView);
state.gpu = gpu.state;
say();
sendView();
await useLinks();
await useKeptFiles();
if (params.has('autoplay')) {
  start();
  // No start screen to warn on: the status line says it for a while.
  if (stored.get('flashNotice') !== 'dismissed') {
    const warning = 'Flashing lights: the picture\'s colours flash quickly with the music.';
    sayToo(warning);
    setTimeout(() => { if (said.length === 1 && said[0] === warning) say(); }, 8000);
  }
} else {
  state.phase = 'waiting';
  $('start').hidden = false;
  // A tap anywhere on the start screen but its other buttons starts.
  $('start').addEventListener('click', (event) => {
    if (event.target.id === 'start-button' || event.target.tagName !== 'BUTTON') start();
  });
  $('start-button').focus();
  tellParent();
}
