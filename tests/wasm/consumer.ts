// A consumer of the package's types, checked with tsc --strict: what a user
// writes must type-check, and what the interface rules out must not.
import { deriveNames, KorvelinError, pack, packBound, packStream, version } from 'korvelin';
import type { KorvelinCode, Names, Packed, StreamPacked } from 'korvelin';

const names: Names = deriveNames('c:\\src\\prog.c');
const packed: Packed = pack(new TextEncoder().encode('abc'), names.storedName, '[stamp]');
const bytes: Uint8Array = packed.bytes;
const bound: number = packBound(bytes.length);
const pieces: Uint8Array[] = [];
const streamed: StreamPacked = packStream((buffer: Uint8Array) => buffer.length, (piece) => pieces.push(piece.slice()), 'a.txt');
const size: number = streamed.packedSize;
const text: string = version;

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

console.log(bound, size, text, wrong);
