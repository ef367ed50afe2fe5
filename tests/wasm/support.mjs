// What the package's tests share: the package under test, the inputs behind
// the golden files in tests/golden/ (as tests/support/golden_inputs.hpp
// makes them for the C++ tests), and small input and stream helpers.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

// A directory named by an environment variable; the tests fail without it.
export function requiredDirectory(variable) {
  const dir = process.env[variable];
  if (!dir) throw new Error(`${variable} is not set: it names the directory these tests need`);
  return dir;
}

// The staged package in KORVELIN_NPM_DIR, as the build left it.
export function loadPackage() {
  return import(pathToFileURL(join(requiredDirectory('KORVELIN_NPM_DIR'), 'index.mjs')).href);
}

// std::mt19937, for mixed_text below: the same seed gives the same draws.
function mt19937(seed) {
  const state = new Uint32Array(624);
  state[0] = seed >>> 0;
  for (let i = 1; i < 624; ++i) {
    const previous = state[i - 1] ^ (state[i - 1] >>> 30);
    state[i] = (Math.imul(previous, 1812433253) + i) >>> 0;
  }
  let index = 624;
  return () => {
    if (index === 624) {
      for (let i = 0; i < 624; ++i) {
        const y = (state[i] & 0x80000000) | (state[(i + 1) % 624] & 0x7fffffff);
        state[i] = state[(i + 397) % 624] ^ (y >>> 1) ^ (y & 1 ? 0x9908b0df : 0);
      }
      index = 0;
    }
    let y = state[index++];
    y ^= y >>> 11;
    y ^= (y << 7) & 0x9d2c5680;
    y ^= (y << 15) & 0xefc60000;
    return (y ^ (y >>> 18)) >>> 0;
  };
}

// Text-like input with repeats at every distance, and runs that wrap the ring.
export function mixedText(n, seed) {
  const words = ['the ', 'packer ', 'window ', 'of ', 'CP/M ', 'record ', '\r\n', 'a ', 'tree ', '  '];
  const rng = mt19937(seed);
  const bytes = [];
  while (bytes.length < n) {
    if (rng() % 50 === 0) {
      const value = rng() & 0xff;
      const count = rng() % 200;
      for (let i = 0; i < count; ++i) bytes.push(value);
    } else {
      for (const c of words[rng() % 10]) bytes.push(c.charCodeAt(0));
    }
  }
  return Uint8Array.from(bytes.slice(0, n));
}

// Bytes that do not compress, the same on every run.
export function noise(n, seed = 1) {
  const bytes = new Uint8Array(n);
  let x = seed;
  for (let i = 0; i < n; ++i) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

// Each golden file with its input and a path that gives its stored name.
export function goldenFiles() {
  const dir = requiredDirectory('KORVELIN_GOLDEN_DIR');
  return [
    { file: 'a.lzh', input: Uint8Array.of(0x41), path: 'a.txt' },
    { file: 'abc.lzh', input: Uint8Array.from([97, 98, 99]), path: 'abc' },
    { file: 'blanks64.lzh', input: new Uint8Array(64).fill(0x20), path: 'blanks.txt' },
    { file: 'run3000.lzh', input: new Uint8Array(3000).fill(0x71), path: 'run.dat' },
    { file: 'mixed.lzh', input: mixedText(60000, 9), path: 'mixed.txt' },
  ].map((golden) => ({ ...golden, packed: new Uint8Array(readFileSync(join(dir, golden.file))) }));
}

// A read over `input` that gives at most `step` bytes a call.
export function reader(input, step = Infinity) {
  let at = 0;
  return (buffer) => {
    const count = Math.min(buffer.length, step, input.length - at);
    buffer.set(input.subarray(at, at + count));
    at += count;
    return count;
  };
}

// A write that keeps copies of its pieces; `bytes()` joins them.
export function collector() {
  const pieces = [];
  const write = (bytes) => pieces.push(bytes.slice());
  write.bytes = () => {
    const all = new Uint8Array(pieces.reduce((n, piece) => n + piece.length, 0));
    let at = 0;
    for (const piece of pieces) {
      all.set(piece, at);
      at += piece.length;
    }
    return all;
  };
  return write;
}

// `fn` wrapped so that its call number `failing` (1 is the first) throws.
export function failingOn(failing, fn) {
  let calls = 0;
  return (...args) => {
    if (++calls === failing) throw new Error(`call ${calls} fails`);
    return fn(...args);
  };
}

// The native command of the build in KORVELIN_NATIVE_DIR; the tests that
// compare with it fail without it.
export function nativeCommand() {
  const command = resolve(requiredDirectory('KORVELIN_NATIVE_DIR'), 'korvelin');
  if (!existsSync(command)) throw new Error(`no native command at ${command}: build it (cmake --build --preset default)`);
  return command;
}

// What the command does with `path` and its stamp arguments, in a folder of
// its own: the one file it creates, its name and its progress line; or its
// message on one line.
export function runCommand(command, path, stampArguments = []) {
  const cwd = mkdtempSync(join(tmpdir(), 'korvelin-native-'));
  try {
    const run = spawnSync(command, [path, ...stampArguments], { cwd, encoding: 'latin1' });
    const created = readdirSync(cwd);
    if (run.status !== 0) return { message: run.stderr.replace(/\s+/g, ' ').trim(), created };
    return { name: created[0], bytes: new Uint8Array(readFileSync(join(cwd, created[0]))), created, line: run.stdout };
  } finally {
    rmSync(cwd, { recursive: true, force: true });
  }
}
