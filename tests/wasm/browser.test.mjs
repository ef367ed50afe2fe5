// The page in Chromium: several files chosen, a stamp typed first, a file
// dropped, an empty one and a refused one, and a big one packed through the
// Worker. Every download must hold the native command's bytes under its
// name, every refusal its message; the page must log no error and fit a
// phone's width. A screenshot is left beside the page.
//
//   (cd tests/wasm && npm ci)
//   KORVELIN_WEB_DIR=build/wasm/web KORVELIN_NATIVE_DIR=build/default node --test tests/wasm/browser.test.mjs
// Chromium comes from KORVELIN_CHROMIUM, or `chromium` on PATH.
import assert from 'node:assert/strict';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, delimiter, dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

import { mixedText, nativeCommand, noise, requiredDirectory, runCommand } from './support.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const webDir = resolve(requiredDirectory('KORVELIN_WEB_DIR'));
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

const MEDIA_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

// A static server for the page, as any would serve it.
function serve(dir) {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    const file = join(dir, path === '/' ? 'index.html' : path);
    try {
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
// Over the Worker's threshold of 4 MB, and not all compressible.
const big = join(scratch, 'big.dat');
const bigParts = [mixedText(3_000_000, 5), noise(1_500_000), readFileSync(join(root, 'README.md'))];
writeFileSync(big, Buffer.concat(bigParts.map((part) => Buffer.from(part))));

// In the order they are given to the page; stamp: what #stamp holds then.
const steps = [
  { how: 'choose', stamp: '', files: ['README.md', 'docs/format.md', 'tests/golden/a.lzh', 'src/lzh/encoder.cpp'] },
  { how: 'choose', stamp: '[from the page] v1', files: ['CHANGELOG.md'] },
  { how: 'drop', stamp: '', files: ['include/korvelin/korvelin.h'] },
  { how: 'drop', stamp: '', files: [empty] },
  { how: 'choose', stamp: '', files: [big], worker: true },
];

let server;
let browser;
let page;
const problems = [];

before(async () => {
  server = await serve(webDir);
  const profile = mkdtempSync(join(tmpdir(), 'korvelin-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: false, ignoreDefaultArgs: true, args });
  page = await browser.newPage();
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warn') problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  // A phone's screen.
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1 });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('html[data-ready="true"]');
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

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

test('the page packs what it is given as the command does', async () => {
  const expected = [];
  for (const step of steps) {
    await give(step);
    for (const file of step.files) {
      const path = resolve(root, file);
      expected.push({ path, worker: step.worker === true, ...runCommand(command, path, step.stamp ? step.stamp.split(' ') : []) });
    }
  }
  // Every item done: a link or a message in each, no progress bar left.
  await page.waitForFunction((count) => {
    const items = [...document.querySelectorAll('#results > li')];
    return items.length === count && items.every((li) => li.querySelector('a[download], .message') && !li.querySelector('progress'));
  }, { timeout: 60_000 }, expected.length).catch(async (error) => {
    const state = await page.$$eval('#results > li', (lis) => lis.map((li) => li.textContent));
    throw new Error(`${error.message}; the list holds ${JSON.stringify(state)}; ${problems.join('; ')}`);
  });

  const items = await page.$$eval('#results > li', (lis) => Promise.all(lis.map(async (li) => {
    const link = li.querySelector('a[download]');
    const message = li.querySelector('.message');
    if (!link) return { message: message.textContent, packedBy: li.dataset.packedBy };
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { name: link.getAttribute('download'), base64: btoa(binary), text: li.textContent, packedBy: li.dataset.packedBy };
  })));

  assert.equal(items.length, expected.length);
  items.forEach((item, i) => {
    const want = expected[i];
    assert.equal(item.packedBy === 'worker', want.worker, `${want.path}: packed by the worker`);
    if (want.message !== undefined) {
      assert.equal(item.message, want.message, want.path);
      return;
    }
    assert.equal(item.name, want.name, want.path);
    assert.ok(Buffer.from(item.base64, 'base64').equals(Buffer.from(want.bytes)), `${want.path}: the packed bytes differ`);
    assert.ok(item.text.includes(want.line.trim()), `${want.path}: no line "${want.line.trim()}" in "${item.text}"`);
  });

  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than a phone's screen`);
  await page.screenshot({ path: screenshot, fullPage: true });
  assert.deepEqual(problems, []);
});
