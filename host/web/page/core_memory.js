// The memory the page and the core's worker share (core_client.js, core_worker.js), in 32-bit
// words: the count of commands written, the sound the page has
// queued (sample frames), the run's virtual time (a double at byte 8), whether a frame waits for
// the page to copy it out, then the ring of commands of four words each: an op and its arguments.
export const kHead = 0;
export const kQueued = 1;
export const kPending = 4;
export const kRing = 8;
export const kCommands = 256;
// A view's look is its index in kLooks, with 0x100 added when the page draws it with WebGL2.
export const kOps = {key: 1, stop: 2, pause: 3, view: 4};
export const kLooks = ['sharp', 'smooth', 'crt'];

// A frame's changed lines, `runs` of [first, count] pairs, from `from` (its frame at byte
// `offset`) to the same places of `to`, and the runs after the frame there.
export function copyBands(to, from, offset, runs, width, height) {
  for (let i = 0; i < runs.length; i += 2) {
    const [begin, end] = [runs[i] * width * 4, (runs[i] + runs[i + 1]) * width * 4];
    to.set(from.subarray(offset + begin, offset + end), begin);
  }
  new Int32Array(to.buffer, width * height * 4, runs.length).set(runs);
}
