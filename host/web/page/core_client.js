// The core in a worker (core_worker.js), for a page the browser gives shared memory
// (crossOriginIsolated): the same interface as the core's own module (ruvadoru_core.js), so the
// page drives either alike. The run blocks the worker, not the page, and costs no Asyncify; the
// page's calls during a run go into a ring in shared memory, in order, and wake the worker's
// sleep; frames (the composed rows, or on the GPU path the VGA's changed lines), shots, sound
// and lines come back as messages.
import {copyBands, kCommands, kHead, kLooks, kOps, kPending, kQueued, kRing}
  from './core_memory.js';

const kSharedBytes = (kRing + 4 * kCommands) * 4;

// The page's copy of the view, as the core's memory would hold it, after a scratch area for the
// strings the page passes.
const kScratch = 4096;
// How often the worker learns how much sound the page still has queued.
const kQueuedEveryMs = 5;

// Started when the page imports this, so that the worker's scripts load while the page fetches
// the wasm.
const worker = new Worker(new URL('core_worker.js', import.meta.url), {type: 'module'});

export default async function createWorkerCore({wasmBinary, renderer, print, printErr, onFrame,
                                                onShot, onAudio, audioQueued, onVgaFrame,
                                                onLookTables}) {
  const shared = new SharedArrayBuffer(kSharedBytes);
  const control = new Int32Array(shared);
  const seconds = new Float64Array(shared, 8, 1);
  let heap = new Uint8Array(kScratch);
  // The VGA's frame on the GPU path, then its bands: the memory onVgaFrame sees while it runs.
  let vgaFrame = new Uint8Array(0);
  let vga = null;
  let software = 0;  // whether WebGL's renderer, as the page named it at the start, is software
  let run = null;  // the run in flight: {resolve, reject, timer}

  const tellQueued = () => Atomics.store(control, kQueued, audioQueued());
  function send(op, a = 0, b = 0, c = 0) {
    const head = Atomics.load(control, kHead);
    const at = kRing + (head % kCommands) * 4;
    control.set([op, a, b, c], at);
    Atomics.store(control, kHead, head + 1);
    Atomics.notify(control, kHead);
  }
  function cString(address) {
    const end = heap.indexOf(0, address);
    return new TextDecoder().decode(heap.subarray(address, end));
  }

  const ready = new Promise((resolve, reject) => {
    worker.onmessage = ({data}) => {
      if (data.frame) {
        const [width, height, firstRow, rows, frameWidth] = data.frame;
        const size = kScratch + width * height * 4;
        if (heap.length < size) {
          const grown = new Uint8Array(size);
          grown.set(heap);
          heap = grown;
        }
        heap.set(new Uint8Array(data.staging, 0, rows * width * 4),
                 kScratch + firstRow * width * 4);
        Atomics.store(control, kPending, 0);
        Atomics.notify(control, kPending);
        onFrame(kScratch, width, height, firstRow, rows, frameWidth);
      } else if (data.vga) {
        const [width, height, ...place] = data.vga;
        const bandCount = place.pop();
        const frameBytes = width * height * 4;
        if (vgaFrame.length < frameBytes + 8 * bandCount) {
          const grown = new Uint8Array(frameBytes + 8 * height);  // a band at most a line
          grown.set(vgaFrame.subarray(0, Math.min(vgaFrame.length, frameBytes)));
          vgaFrame = grown;
        }
        copyBands(vgaFrame, new Uint8Array(data.staging), 0,
                  new Int32Array(data.staging, frameBytes, 2 * bandCount), width, height);
        Atomics.store(control, kPending, 0);
        Atomics.notify(control, kPending);
        vga = vgaFrame;
        try {
          onVgaFrame(0, width, height, ...place, frameBytes, bandCount);
        } finally {
          vga = null;
        }
      } else if (data.tables) {
        onLookTables(data.tables);
      } else if (data.audio) {
        onAudio(data.audio);
        tellQueued();
      } else if (data.shot) {
        onShot(...data.shot);
      } else if ('print' in data) {
        print(data.print);
      } else if ('printErr' in data) {
        printErr(data.printErr);
      } else if ('done' in data) {
        clearInterval(run.timer);
        run.resolve(data.done);
        run = null;
      } else if (data.ready) {
        software = data.software;
        resolve();
      } else if (data.failed) {
        reject(new Error(data.failed));
      }
    };
    worker.onerror = (event) => {
      const error = new Error(event.message || 'the core\'s worker failed');
      if (run) run.reject(error);
      reject(error);
    };
  });
  worker.postMessage({start: {shared, wasm: wasmBinary, renderer}}, [wasmBinary]);
  await ready;

  const fs = (name) => (...args) => worker.postMessage({fs: name, args});
  return {
    get HEAPU8() { return vga || heap; },
    FS: {mkdirTree: fs('mkdirTree'), writeFile: fs('writeFile'), unlink: fs('unlink')},
    // One string at a time, as the page passes them.
    _malloc: (bytes) => {
      if (bytes > kScratch) throw new RangeError('a string longer than the scratch area');
      return 0;
    },
    _free: () => {},
    _ruvadoru_key: (key) => send(kOps.key, key),
    _ruvadoru_stop: () => send(kOps.stop),
    _ruvadoru_pause: (paused) => send(kOps.pause, paused),
    _ruvadoru_view: (width, height, look, gpu) =>
      send(kOps.view, width, height, (kLooks.indexOf(cString(look)) & 0xff) | (gpu ? 0x100 : 0)),
    // Only for the renderer named at the start, which the worker's core judged.
    _ruvadoru_software_renderer: (name) => (cString(name) === renderer ? software : 0),
    _ruvadoru_seconds: () => seconds[0],
    ccall(name, returns, types, args) {
      return new Promise((resolve, reject) => {
        tellQueued();
        run = {resolve, reject, timer: setInterval(tellQueued, kQueuedEveryMs)};
        const head = Atomics.load(control, kHead);  // the calls before this one find no run
        worker.postMessage({run: {name, returns, types, args, head}});
      });
    },
  };
}
