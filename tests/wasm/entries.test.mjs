// Every way into the package, as a project that depends on it resolves
// them: require and import of 'korvelin' and 'korvelin/worker' (one module
// instance and one KorvelinError class between them, named exports and the
// default one), Node streams through stream.pipeline, and the browser entry
// as a bundler for browsers picks it, each in a Node of its own.
//
//   KORVELIN_NPM_DIR=build/wasm/npm node --test tests/wasm/entries.test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, test } from 'node:test';

import { requiredDirectory } from './support.mjs';

const packageDir = resolve(requiredDirectory('KORVELIN_NPM_DIR'));
const project = mkdtempSync(join(tmpdir(), 'korvelin-entries-'));
after(() => rmSync(project, { recursive: true, force: true }));
mkdirSync(join(project, 'node_modules'));
symlinkSync(packageDir, join(project, 'node_modules', 'korvelin'), 'dir');
// A project as `npm init -y` makes it: CommonJS.
writeFileSync(join(project, 'package.json'), '{ "name": "consumer", "version": "1.0.0" }\n');

// "abc" packed under ABC.TXT, as tests/golden/abc.lzh holds it, in hex.
const ABC = '76fd4142432e5458540020200005f5fb3db14026011a';
const HEX = "(bytes) => Buffer.from(bytes.subarray(0, 22)).toString('hex')";

function run(file, code, args = []) {
  writeFileSync(join(project, file), code);
  const result = spawnSync(process.execPath, [...args, file], { cwd: project, encoding: 'utf8' });
  assert.equal(result.status, 0, `${file}:\n${result.stderr}`);
  return result.stdout.trim();
}

test('require, in a CommonJS project', () => {
  const out = run('main.js', `
    const korvelin = require('korvelin');
    const { packAsync } = require('korvelin/worker');
    const hex = ${HEX};
    const { bytes } = korvelin.pack(new TextEncoder().encode('abc'), 'abc.txt');
    const packer = new korvelin.Packer('abc.txt');
    const streamed = Buffer.concat([packer.push(Uint8Array.of(97, 98)), packer.push(Uint8Array.of(99)), packer.finish()]);
    packAsync(new Blob(['abc']), 'abc.txt').then((result) => {
      console.log(hex(bytes), hex(streamed), hex(result.bytes), korvelin.version, korvelin.default.pack === korvelin.pack);
    });
  `);
  assert.match(out, new RegExp(`^${ABC} ${ABC} ${ABC} \\d+\\.\\d+\\.\\d+ true$`));
});

test('Node streams through stream.pipeline, as the package README shows', () => {
  writeFileSync(join(project, 'abc.txt'), 'abc');
  const out = run('pipeline.js', `
    const fs = require('node:fs');
    const { pipeline } = require('node:stream/promises');
    const { createPackStream, deriveNames } = require('korvelin');
    const out = deriveNames('abc.txt').outputName;
    pipeline(fs.createReadStream('abc.txt'), createPackStream('abc.txt'), fs.createWriteStream(out)).then(() => {
      console.log(out, fs.readFileSync(out).subarray(0, 22).toString('hex'));
    });
  `);
  assert.equal(out, `ABC.TYT ${ABC}`);
});

test('import and require share one instance and one KorvelinError', () => {
  const out = run('mixed.mjs', `
    import { createRequire } from 'node:module';
    import * as imported from 'korvelin';
    import korvelin from 'korvelin';
    import { packAsync } from 'korvelin/worker';
    const required = createRequire(import.meta.url)('korvelin');
    const hex = ${HEX};
    const same = Object.keys(required).every((name) => imported[name] === required[name]);
    let crossed = false;
    try {
      required.pack(new Uint8Array(0), 'a.txt');
    } catch (error) {
      crossed = error instanceof imported.KorvelinError;
    }
    const refused = await packAsync(new Uint8Array(0), 'a.txt').catch((error) => error);
    const packed = await imported.packAsync(new Blob(['abc']), 'abc.txt');
    const whole = korvelin === required.default && korvelin.Packer === imported.Packer;
    console.log(same, crossed, refused instanceof required.KorvelinError, refused.code, hex(packed.bytes), whole);
  `);
  assert.equal(out, `true true true EMPTY_INPUT ${ABC} true`);
});

test('the browser entry, as a bundler for browsers resolves it', () => {
  const out = run('browser.mjs', `
    import korvelin, { pack, packAsync } from 'korvelin';
    import { packAsync as packInWorker } from 'korvelin/worker';
    const hex = ${HEX};
    console.log(hex(pack(new TextEncoder().encode('abc'), 'abc.txt').bytes), hex((await packAsync(['abc'].map((t) =>
      new TextEncoder().encode(t)), 'abc.txt')).bytes), typeof packInWorker, korvelin.pack === pack,
      import.meta.resolve?.('korvelin') ?? '');
  `, ['--conditions=browser']);
  const [packed, streamed, worker, whole, resolved] = out.split(' ');
  assert.deepEqual([packed, streamed, worker, whole], [ABC, ABC, 'function', 'true']);
  // Node 18 has no import.meta.resolve without a flag.
  if (resolved) assert.match(resolved, /\/index\.js$/);
});

test('the package ships its licence, and no file of it is executable', () => {
  for (const file of ['LICENSE', 'korvelin.wasm', 'index.js', 'index.cjs', 'engine.js', 'worker-thread.js']) {
    assert.equal(statSync(join(packageDir, file)).mode & 0o111, 0, `${file} is executable`);
  }
});
