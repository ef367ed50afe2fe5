// The page in Chromium: several files chosen, a stamp typed first, a file
// dropped, an empty one and a refused one, and a file of several MB, each
// streamed through the page's Worker; hundreds of small files chosen at
// once, each of which must end; a big one cancelled while it packs, with
// its progress shown as a figure, and a file that cannot be read. Every
// download must hold the native command's bytes under its name, every
// refusal its message; Remove and
// Clear revoke every object URL; the page keeps to its Content-Security-
// Policy and its origin, logs no error and fits a phone's width; opened
// from file:// it says how to serve it. A screenshot is left beside the
// page.
//
//   (cd tests/wasm && npm ci)
//   KORVELIN_WEB_DIR=build/wasm/web KORVELIN_NATIVE_DIR=build/default node --test tests/wasm/browser.test.mjs
// Chromium comes from KORVELIN_CHROMIUM, or `chromium` on PATH.
import assert from 'node:assert/strict';
import { accessSync, constants, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, delimiter, dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

import { mixedText, nativeCommand, noise, requiredDirectory, runCommand } from './support.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const webDir = resolve(requiredDirectory('KORVELIN_WEB_DIR'));
// The npm package, staged beside the page.
const npmDir = join(dirname(webDir), 'npm');
const command = nativeCommand();
const screenshot = join(dirname(webDir), 'browser.png');

function findChromium() {
  if (process.env.KORVELIN_CHROMIUM) return process.env.KORVELIN_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    try {
      accessSync(join(dir, 'chromium'), constants.X_OK);
      return join(dir, 'chromium');
    } catch {
      // not in this one
    }
  }
  throw new Error('no chromium on PATH and KORVELIN_CHROMIUM is not set (apt-get install --no-install-recommends chromium)');
}

const MEDIA_TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

// A static server for the page, as any would serve it; `missing` is a file
// it answers 404 for.
function serve(dir, missing = null) {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    const file = join(dir, path === '/' ? 'index.html' : path);
    try {
      if (basename(file) === missing) throw new Error('missing');
      const body = readFileSync(file);
      response.writeHead(200, { 'Content-Type': MEDIA_TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolveServer) => server.listen(0, '127.0.0.1', () => resolveServer(server)));
}

const scratch = mkdtempSync(join(tmpdir(), 'korvelin-browser-'));
const empty = join(scratch, 'empty.txt');
writeFileSync(empty, '');
// Several MB, and not all compressible.
const big = join(scratch, 'big.dat');
const bigParts = [mixedText(3_000_000, 5), noise(1_500_000), readFileSync(join(root, 'README.md'))];
writeFileSync(big, Buffer.concat(bigParts.map((part) => Buffer.from(part))));
// Long enough to pack that it can be cancelled midway.
const huge = join(scratch, 'huge.txt');
writeFileSync(huge, Buffer.concat(Array(30).fill(Buffer.from(mixedText(4_000_000, 11)))));
const downloads = join(scratch, 'downloads');
// Hundreds of small files, 1 byte to 50 KB, to be chosen at once.
const many = join(scratch, 'many');
mkdirSync(many);
const manyFiles = Array.from({ length: 400 }, (_, i) => {
  const path = join(many, `f${String(i).padStart(3, '0')}.txt`);
  writeFileSync(path, mixedText(1 + ((i * 7919) % 50000), i));
  return path;
});
// Removed once chosen, so that its read fails.
const vanishing = join(scratch, 'vanishing.txt');

// In the order they are given to the page; stamp: what #stamp holds then.
const steps = [
  { how: 'choose', stamp: '', files: ['README.md', 'docs/format.md', 'tests/golden/a.lzh', 'src/lzh/encoder.cpp'] },
  { how: 'choose', stamp: '[from the page] v1', files: ['CHANGELOG.md'] },
  { how: 'drop', stamp: '', files: ['include/korvelin/korvelin.h'] },
  { how: 'drop', stamp: '', files: [empty] },
  { how: 'choose', stamp: '', files: [big] },
];

let server;
let browser;
let page;
let origin;
const problems = [];
const requests = [];
// Download GUIDs by the name the page gave them.
const downloaded = new Map();

// Watches what the CSP refuses and which object URLs are made and revoked.
function watch() {
  window.__watched = { violations: [], created: [], revoked: [] };
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__watched.violations.push(`${event.violatedDirective}: ${event.blockedURI}`);
  });
  const { createObjectURL, revokeObjectURL } = URL;
  URL.createObjectURL = (object) => {
    const url = createObjectURL(object);
    window.__watched.created.push(url);
    return url;
  };
  URL.revokeObjectURL = (url) => {
    window.__watched.revoked.push(url);
    revokeObjectURL(url);
  };
}

