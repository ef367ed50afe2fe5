// The package's forms for input that arrives over time, in Node: Packer,
// createPackStream and packAsync (here and in a Worker) over a table of
// inputs and cuttings, each giving the golden bytes; a Packer's refusals in
// pack's order and its misuse; contexts released when a Packer is dropped;
// packAsync's sources, progress and abort.
//
//   KORVELIN_NPM_DIR=build/wasm/npm KORVELIN_GOLDEN_DIR=tests/golden node --test tests/wasm/streaming.test.mjs
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Readable } from 'node:stream';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

import { collector, goldenFiles, loadPackage, mixedText, noise, reader } from './support.mjs';

// The module's memory, taken from the instance as the package makes it.
let memory;
const { Instance } = WebAssembly;
WebAssembly.Instance = function watched(...args) {
  const instance = new Instance(...args);
  memory ??= instance.exports.memory;
  return instance;
};
const { Packer, createPackStream, packAsync, pack, packStream, KorvelinError } = await loadPackage();
WebAssembly.Instance = Instance;
const worker = await import(pathToFileURL(join(process.env.KORVELIN_NPM_DIR, 'worker.mjs')).href);

// The golden files, and two inputs of several of the engine's 64 KiB
// stages, checked against pack (itself checked against the golden files).
const inputs = [
  ...goldenFiles(),
  { file: 'noise', input: noise(300000, 3), path: 'noise.bin' },
  { file: 'text', input: mixedText(400000, 4), path: 'text.txt' },
].map((entry) => ({ ...entry, packed: entry.packed ?? pack(entry.input, entry.path).bytes }));

// How an input is cut into chunks: sizes drawn in turn (0 is an empty chunk).
function seeded(seed) {
  let x = seed;
  return () => {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    return x >>> 8;
  };
}
const cuttings = [
  ['whole', () => Infinity],
  ['1 byte', () => 1],
  ['61 bytes', () => 61],
  ['64 KiB + 1', () => 65537],
  ['random up to 9000, with empty chunks', ((rng) => () => rng() % 9000)(seeded(7))],
];
function cut(input, size) {
  const chunks = [];
  for (let at = 0; at < input.length;) {
    const n = Math.min(size(), input.length - at);
    chunks.push(input.subarray(at, at + n));
    at += n;
  }
  return chunks;
}

function join2(pieces) {
  return new Uint8Array(Buffer.concat(pieces.map((piece) => Buffer.from(piece.buffer, piece.byteOffset, piece.length))));
}

// A ReadableStream of chunks (Node 18 has no ReadableStream.from).
function streamOf(chunks) {
  let i = 0;
  return new ReadableStream({
    pull(controller) {
      if (i < chunks.length) controller.enqueue(chunks[i++]);
      else controller.close();
    },
  });
}

async function collect(readable) {
  const pieces = [];
  const reader = readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return join2(pieces);
    pieces.push(value);
  }
}

test('Packer, createPackStream and packAsync give pack\'s bytes for any cutting', async () => {
  for (const { file, input, path, packed } of inputs) {
    for (const [how, size] of cuttings) {
      // A call per byte of the large inputs would take a minute, and cuts
      // nothing the small ones do not.
      if (how === '1 byte' && input.length > 100000) continue;
      // One drawing of sizes for all three, so that they get the same chunks.
      const chunks = cut(input, size);
      const name = `${file}, ${how}`;
      const packer = new Packer(path);
      const pieces = chunks.map((chunk) => packer.push(chunk));
      pieces.push(packer.finish());
      assert.deepEqual(join2(pieces), packed, `${name}: Packer`);
      assert.deepEqual(await collect(streamOf(chunks).pipeThrough(createPackStream(path))), packed,
        `${name}: createPackStream`);
      const result = await packAsync(streamOf(chunks), path);
      assert.deepEqual(result.bytes, packed, `${name}: packAsync`);
      assert.deepEqual([result.storedName, result.outputName], [packer.storedName, packer.outputName], name);
    }
  }
});

