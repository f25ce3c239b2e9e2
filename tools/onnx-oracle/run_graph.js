#!/usr/bin/env node
// Reference runs of an ONNX graph with onnxruntime-node, for the runtime's tests and benchmark.
//
//   node run_graph.js run MANIFEST.json
//     The manifest names the model, its inputs (name, dims, raw little-endian f32 file) and the
//     outputs to write; each output goes to OUT_DIR/<index>.f32 with OUT_DIR/<index>.json
//     holding its dims.
//   node run_graph.js bench MANIFEST.json RUNS
//     Runs the same inputs RUNS times on one intra-op thread and prints the mean time of one
//     run in microseconds as JSON.
'use strict';

const fs = require('fs');
const path = require('path');
const ort = require('onnxruntime-node');

function fail(message) {
  process.stderr.write(`onnx-oracle: ${message}\n`);
  process.exit(2);
}

function loadInputs(manifest) {
  const feeds = {};
  for (const input of manifest.inputs) {
    const bytes = fs.readFileSync(input.file);
    const count = input.dims.reduce((a, b) => a * b, 1);
    if (bytes.length !== count * 4) fail(`${input.file}: ${bytes.length} bytes, expected ${count * 4}`);
    const data = new Float32Array(count);
    Buffer.from(data.buffer).set(bytes);
    feeds[input.name] = new ort.Tensor('float32', data, input.dims);
  }
  return feeds;
}

async function main() {
  const [mode, manifestPath, runsText] = process.argv.slice(2);
  if (!mode || !manifestPath) fail('usage: run_graph.js run|bench MANIFEST.json [RUNS]');
  const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
  const session = await ort.InferenceSession.create(manifest.model, {
    intraOpNumThreads: 1,
    interOpNumThreads: 1,
    executionMode: 'sequential',
    graphOptimizationLevel: 'all',
  });
  const feeds = loadInputs(manifest);
  if (mode === 'run') {
    const results = await session.run(feeds, manifest.outputs);
    fs.mkdirSync(manifest.out_dir, { recursive: true });
    manifest.outputs.forEach((name, i) => {
      const t = results[name];
      if (!t || t.type !== 'float32') fail(`output ${name} missing or not float32`);
      fs.writeFileSync(path.join(manifest.out_dir, `${i}.f32`), Buffer.from(t.data.buffer, t.data.byteOffset, t.data.byteLength));
      fs.writeFileSync(path.join(manifest.out_dir, `${i}.json`), JSON.stringify({ dims: t.dims }));
    });
  } else if (mode === 'bench') {
    const runs = Number(runsText || 1000);
    for (let i = 0; i < Math.min(100, runs); ++i) await session.run(feeds, manifest.outputs);
    const start = process.hrtime.bigint();
    for (let i = 0; i < runs; ++i) await session.run(feeds, manifest.outputs);
    const elapsed = Number(process.hrtime.bigint() - start) / 1000;
    process.stdout.write(JSON.stringify({ runs, mean_us: elapsed / runs, version: require('onnxruntime-node/package.json').version }) + '\n');
  } else {
    fail(`unknown mode ${mode}`);
  }
}

main().catch((e) => fail(e && e.stack ? e.stack : String(e)));