before(async () => {
  server = await serve(webDir);
  origin = `http://127.0.0.1:${server.address().port}`;
  const profile = mkdtempSync(join(tmpdir(), 'korvelin-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: false, ignoreDefaultArgs: true, args });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
  session.on('Browser.downloadWillBegin', ({ guid, suggestedFilename }) => downloaded.set(suggestedFilename, { guid }));
  session.on('Browser.downloadProgress', ({ guid, state }) => {
    for (const entry of downloaded.values()) if (entry.guid === guid) entry.state = state;
  });
  page = await browser.newPage();
  await page.evaluateOnNewDocument(watch);
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warn') problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('request', (request) => requests.push(request.url()));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  // A phone's screen.
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1 });
  await page.goto(`${origin}/`);
  await page.waitForSelector('html[data-state="ready"]');
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

// The bytes of the download the page offers under `name`, once it is saved.
async function download(name) {
  await page.click(`#results a[download="${name}"]`);
  for (let waited = 0; waited < 20_000; waited += 50) {
    const entry = downloaded.get(name);
    if (entry?.state === 'completed' && existsSync(join(downloads, entry.guid))) {
      return new Uint8Array(readFileSync(join(downloads, entry.guid)));
    }
    await new Promise((resolveWait) => setTimeout(resolveWait, 50));
  }
  throw new Error(`no download of ${name}`);
}

async function give(step) {
  await page.$eval('#stamp', (input) => { input.value = ''; });
  if (step.stamp) await page.type('#stamp', step.stamp);
  const paths = step.files.map((file) => resolve(root, file));
  if (step.how === 'choose') {
    const input = await page.$('#files');
    await input.uploadFile(...paths);
    return;
  }
  const files = paths.map((path) => ({ name: basename(path), base64: readFileSync(path).toString('base64') }));
  await page.$eval('#drop', (zone, files) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of files) {
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    }
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files);
}

// Every item done: a link or a message in each, no progress bar left.
async function allDone(count) {
  await page.waitForFunction((n) => {
    const items = [...document.querySelectorAll('#results > li')];
    return items.length === n && items.every((li) => li.dataset.state === 'done');
  }, { timeout: 60_000 }, count).catch(async (error) => {
    const state = await page.$$eval('#results > li', (lis) => lis.map((li) => li.textContent));
    throw new Error(`${error.message}; the list holds ${JSON.stringify(state)}; ${problems.join('; ')}`);
  });
}

test('the page packs what it is given as the command does', async () => {
  const expected = [];
  for (const step of steps) {
    await give(step);
    for (const file of step.files) {
      const path = resolve(root, file);
      expected.push({ path, ...runCommand(command, path, step.stamp ? step.stamp.split(' ') : []) });
    }
  }
  await allDone(expected.length);

  const items = await page.$$eval('#results > li', (lis) => lis.map((li) => ({
    name: li.querySelector('a[download]')?.getAttribute('download'),
    message: li.querySelector('.message')?.textContent,
    text: li.textContent,
  })));
  assert.equal(items.length, expected.length);
  for (const [i, item] of items.entries()) {
    const want = expected[i];
    if (want.message !== undefined) {
      assert.equal(item.message, want.message, want.path);
      continue;
    }
    assert.equal(item.name, want.name, want.path);
    assert.ok(Buffer.from(await download(item.name)).equals(Buffer.from(want.bytes)), `${want.path}: the packed bytes differ`);
    assert.ok(item.text.includes(want.line.trim()), `${want.path}: no line "${want.line.trim()}" in "${item.text}"`);
  }

  assert.match(await page.$eval('#version', (node) => node.textContent), /^\d+\.\d+\.\d+$/);
  assert.match(await page.$eval('#status', (node) => node.textContent),
    /^Packed big\.dat into BIG\.DYT\. Ready, 6 packed so far\.$/);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than a phone's screen`);
  await page.screenshot({ path: screenshot, fullPage: true });
  assert.deepEqual(problems, []);
});

test('hundreds of files chosen at once all end, in order, each with its sizes', async () => {
  const before = await page.$$eval('#results > li', (lis) => lis.length);
  await (await page.$('#files')).uploadFile(...manyFiles);
  await allDone(before + manyFiles.length);
  const items = await page.$$eval('#results > li', (lis, n) => lis.slice(n).map((li) => li.textContent), before);
  for (const [i, text] of items.entries()) {
    const size = readFileSync(manyFiles[i]).length.toLocaleString('en');
    const name = `F${String(i).padStart(3, '0')}.TYT`;
    assert.match(text, new RegExp(`^${name} ${size} → [\\d,]+ bytes, [\\d,]+ %`), `item ${i}`);
  }
  assert.deepEqual(problems, []);
});

test('a big file shows its progress and is cancelled between two pieces, a waiting one leaves the queue, ' +
  'a file that cannot be read says so', async () => {
  const before = await page.$$eval('#results > li', (lis) => lis.length);
  writeFileSync(vanishing, 'soon gone');
  await (await page.$('#files')).uploadFile(huge, vanishing, resolve(root, 'CHANGELOG.md'), resolve(root, 'README.md'));
  rmSync(vanishing);
  await page.click(`#results > li:nth-child(${before + 3}) button`);
  // A figure of bytes and percent while it packs, and a status that says so.
  const figureOf = (n) => document.querySelectorAll('#results > li')[n]?.querySelector('.figure')?.textContent ?? '';
  await page.waitForFunction(`/^ [1-9][\\d,]* of 120,000,000 bytes \\([1-9]\\d? %\\)$/.test((${figureOf})(${before}))`,
    { timeout: 30_000 });
  assert.match(await page.$eval('#status', (node) => node.textContent),
    /^CHANGELOG\.md: cancelled\. Packing huge\.txt \(2 more waiting\)…$/);
  // Clicked while it packs; what it had read then, and how fast it went.
  const { clickedAt, doneBytes, rate, said } = await page.evaluate(async (n) => {
    const item = document.querySelectorAll('#results > li')[n];
    const progress = item.querySelector('progress');
    const [firstAt, first] = [performance.now(), Number(progress.value)];
    await new Promise((resolveWait) => setTimeout(resolveWait, 300));
    const [clicked, done] = [performance.now(), Number(progress.value)];
    item.querySelector('button').click();
    const said = [document.getElementById('status').textContent, item.textContent];
    return { clickedAt: clicked, doneBytes: done, rate: (done - first) / (clicked - firstAt), said };
  }, before);
  // Said at once, by the status line and the item.
  assert.match(said[0], /^huge\.txt: cancelled\.$/);
  assert.match(said[1], /^huge\.txt: cancelled/);
  await allDone(before + 4);
  const nextDoneAt = await page.evaluate(() => performance.now());
  const [cancelled, unreadable, taken, next] = await page.$$eval('#results > li',
    (lis, n) => lis.slice(n).map((li) => li.textContent), before);
  assert.match(cancelled, /^huge\.txt: cancelled/);
  assert.match(unreadable, /^vanishing\.txt: Could not read the file \(.+\)/);
  assert.match(taken, /^CHANGELOG\.md: cancelled/);
  assert.match(next, /^README\.MY /);
  // The Worker dropped the big file long before it could have packed the rest.
  const rest = (120_000_000 - doneBytes) / rate;
  console.log(`cancel: ${doneBytes} bytes read at the click; the next two files done ${(nextDoneAt - clickedAt).toFixed(0)} ms ` +
    `after it, where the rest of the file needed about ${rest.toFixed(0)} ms`);
  assert.ok(nextDoneAt - clickedAt < rest / 4, 'the cancelled file went on packing');
  assert.deepEqual(problems, []);
});

test('Remove and Clear revoke every object URL they made', async () => {
  const count = await page.$$eval('#results > li', (lis) => lis.length);
  const firstUrl = await page.$eval('#results a[download]', (link) => link.href);
  await page.click('#results > li:first-child button');
  assert.equal(await page.$$eval('#results > li', (lis) => lis.length), count - 1);
  assert.ok((await page.evaluate(() => window.__watched.revoked)).includes(firstUrl), 'Remove left its URL');
  // Keyboard users keep their place: the focus moved to the next item.
  assert.equal(await page.evaluate(() => document.activeElement.closest('#results') !== null), true);
  await page.click('#clear');
  assert.equal(await page.$$eval('#results > li', (lis) => lis.length), 0);
  const { created, revoked, violations } = await page.evaluate(() => window.__watched);
  assert.ok(created.length > 0);
  assert.deepEqual(created.filter((url) => !revoked.includes(url)), [], 'URLs left after Clear');
  assert.deepEqual(violations, []);
});

test('the page keeps to a strict Content-Security-Policy and to its origin', async () => {
  const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (meta) => meta.content);
  const directives = Object.fromEntries(policy.split(';').map((part) => part.trim().split(/\s+/)).map(([name, ...values]) =>
    [name, values]));
  assert.deepEqual(directives['default-src'], ["'none'"]);
  assert.deepEqual(directives['script-src'], ["'self'", "'wasm-unsafe-eval'"]);
  assert.deepEqual(directives['worker-src'], ["'self'"]);
  assert.doesNotMatch(policy, /unsafe-inline|data:|\*/);
  assert.deepEqual(requests.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith('blob:')), []);
});

