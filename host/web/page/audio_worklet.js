// The music's last step: stereo float chunks from the page, played in order. Runs in the audio
// rendering thread at the context's rate (48 kHz). Tells the page how much it has played, so
// that the emulated player knows how far ahead of the ear its samples are, and what it heard.
class RuvadoruAudio extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];  // Float32Array, left and right interleaved
    this.offset = 0;   // samples of chunks[0] already played
    this.played = 0;   // sample frames played since the start
    this.peak = 0;     // the largest magnitude played
    this.sinceReport = 0;
    this.port.onmessage = (event) => this.chunks.push(event.data);
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    let frame = 0;
    while (frame < left.length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      while (frame < left.length && this.offset < chunk.length) {
        left[frame] = chunk[this.offset];
        right[frame] = chunk[this.offset + 1];
        this.peak = Math.max(this.peak, Math.abs(left[frame]), Math.abs(right[frame]));
        this.offset += 2;
        frame++;
      }
      if (this.offset >= chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    left.fill(0, frame);
    right.fill(0, frame);
    this.played += frame;
    this.sinceReport += left.length;
    if (this.sinceReport >= sampleRate / 100) {
      this.port.postMessage({played: this.played, peak: this.peak, rate: sampleRate});
      this.sinceReport = 0;
    }
    return true;
  }
}

registerProcessor('ruvadoru-audio', RuvadoruAudio);
