// The core in a worker (ruvadoru_core_worker, built without Asyncify): a run blocks the worker,
// and the page's calls during it wait in shared memory, where the core's sleep between frames
// takes them in order. The page's side is core_client.js, the memory's layout core_memory.js.
import createRuvadoru from './ruvadoru_core_worker.js';
import {copyBands, kCommands, kHead, kLooks, kOps, kPending, kQueued, kRing}
  from './core_memory.js';

let core = null;
let control = null;  // Int32Array over the page's shared memory
let seconds = null;  // Float64Array over it: the run's virtual time at its last frame
let read = 0;  // commands taken in so far
// A frame's rows on their way to the page: shared, as the worker takes no message during a run.
let staging = null;

function post(message, transfer = []) {
  self.postMessage(message, transfer);
}

// The page's calls since the last time, as the core's exports would have had them, up to the
// `head`-th.
function takeCommands(head = Atomics.load(control, kHead)) {
  for (; read !== head; read++) {
    const at = kRing + (read % kCommands) * 4;
    const [op, a, b, c] = control.subarray(at, at + 4);
    if (op === kOps.key) core._ruvadoru_key(a);
    else if (op === kOps.stop) core._ruvadoru_stop();
    else if (op === kOps.pause) core._ruvadoru_pause(a);
    else if (op === kOps.view) {
      core.ccall('ruvadoru_view', null, ['number', 'number', 'string', 'number'],
                 [a, b, kLooks[c & 0xff] || '', c >> 8]);
    }
  }
  seconds[0] = core._ruvadoru_seconds();
}

// The core's sleep: `ms` milliseconds, taking the page's calls in as they come.
function wait(ms) {
  const until = performance.now() + ms;
  for (;;) {
    takeCommands();
    const left = until - performance.now();
    if (left <= 0) return;
    Atomics.wait(control, kHead, read, left);
  }
}

self.onmessage = async ({data}) => {
  if (data.start) {
    control = new Int32Array(data.start.shared);
    seconds = new Float64Array(data.start.shared, 8, 1);
    try {
      core = await createRuvadoru({
        wasmBinary: data.start.wasm,
        print: (line) => post({print: line}),
        printErr: (line) => post({printErr: line}),
        onFrame(address, width, height, firstRow, rows, frameWidth) {
          // The page copies a frame's rows out before the next frame's go in.
          while (Atomics.load(control, kPending) === 1) Atomics.wait(control, kPending, 1);
          const length = rows * width * 4;
          if (!staging || staging.byteLength < length) staging = new SharedArrayBuffer(length);
          const from = address + firstRow * width * 4;
          new Uint8Array(staging, 0, length).set(core.HEAPU8.subarray(from, from + length));
          Atomics.store(control, kPending, 1);
          post({frame: [width, height, firstRow, rows, frameWidth], staging});
        },
        // On the GPU path: the VGA's changed lines at their places, their bands after the frame.
        onVgaFrame(pixels, width, height, viewWidth, viewHeight, x, y, pictureWidth,
                   pictureHeight, bands, bandCount) {
          while (Atomics.load(control, kPending) === 1) Atomics.wait(control, kPending, 1);
          const frameBytes = width * height * 4;
          const length = frameBytes + 8 * bandCount;
          if (!staging || staging.byteLength < length) staging = new SharedArrayBuffer(length);
          copyBands(new Uint8Array(staging), core.HEAPU8, pixels,
                    new Int32Array(core.HEAPU8.buffer, bands, 2 * bandCount), width, height);
          Atomics.store(control, kPending, 1);
          post({vga: [width, height, viewWidth, viewHeight, x, y, pictureWidth, pictureHeight,
                      bandCount], staging});
        },
        onLookTables(tables) {
          const copy = {...tables};
          for (const name of ['columns', 'rows', 'toLinear', 'toLevel']) {
            copy[name] = tables[name].slice();  // views of the core's memory
          }
          post({tables: copy});
        },
        onShot(pixels, width, height, looked, lookedWidth, lookedHeight, at) {
          const [exact, view] = [pixels.slice(), looked.slice()];
          post({shot: [exact, width, height, view, lookedWidth, lookedHeight, at]},
               [exact.buffer, view.buffer]);
        },
        onAudio(samples) {
          const copy = samples.slice();
          post({audio: copy}, [copy.buffer]);
        },
        audioQueued: () => Atomics.load(control, kQueued),
        wait,
      });
      const {renderer} = data.start;
      post({ready: true, software: renderer ? core.ccall('ruvadoru_software_renderer', 'number',
                                                         ['string'], [renderer]) : 0});
    } catch (error) {
      post({failed: error.message});
    }
  } else if (data.fs) {
    core.FS[data.fs](...data.args);
  } else if (data.run) {
    // The calls made before the run was asked for find no run, as on the page's own core; those
    // made since are the run's (a stop for it may already wait).
    takeCommands(data.run.head);
    const {name, returns, types, args} = data.run;
    post({done: core.ccall(name, returns, types, args)});
  }
};