test('what push and finish return are copies the caller owns', () => {
  const { input, path, packed } = inputs.find((entry) => entry.file === 'noise');
  const packer = new Packer(path);
  const pieces = [];
  for (const chunk of cut(input, () => 100000)) {
    const piece = packer.push(chunk);
    assert.equal(piece.buffer.byteLength, piece.length, 'a view of more than the piece');
    pieces.push(piece);
  }
  pieces.push(packer.finish());
  assert.deepEqual(join2(pieces), packed);
  for (const piece of pieces) piece.fill(0);
  assert.deepEqual(pack(input, path).bytes, packed);
});

test('a Packer refuses in pack\'s order, as early as the bytes allow, then is done', () => {
  const cases = [
    // [name, path, chunks, the call (1 for the first push, 'finish') that fails, code]
    ['empty', 'a.txt', [], 'finish', 'EMPTY_INPUT'],
    ['empty chunks only', 'a.txt', [[], []], 'finish', 'EMPTY_INPUT'],
    ['76 FD at once', 'a.txt', [[0x76, 0xfd, 1]], 1, 'ALREADY_PACKED'],
    ['76, then FE', 'a.txt', [[0x76], [], [0xfe]], 3, 'ALREADY_PACKED'],
    ['.yyy', 'notes.yyy', [[1, 2, 3]], 1, 'EXTENSION_YYY'],
    ['.yyy, a byte at a time', 'notes.yyy', [[1], [2]], 2, 'EXTENSION_YYY'],
    ['.yyy of one byte', 'notes.yyy', [[1]], 'finish', 'EXTENSION_YYY'],
    ['empty .yyy', 'notes.yyy', [], 'finish', 'EMPTY_INPUT'],
    ['packed .yyy', 'notes.yyy', [[0x76], [0xff]], 2, 'ALREADY_PACKED'],
  ];
  for (const [name, path, chunks, failing, code] of cases) {
    const packer = new Packer(path);
    chunks.forEach((chunk, i) => {
      const call = () => packer.push(Uint8Array.from(chunk));
      if (failing === i + 1) assert.throws(call, (error) => error instanceof KorvelinError && error.code === code, name);
      else if (typeof failing === 'number' && i + 1 > failing) assert.throws(call, { code: 'MISUSE' }, name);
      else assert.equal(call().length, 0, `${name}: bytes out before the first two are known`);
    });
    if (failing === 'finish') {
      assert.throws(() => packer.finish(), (error) => error instanceof KorvelinError && error.code === code, name);
    }
    // Done: every later call is misuse, and disposing is harmless.
    assert.throws(() => packer.push(Uint8Array.of(1)), { code: 'MISUSE', status: 11 }, `${name}: push after`);
    assert.throws(() => packer.finish(), { code: 'MISUSE' }, `${name}: finish after`);
    packer.dispose();
  }
});

test('a Packer is misused after finish and after dispose, and a bad chunk changes nothing', () => {
  const { input, path, packed } = inputs.find((entry) => entry.file === 'mixed.lzh');
  const finished = new Packer(path);
  const pieces = [finished.push(input), finished.finish()];
  assert.deepEqual(join2(pieces), packed);
  assert.throws(() => finished.finish(), { code: 'MISUSE' });
  assert.throws(() => finished.push(input), { code: 'MISUSE' });
  const disposed = new Packer(path);
  disposed.push(input.subarray(0, 10));
  disposed.dispose();
  disposed.dispose();
  assert.throws(() => disposed.push(input), { code: 'MISUSE' });
  const packer = new Packer(path);
  const good = [packer.push(input.subarray(0, 1000))];
  for (const bad of ['text', 12, null, { byteLength: 3 }]) {
    assert.throws(() => packer.push(bad), { code: 'BAD_ARGUMENT', message: /^chunk / });
  }
  good.push(packer.push(input.subarray(1000)), packer.finish());
  assert.deepEqual(join2(good), packed);
  assert.throws(() => Packer.prototype.push.call({}, input), { code: 'BAD_ARGUMENT', message: 'this is not a Packer' });
  for (const [path, stamp] of [[undefined, undefined], ['a.txt', 5]]) {
    assert.throws(() => new Packer(path, stamp), { code: 'BAD_ARGUMENT' });
  }
  if (typeof Symbol.dispose === 'symbol') {
    const scoped = new Packer(path);
    scoped[Symbol.dispose]();
    assert.throws(() => scoped.finish(), { code: 'MISUSE' });
  }
});

