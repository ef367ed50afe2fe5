#!/usr/bin/env node
// The WebAssembly package against the native library, in one run: native in
// process, the package in Node and in headless Chromium, on the same files,
// in steady state and on the first call of a fresh module, with the ratios.
// Run by hand; nothing in CI depends on it.
//
//   bench/wasm_compare.mjs [-n RUNS] [--fresh K] [--first FILE,...] [--baseline NPM_DIR] [PATH...]
//
// PATH is a file, a class folder or a corpus folder (default bench/corpus,
// from bench/make_corpus.sh). Needs build/wasm/npm (cmake --workflow --preset
// wasm), build/default/korvelin and build/default/bench/korvelin_bench_inprocess
// (cmake --preset default -DKORVELIN_BUILD_BENCH=ON, then cmake --build
// --preset default), Debian's chromium and tests/wasm's puppeteer-core
// (cd tests/wasm && npm ci).
//
// Steady state: per file, the minimum of RUNS (default 3) in each of native
// (the in-process benchmark's `whole`, pack_buffer), Node (pack() in this
// process) and Chromium (pack() in one page), the three taking turns file by
// file so that a busy spell falls on all of them. Every wasm result is
// checked against the native command's packed file; a difference stops the
// run. First call: pack() once in a fresh process that has just loaded the
// module (Node) or a freshly launched browser (Chromium), the median of K
// (default 5) such processes per file, on the --first files (default five of
// the corpus's classes, those found). --baseline names another build's npm
// folder (for example one of an older revision): its first calls are timed
// alternately with this build's, and their ratio printed.
//
// V8 compiles the hot functions again in the background, and on one core
// those threads starve: every process's main thread (Node's, Chromium's
// CrRendererMain, the native benchmark) runs on one processor,
// KORVELIN_BENCH_CPU (default the last), and every other thread on the rest.
// With fewer than two processors it says so and runs unpinned.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { availableParallelism, tmpdir } from 'node:os';
import { basename, dirname, extname, join, relative, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const self = fileURLToPath(import.meta.url);

// --- pinning ---------------------------------------------------------------

const cpuCount = availableParallelism();
const pinned = cpuCount >= 2;
const mainCpu = Number(process.env.KORVELIN_BENCH_CPU ?? cpuCount - 1);
const otherCpus = [...Array(cpuCount).keys()].filter((cpu) => cpu !== mainCpu).join(',');

function threadsOf(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).map((tid) => {
      let name = '';
      try {
        name = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
      } catch {
        // gone meanwhile
      }
      return { tid: Number(tid), name };
    });
  } catch {
    return [];
  }
}

// Pins pid's threads: those isMain picks to mainCpu, the others to the rest.
// Threads can end meanwhile, so a failure of taskset is not one of the bench.
function pinProcess(pid, isMain) {
  if (!pinned) return;
  for (const { tid, name } of threadsOf(pid)) {
    spawnSync('taskset', ['-p', '-c', isMain(tid, name) ? String(mainCpu) : otherCpus, String(tid)], { stdio: 'ignore' });
  }
}

// --- the child: one first call in a fresh Node process ----------------------

if (process.argv[2] === '--first-child') {
  const [npmDir, path] = process.argv.slice(3);
  pinProcess(process.pid, (tid) => tid === process.pid);
  const input = new Uint8Array(readFileSync(path));
  const { pack } = await import(nodeEntry(npmDir));
  const start = process.hrtime.bigint();
  const { bytes } = pack(input, basename(path));
  const ns = Number(process.hrtime.bigint() - start);
  console.log(JSON.stringify({ ns, sha: createHash('sha256').update(bytes).digest('hex') }));
  process.exit(0);
}

// --- options and files -------------------------------------------------------

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0) return fallback;
  const value = process.argv[at + 1];
  process.argv.splice(at, 2);
  return value;
}
const runs = Number(option('-n', '3'));
const fresh = Number(option('--fresh', '5'));
const npmDir = resolve(option('--npm', join(root, 'build/wasm/npm')));
const baselineOption = option('--baseline', null);
const baselineDir = baselineOption === null ? null : resolve(baselineOption);
const firstOption = option('--first', null);
const nativeDir = join(root, 'build/default');
const corpus = join(root, 'bench/corpus');
const paths = process.argv.slice(2).map((path) => resolve(path));
if (paths.length === 0) paths.push(corpus);

