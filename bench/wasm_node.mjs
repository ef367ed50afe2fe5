#!/usr/bin/env node
// The WebAssembly package in Node against the native library, in one run:
// speed on the corpus by class, the module's size, and the peak resident
// memory of packStream over a large generated input. Run by hand; nothing
// in CI depends on it.
//
//   bench/wasm_node.mjs [-n RUNS] [--stream-mb MB] [PATH]
//
// PATH is the corpus (default bench/corpus, from bench/make_corpus.sh).
// Needs build/wasm (cmake --workflow --preset wasm) and, for the native
// side, build/default/bench/korvelin_bench_inprocess and
// build/default/korvelin (cmake --preset default -DKORVELIN_BUILD_BENCH=ON,
// then cmake --build --preset default).
//
// Both sides time the whole packing of a file already in memory, the
// minimum of RUNS repetitions (default 3): native by the in-process
// benchmark's "whole" figure (pack_buffer), wasm by pack(), which adds the
// copies into and out of the module's memory. Every wasm result is checked
// against the native command's packed file first; a difference stops the run.
// The memory figure comes from a Node process of its own that does nothing
// else, so that the corpus held here does not count.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const npmDir = join(root, 'build/wasm/npm');
const nativeDir = join(root, 'build/default');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0) return fallback;
  const value = process.argv[at + 1];
  process.argv.splice(at, 2);
  return value;
}

// The peak resident memory of this process. Linux keeps getrusage's figure
// across exec, so a child would report its parent's; the kernel's VmHWM
// starts afresh.
function peakRss() {
  try {
    const hwm = /^VmHWM:\s+(\d+) kB/m.exec(readFileSync('/proc/self/status', 'utf8'));
    if (hwm) return Number(hwm[1]) * 1024;
  } catch {
    // not Linux
  }
  return process.resourceUsage().maxRSS * 1024;
}

// The child: packStream over `megabytes` of generated input, printing the
// peak resident memory of its process.
if (process.argv[2] === '--idle-child') {
  console.log(peakRss());
  process.exit(0);
}
if (process.argv[2] === '--stream-child') {
  const megabytes = Number(process.argv[3]);
  const { packStream } = await import(pathToFileURL(join(npmDir, 'index.js')).href);
  // One MiB of text-like bytes and noise, read again and again from a moving
  // offset so that it does not all turn into one long match.
  const block = new Uint8Array(1 << 20);
  let x = 12345;
  for (let i = 0; i < block.length; ++i) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    block[i] = i % 4096 < 3072 ? 0x61 + ((x >>> 28) % 8) : x >>> 24;
  }
  const total = megabytes << 20;
  let given = 0;
  const read = (buffer) => {
    const count = Math.min(buffer.length, total - given, block.length - (given % block.length));
    buffer.set(block.subarray(given % block.length, (given % block.length) + count));
    given += count;
    return count;
  };
  const start = process.hrtime.bigint();
  const { packedSize } = packStream(read, () => {}, 'big.dat');
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(JSON.stringify({ packedSize, seconds, peakRss: peakRss() }));
  process.exit(0);
}

const runs = Number(option('-n', '3'));
const streamMegabytes = Number(option('--stream-mb', '256'));
const corpus = resolve(process.argv[2] ?? join(root, 'bench/corpus'));

const { pack } = await import(pathToFileURL(join(npmDir, 'index.js')).href);

// The corpus's classes: its folders, without those starting with '_' or '.'.
const classes = readdirSync(corpus)
  .filter((name) => !name.startsWith('_') && !name.startsWith('.') && statSync(join(corpus, name)).isDirectory())
  .sort();
if (classes.length === 0) throw new Error(`no classes in ${corpus}: run bench/make_corpus.sh`);