test('Packers dropped after a small push hold none of the module\'s memory, collected or not', () => {
  const before = memory.buffer.byteLength;
  for (let i = 0; i < 10000; ++i) new Packer('dropped.txt').push(Uint8Array.of(1, 2, 3));
  const grown = memory.buffer.byteLength - before;
  assert.ok(grown <= 2 * 1024 * 1024, `the module's memory grew by ${grown} bytes`);
});

test('the contexts of Packers dropped unfinished go back to the module once they are collected', async () => {
  setFlagsFromString('--expose-gc');
  const gc = runInNewContext('gc');
  const before = memory.buffer.byteLength;
  // Each takes a context (160 KB) with more than a Packer keeps of its own:
  // 2000 of them held would be 320 MB.
  const input = new Uint8Array(70000);
  for (let i = 0; i < 2000; ++i) {
    new Packer('dropped.txt').push(input);
    if (i % 100 === 99) {
      gc();
      await new Promise((resolve) => setImmediate(resolve));
    }
  }
  const grown = memory.buffer.byteLength - before;
  assert.ok(grown <= 64 * 1024 * 1024, `the module's memory grew by ${grown} bytes`);
  const { input: golden, path, packed } = inputs[0];
  assert.deepEqual(pack(golden, path).bytes, packed);
});

test('Packers dropped after taking a context leave the module\'s memory where it was, collected or not', () => {
  const before = memory.buffer.byteLength;
  // One byte more than a Packer keeps itself, so each takes a context.
  const input = new Uint8Array(64 * 1024 + 1);
  for (let i = 0; i < 10000; ++i) new Packer('dropped.txt').push(input);
  const grown = memory.buffer.byteLength - before;
  assert.ok(grown <= 4 * 1024 * 1024, `the module's memory grew by ${grown} bytes`);
});

// More files at once than the module has contexts (8), so that each is set
// aside and put back many times over.
const CROWD = 24;

test('Packers fed in turns, more than the module has contexts, each give pack\'s bytes', () => {
  const rng = seeded(11);
  const files = Array.from({ length: CROWD }, (_, i) => {
    const input = i % 2 ? noise(70000 + rng() % 150000, i) : mixedText(70000 + rng() % 150000, i);
    return { input, packer: new Packer(`f${i}.txt`), at: 0, pieces: [], disposeAt: i % 5 === 4 ? input.length >> 1 : -1 };
  });
  for (let open = files; open.length > 0; open = open.filter((file) => file.packer !== null)) {
    const file = open[rng() % open.length];
    if (file.at === file.input.length) {
      file.pieces.push(file.packer.finish());
      assert.deepEqual(join2(file.pieces), pack(file.input, `f${files.indexOf(file)}.txt`).bytes);
      file.packer = null;
    } else if (file.disposeAt >= 0 && file.at >= file.disposeAt) {
      file.packer.dispose();
      assert.throws(() => file.packer.push(Uint8Array.of(1)), { code: 'MISUSE' });
      file.packer = null;
    } else {
      const n = Math.min(1 + (rng() % 40000), file.input.length - file.at);
      file.pieces.push(file.packer.push(file.input.subarray(file.at, file.at + n)));
      file.at += n;
    }
  }
});

