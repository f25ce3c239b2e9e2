#!/usr/bin/env node
// A second implementation of the DeepFilterNet 3 frame processing, for the engine's end-to-end
// test: the same per-hop arithmetic (STFT, normalised features, stages chosen by the local SNR,
// ERB mask, deep filter, attenuation limit, overlap-add), written independently in double
// precision, with the three graphs run by onnxruntime-node.
//
//   node deepfilter_reference.js MANIFEST.json
//
// The manifest:
//   model_dir     folder with enc.onnx, erb_dec.onnx, df_dec.onnx and config.ini
//   input         raw little-endian f32 samples at 48 kHz (a whole number of hops is used)
//   output        where the enhanced samples go (raw little-endian f32, as many as were used)
//   lsnr_output   where the per-hop local SNR goes (raw little-endian f32, one per hop)
//   report        where a JSON summary goes (hop count, skipped silent hops, hops per stage)
//   atten_lim_db  the attenuation limit in dB (100 or more: none), or an array of one limit per
//                 hop, each set before its hop is processed
//
// The graphs do not keep state between onnxruntime runs, but they are causal along S, so a
// frame-by-frame run with state equals one run over the whole sequence. Features do not depend
// on graph outputs, so all of them are computed first and the encoder runs once over every
// non-silent hop. A decoder only advances on the hops where it runs, so each decoder runs once
// over the subsequence of hops whose stage asks for it.
'use strict';

const fs = require('fs');
const ort = require('onnxruntime-node');

function fail(message) {
  process.stderr.write(`deepfilter-reference: ${message}\n`);
  process.exit(2);
}

// ---- configuration --------------------------------------------------------------------------

function parseIni(text) {
  const sections = {};
  let current = null;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#') || line.startsWith(';')) continue;
    const header = /^\[(.+)\]$/.exec(line);
    if (header) {
      current = header[1].trim();
      sections[current] = sections[current] || {};
      continue;
    }
    const eq = line.indexOf('=');
    if (eq < 0 || current === null) fail(`config.ini: cannot read line "${line}"`);
    sections[current][line.slice(0, eq).trim()] = line.slice(eq + 1).trim();
  }
  return sections;
}

function number(ini, section, key, fallbackSection) {
  let value = ini[section] && ini[section][key];
  if (value === undefined && fallbackSection) value = ini[fallbackSection] && ini[fallbackSection][key];
  if (value === undefined) fail(`config.ini: missing ${section}.${key}`);
  const n = Number(value);
  if (!Number.isFinite(n)) fail(`config.ini: ${section}.${key} is not a number: ${value}`);
  return n;
}

// exp(-(hop / sr) / tau) with the fewest decimals (at least three) that keep it below 1.
function alphaFromTau(hop, sr, tau) {
  const exact = Math.exp(-(hop / sr) / tau);
  for (let decimals = 3; decimals < 16; ++decimals) {
    const scale = Math.pow(10, decimals);
    const rounded = Math.round(exact * scale) / scale;
    if (rounded < 1) return rounded;
  }
  return exact;
}

// Band widths on the ERB scale: equal steps of erb(f) = 9.265 ln(1 + f / (24.7 * 9.265)) from 0
// to Nyquist, each band's upper edge rounded to a bin, at least minWidth bins per band (the
// excess taken from the next band), the last band one bin wider and then trimmed to the total.
function erbWidths(sr, fftSize, nbErb, minWidth) {
  const q = 24.7 * 9.265;
  const toErb = (f) => 9.265 * Math.log1p(f / q);
  const fromErb = (e) => q * (Math.exp(e / 9.265) - 1);
  const binHz = sr / fftSize;
  const step = toErb(sr / 2) / nbErb;
  const widths = [];
  let previousEdge = 0;
  let borrowed = 0;
  for (let i = 1; i <= nbErb; ++i) {
    const edge = Math.round(fromErb(i * step) / binHz);
    let width = edge - previousEdge - borrowed;
    if (width < minWidth) {
      borrowed = minWidth - width;
      width = minWidth;
    } else {
      borrowed = 0;
    }
    widths.push(width);
    previousEdge = edge;
  }
  widths[nbErb - 1] += 1;
  const bins = fftSize / 2 + 1;
  const excess = widths.reduce((a, b) => a + b, 0) - bins;
  if (excess > 0) widths[nbErb - 1] -= excess;
  return widths;
}