const skipped = (name) => name.startsWith('_') || name.startsWith('.') || name === 'MANIFEST.tsv';
function filesUnder(path) {
  if (!statSync(path).isDirectory()) return [path];
  return readdirSync(path).filter((name) => !skipped(name)).sort().flatMap((name) => filesUnder(join(path, name)));
}
const files = paths.flatMap(filesUnder);
if (files.length === 0) throw new Error(`no files under ${paths.join(' ')}: run bench/make_corpus.sh`);

const defaultFirst = ['prose/jargon.txt', 'c-source/readelf.c', 'data/unidata.txt', 'shared-lib/ssl3.so',
  'compressed/emerald.png'].map((name) => join(corpus, name));
const firstFiles = (firstOption === null ? defaultFirst : firstOption.split(',').map((path) => resolve(path)))
  .filter((path) => {
    try {
      return statSync(path).isFile();
    } catch {
      return false;
    }
  });

// The entry Node's import resolves to (index.mjs, where the package has
// one); the page loads the browser entry, index.js.
function nodeEntry(dir) {
  const module = join(dir, 'index.mjs');
  return pathToFileURL(existsSync(module) ? module : join(dir, 'index.js')).href;
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The native command's packed file, or null when it refuses the input.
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

// The in-process benchmark's `whole` for one file, in ns per byte.
function nativeNsPerByte(path) {
  const pin = pinned ? ['taskset', '-c', String(mainCpu)] : [];
  const command = [...pin, join(nativeDir, 'bench/korvelin_bench_inprocess'), '-n', String(runs), '--summary', path];
  const run = spawnSync(command[0], command.slice(1), { encoding: 'utf8', maxBuffer: 1 << 26 });
  if (run.status !== 0) throw new Error(`the native in-process benchmark failed: ${run.stderr}${run.error ?? ''}`);
  const total = run.stdout.split('\n').map((line) => line.trim().split(/\s+/)).find((fields) => fields[0] === 'total');
  if (!total) throw new Error(`no total in the in-process benchmark's output:\n${run.stdout}`);
  return Number(total[4]);
}

// --- Chromium ----------------------------------------------------------------

const require = createRequire(join(root, 'tests/wasm/package.json'));
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch {
  throw new Error('puppeteer-core is not installed: (cd tests/wasm && npm ci)');
}
const chromium = process.env.KORVELIN_CHROMIUM ?? '/usr/bin/chromium';

const MEDIA_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const PAGE = '<!doctype html><meta charset="utf-8"><title>bench</title>';
// /pkg/ and /base/ are the two packages, /file/N the Nth file. The page is
// cross-origin isolated, so that performance.now() counts in microseconds.
function serve() {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    const headers = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
    let body = null;
    let type = 'application/octet-stream';
    try {
      if (path === '/') {
        body = PAGE;
        type = 'text/html';
      } else if (path.startsWith('/file/')) {
        body = readFileSync(allFiles[Number(path.slice(6))]);
      } else {
        const [, kind, name] = /^\/(pkg|base)\/([\w.-]+)$/.exec(path) ?? [];
        const dir = kind === 'pkg' ? npmDir : baselineDir;
        if (dir && name) {
          body = readFileSync(join(dir, name));
          type = MEDIA_TYPES[extname(name)] ?? type;
        }
      }
    } catch {
      body = null;
    }
    if (body === null) {
      response.writeHead(404, headers).end();
      return;
    }
    response.writeHead(200, { ...headers, 'Content-Type': type });
    response.end(body);
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'korvelin-bench-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: false, ignoreDefaultArgs: true, args });
  browser.profile = profile;
  return browser;
}

async function close(browser) {
  await browser.close();
  rmSync(browser.profile, { recursive: true, force: true });
}

// Every process of the browser: CrRendererMain to the main processor, every
// other thread of them to the rest.
function pinBrowser(browser) {
  if (!pinned) return;
  const top = browser.process().pid;
  const all = new Set([top]);
  for (let grew = true; grew;) {
    grew = false;
    for (const entry of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
      const pid = Number(entry);
      if (all.has(pid)) continue;
      try {
        const parent = Number(readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1]);
        if (all.has(parent)) {
          all.add(pid);
          grew = true;
        }
      } catch {
        // gone meanwhile
      }
    }
  }
  for (const pid of all) pinProcess(pid, (tid, name) => name === 'CrRendererMain');
}