test('packStream\'s write may open more Packers than the module has contexts, nested, with exact bytes', () => {
  const { input, path, packed } = inputs.find((entry) => entry.file === 'text');
  const small = noise(70000, 9);
  const smallPacked = pack(small, 'small.bin').bytes;
  const open = [];
  // Each write leaves a few Packers open, holding contexts, and finishes
  // those of the write before.
  const crowd = () => {
    for (const packer of open.splice(0)) assert.deepEqual(join2([...packer.pieces, packer.finish()]), smallPacked);
    for (let i = 0; i < CROWD / 4; ++i) {
      const packer = new Packer('small.bin');
      packer.pieces = [packer.push(small)];
      open.push(packer);
    }
  };
  const outer = collector();
  packStream(reader(input, 30000), (bytes) => {
    outer(bytes);
    crowd();
    const inner = collector();
    packStream(reader(small, 20000), (piece) => {
      inner(piece);
      crowd();
    }, 'small.bin');
    assert.deepEqual(inner.bytes(), smallPacked);
  }, path);
  assert.deepEqual(outer.bytes(), packed);
  crowd();
});

test('createPackStream fails as a stream does, with the KorvelinError', async () => {
  const cases = [
    ['empty', [], 'EMPTY_INPUT'],
    ['already packed', [Uint8Array.of(0x76, 0xfd)], 'ALREADY_PACKED'],
    ['a chunk that is not bytes', [Uint8Array.of(1), 'two'], 'BAD_ARGUMENT'],
  ];
  for (const [name, chunks, code] of cases) {
    await assert.rejects(collect(streamOf(chunks).pipeThrough(createPackStream('a.txt'))),
      (error) => error instanceof KorvelinError && error.code === code, name);
  }
  assert.throws(() => createPackStream(7), { code: 'BAD_ARGUMENT', message: 'path is 7, not a string' });
  assert.ok(createPackStream('a.txt') instanceof TransformStream);
});

test('packAsync reads every kind of source, with progress', async () => {
  const { input, path, packed } = inputs.find((entry) => entry.file === 'text');
  const chunks = cut(input, () => 50000);
  const sources = [
    ['a Uint8Array', () => input, input.length],
    ['an ArrayBuffer', () => input.slice().buffer, input.length],
    ['a Blob', () => new Blob(chunks), input.length],
    // Blob's own methods are used, not a subclass's.
    ['a Blob that lies', () => Object.defineProperties(new Blob(chunks), {
      slice: { value: () => new Blob([]) },
      size: { value: 3 },
    }), input.length],
    ['a ReadableStream', () => streamOf(chunks), null],
    ['an async generator', () => (async function* chunked() { yield* chunks; })(), null],
    ['an array of chunks', () => chunks, null],
    ['a Node Readable', () => Readable.from(chunks.map((chunk) => Buffer.from(chunk))), null],
    ['another realm\'s Uint8Array', () => runInNewContext('Uint8Array.from(bytes)', { bytes: input }), input.length],
  ];
  for (const [name, source, total] of sources) {
    const progress = [];
    const result = await packAsync(source(), path, null, { onProgress: (...call) => progress.push(call) });
    assert.deepEqual(result.bytes, packed, name);
    assert.ok(progress.length > 1, `${name}: progress once`);
    assert.deepEqual(progress.at(-1), [input.length, total], `${name}: the last progress`);
    assert.ok(progress.every(([done], i) => i === 0 || done > progress[i - 1][0]), `${name}: progress goes forward`);
  }
  // The stamp too.
  assert.deepEqual((await packAsync(input, path, '[v1]')).bytes, pack(input, path, '[v1]').bytes);
});

test('packAsync yields to the event loop between pieces', async () => {
  const input = mixedText(4 * 1024 * 1024, 5);
  let turns = 0;
  const ticking = setInterval(() => ++turns, 0);
  try {
    await packAsync(input, 'big.txt');
  } finally {
    clearInterval(ticking);
  }
  assert.ok(turns >= 4, `the loop turned ${turns} times while 4 MB were packed`);
});

