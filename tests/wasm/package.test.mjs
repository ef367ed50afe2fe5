// The npm package's synchronous calls in Node: the golden files through
// pack and packStream, every status they can give, streams with odd reads,
// callbacks that fail on their first and on later calls or misbehave in
// any other way, arguments that are not what they seem, calls nested in
// callbacks, and a module that still packs right after each failure.
//
//   KORVELIN_NPM_DIR=build/wasm/npm KORVELIN_GOLDEN_DIR=tests/golden node --test tests/wasm/package.test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { runInNewContext } from 'node:vm';

import { collector, failingOn, goldenFiles, loadPackage, noise, reader } from './support.mjs';

const korvelin = await loadPackage();
const { pack, packStream, packBound, deriveNames, version, KorvelinError } = korvelin;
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
  MISUSE: 11,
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

test('the module imports nothing', () => {
  const module = new WebAssembly.Module(readFileSync(join(process.env.KORVELIN_NPM_DIR, 'korvelin.wasm')));
  assert.deepEqual(WebAssembly.Module.imports(module), []);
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

test('packBound covers what pack gives, and is exact up to the largest safe bound', () => {
  for (const size of [1, 1000, 65536]) {
    assert.ok(pack(noise(size), 'n.bin').bytes.length <= packBound(size), String(size));
  }
  // Through the module's 64-bit call: its size_t stops at 4 GiB, 2^27 bytes
  // of input before the bound does.
  const cases = [
    [0, 128],
    [100, 384],
    [134217727, 352321664],
    [134217728, 352321664],
    [2 ** 32, 11274289280],
    [2 ** 40, 2886218023040],
    [3431314001806003, 9007199254740864],
  ];
  for (const [size, bound] of cases) {
    assert.equal(packBound(size), bound, String(size));
  }
  // The next size's bound is 2^53, beyond what a number counts exactly.
  for (const size of [3431314001806004, Number.MAX_SAFE_INTEGER]) {
    assertFails(() => packBound(size), 'BAD_ARGUMENT', `the bound for inputSize ${size} is beyond Number.MAX_SAFE_INTEGER`);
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

test('bad arguments, each refused with a message that names it', () => {
  const detachedView = () => {
    const view = new Uint8Array(8);
    structuredClone(view.buffer, { transfer: [view.buffer] });
    return view;
  };
  const detached = () => detachedView().buffer;
  const lying = (view, property, value) => Object.defineProperty(view, property, { value });
  const notBytes = 'input is not a Uint8Array, another view of bytes or an ArrayBuffer';
  const cases = [
    [() => pack('text', 'a.txt'), notBytes],
    [() => pack(undefined, 'a.txt'), notBytes],
    [() => pack([1, 2, 3], 'a.txt'), notBytes],
    // An object that only says it is an ArrayBuffer, or only inherits from one.
    [() => pack({ [Symbol.toStringTag]: 'ArrayBuffer', byteLength: 3 }, 'a.txt'), notBytes],
    [() => pack(Object.create(Uint8Array.prototype), 'a.txt'), notBytes],
    [() => pack(detached(), 'a.txt'), 'input is a detached ArrayBuffer'],
    [() => pack(detachedView(), 'a.txt'), 'input is a view of a detached ArrayBuffer'],
    [() => pack(lying(new Uint8Array(4), 'byteLength', 1e9), 'a.txt'),
      'input says its byteLength is 1000000000 and its byteOffset 0, but it is a view of 4 bytes at 0'],
    [() => pack(lying(new Uint8Array(4), 'byteOffset', 2), 'a.txt'),
      'input says its byteLength is 4 and its byteOffset 2, but it is a view of 4 bytes at 0'],
    [() => pack(lying(new ArrayBuffer(4), 'byteLength', 2), 'a.txt'), 'input says its byteLength is 2, but it holds 4 bytes'],
    [() => pack(Object.defineProperty(new Uint8Array(4), 'byteLength', { get() { throw new Error('no'); } }), 'a.txt'),
      "input's byteLength or byteOffset cannot be read"],
    [() => pack(mixed.input, undefined), 'path is undefined, not a string'],
    [() => pack(mixed.input, 'a\0b.txt'), 'path contains a NUL character'],
    [() => pack(mixed.input, 'a.txt', 42), 'stamp is 42, not a string, null or undefined'],
    [() => pack(mixed.input, 'a.txt', 'a\0b'), 'stamp contains a NUL character'],
    [() => deriveNames(7), 'path is 7, not a string'],
    [() => deriveNames(new String('a.txt')), 'path is an object, not a string'],
    [() => packStream(undefined, collector(), 'a.txt'), 'read is undefined, not a function'],
    [() => packStream(reader(mixed.input), 'write', 'a.txt'), 'write is a string, not a function'],
    [() => packBound(-1), 'inputSize is -1, not a non-negative safe integer'],
    [() => packBound(1.5), 'inputSize is 1.5, not a non-negative safe integer'],
    [() => packBound('12'), 'inputSize is a string, not a non-negative safe integer'],
    [() => packBound(12n), 'inputSize is a bigint, not a non-negative safe integer'],
  ];
  for (const [fn, message] of cases) {
    assertFails(fn, 'BAD_ARGUMENT', message, message);
  }
});

test('any view of bytes and any buffer, of this realm or another, packs as the bytes it holds', () => {
  const { input, path, packed } = mixed;
  const shared = new SharedArrayBuffer(input.length + 8);
  new Uint8Array(shared).set(input, 8);
  const wide = new Uint16Array(input.length / 2 + 1);
  new Uint8Array(wide.buffer).set(input, 2);
  const views = [
    ['a SharedArrayBuffer view', new Uint8Array(shared, 8)],
    ['a SharedArrayBuffer', shared.slice(8)],
    ['a DataView', new DataView(shared, 8)],
    ['a Uint16Array', new Uint16Array(wide.buffer, 2, input.length / 2)],
    ["another realm's Uint8Array", runInNewContext('Uint8Array.from(bytes)', { bytes: input })],
    ["another realm's ArrayBuffer", runInNewContext('Uint8Array.from(bytes).buffer', { bytes: input })],
    ['a Buffer', Buffer.from(input)],
    ['an ArrayBuffer', input.slice().buffer],
    ['a view at an offset', Uint8Array.from([0, 0, 0, ...input]).subarray(3)],
  ];
  for (const [name, view] of views) {
    assert.deepEqual(pack(view, path).bytes, packed, name);
  }
});

test('a large input packs the same through pack and through packStream', () => {
  // 48 MB: far more than the module holds at once in either.
  const input = new Uint8Array(48 * 1024 * 1024);
  input.set(noise(8 * 1024 * 1024), 20 * 1024 * 1024);
  const write = collector();
  packStream(reader(input, 1 << 20), write, 'large.bin');
  assert.deepEqual(pack(input, 'large.bin').bytes, write.bytes());
});

test('callbacks that fail or misbehave, on their first and on later calls', async () => {
  const input = incompressible;
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on('unhandledRejection', onUnhandled);
  const syncOnly = (cause) => cause instanceof TypeError && cause.message === 'read and write must be synchronous; use packAsync';
  const undefinedCause = (error) => 'cause' in error && error.cause === undefined;
  const throwing = (n, fn, value) => {
    let calls = 0;
    return (...args) => {
      if (++calls === n) throw value;
      return fn(...args);
    };
  };
  const detaching = returningOn(3, undefined, input);
  const cases = [
    // A read that fails before any byte is an empty input, as for the command.
    ['read throws at once', failingOn(1, reader(input, 1000)), collector(), 'EMPTY_INPUT', 'Null input file'],
    ['read throws later', failingOn(5, reader(input, 1000)), collector(), 'INPUT_STREAM', 'Error in input stream'],
    ['read throws undefined at once', throwing(1, reader(input), undefined), collector(), 'EMPTY_INPUT', undefined,
      undefinedCause],
    ['read throws undefined later', throwing(3, reader(input, 1000), undefined), collector(), 'INPUT_STREAM', undefined,
      undefinedCause],
    ['read returns -1', () => -1, collector(), 'EMPTY_INPUT'],
    ['read returns too much', (buffer) => buffer.length + 1, collector(), 'EMPTY_INPUT'],
    ['read returns a bigint', () => 1n, collector(), 'EMPTY_INPUT'],
    ['read returns a promise at once', async (buffer) => reader(input)(buffer), collector(), 'EMPTY_INPUT', undefined,
      (error) => syncOnly(error.cause)],
    ['read returns a promise later', returningOn(3, Promise.resolve(10), input), collector(), 'INPUT_STREAM', undefined,
      (error) => syncOnly(error.cause)],
    ['read returns a rejected promise later', returningOn(3, Promise.reject(new Error('late')), input), collector(),
      'INPUT_STREAM'],
    ['read returns a thenable', () => ({ then() {} }), collector(), 'EMPTY_INPUT', undefined, (error) => syncOnly(error.cause)],
    ['read returns no number later', returningOn(4, undefined, input), collector(), 'INPUT_STREAM'],
    ['read returns a fraction later', returningOn(2, 0.5, input), collector(), 'INPUT_STREAM'],
    ['read detaches its buffer', (buffer) => {
      const count = detaching(buffer);
      if (count === undefined) structuredClone(buffer.buffer, { transfer: [buffer.buffer] });
      return count ?? 10;
    }, collector(), 'INPUT_STREAM'],
    ['write throws at once', reader(input), failingOn(1, () => {}), 'OUTPUT_STREAM', 'Error in output stream'],
    ['write throws later', reader(input), failingOn(3, () => {}), 'OUTPUT_STREAM'],
    // The last piece goes out only at the end: still a failing write.
    ['write of a small file throws', reader(mixed.input), failingOn(1, () => {}), 'OUTPUT_STREAM'],
    ['write of the last piece throws undefined', reader(mixed.input), throwing(1, () => {}, undefined), 'OUTPUT_STREAM',
      undefined, undefinedCause],
    // It would copy its bytes after an await, once they are long gone.
    ['write is async', reader(input), async (bytes) => { await null; bytes.slice(); }, 'OUTPUT_STREAM', undefined,
      (error) => syncOnly(error.cause)],
    ['write returns a rejected promise', reader(input), () => Promise.reject(new Error('late')), 'OUTPUT_STREAM'],
    ['write returns a thenable whose then throws', reader(input), () => ({ then() { throw new Error('then'); } }),
      'OUTPUT_STREAM', undefined, (error) => syncOnly(error.cause)],
    ['write returns something whose then cannot be read', reader(input),
      () => ({ get then() { throw new Error('no then'); } }), 'OUTPUT_STREAM', undefined, (error) => syncOnly(error.cause)],
  ];
  for (const [name, read, write, code, message, check] of cases) {
    let failure;
    try {
      packStream(read, write, 'a.txt');
    } catch (error) {
      failure = error;
    }
    assertFails(() => { throw failure; }, code, message, name);
    if (check) assert.ok(check(failure), `${name}: its cause`);
  }
  // Whatever a callback returned has settled by now, handled.
  await new Promise((resolve) => setTimeout(resolve, 20));
  process.off('unhandledRejection', onUnhandled);
  assert.deepEqual(unhandled, []);
});

test('the pieces write gets are its own to keep or change', () => {
  const { input, path, packed } = mixed;
  const kept = [];
  packStream(reader(input, 7000), (bytes) => {
    assert.equal(bytes.buffer.byteLength, bytes.length, 'a view of more than the piece');
    kept.push(bytes);
  }, path);
  assert.deepEqual(Buffer.concat(kept), Buffer.from(packed), 'pieces kept without a copy');
  const write = collector();
  packStream(reader(input, 7000), (bytes) => {
    write(bytes);
    bytes.fill(0);
  }, path);
  assert.deepEqual(write.bytes(), packed, 'pieces changed once copied');
});

test('calls nest inside callbacks to any depth, and nothing is left behind', () => {
  const { input, path, packed } = golden[3];
  // Each level packs from inside the first write (or read) of the one above;
  // the deepest calls pack there too.
  const nest = (levels, inRead) => {
    const results = [];
    const level = (n) => {
      const write = collector();
      let started = false;
      const enter = () => {
        if (started) return;
        started = true;
        if (n < levels) level(n + 1);
        else results.push(pack(input, path).bytes);
      };
      const read = reader(input, 1000);
      packStream((buffer) => {
        if (inRead) enter();
        return read(buffer);
      }, (bytes) => {
        if (!inRead) enter();
        write(bytes);
      }, path);
      results.push(write.bytes());
    };
    level(1);
    return results;
  };
  for (const inRead of [false, true]) {
    const results = nest(100, inRead);
    assert.equal(results.length, 101);
    for (const bytes of results) assert.deepEqual(bytes, packed);
    assertStillPacks();
  }
});

// The JavaScript stack running out at a call inside the module leaves the
// module's own stack pointer lowered by that call's frames; the overflow is
// made to fall at every depth near the end of the stack, so that it lands
// inside the module often enough to use up its stack.
test('the stack running out inside the module leaves it whole', () => {
  // In a process of its own, with only the package on its stack, so that
  // the overflow falls inside the module often.
  const script = `
    const { pack, deriveNames } = require(${JSON.stringify(resolve(process.env.KORVELIN_NPM_DIR, 'index.cjs'))});
    const input = new Uint8Array(3000).map((_, i) => (i * 7 + (i >> 5)) & 0xff);
    const packed = pack(input, 'a.txt').bytes;
    // A regular expression's faster code, compiled once it has run enough,
    // aborts the engine when it finds no stack: it is made at the top.
    for (let i = 0; i < 2000; i++) deriveNames('a.txt');
    let failed = 0;
    // Packs back frames above the deepest one it can reach.
    function packNearEnd(back) {
      let above;
      try { above = packNearEnd(back); } catch { above = back; }
      if (above === 0) { try { pack(input, 'a.txt'); } catch (error) { failed++; } }
      return above - 1;
    }
    for (let round = 0; round < 60; round++) for (let back = 0; back < 300; back++) packNearEnd(back);
    process.stdout.write(Buffer.from(pack(input, 'a.txt').bytes).toString('hex'));`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(run.stderr, '');
  const input = Uint8Array.from({ length: 3000 }, (_, i) => (i * 7 + (i >> 5)) & 0xff);
  assert.equal(run.stdout, Buffer.from(pack(input, 'a.txt').bytes).toString('hex'));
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