function readConfig(text) {
  const ini = parseIni(text);
  if (!ini.train || ini.train.model === undefined) fail('config.ini: missing train.model');
  if (ini.train.model !== 'deepfilternet3') fail(`unsupported model family ${ini.train.model}`);
  const c = {
    sr: number(ini, 'df', 'sr'),
    fftSize: number(ini, 'df', 'fft_size'),
    hop: number(ini, 'df', 'hop_size'),
    nbErb: number(ini, 'df', 'nb_erb'),
    nbDf: number(ini, 'df', 'nb_df'),
    minErbWidth: number(ini, 'df', 'min_nb_erb_freqs'),
    dfOrder: number(ini, 'df', 'df_order', 'deepfilternet'),
    dfLookahead: number(ini, 'df', 'df_lookahead', 'deepfilternet'),
    convLookahead: number(ini, 'deepfilternet', 'conv_lookahead'),
  };
  c.alpha = ini.df.norm_alpha !== undefined ? number(ini, 'df', 'norm_alpha')
                                            : alphaFromTau(c.hop, c.sr, number(ini, 'df', 'norm_tau'));
  // Overlap-add below keeps one hop of memory: the window covers exactly two hops.
  if (c.fftSize !== 2 * c.hop) fail(`fft_size ${c.fftSize} is not twice hop_size ${c.hop}`);
  c.bins = c.fftSize / 2 + 1;
  c.lookahead = Math.max(c.convLookahead, c.dfLookahead);
  c.erb = erbWidths(c.sr, c.fftSize, c.nbErb, c.minErbWidth);
  return c;
}

// ---- transform ------------------------------------------------------------------------------

// Real DFT of fftSize points evaluated directly: slow, but with nothing to get wrong.
class Transform {
  constructor(c) {
    const n = c.fftSize;
    this.n = n;
    this.bins = c.bins;
    this.hop = c.hop;
    this.cos = new Float64Array(n);
    this.sin = new Float64Array(n);
    for (let m = 0; m < n; ++m) {
      this.cos[m] = Math.cos((2 * Math.PI * m) / n);
      this.sin[m] = Math.sin((2 * Math.PI * m) / n);
    }
    this.window = new Float64Array(n);
    for (let i = 0; i < n; ++i) {
      const s = Math.sin((Math.PI * (i + 0.5)) / n);
      this.window[i] = Math.sin((Math.PI / 2) * s * s);
    }
    this.wnorm = (2 * c.hop) / (n * n);
    this.analysisMemory = new Float64Array(n - c.hop);
    this.synthesisMemory = new Float64Array(n - c.hop);
  }

  // One hop in, one spectrum {re, im} out.
  analysis(frame) {
    const n = this.n;
    const block = new Float64Array(n);
    block.set(this.analysisMemory, 0);
    for (let i = 0; i < this.hop; ++i) block[n - this.hop + i] = frame[i];
    this.analysisMemory.set(block.subarray(this.hop));
    for (let i = 0; i < n; ++i) block[i] *= this.window[i];
    const re = new Float64Array(this.bins);
    const im = new Float64Array(this.bins);
    for (let k = 0; k < this.bins; ++k) {
      let sr = 0;
      let si = 0;
      let m = 0;
      for (let i = 0; i < n; ++i) {
        sr += block[i] * this.cos[m];
        si -= block[i] * this.sin[m];
        m += k;
        if (m >= n) m -= n;
      }
      re[k] = sr * this.wnorm;
      im[k] = si * this.wnorm;
    }
    return { re, im };
  }