test('packAsync refuses bad sources and options, and a source that fails', async () => {
  const failing = (afterChunks) => new ReadableStream({
    pull(controller) {
      if (afterChunks-- > 0) controller.enqueue(Uint8Array.of(1, 2, 3));
      else controller.error(new Error('the disk is gone'));
    },
  });
  const cases = [
    ['a string', () => packAsync('text', 'a.txt'), 'BAD_ARGUMENT', 'source is a string, not bytes'],
    ['a number', () => packAsync(5, 'a.txt'), 'BAD_ARGUMENT', 'source is 5, not bytes'],
    ['an object', () => packAsync({}, 'a.txt'), 'BAD_ARGUMENT',
      'source is not a Blob, bytes, a ReadableStream or an iterable of bytes'],
    ['a chunk of text', () => packAsync(['abc'], 'a.txt'), 'BAD_ARGUMENT'],
    ['a bad path', () => packAsync(Uint8Array.of(1), 7), 'BAD_ARGUMENT'],
    ['a bad signal', () => packAsync(Uint8Array.of(1), 'a.txt', null, { signal: {} }), 'BAD_ARGUMENT',
      'options.signal is not an AbortSignal'],
    ['a bad onProgress', () => packAsync(Uint8Array.of(1), 'a.txt', null, { onProgress: 1 }), 'BAD_ARGUMENT',
      'options.onProgress is not a function'],
    ['options that throw', () => packAsync(Uint8Array.of(1), 'a.txt', null, { get signal() { throw new Error('no'); } }),
      'BAD_ARGUMENT', 'options cannot be read'],
    ['an object that inherits from Blob', () => packAsync(Object.create(Blob.prototype), 'a.txt'), 'BAD_ARGUMENT',
      'source is not a Blob, though it inherits from one'],
    ['empty', () => packAsync(new Blob([]), 'a.txt'), 'EMPTY_INPUT'],
    ['already packed', () => packAsync([Uint8Array.of(0x76), Uint8Array.of(0xfd)], 'a.txt'), 'ALREADY_PACKED'],
    ['.yyy', () => packAsync(Uint8Array.of(1, 2), 'a.yyy'), 'EXTENSION_YYY'],
    // As for packStream's read: a failure before any byte is an empty input.
    ['a stream that fails at once', () => packAsync(failing(0), 'a.txt'), 'EMPTY_INPUT'],
    ['a stream that fails later', () => packAsync(failing(2), 'a.txt'), 'INPUT_STREAM'],
  ];
  for (const [name, run, code, message] of cases) {
    await assert.rejects(run(), (error) => {
      assert.ok(error instanceof KorvelinError, `${name}: ${error}`);
      assert.equal(error.code, code, name);
      if (message !== undefined) assert.equal(error.message, message, name);
      return true;
    });
  }
  await assert.rejects(packAsync(failing(2), 'a.txt'), (error) => error.cause?.message === 'the disk is gone');
  // The buffer of a source detached while it is packed.
  const input = noise(2 * 1024 * 1024);
  await assert.rejects(packAsync(input, 'a.bin', null, {
    onProgress: () => input.buffer.byteLength > 0 && structuredClone(input.buffer, { transfer: [input.buffer] }),
  }), { code: 'BAD_ARGUMENT', message: 'source was detached while it was packed' });
});

