// The npm package in Node: the golden files through both ways of packing,
// every status the package can give, streams with odd reads, callbacks
// that fail on their first and on later calls, and a module that still packs
// right after each failure.
//
//   KORVELIN_NPM_DIR=build/wasm/npm KORVELIN_GOLDEN_DIR=tests/golden node --test tests/wasm/package.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { collector, failingOn, goldenFiles, loadPackage, noise, reader } from './support.mjs';

const { pack, packStream, packBound, deriveNames, version, KorvelinError } = await loadPackage();
const golden = goldenFiles();
const mixed = golden.find((g) => g.file === 'mixed.lzh');
// Packs into more than three of the 64 KiB pieces that write is given.
const incompressible = noise(200000);

function assertStillPacks() {
  assert.deepEqual(pack(mixed.input, mixed.path).bytes, mixed.packed);
  const write = collector();
  packStream(reader(mixed.input, 1000), write, mixed.path);
  assert.deepEqual(write.bytes(), mixed.packed);
}

function assertFails(fn, code, message, name = code) {
  assert.throws(fn, (error) => {
    assert.ok(error instanceof KorvelinError && error instanceof Error, `${name}: not a KorvelinError: ${error}`);
    assert.equal(error.code, code, name);
    assert.equal(error.status, STATUS[code], name);
    if (message !== undefined) assert.equal(error.message, message, name);
    assert.doesNotMatch(error.message, /\n/, name);
    return true;
  });
  assertStillPacks();
}

// The C interface's numbers (korvelin.h), which the package passes on.
const STATUS = {
  EMPTY_INPUT: 1,
  ALREADY_PACKED: 2,
  EXTENSION_YYY: 3,
  INPUT_STREAM: 4,
  OUTPUT_STREAM: 5,
  BAD_ARGUMENT: 8,
  NO_MEMORY: 9,
};

// A read over `input` whose call number `n` returns `value` instead.
function returningOn(n, value, input) {
  const read = reader(input, 1000);
  let calls = 0;
  return (buffer) => (++calls === n ? value : read(buffer));
}

test('version is the library version, which the package carries too', () => {
  const manifest = JSON.parse(readFileSync(join(process.env.KORVELIN_NPM_DIR, 'package.json'), 'utf8'));
  assert.match(version, /^\d+\.\d+\.\d+$/);
  assert.equal(version, manifest.version);
});

test('the golden files, by pack and by packStream with reads of odd sizes', () => {
  for (const { file, input, path, packed } of golden) {
    const packedBuffer = pack(input, path);
    assert.deepEqual(packedBuffer.bytes, packed, file);
    for (const step of [1, 7, 4093, 65537, Infinity]) {
      const write = collector();
      const result = packStream(reader(input, step), write, path);
      assert.deepEqual(write.bytes(), packed, `${file}, reads of ${step}`);
      assert.equal(result.packedSize, packed.length);
      assert.equal(result.storedName, packedBuffer.storedName);
      assert.equal(result.outputName, packedBuffer.outputName);
    }
  }
});

test('pack takes any view of bytes', () => {
  const { input, path, packed } = mixed;
  const offset = new Uint8Array(input.length + 3);
  offset.set(input, 3);
  for (const view of [input.slice().buffer, offset.subarray(3), new DataView(offset.buffer, 3), Buffer.from(input)]) {
    assert.deepEqual(pack(view, path).bytes, packed);
  }
});

test('names as the command derives them', () => {
  const cases = [
    ['c:\\src\\prog.c', 'PROG.C  ', 'PROG.CY'],
    ['a/b\\c:readme.txt', 'README.TXT', 'README.TYT'],
    ['makefile', 'MAKEFILE.   ', 'MAKEFILE.YYY'],
    ['verylongname.text', 'VERYLONG.TEX', 'VERYLONG.TYX'],
    ['\u00fc.txt', '\u00fc.TXT', '\u00fc.TYT'],
  ];
  for (const [path, storedName, outputName] of cases) {
    assert.deepEqual(deriveNames(path), { storedName, outputName }, path);
    const result = pack(mixed.input, path);
    assert.equal(result.storedName, storedName);
    assert.equal(result.outputName, outputName);
    // The header's name follows the two signature bytes.
    const stored = new TextEncoder().encode(storedName);
    assert.deepEqual(result.bytes.subarray(2, 2 + stored.length), stored, path);
  }
});

test('the stamp is stored from its first [ to the next ]', () => {
  const cases = [
    ['v1 [built 2026] later', '[built 2026]'],
    // Cut at 80 characters, and closed.
    [`[${'x'.repeat(100)}]`, `[${'x'.repeat(79)}]`],
    ['no brackets', ''],
    [undefined, ''],
    [null, ''],
  ];
  for (const [stamp, stored] of cases) {
    const { bytes } = pack(Uint8Array.of(1, 2, 3), 'a.txt', stamp);
    // After the signature and "A.TXT", the stamp, then a NUL.
    const field = new TextDecoder().decode(bytes.subarray(7, bytes.indexOf(0, 7)));
    assert.equal(field, stored, String(stamp));
  }
});

test('packBound covers what pack gives, on both sides of the 32-bit bound', () => {
  for (const size of [1, 1000, 65536]) {
    assert.ok(pack(noise(size), 'n.bin').bytes.length <= packBound(size), String(size));
  }
  // Above 2^27 - 1 the module's 32-bit size_t gives up; the package goes on.
  for (const [size, bound] of [[0, 128], [134217727, 352321664], [134217728, 352321664], [2 ** 40, 2886218023040]]) {
    assert.equal(packBound(size), bound, String(size));
  }
});

