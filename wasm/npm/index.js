// korvelin for JavaScript: the library's WebAssembly module behind five
// synchronous functions, for Node 20 and later, browsers and Workers.
//
// The module is compiled and instantiated when this file is imported (a
// top-level await), from korvelin.wasm beside it: read from disk in Node,
// fetched elsewhere. After that every call runs to its end before
// it returns, and nothing is shared between calls but the module's memory.
//
// What must hold:
//  - No JavaScript exception ever unwinds through the module. The callbacks
//    of packStream are called from inside it, so the host functions below
//    catch whatever they throw and report a failure to the library by its
//    return value instead; the library then cleans up and gives its status.
//    An exception that crossed the module would skip that cleanup and leave
//    its stack and heap behind, and every later call would be at risk.
//  - Views of the module's memory are made after the last call that may
//    grow it (any allocation detaches the old buffer), and never kept.
//  - Every block taken from the module is freed when the call ends, whether
//    it ends in a result or a KorvelinError.
//
// The wrong tool for asynchronous sources: read must return its bytes at
// once (in a Worker, FileReaderSync over File slices does; see the page).

const CODES = Object.freeze([
  'OK',
  'EMPTY_INPUT',
  'ALREADY_PACKED',
  'EXTENSION_YYY',
  'INPUT_STREAM',
  'OUTPUT_STREAM',
  'OUTPUT_CLOSE',
  'OUTPUT_TOO_SMALL',
  'BAD_ARGUMENT',
  'NO_MEMORY',
]);
const OK = 0;
const EXTENSION_YYY = 3;
const OUTPUT_STREAM = 5;
const OUTPUT_CLOSE = 6;
const OUTPUT_TOO_SMALL = 7;
const BAD_ARGUMENT = 8;
const NO_MEMORY = 9;

// The most the module can be asked for at once: its memory is at most 4 GiB.
const MAX_BLOCK = 0xffffffff;
// korvelin_derive_names writes each name into 13 bytes: 12 and a NUL.
const NAME_BUFFER = 13;
// The module's size_t is 32 bits wide; its korvelin_pack_bound gives up
// (SIZE_MAX) above this size, where JavaScript numbers still count exactly.
const WASM_BOUND_LIMIT = Math.floor(0xffffffff / 32);
// A header of at most 100 bytes and the 2-byte checksum, around a stream of
// at most 21 bits for each input byte and for the end code, in 128-byte
// records: the library's own bound, for sizes its 32-bit build cannot take.
const LONGEST_HEADER = 100;
const CHECKSUM_BYTES = 2;
const RECORD_SIZE = 128;
const LONGEST_CODE_BITS = 21;
// The refusals of an input (empty, already packed) depend on its first two
// bytes alone.
const REFUSAL_BYTES = 2;