  // One spectrum in, one hop out: unnormalised inverse real DFT (the imaginary parts of the DC
  // and Nyquist bins do not belong to a real signal and are ignored), window, overlap-add.
  synthesis(z) {
    const n = this.n;
    const half = n / 2;
    const out = new Float64Array(this.hop);
    const block = new Float64Array(n);
    for (let i = 0; i < n; ++i) {
      let s = z.re[0] + (i % 2 === 0 ? z.re[half] : -z.re[half]);
      let m = i;
      for (let k = 1; k < half; ++k) {
        s += 2 * (z.re[k] * this.cos[m] - z.im[k] * this.sin[m]);
        m += i;
        if (m >= n) m -= n;
      }
      block[i] = s * this.window[i];
    }
    for (let i = 0; i < this.hop; ++i) out[i] = block[i] + this.synthesisMemory[i];
    this.synthesisMemory.set(block.subarray(this.hop));
    return out;
  }
}

function zeroSpectrum(bins) {
  return { re: new Float64Array(bins), im: new Float64Array(bins) };
}

// ---- graphs ---------------------------------------------------------------------------------

// Picks frames `rows` along the time axis of a tensor.
function gatherFrames(tensor, axis, rows) {
  const dims = tensor.dims;
  let outer = 1;
  let inner = 1;
  for (let d = 0; d < axis; ++d) outer *= dims[d];
  for (let d = axis + 1; d < dims.length; ++d) inner *= dims[d];
  const frames = dims[axis];
  const data = new Float32Array(outer * rows.length * inner);
  for (let o = 0; o < outer; ++o) {
    rows.forEach((r, j) => {
      const from = (o * frames + r) * inner;
      data.set(tensor.data.subarray(from, from + inner), (o * rows.length + j) * inner);
    });
  }
  const outDims = dims.slice();
  outDims[axis] = rows.length;
  return new ort.Tensor('float32', data, outDims);
}

async function openGraph(file) {
  return ort.InferenceSession.create(file, {
    intraOpNumThreads: 1,
    interOpNumThreads: 1,
    executionMode: 'sequential',
    graphOptimizationLevel: 'all',
  });
}

// ---- the engine -----------------------------------------------------------------------------

const LSNR_MIN_DB = -10;
const LSNR_MAX_MASK_DB = 30;
const LSNR_MAX_DF_DB = 20;
const SILENT_LSNR_DB = -15;
const PASS_THROUGH_LSNR_DB = 35;
const SILENCE_MEAN_SQUARE = 1e-7;

function limitFromDb(db) {
  const lim = Math.abs(db);
  if (lim >= 100) return null;
  if (lim < 0.01) return 1.0;
  return Math.pow(10, -lim / 20);
}

// Which stages a local SNR selects; NaN fails every comparison and so gets mask and filter.
function stagesFor(lsnr) {
  if (lsnr < LSNR_MIN_DB) return { name: 'noise', mask: 'zero', df: false };
  if (lsnr > LSNR_MAX_MASK_DB) return { name: 'clean', mask: 'none', df: false };
  if (lsnr > LSNR_MAX_DF_DB) return { name: 'mask', mask: 'graph', df: false };
  return { name: 'mask_df', mask: 'graph', df: true };
}