test('when the module cannot load, the page says so and how to serve it', async () => {
  const broken = await serve(webDir, 'korvelin.wasm');
  const tab = await browser.newPage();
  try {
    await tab.goto(`http://127.0.0.1:${broken.address().port}/`);
    await tab.waitForSelector('html[data-state="unavailable"]', { timeout: 10_000 });
    const text = await tab.evaluate(() => document.body.innerText);
    assert.match(text, /The packer could not be loaded \(.*korvelin\.wasm.*404.*\)\./);
    assert.match(text, /python3 -m http\.server --bind 127\.0\.0\.1 -d/);
  } finally {
    await tab.close();
    broken.close();
  }
});

test('opened from file://, the page says how to serve it', async () => {
  const local = await browser.newPage();
  try {
    await local.goto(pathToFileURL(join(webDir, 'index.html')).href);
    await local.waitForSelector('html[data-state="unavailable"]', { timeout: 10_000 });
    const text = await local.evaluate(() => document.body.innerText);
    assert.match(text, /opened as a file/);
    assert.match(text, /python3 -m http\.server --bind 127\.0\.0\.1 -d/);
  } finally {
    await local.close();
  }
});

test('the package\'s browser entries: pack, createPackStream, and korvelin/worker in a module Worker', async () => {
  const packageServer = await serve(npmDir);
  const tab = await browser.newPage();
  try {
    await tab.goto(`http://127.0.0.1:${packageServer.address().port}/package.json`);
    const result = await tab.evaluate(async () => {
      const korvelin = await import('/index.js');
      const { packAsync } = await import('/worker.js');
      const input = new Uint8Array(300000).map((_, i) => (i * 7) % 251 < 120 ? 65 + (i % 26) : i & 0xff);
      const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
      const direct = korvelin.pack(input, 'a.bin').bytes;
      const streamed = new Uint8Array(await new Response(new Blob([input]).stream()
        .pipeThrough(korvelin.createPackStream('a.bin'))).arrayBuffer());
      let progress = 0;
      const inWorker = await packAsync(new Blob([input]), 'a.bin', null, { onProgress: (done) => { progress = done; } });
      const refused = await packAsync(new Uint8Array(0), 'a.bin').catch((error) => error);
      return {
        same: hex(direct) === hex(streamed) && hex(direct) === hex(inWorker.bytes),
        progress,
        refused: refused instanceof korvelin.KorvelinError ? refused.code : String(refused),
      };
    });
    assert.deepEqual(result, { same: true, progress: 300000, refused: 'EMPTY_INPUT' });
  } finally {
    await tab.close();
    packageServer.close();
  }
});