/** Every failure of this package: the C interface's status and its message. */
export class KorvelinError extends Error {
  constructor(status, cause) {
    super(messageOf(status), cause === undefined ? undefined : { cause });
    this.name = 'KorvelinError';
    this.status = status;
    this.code = CODES[status] ?? 'UNKNOWN';
  }
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The stream calls under way, by the context number the module passes back
// to the host functions; a callback may start a call of its own.
const streams = new Map();
let nextContext = 1;

function hostRead(context, pointer, capacity) {
  const stream = streams.get(context);
  try {
    const want = Math.min(capacity, stream.limit - stream.delivered);
    if (want <= 0) return 0;
    if (stream.buffer.length < want) stream.buffer = new Uint8Array(capacity);
    const buffer = stream.buffer.subarray(0, want);
    const count = stream.read(buffer);
    if (!Number.isSafeInteger(count) || count < 0 || count > want) {
      throw new TypeError(`read returned ${String(count)}, not a count of bytes from 0 to ${want}`);
    }
    memoryBytes().set(buffer.subarray(0, count), pointer);
    stream.delivered += count;
    return count;
  } catch (error) {
    stream.readFailure ??= error;
    return -1;
  }
}

function hostWrite(context, pointer, count) {
  const stream = streams.get(context);
  if (stream.discard) return 0;
  try {
    stream.write(new Uint8Array(wasm.memory.buffer, pointer, count));
    stream.packedSize += count;
    return 0;
  } catch (error) {
    stream.writeFailure ??= error;
    return 1;
  }
}

async function compileModule() {
  const url = new URL('./korvelin.wasm', import.meta.url);
  // Node's fetch takes no file: URL; other runtimes' fetch may.
  if (url.protocol === 'file:' && typeof process === 'object' && process.versions?.node) {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`korvelin: cannot load ${url}: HTTP ${response.status}`);
  // Streaming compilation needs the right media type, which not every static
  // server gives.
  if (response.headers.get('Content-Type')?.startsWith('application/wasm')) {
    return WebAssembly.compileStreaming(response);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

const instance = await WebAssembly.instantiate(await compileModule(), {
  korvelin_host: { read: hostRead, write: hostWrite },
});
const wasm = instance.exports;
wasm._initialize();

function memoryBytes() {
  return new Uint8Array(wasm.memory.buffer);
}

function readCString(pointer, limit) {
  const bytes = memoryBytes();
  let end = pointer;
  while (end < pointer + limit && bytes[end] !== 0) ++end;
  return decoder.decode(bytes.subarray(pointer, end));
}

// Messages on one line: the C interface's message of EXTENSION_YYY carries
// the blank lines the command prints around it.
const messages = new Map();
function messageOf(status) {
  if (!messages.has(status)) {
    const text = readCString(wasm.korvelin_status_message(status), 256);
    messages.set(status, text.replace(/\s*\n\s*/g, ' ').trim());
  }
  return messages.get(status);
}

/** The library's version, "MAJOR.MINOR.PATCH". */
export const version = readCString(wasm.korvelin_version_string(), 64);

// The blocks of one call, freed together when it ends.
class Blocks {
  #pointers = [];

  take(size) {
    // Beyond the module's 32-bit address space; passed on, the size would wrap.
    if (size > MAX_BLOCK) throw new KorvelinError(NO_MEMORY);
    const pointer = wasm.korvelin_wasm_alloc(size);
    if (pointer === 0) throw new KorvelinError(NO_MEMORY);
    this.#pointers.push(pointer);
    return pointer;
  }

  give(pointer) {
    this.#pointers.splice(this.#pointers.indexOf(pointer), 1);
    wasm.korvelin_wasm_free(pointer);
  }

  // A NUL-terminated UTF-8 copy of `text`; a NUL inside it would cut it.
  string(text) {
    if (typeof text !== 'string' || text.includes('\0')) throw new KorvelinError(BAD_ARGUMENT);
    const utf8 = encoder.encode(text);
    const pointer = this.take(utf8.length + 1);
    const bytes = memoryBytes();
    bytes.set(utf8, pointer);
    bytes[pointer + utf8.length] = 0;
    return pointer;
  }

  // The stamp text, or 0 for none.
  stamp(text) {
    return text === undefined || text === null ? 0 : this.string(text);
  }

  sizeAt(pointer) {
    return new DataView(wasm.memory.buffer).getUint32(pointer, true);
  }

  freeAll() {
    for (const pointer of this.#pointers) wasm.korvelin_wasm_free(pointer);
    this.#pointers = [];
  }
}

// Both names of `path`, with the stored one still in the module's memory for
// the packing call. The output name is the one a file gets: without the
// blanks that pad its extension.
function names(blocks, path) {
  const pathPointer = blocks.string(path);
  const stored = blocks.take(2 * NAME_BUFFER);
  const status = wasm.korvelin_derive_names(pathPointer, stored, stored + NAME_BUFFER);
  if (status !== OK && status !== EXTENSION_YYY) throw new KorvelinError(status);
  return {
    status,
    stored,
    storedName: readCString(stored, NAME_BUFFER),
    outputName: readCString(stored + NAME_BUFFER, NAME_BUFFER).replace(/ +$/, ''),
  };
}

function inputBytes(input) {
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  if (Object.prototype.toString.call(input) === '[object ArrayBuffer]') return new Uint8Array(input);
  throw new KorvelinError(BAD_ARGUMENT);
}

/** The name stored in the header and the name of the file to create. */
export function deriveNames(path) {
  const blocks = new Blocks();
  try {
    const { status, storedName, outputName } = names(blocks, path);
    if (status !== OK) throw new KorvelinError(status);
    return { storedName, outputName };
  } finally {
    blocks.freeAll();
  }
}

/** The most bytes pack can return for an input of inputSize bytes. */
export function packBound(inputSize) {
  if (!Number.isSafeInteger(inputSize) || inputSize < 0) throw new KorvelinError(BAD_ARGUMENT);
  if (inputSize <= WASM_BOUND_LIMIT) return wasm.korvelin_pack_bound(inputSize) >>> 0;
  const stream = Math.floor(((inputSize + 1) * LONGEST_CODE_BITS + 7) / 8);
  return Math.ceil((LONGEST_HEADER + stream + CHECKSUM_BYTES) / RECORD_SIZE) * RECORD_SIZE;
}

/** Packs the bytes of input into a new Uint8Array. */
export function pack(input, path, stamp) {
  const data = inputBytes(input);
  const blocks = new Blocks();
  try {
    const named = names(blocks, path);
    const stampPointer = blocks.stamp(stamp);
    const sizePointer = blocks.take(4);
    const inputPointer = blocks.take(data.length);
    memoryBytes().set(data, inputPointer);
    const packInto = (output, capacity) =>
      wasm.korvelin_pack_buffer(inputPointer, data.length, named.stored, stampPointer, output, capacity, sizePointer);
    if (named.status === EXTENSION_YYY) {
      // As the command: a refused input is reported before the name.
      const status = wasm.korvelin_pack_buffer(inputPointer, Math.min(data.length, REFUSAL_BYTES), named.stored,
        stampPointer, 0, 0, sizePointer);
      throw new KorvelinError(status === OK || status === OUTPUT_TOO_SMALL ? EXTENSION_YYY : status);
    }
    // A packed file is rarely much longer than its input; a first guess that
    // is too small costs a second run with the exact size.
    let capacity = Math.min(data.length + (data.length >>> 2) + 4 * RECORD_SIZE, packBound(data.length));
    let output = blocks.take(capacity);
    let status = packInto(output, capacity);
    if (status === OUTPUT_TOO_SMALL) {
      capacity = blocks.sizeAt(sizePointer);
      blocks.give(output);
      output = blocks.take(capacity);
      status = packInto(output, capacity);
    }
    if (status !== OK) throw new KorvelinError(status);
    const size = blocks.sizeAt(sizePointer);
    return { bytes: memoryBytes().slice(output, output + size), storedName: named.storedName, outputName: named.outputName };
  } finally {
    blocks.freeAll();
  }
}

/**
 * Packs what read(buffer) delivers (a count, 0 at the end) and hands the
 * packed file to write(bytes) in pieces, each valid only during the call.
 */
export function packStream(read, write, path, stamp) {
  if (typeof read !== 'function' || typeof write !== 'function') throw new KorvelinError(BAD_ARGUMENT);
  const blocks = new Blocks();
  const context = nextContext++;
  const stream = {
    read,
    write,
    buffer: new Uint8Array(0),
    delivered: 0,
    limit: Infinity,
    discard: false,
    packedSize: 0,
    readFailure: undefined,
    writeFailure: undefined,
  };
  streams.set(context, stream);
  try {
    const named = names(blocks, path);
    const stampPointer = blocks.stamp(stamp);
    if (named.status === EXTENSION_YYY) {
      // As the command: a refused input is reported before the name, and
      // nothing is written.
      Object.assign(stream, { limit: REFUSAL_BYTES, discard: true });
      const status = wasm.korvelin_wasm_pack_stream(context, named.stored, stampPointer);
      throw new KorvelinError(status === OK ? EXTENSION_YYY : status, stream.readFailure);
    }
    let status = wasm.korvelin_wasm_pack_stream(context, named.stored, stampPointer);
    // The library cannot tell a throwing write from a failing close; here
    // only a write can fail.
    if (status === OUTPUT_CLOSE && stream.writeFailure !== undefined) status = OUTPUT_STREAM;
    if (status !== OK) {
      throw new KorvelinError(status, stream.readFailure ?? stream.writeFailure);
    }
    return { storedName: named.storedName, outputName: named.outputName, packedSize: stream.packedSize };
  } finally {
    streams.delete(context);
    blocks.freeAll();
  }
}