// Native: the in-process benchmark's total for one class folder, "whole" in
// ns per byte. Run class by class between the wasm runs, so that a busy
// spell on the machine falls on both sides alike.
function nativeNsPerByte(dir) {
  const run = spawnSync(join(nativeDir, 'bench/korvelin_bench_inprocess'), ['-n', String(runs), '--summary', dir],
    { encoding: 'utf8', maxBuffer: 1 << 26 });
  if (run.status !== 0) throw new Error(`the native in-process benchmark failed: ${run.stderr}${run.error ?? ''}`);
  const total = run.stdout.split('\n').map((line) => line.trim().split(/\s+/)).find((fields) => fields[0] === 'total');
  if (!total) throw new Error(`no total in the in-process benchmark's output:\n${run.stdout}`);
  return Number(total[4]);
}

function nativePacked(path) {
  const cwd = mkdtempSync(join(tmpdir(), 'korvelin-bench-'));
  try {
    const run = spawnSync(join(nativeDir, 'korvelin'), [path], { cwd });
    if (run.status !== 0) return null;
    return readFileSync(join(cwd, readdirSync(cwd)[0]));
  } finally {
    rmSync(cwd, { recursive: true, force: true });
  }
}

const pad = (text, width) => String(text).padStart(width);
console.log(`${'class'.padEnd(14)} ${pad('files', 5)} ${pad('bytes', 11)} ${pad('native', 8)} ${pad('wasm', 8)} ${pad('ratio', 6)}`);
console.log(`${''.padEnd(14)} ${pad('', 5)} ${pad('', 11)} ${pad('ns/B', 8)} ${pad('ns/B', 8)} ${pad('', 6)}`);
let allBytes = 0;
let allWasmNs = 0;
let allNativeNs = 0;
for (const name of classes) {
  let bytes = 0;
  let wasmNs = 0;
  let files = 0;
  for (const file of readdirSync(join(corpus, name)).sort()) {
    const path = join(corpus, name, file);
    const input = new Uint8Array(readFileSync(path));
    const reference = nativePacked(path);
    if (reference === null) continue;
    let best = Infinity;
    for (let run = 0; run < runs; ++run) {
      const start = process.hrtime.bigint();
      const { bytes: packed } = pack(input, file);
      best = Math.min(best, Number(process.hrtime.bigint() - start));
      if (!Buffer.from(packed.buffer, packed.byteOffset, packed.length).equals(reference)) {
        throw new Error(`${path}: the package's packed file differs from the command's`);
      }
    }
    bytes += input.length;
    wasmNs += best;
    files += 1;
  }
  const native = nativeNsPerByte(join(corpus, name));
  const wasm = wasmNs / bytes;
  allBytes += bytes;
  allWasmNs += wasmNs;
  allNativeNs += native * bytes;
  console.log(`${name.padEnd(14)} ${pad(files, 5)} ${pad(bytes, 11)} ${pad(native.toFixed(2), 8)} ${pad(wasm.toFixed(2), 8)} ${pad((native / wasm).toFixed(2), 6)}`);
}
console.log(`${'all'.padEnd(14)} ${pad('', 5)} ${pad(allBytes, 11)} ${pad((allNativeNs / allBytes).toFixed(2), 8)} ${pad((allWasmNs / allBytes).toFixed(2), 8)} ${pad((allNativeNs / allWasmNs).toFixed(2), 6)}`);
console.log('ratio: native time over wasm time (1.00 is as fast as native)');

const module = readFileSync(join(npmDir, 'korvelin.wasm'));
console.log(`\nkorvelin.wasm: ${module.length} bytes, ${gzipSync(module, { level: 9 }).length} gzipped`);

const child = spawnSync(process.execPath, [fileURLToPath(import.meta.url), '--stream-child', String(streamMegabytes)],
  { encoding: 'utf8' });
if (child.status !== 0) throw new Error(`the packStream run failed: ${child.stderr}`);
const stream = JSON.parse(child.stdout);
const baseline = spawnSync(process.execPath, [fileURLToPath(import.meta.url), '--idle-child'], { encoding: 'utf8' });
const mib = (n) => (n / 1048576).toFixed(1);
console.log(`packStream of ${streamMegabytes} MiB: ${stream.seconds.toFixed(1)} s, packed to ${mib(stream.packedSize)} MiB, ` +
  `peak RSS ${mib(stream.peakRss)} MiB (an empty Node process: ${mib(Number(baseline.stdout))} MiB)`);