test('refused inputs, in the order the command checks them', () => {
  const cases = [
    ['empty', () => pack(new Uint8Array(0), 'a.txt'), 'EMPTY_INPUT', 'Null input file'],
    ['76 FD', () => pack(Uint8Array.of(0x76, 0xfd, 1), 'a.txt'), 'ALREADY_PACKED',
      'File already LZH encoded, CRUNCHED, or SQueezed'],
    ['76 FE', () => pack(Uint8Array.of(0x76, 0xfe), 'a.txt'), 'ALREADY_PACKED'],
    ['76 FF streamed', () => packStream(reader(Uint8Array.of(0x76, 0xff, 0), 1), collector(), 'a.txt'),
      'ALREADY_PACKED'],
    ['empty stream', () => packStream(reader(new Uint8Array(0)), collector(), 'a.txt'), 'EMPTY_INPUT'],
    ['.yyy', () => deriveNames('notes.yyy'), 'EXTENSION_YYY', 'File extension cannot be .YYY'],
    ['.yyy packed', () => pack(mixed.input, 'notes.yyy'), 'EXTENSION_YYY'],
    ['.yyy streamed', () => packStream(reader(mixed.input), collector(), 'notes.yyy'), 'EXTENSION_YYY'],
    ['empty .yyy', () => pack(new Uint8Array(0), 'notes.yyy'), 'EMPTY_INPUT'],
    ['packed .yyy', () => pack(Uint8Array.of(0x76, 0xfd), 'notes.yyy'), 'ALREADY_PACKED'],
    ['packed .yyy streamed', () => packStream(reader(Uint8Array.of(0x76, 0xfd, 9), 1), collector(), 'notes.yyy'),
      'ALREADY_PACKED'],
  ];
  for (const [name, fn, code, message] of cases) {
    assertFails(fn, code, message, name);
  }
  for (const second of [0xfc, 0x00]) {
    assert.doesNotThrow(() => pack(Uint8Array.of(0x76, second), 'a.txt'));
  }
});

test('bad arguments', () => {
  const cases = [
    () => pack('text', 'a.txt'),
    () => pack(undefined, 'a.txt'),
    () => pack(mixed.input, undefined),
    () => pack(mixed.input, 'a\0b.txt'),
    () => pack(mixed.input, 'a.txt', 42),
    () => pack(mixed.input, 'a.txt', 'a\0b'),
    () => deriveNames(7),
    () => packStream(undefined, collector(), 'a.txt'),
    () => packStream(reader(mixed.input), 'write', 'a.txt'),
    () => packBound(-1),
    () => packBound(1.5),
    () => packBound('12'),
  ];
  for (const fn of cases) {
    assertFails(fn, 'BAD_ARGUMENT', 'Bad argument');
  }
});

test('an input beyond the module\'s 4 GiB is a lack of memory', () => {
  // Never touched, so the pages stay unmapped.
  const huge = new Uint8Array(2 ** 32);
  assertFails(() => pack(huge, 'huge.dat'), 'NO_MEMORY', 'Not enough memory');
});

test('callbacks that fail, on their first and on later calls', () => {
  const input = incompressible;
  const cases = [
    // A read that fails before any byte is an empty input, as for the command.
    ['read throws at once', failingOn(1, reader(input, 1000)), collector(), 'EMPTY_INPUT', 'Null input file'],
    ['read throws later', failingOn(5, reader(input, 1000)), collector(), 'INPUT_STREAM', 'Error in input stream'],
    ['read returns -1', () => -1, collector(), 'EMPTY_INPUT'],
    ['read returns too much', (buffer) => buffer.length + 1, collector(), 'EMPTY_INPUT'],
    ['read returns a promise later', returningOn(3, Promise.resolve(10), input), collector(), 'INPUT_STREAM'],
    ['read returns no number later', returningOn(4, undefined, input), collector(), 'INPUT_STREAM'],
    ['read returns a fraction later', returningOn(2, 0.5, input), collector(), 'INPUT_STREAM'],
    ['write throws at once', reader(input), failingOn(1, () => {}), 'OUTPUT_STREAM', 'Error in output stream'],
    ['write throws later', reader(input), failingOn(3, () => {}), 'OUTPUT_STREAM'],
    // The last piece goes out only at the end: still a failing write.
    ['write of a small file throws', reader(mixed.input), failingOn(1, () => {}), 'OUTPUT_STREAM'],
  ];
  for (const [name, read, write, code, message] of cases) {
    assertFails(() => packStream(read, write, 'a.txt'), code, message, name);
  }
});

test('a thrown callback error is kept as the cause', () => {
  const failure = new Error('disk gone');
  assert.throws(() => packStream(() => { throw failure; }, collector(), 'a.txt'), (error) => error.cause === failure);
  assert.throws(() => packStream(reader(mixed.input), () => { throw failure; }, 'a.txt'),
    (error) => error.cause === failure);
});

test('a callback may pack another input while its stream is under way', () => {
  const read = reader(mixed.input, 5000);
  const write = collector();
  packStream((buffer) => {
    assert.deepEqual(pack(golden[0].input, golden[0].path).bytes, golden[0].packed);
    return read(buffer);
  }, (bytes) => {
    const inner = collector();
    packStream(reader(golden[3].input), inner, golden[3].path);
    assert.deepEqual(inner.bytes(), golden[3].packed);
    write(bytes);
  }, mixed.path);
  assert.deepEqual(write.bytes(), mixed.packed);
});