// Opens the page with the package of `kind` (pkg or base) loaded.
async function openPage(browser, kind) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await page.goto(`${origin}/`);
  await page.evaluate(async (url) => {
    window.korvelin = await import(url);
  }, `${origin}/${kind}/index.js`);
  return page;
}

// pack() in the page on file `index`: the minimum of `times` runs, in ns,
// and the SHA-256 of what it made.
function packInPage(page, index, name, times) {
  return page.evaluate(async (url, fileName, count) => {
    const input = new Uint8Array(await (await fetch(url)).arrayBuffer());
    let best = Infinity;
    let bytes;
    for (let i = 0; i < count; ++i) {
      const start = performance.now();
      bytes = window.korvelin.pack(input, fileName).bytes;
      best = Math.min(best, performance.now() - start);
    }
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return { ns: best * 1e6, sha: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };
  }, `${origin}/file/${index}`, name, times);
}

// --- the run -------------------------------------------------------------------

const allFiles = [...new Set([...files, ...firstFiles])];
const server = await serve();
const origin = `http://127.0.0.1:${server.address().port}`;

if (!pinned) console.log(`${cpuCount} processor: every process runs unpinned`);
else console.log(`main threads on processor ${mainCpu}, every other thread on ${otherCpus}`);
pinProcess(process.pid, (tid) => tid === process.pid);

const { pack } = await import(nodeEntry(npmDir));
const browser = await launch();
const page = await openPage(browser, 'pkg');
pinBrowser(browser);

function check(path, sha, reference, where) {
  if (sha !== reference) throw new Error(`${path}: the packed file from ${where} differs from the native command's`);
}

const pad = (text, width) => String(text).padStart(width);
const label = (path) => {
  const name = relative(corpus, path);
  return name.startsWith('..') ? path : name;
};

console.log('\nsteady state: ns per input byte, minimum of ' + runs + ' runs; ratio: native time over wasm time');
console.log(`${'file'.padEnd(28)} ${pad('bytes', 10)} ${pad('native', 8)} ${pad('node', 8)} ${pad('chromium', 8)} ${pad('node', 6)} ${pad('chrom.', 6)}`);
const total = { bytes: 0, native: 0, node: 0, chromium: 0 };
let warm = false;
for (const path of files) {
  const reference = nativePacked(path);
  if (reference === null) {
    console.log(`${label(path)}: refused by the command, skipped`);
    continue;
  }
  const referenceSha = sha256(reference);
  const input = new Uint8Array(readFileSync(path));
  const name = basename(path);
  const native = nativeNsPerByte(path) * input.length;
  // The first file also warms both modules up, past their first calls.
  if (!warm) {
    for (let i = 0; i < 2; ++i) pack(input, name);
    await packInPage(page, allFiles.indexOf(path), name, 2);
    warm = true;
  }
  let node = Infinity;
  for (let run = 0; run < runs; ++run) {
    const start = process.hrtime.bigint();
    const { bytes } = pack(input, name);
    node = Math.min(node, Number(process.hrtime.bigint() - start));
    check(path, sha256(bytes), referenceSha, 'Node');
  }
  const inPage = await packInPage(page, allFiles.indexOf(path), name, runs);
  check(path, inPage.sha, referenceSha, 'Chromium');
  total.bytes += input.length;
  total.native += native;
  total.node += node;
  total.chromium += inPage.ns;
  const perByte = (ns) => (ns / input.length).toFixed(2);
  console.log(`${label(path).padEnd(28)} ${pad(input.length, 10)} ${pad(perByte(native), 8)} ${pad(perByte(node), 8)} ` +
    `${pad(perByte(inPage.ns), 8)} ${pad((native / node).toFixed(3), 6)} ${pad((native / inPage.ns).toFixed(3), 6)}`);
}
const perByte = (ns) => (ns / total.bytes).toFixed(2);
console.log(`${'total'.padEnd(28)} ${pad(total.bytes, 10)} ${pad(perByte(total.native), 8)} ${pad(perByte(total.node), 8)} ` +
  `${pad(perByte(total.chromium), 8)} ${pad((total.native / total.node).toFixed(3), 6)} ${pad((total.native / total.chromium).toFixed(3), 6)}`);