async function run(manifest) {
  const dir = manifest.model_dir;
  const c = readConfig(fs.readFileSync(`${dir}/config.ini`, 'utf8'));
  const bytes = fs.readFileSync(manifest.input);
  if (bytes.length % 4 !== 0) fail(`${manifest.input}: ${bytes.length} bytes is not a whole number of f32 samples`);
  const input = new Float32Array(bytes.length / 4);
  Buffer.from(input.buffer).set(bytes);
  const hops = Math.floor(input.length / c.hop);
  const limitDb = manifest.atten_lim_db === undefined ? 100 : manifest.atten_lim_db;
  if (Array.isArray(limitDb) && limitDb.length !== hops) fail(`atten_lim_db has ${limitDb.length} entries for ${hops} hops`);
  const limits = Array.from({ length: hops }, (_, h) => {
    const db = Number(Array.isArray(limitDb) ? limitDb[h] : limitDb);
    if (!Number.isFinite(db)) fail(`atten_lim_db of hop ${h} is not a number`);
    return limitFromDb(db);
  });

  const output = new Float32Array(hops * c.hop);
  const lsnrOut = new Float32Array(hops);
  const report = { hops, silent: 0, pass_through: 0, noise: 0, mask_df: 0, mask: 0, clean: 0, erb_widths: c.erb, alpha: c.alpha };

  const stft = new Transform(c);
  const yDepth = c.dfOrder + c.lookahead;
  const xDepth = Math.max(c.dfOrder, c.lookahead);
  const y = Array.from({ length: yDepth }, () => zeroSpectrum(c.bins));  // oldest first
  const x = Array.from({ length: xDepth }, () => zeroSpectrum(c.bins));
  const erbNorm = Float64Array.from({ length: c.nbErb }, (_, i) => -60 + (i * -30) / (c.nbErb - 1));
  const unitNorm = Float64Array.from({ length: c.nbDf }, (_, i) => 0.001 - (i * 0.0009) / (c.nbDf - 1));

  // A silent hop is skipped only once the hops before it have left the delay line: the spectra
  // the deep filter reaches back to, the analysis overlap and the synthesis overlap.
  const overlapHops = Math.ceil((c.fftSize - c.hop) / c.hop);
  const flushHops = Math.max(xDepth - 1, c.lookahead) + 2 * overlapHops;
  let flushLeft = 0;

  // Pass 1: silence test, analysis, FIFOs and features, hop by hop. What the later passes need
  // of each non-silent hop is kept: its hop index, the spectrum to enhance and the deep
  // filter's inputs, as they stood when that hop was processed.
  const active = [];
  const featErb = [];
  const featSpectral = [];
  for (let h = 0; h < hops; ++h) {
    const frame = input.subarray(h * c.hop, (h + 1) * c.hop);
    let energy = 0;
    for (let i = 0; i < c.hop; ++i) energy += frame[i] * frame[i];
    if (energy / c.hop < SILENCE_MEAN_SQUARE) {
      if (flushLeft === 0) {
        lsnrOut[h] = SILENT_LSNR_DB;
        report.silent++;
        continue;
      }
      flushLeft--;
    } else {
      flushLeft = flushHops;
    }
    const X = stft.analysis(frame);
    y.shift();
    y.push(X);
    x.shift();
    x.push(X);
    if (limits[h] === 1.0) {
      output.set(frame, h * c.hop);
      lsnrOut[h] = PASS_THROUGH_LSNR_DB;
      report.pass_through++;
      continue;
    }
    const erb = new Float32Array(c.nbErb);
    let bin = 0;
    for (let b = 0; b < c.nbErb; ++b) {
      let p = 0;
      for (let k = 0; k < c.erb[b]; ++k, ++bin) p += X.re[bin] * X.re[bin] + X.im[bin] * X.im[bin];
      const v = 10 * Math.log10(p / c.erb[b] + 1e-10);
      erbNorm[b] = v * (1 - c.alpha) + erbNorm[b] * c.alpha;
      erb[b] = (v - erbNorm[b]) / 40;
    }
    const spectral = new Float32Array(2 * c.nbDf);
    for (let k = 0; k < c.nbDf; ++k) {
      unitNorm[k] = Math.hypot(X.re[k], X.im[k]) * (1 - c.alpha) + unitNorm[k] * c.alpha;
      const s = Math.sqrt(unitNorm[k]);
      spectral[k] = X.re[k] / s;
      spectral[c.nbDf + k] = X.im[k] / s;
    }
    featErb.push(erb);
    featSpectral.push(spectral);
    active.push({ hop: h, z: y[c.dfOrder - 1], taps: x.slice() });
  }

  const frames = active.length;
  if (frames > 0) {
    // Pass 2: the encoder over every non-silent hop.
    const encoder = await openGraph(`${dir}/enc.onnx`);
    const erbData = new Float32Array(frames * c.nbErb);
    const spectralData = new Float32Array(2 * frames * c.nbDf);
    for (let j = 0; j < frames; ++j) {
      erbData.set(featErb[j], j * c.nbErb);
      spectralData.set(featSpectral[j].subarray(0, c.nbDf), j * c.nbDf);
      spectralData.set(featSpectral[j].subarray(c.nbDf), (frames + j) * c.nbDf);
    }
    const enc = await encoder.run({
      feat_erb: new ort.Tensor('float32', erbData, [1, 1, frames, c.nbErb]),
      feat_spec: new ort.Tensor('float32', spectralData, [1, 2, frames, c.nbDf]),
    });

    const stages = [];
    const erbRows = [];
    const dfRows = [];
    for (let j = 0; j < frames; ++j) {
      const lsnr = enc.lsnr.data[j];
      const s = stagesFor(lsnr);
      stages.push(s);
      report[s.name]++;
      lsnrOut[active[j].hop] = lsnr;
      if (s.mask === 'graph') erbRows.push(j);
      if (s.df) dfRows.push(j);
    }

    // Pass 3: each decoder over the hops where it runs.
    const masks = new Map();
    if (erbRows.length > 0) {
      const erbDecoder = await openGraph(`${dir}/erb_dec.onnx`);
      const out = await erbDecoder.run({
        emb: gatherFrames(enc.emb, 1, erbRows),
        e3: gatherFrames(enc.e3, 2, erbRows),
        e2: gatherFrames(enc.e2, 2, erbRows),
        e1: gatherFrames(enc.e1, 2, erbRows),
        e0: gatherFrames(enc.e0, 2, erbRows),
      }, ['m']);
      erbRows.forEach((j, r) => masks.set(j, out.m.data.subarray(r * c.nbErb, (r + 1) * c.nbErb)));
    }
    const coefs = new Map();
    if (dfRows.length > 0) {
      const dfDecoder = await openGraph(`${dir}/df_dec.onnx`);
      const out = await dfDecoder.run({ emb: gatherFrames(enc.emb, 1, dfRows), c0: gatherFrames(enc.c0, 2, dfRows) }, ['coefs']);
      const per = c.nbDf * c.dfOrder * 2;
      dfRows.forEach((j, r) => coefs.set(j, out.coefs.data.subarray(r * per, (r + 1) * per)));
    }

    // Pass 4: mask, deep filter, limit and synthesis, hop by hop in order.
    const zeroMask = new Float32Array(c.nbErb);
    for (let j = 0; j < frames; ++j) {
      const { hop, z: noisy, taps } = active[j];
      const s = stages[j];
      const z = { re: Float64Array.from(noisy.re), im: Float64Array.from(noisy.im) };
      if (s.mask !== 'none') {
        const m = s.mask === 'zero' ? zeroMask : masks.get(j);
        let bin = 0;
        for (let b = 0; b < c.nbErb; ++b) {
          for (let k = 0; k < c.erb[b]; ++k, ++bin) {
            z.re[bin] *= m[b];
            z.im[bin] *= m[b];
          }
        }
      }
      if (s.df) {
        const w = coefs.get(j);
        const used = Math.min(taps.length, c.dfOrder);
        for (let k = 0; k < c.nbDf; ++k) {
          let re = 0;
          let im = 0;
          for (let t = 0; t < used; ++t) {
            const cr = w[(k * c.dfOrder + t) * 2];
            const ci = w[(k * c.dfOrder + t) * 2 + 1];
            re += taps[t].re[k] * cr - taps[t].im[k] * ci;
            im += taps[t].re[k] * ci + taps[t].im[k] * cr;
          }
          z.re[k] = re;
          z.im[k] = im;
        }
      }
      const limit = limits[hop];
      if (limit !== null) {
        for (let k = 0; k < c.bins; ++k) {
          z.re[k] = z.re[k] * (1 - limit) + noisy.re[k] * limit;
          z.im[k] = z.im[k] * (1 - limit) + noisy.im[k] * limit;
        }
      }
      output.set(stft.synthesis(z), hop * c.hop);
    }
  }

  fs.writeFileSync(manifest.output, Buffer.from(output.buffer));
  if (manifest.lsnr_output) fs.writeFileSync(manifest.lsnr_output, Buffer.from(lsnrOut.buffer));
  if (manifest.report) fs.writeFileSync(manifest.report, JSON.stringify(report) + '\n');
}

async function main() {
  const [manifestPath] = process.argv.slice(2);
  if (!manifestPath) fail('usage: deepfilter_reference.js MANIFEST.json');
  const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
  for (const key of ['model_dir', 'input', 'output']) {
    if (typeof manifest[key] !== 'string') fail(`manifest: "${key}" must name a file or folder`);
  }
  await run(manifest);
}

main().catch((e) => fail(e && e.stack ? e.stack : String(e)));
