// The package against the native command, over a table of this repository's
// own files: the same packed bytes by pack and by packStream, the same file
// name, and the same refusals with the same messages.
//
//   KORVELIN_NPM_DIR=build/wasm/npm KORVELIN_GOLDEN_DIR=tests/golden \
//   KORVELIN_NATIVE_DIR=build/default node --test tests/wasm/native.test.mjs
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { collector, loadPackage, nativeCommand, reader, runCommand } from './support.mjs';

const { pack, packStream, KorvelinError } = await loadPackage();
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const command = nativeCommand();

const scratch = mkdtempSync(join(tmpdir(), 'korvelin-inputs-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
// Files made for the refusals, beside the repository's own.
writeFileSync(join(scratch, 'empty.txt'), '');
copyFileSync(join(root, 'README.md'), join(scratch, 'readme.yyy'));

const cases = [
  ['README.md', []],
  ['CHANGELOG.md', ['[release', 'notes]']],
  ['docs/format.md', []],
  ['docs/korvelin.1', ['[man page]']],
  ['src/lzh/encoder.cpp', ['v2', '[', 'with', 'blanks', ']', 'after']],
  ['include/korvelin/korvelin.h', []],
  ['cmake/korvelin.map', ['no brackets']],
  ['tests/golden/run3000.lzh', []],
  [join(scratch, 'empty.txt'), []],
  [join(scratch, 'readme.yyy'), []],
];

test('the package packs as the command does', () => {
  for (const [file, stampArguments] of cases) {
    const path = resolve(root, file);
    const input = new Uint8Array(readFileSync(path));
    const stamp = stampArguments.length > 0 ? stampArguments.join(' ') : undefined;
    const native = runCommand(command, path, stampArguments);
    if (native.message !== undefined) {
      assert.deepEqual(native.created, [], `${file}: the command created a file`);
      for (const attempt of [() => pack(input, path, stamp), () => packStream(reader(input), collector(), path, stamp)]) {
        assert.throws(attempt, (error) => error instanceof KorvelinError && error.message === native.message, file);
      }
      continue;
    }
    const packed = pack(input, path, stamp);
    assert.equal(packed.outputName, native.name, file);
    assert.equal(native.line, `\n${packed.storedName} --> ${progressName(packed)}\n`, file);
    assert.deepEqual(packed.bytes, native.bytes, file);
    const write = collector();
    packStream(reader(input, 8191), write, path, stamp);
    assert.deepEqual(write.bytes(), native.bytes, `${file}, streamed`);
  }
});

// The output name as the progress line shows it: padded like the stored one.
function progressName({ storedName, outputName }) {
  return outputName.padEnd(storedName.length, ' ');
}
