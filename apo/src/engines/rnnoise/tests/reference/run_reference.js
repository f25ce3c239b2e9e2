// Runs the published RNNoise (the WebAssembly build of @jitsi/rnnoise-wasm, which carries the
// same trained weights as our engine) over a raw float32 file of 16-bit-scale samples, frame
// by frame, and writes its output samples and per-frame voice probabilities as raw float32.
// Usage: node run_reference.js IN.f32 OUT.f32 VAD.f32
'use strict';
const fs = require('fs');
const path = require('path');

const [inPath, outPath, vadPath] = process.argv.slice(2);
if (!vadPath) {
  console.error('usage: node run_reference.js IN.f32 OUT.f32 VAD.f32');
  process.exit(2);
}
const wasmPath = path.join(path.dirname(require.resolve('@jitsi/rnnoise-wasm/package.json')), 'dist', 'rnnoise.wasm');

// The module imports two runtime helpers (by their minified names): a block copy inside its
// memory and a heap resize. Exports: c memory, d constructors, f rnnoise_create,
// g malloc, j rnnoise_process_frame.
let memory;
const imports = {
  a: {
    b: (dest, src, n) => { new Uint8Array(memory.buffer).copyWithin(dest, src, src + n); },
    a: (size) => {
      try {
        memory.grow(Math.ceil((size - memory.buffer.byteLength) / 65536));
        return 1;
      } catch (e) {
        return 0;
      }
    },
  },
};
const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(wasmPath)), imports);
const api = instance.exports;
memory = api.c;
api.d();
const state = api.f(0);
const frame = 480;
const inPtr = api.g(frame * 4);
const outPtr = api.g(frame * 4);

const raw = fs.readFileSync(inPath);
const x = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + 4 * Math.floor(raw.length / 4)));
const frames = Math.floor(x.length / frame);
const y = new Float32Array(frames * frame);
const vad = new Float32Array(frames);
for (let n = 0; n < frames; ++n) {
  new Float32Array(memory.buffer, inPtr, frame).set(x.subarray(n * frame, (n + 1) * frame));
  vad[n] = api.j(state, outPtr, inPtr);
  y.set(new Float32Array(memory.buffer, outPtr, frame), n * frame);
}
fs.writeFileSync(outPath, Buffer.from(y.buffer));
fs.writeFileSync(vadPath, Buffer.from(vad.buffer));
