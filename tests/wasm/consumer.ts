// A consumer of the package's types, checked with tsc --strict: what a user
// writes must type-check, and what the interface rules out must not.
import { createPackStream, deriveNames, KorvelinError, pack, packAsync, packBound, Packer, packStream, version } from 'korvelin';
import type { KorvelinCode, Names, Packed, StreamPacked } from 'korvelin';
import { packAsync as packInWorker } from 'korvelin/worker';
import korvelin from 'korvelin';

const names: Names = deriveNames('c:\\src\\prog.c');
const packed: Packed = pack(new TextEncoder().encode('abc'), names.storedName, '[stamp]');
const bytes: Uint8Array = packed.bytes;
const bound: number = packBound(bytes.length);
const pieces: Uint8Array[] = [];
const streamed: StreamPacked = packStream((buffer: Uint8Array) => buffer.length, (piece) => pieces.push(piece.slice()), 'a.txt');
const size: number = streamed.packedSize;
const text: string = version;

const packer = new Packer('a.txt', null);
const first: Uint8Array = packer.push(new Uint8Array(3));
const rest: Uint8Array = packer.finish();
packer.dispose();
const stream: TransformStream<Uint8Array | ArrayBufferView | ArrayBufferLike, Uint8Array> = createPackStream('a.txt');
const controller = new AbortController();
const later: Promise<Packed> = packAsync(new Blob(['abc']), 'abc.txt', '[v1]', {
  signal: controller.signal,
  onProgress: (done: number, total: number | null) => console.log(done, total),
});
const inWorker: Promise<Packed> = packInWorker(stream.readable, 'a.txt');
const stamped: Promise<Packed> = packAsync(bytes, 'a.txt', { stamp: '[v1]', signal: controller.signal });
const stampedInWorker: Promise<Packed> = packInWorker(bytes, 'a.txt', { stamp: null });
const viaDefault: Packed = korvelin.pack(bytes, 'a.txt');
new Packer('b.txt')[Symbol.dispose]();
console.log(first, rest, later, inWorker, stamped, stampedInWorker, viaDefault);

try {
  pack(new ArrayBuffer(3), 'a.txt');
} catch (error) {
  if (error instanceof KorvelinError) {
    const code: KorvelinCode = error.code;
    const status: number = error.status;
    const message: string = error.message;
    console.log(code, status, message);
  }
}

// @ts-expect-error: the input is bytes, not text
pack('abc', 'a.txt');
// @ts-expect-error: a path is required
pack(bytes);
// @ts-expect-error: read returns a count
packStream(() => 'more', () => {}, 'a.txt');
// @ts-expect-error: no such code
const wrong: KorvelinCode = 'NOT_A_CODE';
// @ts-expect-error: a JavaScript caller never sees OUTPUT_CLOSE
const closing: KorvelinCode = 'OUTPUT_CLOSE';
// @ts-expect-error: progress is told, not asked
packAsync(bytes, 'a.txt', null, { onProgress: (done: string) => done });
// @ts-expect-error: push takes bytes
packer.push('abc');
// @ts-expect-error: the stamp is text
packAsync(bytes, 'a.txt', { stamp: 5 });

console.log(bound, size, text, wrong, closing);