test('packAsync stops at an abort, before, during and while it waits', async () => {
  const input = mixedText(2 * 1024 * 1024, 6);
  const isAbort = (error) => error instanceof Error && error.name === 'AbortError';
  await assert.rejects(packAsync(input, 'a.txt', null, { signal: AbortSignal.abort() }), isAbort);
  const during = new AbortController();
  await assert.rejects(packAsync(input, 'a.txt', null, { signal: during.signal, onProgress: () => during.abort() }),
    isAbort);
  const reason = new Error('enough');
  const withReason = new AbortController();
  await assert.rejects(packAsync(input, 'a.txt', null, {
    signal: withReason.signal,
    onProgress: () => withReason.abort(reason),
  }), (error) => error === reason);
  // Sources whose next read never settles, nor their cancel: the abort ends
  // the wait, here and in a Worker, and the source is cancelled.
  const never = () => new Promise(() => {});
  const stalled = () => {
    const source = { cancelled: false };
    let sent = false;
    source.stream = new ReadableStream({
      pull(controller) {
        if (!sent) controller.enqueue(Uint8Array.of(1, 2, 3));
        sent = true;
        return never();
      },
      cancel() {
        source.cancelled = true;
        return never();
      },
    });
    return source;
  };
  const generator = async function* stuck() {
    yield Uint8Array.of(1, 2, 3);
    await never();
  };
  for (const [form, run] of [['packAsync', packAsync], ['korvelin/worker', worker.packAsync]]) {
    for (const kind of ['a ReadableStream', 'an async generator']) {
      const source = kind === 'a ReadableStream' ? stalled() : { stream: generator() };
      const waiting = new AbortController();
      setTimeout(() => waiting.abort(), 50);
      let guard;
      const pending = new Promise((_, reject) => {
        guard = setTimeout(() => reject(new Error('still pending 5 s after the abort')), 5000);
      });
      await assert.rejects(Promise.race([run(source.stream, 'a.txt', { signal: waiting.signal }), pending]), isAbort,
        `${form}, ${kind}`);
      clearTimeout(guard);
      if (kind === 'a ReadableStream') assert.ok(source.cancelled, `${form}: the stream was not cancelled`);
    }
  }
  assert.deepEqual((await packAsync(input, 'a.txt')).bytes, pack(input, 'a.txt').bytes);
});

test('packAsync takes the stamp as an argument or as options.stamp, here and in a Worker', async () => {
  const input = mixedText(10000, 3);
  const stamped = pack(input, 'a.txt', '[v1]').bytes;
  for (const run of [packAsync, worker.packAsync]) {
    assert.deepEqual((await run(input, 'a.txt', '[v1]')).bytes, stamped);
    assert.deepEqual((await run(input, 'a.txt', { stamp: '[v1]', onProgress: () => {} })).bytes, stamped);
    assert.deepEqual((await run(input, 'a.txt', null, { stamp: '[v1]' })).bytes, stamped);
    await assert.rejects(run(input, 'a.txt', { stamp: 5 }),
      { code: 'BAD_ARGUMENT', message: 'stamp is 5, not a string, null or undefined' });
    await assert.rejects(run(input, 'a.txt', '[a]', { stamp: '[b]' }),
      { code: 'BAD_ARGUMENT', message: 'the stamp is given both as an argument and as options.stamp' });
  }
});

test('korvelin/worker packs in a Worker with packAsync\'s results, refusals and abort', async () => {
  for (const { file, input, path, packed } of inputs) {
    const progress = [];
    const result = await worker.packAsync(new Blob([input]), path, null, { onProgress: (done) => progress.push(done) });
    assert.deepEqual(result.bytes, packed, file);
    assert.deepEqual([result.storedName, result.outputName], Object.values(pack(input, path)).slice(1), file);
    assert.equal(progress.at(-1), input.length, file);
  }
  const cases = [
    ['empty', () => worker.packAsync(new Uint8Array(0), 'a.txt'), 'EMPTY_INPUT'],
    ['already packed', () => worker.packAsync(Uint8Array.of(0x76, 0xfe), 'a.txt'), 'ALREADY_PACKED'],
    ['.yyy', () => worker.packAsync(Uint8Array.of(1, 2), 'a.yyy'), 'EXTENSION_YYY'],
    ['a bad path', () => worker.packAsync(Uint8Array.of(1), null), 'BAD_ARGUMENT'],
    ['a bad source', () => worker.packAsync('text', 'a.txt'), 'BAD_ARGUMENT'],
  ];
  for (const [name, run, code] of cases) {
    await assert.rejects(run(), (error) => error instanceof KorvelinError && error.code === code, name);
  }
  const controller = new AbortController();
  const big = mixedText(8 * 1024 * 1024, 8);
  await assert.rejects(worker.packAsync(big, 'big.txt', null, {
    signal: controller.signal,
    onProgress: () => controller.abort(),
  }), (error) => error.name === 'AbortError');
  // The caller's bytes are copied, not taken from it.
  const kept = mixedText(100000, 2);
  await worker.packAsync(kept, 'kept.txt');
  assert.equal(kept.length, 100000);
});