await page.close();
await close(browser);

// --- first calls ---------------------------------------------------------------

function firstInNode(dir, path) {
  return new Promise((done, fail) => {
    const child = spawn(process.execPath, [self, '--first-child', dir, path], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
    });
    child.on('close', (status) => (status === 0 ? done(JSON.parse(out)) : fail(new Error(`first call in Node: ${status}`))));
  });
}

async function firstInChromium(kind, path) {
  const fresh = await launch();
  try {
    const fresh_page = await openPage(fresh, kind);
    pinBrowser(fresh);
    return await packInPage(fresh_page, allFiles.indexOf(path), basename(path), 1);
  } finally {
    await close(fresh);
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

if (firstFiles.length > 0) {
  const kinds = baselineDir ? ['pkg', 'base'] : ['pkg'];
  console.log(`\nfirst call of a fresh module: ms, median of ${fresh} fresh processes; ratio: native steady time over it` +
    (baselineDir ? `; new/base: this build's first call over ${baselineDir}'s` : ''));
  const heads = [pad('native', 8), pad('node', 8), pad('chromium', 8), pad('node', 6), pad('chrom.', 6)];
  if (baselineDir) heads.push(pad('base n.', 8), pad('base c.', 8), pad('new/base n.', 11), pad('new/base c.', 11));
  console.log(`${'file'.padEnd(28)} ${heads.join(' ')}`);
  for (const path of firstFiles) {
    const reference = nativePacked(path);
    if (reference === null) continue;
    const referenceSha = sha256(reference);
    const native = nativeNsPerByte(path) * statSync(path).size;
    const times = { pkg: { node: [], chromium: [] }, base: { node: [], chromium: [] } };
    for (let sample = 0; sample < fresh; ++sample) {
      for (const kind of kinds) {
        const dir = kind === 'pkg' ? npmDir : baselineDir;
        const inNode = await firstInNode(dir, path);
        check(path, inNode.sha, referenceSha, `Node (${kind})`);
        times[kind].node.push(inNode.ns);
        const inChromium = await firstInChromium(kind, path);
        check(path, inChromium.sha, referenceSha, `Chromium (${kind})`);
        times[kind].chromium.push(inChromium.ns);
      }
    }
    const node = median(times.pkg.node);
    const chromium = median(times.pkg.chromium);
    const ms = (ns) => (ns / 1e6).toFixed(1);
    const row = [pad(ms(native), 8), pad(ms(node), 8), pad(ms(chromium), 8), pad((native / node).toFixed(3), 6),
      pad((native / chromium).toFixed(3), 6)];
    if (baselineDir) {
      const baseNode = median(times.base.node);
      const baseChromium = median(times.base.chromium);
      row.push(pad(ms(baseNode), 8), pad(ms(baseChromium), 8), pad((node / baseNode).toFixed(3), 11),
        pad((chromium / baseChromium).toFixed(3), 11));
    }
    console.log(`${label(path).padEnd(28)} ${row.join(' ')}`);
  }
}

const module = readFileSync(join(npmDir, 'korvelin.wasm'));
console.log(`\nkorvelin.wasm: ${module.length} bytes, ${gzipSync(module, { level: 9 }).length} gzipped`);
server.close();
