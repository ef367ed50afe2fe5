// korvelin for JavaScript: everything the package's entries share, written
// once. index.cjs (Node's require), index.mjs (Node's import, over the same
// instance) and index.js (browsers, Workers and other runtimes: this file
// wrapped as an ES module by the build, as engine.js) differ only in how
// they get the WebAssembly module; worker.* add packAsync in a Worker.
//
// createEngine() makes the imports the module needs; start(instance) gives
// the package's interface over that instance:
//  - pack, packStream, deriveNames, packBound, version: synchronous, as
//    they always were;
//  - Packer, createPackStream, packAsync: the C context (korvelin_packer_*)
//    fed in pieces, for input that arrives over time.
//
// What must hold, whatever a caller does:
//  - No JavaScript exception ever unwinds through the module. The callbacks
//    of packStream run inside it, so the host functions below catch whatever
//    they throw and report a failure to the library by return value; the
//    library then cleans up and gives its status. Should anything escape all
//    the same (a trap, the JavaScript stack running out at the call), the
//    instance is replaced by a new one once the outermost call has ended,
//    and the files open on the old one are lost (MISUSE).
//  - No view of the module's memory ever reaches a caller: read fills a
//    buffer of the package's own, write gets a copy, results are copies.
//    Views are made after the last call that may grow the memory (growing
//    detaches the old buffer), and never kept.
//  - Calls nest inside packStream's callbacks to MAX_DEPTH levels; one more
//    is MISUSE, long before the module's stack (1 MiB, below its static
//    data, so that an overflow traps rather than writes) could run out.
//  - Bytes are taken from objects by the engine's own getters, never by the
//    object's properties: an impostor or a lying length is refused by name.
'use strict';

// The C interface's statuses, by number (korvelin.h); the numbers stay.
const STATUS_NAMES = /** @type {const} */ ([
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
  'MORE_OUTPUT',
  'MISUSE',
]);
/**
 * What a KorvelinError can carry: every failure but OUTPUT_CLOSE (here only
 * a write can fail, which is OUTPUT_STREAM) and OUTPUT_TOO_SMALL (the
 * package sizes its own buffers).
 * @typedef {Exclude<typeof STATUS_NAMES[number], 'OK' | 'OUTPUT_CLOSE' | 'OUTPUT_TOO_SMALL' | 'MORE_OUTPUT'>} KorvelinCode
 */
/** @type {ReadonlySet<string>} */
const CARRIED = new Set(STATUS_NAMES.filter((name) => !['OK', 'OUTPUT_CLOSE', 'OUTPUT_TOO_SMALL', 'MORE_OUTPUT'].includes(name)));

const OK = 0;
const EMPTY_INPUT = 1;
const ALREADY_PACKED = 2;
const EXTENSION_YYY = 3;
const INPUT_STREAM = 4;
const OUTPUT_STREAM = 5;
const OUTPUT_CLOSE = 6;
const BAD_ARGUMENT = 8;
const NO_MEMORY = 9;
const MORE_OUTPUT = 10;
const MISUSE = 11;

// The most calls under way at once, one inside another's callback.
const MAX_DEPTH = 64;
// korvelin_derive_names writes each name into 13 bytes: 12 and a NUL.
const NAME_BUFFER = 13;
// The most the module can be asked for at once: its memory is at most 4 GiB.
const MAX_BLOCK = 0xffffffff;
// Input copied into the module, and packed bytes taken out, per C call.
const STAGE_BYTES = 64 * 1024;
// packAsync packs this much between two turns of the event loop.
const ASYNC_STEP = 256 * 1024;
// Blobs are read in slices of this size.
const BLOB_SLICE = 1024 * 1024;
// The refusals of an input depend on its first two bytes alone.
const REFUSAL_BYTES = 2;
const SYNC_ONLY = 'read and write must be synchronous; use packAsync';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The engine's own getters, which no object can redefine.
/**
 * @param {object} prototype
 * @param {string} name
 * @returns {(self: unknown) => any}
 */
function getter(prototype, name) {
  const descriptor = /** @type {PropertyDescriptor} */ (Object.getOwnPropertyDescriptor(prototype, name));
  const get = /** @type {() => any} */ (descriptor.get);
  return (self) => Reflect.apply(get, self, []);
}
const typedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
const viewOf = {
  typed: {
    buffer: getter(typedArrayPrototype, 'buffer'),
    offset: getter(typedArrayPrototype, 'byteOffset'),
    length: getter(typedArrayPrototype, 'byteLength'),
  },
  data: {
    buffer: getter(DataView.prototype, 'buffer'),
    offset: getter(DataView.prototype, 'byteOffset'),
    length: getter(DataView.prototype, 'byteLength'),
  },
};
const arrayBufferLength = getter(ArrayBuffer.prototype, 'byteLength');
const blobSize = typeof Blob === 'function' ? getter(Blob.prototype, 'size') : () => 0;
const sharedBufferLength = typeof SharedArrayBuffer === 'function' ? getter(SharedArrayBuffer.prototype, 'byteLength') : null;

/**
 * The length of a real ArrayBuffer (of any realm) or SharedArrayBuffer, or
 * null for anything else.
 * @param {unknown} value
 * @returns {{ shared: boolean, length: number } | null}
 */
function bufferLength(value) {
  try {
    return { shared: false, length: arrayBufferLength(value) };
  } catch {
    // not an ArrayBuffer
  }
  if (sharedBufferLength) {
    try {
      return { shared: true, length: sharedBufferLength(value) };
    } catch {
      // nor a SharedArrayBuffer
    }
  }
  return null;
}

/**
 * Whether an ArrayBuffer has been detached (transferred): construction over
 * it is the one check that every engine has.
 * @param {ArrayBuffer} buffer
 */
function isDetached(buffer) {
  try {
    new Uint8Array(buffer, 0, 0);
    return false;
  } catch {
    return true;
  }
}

/**
 * A Uint8Array over the bytes of value (any view, ArrayBuffer or
 * SharedArrayBuffer, of any realm), or why it is none, naming it as `name`.
 * @param {unknown} value
 * @param {string} name
 * @returns {Uint8Array | string}
 */
function bytesOf(value, name) {
  // What the object says of itself, read first: a getter of its own may
  // even detach its buffer, which the checks below then see.
  /** @type {unknown[] | null} */
  let claimed = null;
  try {
    claimed = [/** @type {{ byteLength?: unknown }} */ (value)?.byteLength, /** @type {{ byteOffset?: unknown }} */ (value)?.byteOffset];
  } catch {
    // said below, once it is known to be bytes at all
  }
  const unreadable = `${name}'s byteLength or byteOffset cannot be read`;
  if (ArrayBuffer.isView(value)) {
    let buffer;
    let offset;
    let length;
    // A typed array's getters refuse a DataView, and the other way round.
    for (const view of [viewOf.typed, viewOf.data]) {
      try {
        buffer = view.buffer(value);
        offset = view.offset(value);
        length = view.length(value);
        break;
      } catch {
        // the other kind of view
      }
    }
    if (offset === undefined || length === undefined) return `${name} is a view the engine cannot read`;
    const kind = bufferLength(buffer);
    if (kind === null) return `${name} is a view of something that is not a buffer`;
    if (!kind.shared && isDetached(buffer)) return `${name} is a view of a detached ArrayBuffer`;
    if (offset + length > kind.length) return `${name} is a view beyond the end of its buffer`;
    if (claimed === null) return unreadable;
    if (claimed[0] !== length || claimed[1] !== offset) {
      return `${name} says its byteLength is ${describe(claimed[0])} and its byteOffset ${describe(claimed[1])}, ` +
        `but it is a view of ${length} bytes at ${offset}`;
    }
    return new Uint8Array(buffer, offset, length);
  }
  const kind = bufferLength(value);
  if (kind === null) return `${name} is not a Uint8Array, another view of bytes or an ArrayBuffer`;
  const buffer = /** @type {ArrayBuffer} */ (value);
  if (!kind.shared && isDetached(buffer)) return `${name} is a detached ArrayBuffer`;
  if (claimed === null) return unreadable;
  if (claimed[0] !== kind.length) return `${name} says its byteLength is ${describe(claimed[0])}, but it holds ${kind.length} bytes`;
  return new Uint8Array(buffer, 0, kind.length);
}

/**
 * Whether value is a thenable; if so, a handler is attached to it, so that
 * a rejection cannot reach the process later as unhandled.
 * @param {unknown} value
 */
function settleThenable(value) {
  if ((typeof value !== 'object' || value === null) && typeof value !== 'function') return false;
  let then;
  try {
    then = /** @type {{ then?: unknown }} */ (value).then;
  } catch {
    // An object whose then cannot even be read fails as a thenable would.
    return true;
  }
  if (typeof then !== 'function') return false;
  try {
    Reflect.apply(then, value, [undefined, () => {}]);
  } catch {
    // its then may throw too; it has failed either way
  }
  return true;
}

/**
 * What a value is, for a message, without calling anything of its own.
 * @param {unknown} value
 */
function describe(value) {
  if (typeof value === 'number') return String(value);
  if (value === null || value === undefined) return String(value);
  return `a${/^[aeiou]/.test(typeof value) ? 'n' : ''} ${typeof value}`;
}

/**
 * One Uint8Array of all pieces.
 * @param {Uint8Array[]} pieces
 */
function join(pieces) {
  let size = 0;
  for (const piece of pieces) size += piece.length;
  const all = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    all.set(piece, at);
    at += piece.length;
  }
  return all;
}

/** A turn of the event loop, not just of its microtasks. */
function nextTurn() {
  if (typeof setImmediate === 'function') return new Promise((resolve) => setImmediate(resolve));
  // setTimeout is clamped to 4 ms after a few nested calls; a message is not.
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve(undefined);
    };
    channel.port2.postMessage(null);
  });
}

/**
 * @typedef {object} Options
 * @property {AbortSignal} [signal]
 * @property {(bytesRead: number, total: number | null) => void} [onProgress]
 */

/**
 * The options of packAsync, checked, or why they are wrong.
 * @param {unknown} options
 * @returns {{ signal: AbortSignal | null, onProgress: ((bytesRead: number, total: number | null) => void) | null } | string}
 */
function readOptions(options) {
  if (options === undefined || options === null) return { signal: null, onProgress: null };
  if (typeof options !== 'object') return 'options is not an object';
  let signal;
  let onProgress;
  try {
    ({ signal, onProgress } = /** @type {Options} */ (options));
  } catch {
    return 'options cannot be read';
  }
  if (signal !== undefined && signal !== null &&
      (typeof signal !== 'object' || typeof signal.aborted !== 'boolean' || typeof signal.addEventListener !== 'function')) {
    return 'options.signal is not an AbortSignal';
  }
  if (onProgress !== undefined && onProgress !== null && typeof onProgress !== 'function') {
    return 'options.onProgress is not a function';
  }
  return { signal: signal ?? null, onProgress: onProgress ?? null };
}

/** @param {AbortSignal} signal */
function abortReason(signal) {
  return signal.reason !== undefined ? signal.reason : new DOMException('The operation was aborted.', 'AbortError');
}

/** @typedef {Uint8Array | ArrayBufferView | ArrayBufferLike} Bytes */
/** @typedef {Blob | Bytes | ReadableStream<Bytes> | AsyncIterable<Bytes> | Iterable<Bytes>} Source */

/**
 * A source's pieces, one at a time: next() gives the next Uint8Array (or
 * the text of what is wrong with it), null at the end; close() gives up
 * early. total is the size when it is known ahead.
 * @typedef {object} Opened
 * @property {number | null} total
 * @property {() => Promise<Uint8Array | string | null>} next
 * @property {(reason: unknown) => Promise<void>} close
 */

/**
 * @param {unknown} source
 * @returns {Opened | string}
 */
function openSource(source) {
  if (typeof source === 'string') return 'source is a string, not bytes';
  const bytes = bytesOf(source, 'source');
  if (bytes instanceof Uint8Array) {
    let given = false;
    return {
      total: bytes.length,
      next: async () => (given ? null : ((given = true), bytes)),
      close: async () => {},
    };
  }
  if (ArrayBuffer.isView(source) || bufferLength(source) !== null) return bytes;
  if (typeof Blob === 'function' && source instanceof Blob) {
    // Read through Blob's own methods, which a subclass or an object that
    // only inherits from Blob cannot change.
    const blob = source;
    let size;
    try {
      size = blobSize(blob);
    } catch {
      return 'source is not a Blob, though it inherits from one';
    }
    let at = 0;
    return {
      total: size,
      next: async () => {
        if (at >= size) return null;
        const slice = Reflect.apply(Blob.prototype.slice, blob, [at, Math.min(size, at + BLOB_SLICE)]);
        const bytes = new Uint8Array(await Reflect.apply(Blob.prototype.arrayBuffer, slice, []));
        if (bytes.length === 0) throw new Error('the Blob ended before its size');
        at += bytes.length;
        return bytes;
      },
      close: async () => {},
    };
  }
  if (typeof source !== 'object' || source === null) return `source is ${describe(source)}, not bytes`;
  const object = /** @type {Record<string | symbol, unknown>} */ (source);
  if (typeof object.getReader === 'function') {
    /** @type {ReadableStreamDefaultReader<unknown>} */
    let reader;
    try {
      reader = /** @type {ReadableStream<unknown>} */ (source).getReader();
    } catch {
      return 'source is a ReadableStream that is locked or cannot be read';
    }
    return {
      total: null,
      next: async () => {
        const { done, value } = await reader.read();
        return done ? null : bytesOf(value, 'a piece of source');
      },
      close: async (reason) => {
        try {
          await reader.cancel(reason);
          reader.releaseLock();
        } catch {
          // nothing more to give up
        }
      },
    };
  }
  const iterate = object[Symbol.asyncIterator] ?? object[Symbol.iterator];
  if (typeof iterate === 'function') {
    /** @type {AsyncIterator<unknown> | Iterator<unknown>} */
    let iterator;
    try {
      iterator = Reflect.apply(iterate, source, []);
    } catch {
      return 'source is an iterable that gives no iterator';
    }
    return {
      total: null,
      next: async () => {
        const { done, value } = await iterator.next();
        return done ? null : bytesOf(await value, 'a piece of source');
      },
      close: async () => {
        try {
          await iterator.return?.();
        } catch {
          // nothing more to give up
        }
      },
    };
  }
  return 'source is not a Blob, bytes, a ReadableStream or an iterable of bytes';
}

/**
 * What the package's functions do, over the instance start() is given.
 * @typedef {ReturnType<ReturnType<typeof createEngine>['start']>} Korvelin
 */

/**
 * The module's exports that the engine calls.
 * @typedef {object} ModuleExports
 * @property {WebAssembly.Memory} memory
 * @property {() => void} _initialize
 * @property {(size: number) => number} korvelin_wasm_alloc
 * @property {(pointer: number) => void} korvelin_wasm_free
 * @property {(context: number, stored: number, stamp: number) => number} korvelin_wasm_pack_stream
 * @property {(path: number, stored: number, output: number) => number} korvelin_derive_names
 * @property {(status: number) => number} korvelin_status_message
 * @property {() => number} korvelin_version_string
 * @property {(size: bigint) => bigint} korvelin_pack_bound64
 * @property {() => number} korvelin_packer_new
 * @property {(packer: number) => void} korvelin_packer_free
 * @property {(packer: number, stored: number, stamp: number) => number} korvelin_packer_begin
 * @property {(packer: number, input: number, size: number, used: number, output: number, capacity: number, made: number) => number} korvelin_packer_push
 * @property {(packer: number, output: number, capacity: number, made: number) => number} korvelin_packer_finish
 */

/**
 * The host's side of the module: its imports now, its interface once the
 * instance is made from them.
 */
function createEngine() {
  /**
   * One packStream call under way, by the number the module passes back.
   * @typedef {object} Stream
   * @property {(buffer: Uint8Array) => unknown} read
   * @property {(bytes: Uint8Array) => unknown} write
   * @property {Uint8Array} buffer
   * @property {number} delivered
   * @property {number} limit
   * @property {boolean} discard
   * @property {number} packedSize
   * @property {boolean} readFailed
   * @property {unknown} readCause
   * @property {boolean} writeFailed
   * @property {unknown} writeCause
   */
  /** @type {Map<number, Stream>} */
  const streams = new Map();
  let nextContext = 1;

  /** @type {ModuleExports} */
  let wasm;
  // Whether the package's own code is running (rather than a caller's
  // callback, or nothing): a call made then is part of another.
  let inPackage = false;

  /**
   * korvelin_read_fn for the module: a count, 0 at the end, -1 on failure.
   * @param {number} context
   * @param {number} pointer
   * @param {number} capacity
   */
  function hostRead(context, pointer, capacity) {
    const stream = streams.get(context);
    if (stream === undefined || stream.readFailed) return -1;
    inPackage = false;
    try {
      const want = Math.min(capacity, stream.limit - stream.delivered);
      if (want <= 0) return 0;
      // A read may have detached its buffer (then of length 0) last time.
      if (stream.buffer.length < want) stream.buffer = new Uint8Array(Math.max(want, STAGE_BYTES));
      const buffer = stream.buffer.subarray(0, want);
      const count = stream.read(buffer);
      if (typeof count !== 'number') {
        if (settleThenable(count)) throw new TypeError(SYNC_ONLY);
        throw new TypeError(`read returned ${describe(count)}, not a count of bytes`);
      }
      if (!Number.isSafeInteger(count) || count < 0 || count > want) {
        throw new TypeError(`read returned ${count}, not a count of bytes from 0 to ${want}`);
      }
      if (buffer.length < count) throw new TypeError('read detached the buffer it was given');
      new Uint8Array(wasm.memory.buffer).set(buffer.subarray(0, count), pointer);
      stream.delivered += count;
      return count;
    } catch (error) {
      stream.readFailed = true;
      stream.readCause = error;
      return -1;
    } finally {
      inPackage = true;
    }
  }

  /**
   * korvelin_write_fn for the module: 0 when the bytes were taken.
   * @param {number} context
   * @param {number} pointer
   * @param {number} count
   */
  function hostWrite(context, pointer, count) {
    const stream = streams.get(context);
    if (stream === undefined || stream.writeFailed) return 1;
    if (stream.discard) return 0;
    inPackage = false;
    try {
      const result = stream.write(new Uint8Array(wasm.memory.buffer).slice(pointer, pointer + count));
      if (settleThenable(result)) throw new TypeError(SYNC_ONLY);
      stream.packedSize += count;
      return 0;
    } catch (error) {
      stream.writeFailed = true;
      stream.writeCause = error;
      return 1;
    } finally {
      inPackage = true;
    }
  }

  const imports = { korvelin_host: { read: hostRead, write: hostWrite } };

  /**
   * The interface over `first`, an instance made from imports; `renew`
   * makes another, should the first be left unusable.
   * @param {WebAssembly.Instance} first
   * @param {() => WebAssembly.Instance} renew
   */
  function start(first, renew) {
    // Calls under way, one inside another's callback; whether the instance
    // must be replaced once they have all ended; which instance this is.
    let depth = 0;
    let broken = false;
    let generation = 0;
    // Per instance: the staging blocks of Packer and the sizes it reads back.
    let stageIn = 0;
    let stageOut = 0;
    let sizes = 0;

    /** @param {WebAssembly.Instance} instance */
    function adopt(instance) {
      wasm = /** @type {ModuleExports} */ (/** @type {unknown} */ (instance.exports));
      wasm._initialize();
      stageIn = wasm.korvelin_wasm_alloc(STAGE_BYTES);
      stageOut = wasm.korvelin_wasm_alloc(STAGE_BYTES);
      sizes = wasm.korvelin_wasm_alloc(8);
      if (stageIn === 0 || stageOut === 0 || sizes === 0) throw new Error('korvelin: the module has no memory to start');
    }
    adopt(first);

    /**
     * @param {number} pointer
     * @param {number} limit
     */
    function readCString(pointer, limit) {
      const bytes = new Uint8Array(wasm.memory.buffer);
      let end = pointer;
      while (end < pointer + limit && bytes[end] !== 0) ++end;
      return decoder.decode(bytes.subarray(pointer, end));
    }

    // Messages on one line: the C interface's message of EXTENSION_YYY
    // carries the blank lines the command prints around it.
    /** @type {Map<number, string>} */
    const messages = new Map();
    /** @param {number} status */
    function messageOf(status) {
      let text = messages.get(status);
      if (text === undefined) {
        text = readCString(wasm.korvelin_status_message(status), 256).replace(/\s*\n\s*/g, ' ').trim();
        messages.set(status, text);
      }
      return text;
    }

    /** Every failure of this package: the C interface's status and its message. */
    class KorvelinError extends Error {
      /**
       * @param {number} status a status of the C interface that a call can end with (1 to 11)
       * @param {{ message?: string, cause?: unknown }} [options] a message of its own (BAD_ARGUMENT says
       *   what is wrong), and the cause, which is kept even when it is undefined
       */
      constructor(status, options) {
        const code = STATUS_NAMES[status];
        if (!Number.isInteger(status) || code === undefined || !CARRIED.has(code)) {
          throw new RangeError(`${describe(status)} is not a status a KorvelinError carries`);
        }
        const given = typeof options === 'object' && options !== null ? options : {};
        super(typeof given.message === 'string' ? given.message : messageOf(status),
          'cause' in given ? { cause: given.cause } : undefined);
        this.name = 'KorvelinError';
        /** The C interface's number for the failure. */
        this.status = status;
        /** Its name in the C interface, without the prefix. */
        this.code = /** @type {KorvelinCode} */ (code);
      }
    }

    /** @param {string} message */
    const badArgument = (message) => new KorvelinError(BAD_ARGUMENT, { message });

    /**
     * @param {unknown} value
     * @param {string} name
     */
    function bytesOrThrow(value, name) {
      const bytes = bytesOf(value, name);
      if (typeof bytes === 'string') throw badArgument(bytes);
      return bytes;
    }

    /**
     * Runs one of the package's calls: at most MAX_DEPTH at once, and the
     * instance replaced when something left the module unusable.
     * @template T
     * @param {() => T} body
     * @returns {T}
     */
    function call(body) {
      // One of the package's calls made by another, not by a caller.
      if (inPackage) return body();
      if (depth >= MAX_DEPTH) {
        throw new KorvelinError(MISUSE, {
          cause: new RangeError(`more than ${MAX_DEPTH} of korvelin's calls nested inside callbacks`),
        });
      }
      ++depth;
      inPackage = true;
      try {
        return body();
      } catch (error) {
        if (!(error instanceof KorvelinError)) broken = true;
        throw error;
      } finally {
        inPackage = false;
        if (--depth === 0 && broken) {
          broken = false;
          ++generation;
          adopt(renew());
        }
      }
    }

    // The blocks of one call, freed together when it ends.
    class Blocks {
      /** @type {number[]} */
      #pointers = [];

      /** @param {number} size */
      take(size) {
        // Beyond the module's 32-bit address space; passed on, the size would wrap.
        if (size > MAX_BLOCK) throw new KorvelinError(NO_MEMORY);
        const pointer = wasm.korvelin_wasm_alloc(size);
        if (pointer === 0) throw new KorvelinError(NO_MEMORY);
        this.#pointers.push(pointer);
        return pointer;
      }

      /**
       * A NUL-terminated UTF-8 copy of text, named `name` in a refusal.
       * @param {unknown} text
       * @param {string} name
       */
      string(text, name) {
        if (typeof text !== 'string') throw badArgument(`${name} is ${describe(text)}, not a string`);
        if (text.includes('\0')) throw badArgument(`${name} contains a NUL character`);
        const utf8 = encoder.encode(text);
        const pointer = this.take(utf8.length + 1);
        const bytes = new Uint8Array(wasm.memory.buffer);
        bytes.set(utf8, pointer);
        bytes[pointer + utf8.length] = 0;
        return pointer;
      }

      /**
       * The stamp text, or 0 for none.
       * @param {unknown} text
       */
      stamp(text) {
        if (text === undefined || text === null) return 0;
        if (typeof text !== 'string') throw badArgument(`stamp is ${describe(text)}, not a string, null or undefined`);
        return this.string(text, 'stamp');
      }

      freeAll() {
        for (const pointer of this.#pointers) wasm.korvelin_wasm_free(pointer);
        this.#pointers = [];
      }
    }

    /**
     * Both names of path, with the stored one still in the module's memory
     * for the packing call. The output name is the one a file gets: without
     * the blanks that pad its extension.
     * @param {Blocks} blocks
     * @param {unknown} path
     */
    function names(blocks, path) {
      const pathPointer = blocks.string(path, 'path');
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

    /** @param {number} pointer */
    const sizeAt = (pointer) => new DataView(wasm.memory.buffer).getUint32(pointer, true);

    // Contexts that were dropped unfinished go back to the module.
    const unreleased = new FinalizationRegistry(
      /** @param {{ context: number, generation: number }} held */
      (held) => {
        if (held.generation === generation) wasm.korvelin_packer_free(held.context);
      });

    /** @type {(packer: Packer, bytes: Uint8Array) => Uint8Array} */
    let packAll;

    /** One file packed from pieces as they come, on a context of the C interface. */
    class Packer {
      /** The context, 0 once it is released. */
      #context = 0;
      /** @type {{ context: number, generation: number }} */
      #held;
      /** Whether the path's extension reads YYY: refused once the first bytes are accepted. */
      #yyy = false;
      #taken = 0;

      /**
       * @param {string} path the path as typed
       * @param {string | null} [stamp] the text the command takes after the input
       */
      constructor(path, stamp) {
        /** The 8.3 name in the header: 'PROG.C  '. */
        this.storedName = '';
        /** The file the command creates: 'PROG.CY'. */
        this.outputName = '';
        this.#held = { context: 0, generation };
        call(() => {
          const blocks = new Blocks();
          try {
            const named = names(blocks, path);
            const stampPointer = blocks.stamp(stamp);
            const context = wasm.korvelin_packer_new();
            if (context === 0) throw new KorvelinError(NO_MEMORY);
            const status = wasm.korvelin_packer_begin(context, named.stored, stampPointer);
            if (status !== OK) {
              wasm.korvelin_packer_free(context);
              throw new KorvelinError(status);
            }
            this.storedName = named.storedName;
            this.outputName = named.outputName;
            this.#yyy = named.status === EXTENSION_YYY;
            this.#context = context;
            this.#held = { context, generation };
            unreleased.register(this, this.#held, this);
          } finally {
            blocks.freeAll();
          }
        });
      }

      /**
       * Packs the next bytes of the file; returns the packed bytes ready so
       * far (maybe none), a copy the caller owns.
       * @param {Bytes} chunk
       * @returns {Uint8Array}
       */
      push(chunk) {
        return call(() => {
          Packer.#brand(this);
          const bytes = bytesOrThrow(chunk, 'chunk');
          /** @type {Uint8Array[]} */
          const pieces = [];
          this.#push(bytes, pieces);
          return join(pieces);
        });
      }

      /**
       * Ends the input; returns the rest of the packed file, a copy the
       * caller owns. The context is released.
       * @returns {Uint8Array}
       */
      finish() {
        return call(() => {
          Packer.#brand(this);
          /** @type {Uint8Array[]} */
          const pieces = [];
          this.#finish(pieces);
          return join(pieces);
        });
      }

      /** Releases the context; the file is abandoned unless it was finished. */
      dispose() {
        call(() => {
          Packer.#brand(this);
          this.#release();
        });
      }

      /** @param {unknown} self */
      static #brand(self) {
        if (typeof self !== 'object' || self === null || !(#context in self)) throw badArgument('this is not a Packer');
      }

      /**
       * The context, or MISUSE when there is none any more.
       * @param {Packer} self
       */
      static #open(self) {
        if (self.#context !== 0 && self.#held.generation !== generation) self.#context = 0;
        if (self.#context === 0) throw new KorvelinError(MISUSE);
        return self.#context;
      }

      #release() {
        if (this.#context === 0) return;
        if (this.#held.generation === generation) wasm.korvelin_packer_free(this.#context);
        unreleased.unregister(this);
        this.#context = 0;
      }

      /** @param {number} status */
      #fail(status) {
        this.#release();
        return new KorvelinError(status);
      }

      /**
       * @param {Uint8Array} bytes
       * @param {Uint8Array[]} pieces where the packed bytes go
       */
      #push(bytes, pieces) {
        const context = Packer.#open(this);
        // A YYY name: only the bytes that decide the refusals are needed.
        const length = this.#yyy ? Math.min(bytes.length, REFUSAL_BYTES - this.#taken) : bytes.length;
        let at = 0;
        do {
          const slice = Math.min(STAGE_BYTES, length - at);
          new Uint8Array(wasm.memory.buffer).set(bytes.subarray(at, at + slice), stageIn);
          let used = 0;
          for (;;) {
            const status = wasm.korvelin_packer_push(context, stageIn + used, slice - used, sizes, stageOut, STAGE_BYTES,
              sizes + 4);
            if (status !== OK && status !== MORE_OUTPUT) throw this.#fail(status);
            used += sizeAt(sizes);
            const made = sizeAt(sizes + 4);
            if (made > 0 && !this.#yyy) pieces.push(new Uint8Array(wasm.memory.buffer).slice(stageOut, stageOut + made));
            if (status === OK) break;
          }
          at += slice;
        } while (at < length);
        this.#taken += length;
        if (this.#yyy && this.#taken >= REFUSAL_BYTES) throw this.#fail(EXTENSION_YYY);
      }

      /** @param {Uint8Array[]} pieces where the packed bytes go */
      #finish(pieces) {
        const context = Packer.#open(this);
        for (;;) {
          const status = wasm.korvelin_packer_finish(context, stageOut, STAGE_BYTES, sizes + 4);
          if (status !== OK && status !== MORE_OUTPUT) throw this.#fail(status);
          if (this.#yyy) throw this.#fail(EXTENSION_YYY);
          const made = sizeAt(sizes + 4);
          if (made > 0) pieces.push(new Uint8Array(wasm.memory.buffer).slice(stageOut, stageOut + made));
          if (status === OK) break;
        }
        this.#release();
      }

      static {
        // pack's whole run on one Packer: all of bytes, then the end.
        packAll = (self, bytes) => {
          /** @type {Uint8Array[]} */
          const pieces = [];
          try {
            self.#push(bytes, pieces);
            self.#finish(pieces);
          } finally {
            self.#release();
          }
          return join(pieces);
        };
      }
    }
    // using p = new Packer(...), where the engine has it.
    const dispose = /** @type {{ dispose?: unknown }} */ (Symbol).dispose;
    if (typeof dispose === 'symbol') {
      Object.defineProperty(Packer.prototype, dispose, { value: Packer.prototype.dispose, writable: true, configurable: true });
    }

    /** The library's version, "MAJOR.MINOR.PATCH". */
    const version = readCString(wasm.korvelin_version_string(), 64);

    /**
     * The name stored in the header and the name of the file to create.
     * @param {string} path
     * @returns {{ storedName: string, outputName: string }}
     */
    function deriveNames(path) {
      return call(() => {
        const blocks = new Blocks();
        try {
          const { status, storedName, outputName } = names(blocks, path);
          if (status !== OK) throw new KorvelinError(status);
          return { storedName, outputName };
        } finally {
          blocks.freeAll();
        }
      });
    }

    /**
     * The most bytes pack can return for an input of inputSize bytes.
     * @param {number} inputSize
     * @returns {number}
     */
    function packBound(inputSize) {
      return call(() => {
        if (typeof inputSize !== 'number' || !Number.isSafeInteger(inputSize) || inputSize < 0) {
          throw badArgument(`inputSize is ${describe(inputSize)}, not a non-negative safe integer`);
        }
        // The 64-bit call: the module's size_t stops at 4 GiB.
        const bound = BigInt.asUintN(64, wasm.korvelin_pack_bound64(BigInt(inputSize)));
        if (bound > BigInt(Number.MAX_SAFE_INTEGER)) {
          throw badArgument(`the bound for inputSize ${inputSize} is beyond Number.MAX_SAFE_INTEGER`);
        }
        return Number(bound);
      });
    }

    /**
     * Packs the bytes of input into a new Uint8Array.
     * @param {Bytes} input
     * @param {string} path
     * @param {string | null} [stamp]
     * @returns {{ bytes: Uint8Array, storedName: string, outputName: string }}
     */
    function pack(input, path, stamp) {
      return call(() => {
        const bytes = bytesOrThrow(input, 'input');
        const packer = new Packer(path, stamp);
        return { bytes: packAll(packer, bytes), storedName: packer.storedName, outputName: packer.outputName };
      });
    }

    /**
     * Packs what read(buffer) delivers (a count, 0 at the end) and hands the
     * packed file to write(bytes) in pieces, each a copy it may keep.
     * @param {(buffer: Uint8Array) => number} read
     * @param {(bytes: Uint8Array) => unknown} write
     * @param {string} path
     * @param {string | null} [stamp]
     * @returns {{ storedName: string, outputName: string, packedSize: number }}
     */
    function packStream(read, write, path, stamp) {
      return call(() => {
        if (typeof read !== 'function') throw badArgument(`read is ${describe(read)}, not a function`);
        if (typeof write !== 'function') throw badArgument(`write is ${describe(write)}, not a function`);
        const blocks = new Blocks();
        const context = nextContext;
        nextContext = nextContext >= 0x7fffffff ? 1 : nextContext + 1;
        /** @type {Stream} */
        const stream = {
          read,
          write,
          buffer: new Uint8Array(0),
          delivered: 0,
          limit: Infinity,
          discard: false,
          packedSize: 0,
          readFailed: false,
          readCause: undefined,
          writeFailed: false,
          writeCause: undefined,
        };
        streams.set(context, stream);
        try {
          const named = names(blocks, path);
          const stampPointer = blocks.stamp(stamp);
          if (named.status === EXTENSION_YYY) {
            // As the command: a refused input is reported before the name,
            // and nothing is written.
            Object.assign(stream, { limit: REFUSAL_BYTES, discard: true });
          }
          let status = wasm.korvelin_wasm_pack_stream(context, named.stored, stampPointer);
          if (status === OK && named.status === EXTENSION_YYY) status = EXTENSION_YYY;
          // Only a write can fail here, and that is OUTPUT_STREAM at any piece.
          if (status === OUTPUT_CLOSE) status = OUTPUT_STREAM;
          if (status === OK) {
            return { storedName: named.storedName, outputName: named.outputName, packedSize: stream.packedSize };
          }
          if (stream.readFailed && (status === EMPTY_INPUT || status === INPUT_STREAM)) {
            throw new KorvelinError(status, { cause: stream.readCause });
          }
          if (stream.writeFailed && status === OUTPUT_STREAM) throw new KorvelinError(status, { cause: stream.writeCause });
          throw new KorvelinError(status);
        } finally {
          streams.delete(context);
          blocks.freeAll();
        }
      });
    }

    /**
     * A TransformStream that packs the Uint8Array chunks written to it.
     * @param {string} path
     * @param {string | null} [stamp]
     * @returns {TransformStream<Bytes, Uint8Array>}
     */
    function createPackStream(path, stamp) {
      const packer = new Packer(path, stamp);
      /**
       * @param {() => Uint8Array} step
       * @param {TransformStreamDefaultController<Uint8Array>} controller
       */
      const run = (step, controller) => {
        try {
          const bytes = step();
          if (bytes.length > 0) controller.enqueue(bytes);
        } catch (error) {
          packer.dispose();
          throw error;
        }
      };
      return new TransformStream({
        transform: (chunk, controller) => run(() => packer.push(chunk), controller),
        flush: (controller) => run(() => packer.finish(), controller),
        // Where the engine calls it (a cancelled output, an aborted input);
        // elsewhere the registry releases the context once the stream is gone.
        // @ts-ignore: not in every lib's Transformer yet
        cancel: () => packer.dispose(),
      });
    }

    /**
     * Packs a source that arrives over time, yielding to the event loop
     * between pieces.
     * @param {Source} source
     * @param {string} path
     * @param {string | null} [stamp]
     * @param {Options} [options]
     * @returns {Promise<{ bytes: Uint8Array, storedName: string, outputName: string }>}
     */
    async function packAsync(source, path, stamp, options) {
      /** @type {Uint8Array[]} */
      const pieces = [];
      const packer = new Packer(path, stamp);
      try {
        await feed(source, options, (bytes) => {
          const packed = packer.push(bytes);
          if (packed.length > 0) pieces.push(packed);
        }, async () => {
          pieces.push(packer.finish());
        });
      } finally {
        packer.dispose();
      }
      return { bytes: join(pieces), storedName: packer.storedName, outputName: packer.outputName };
    }

    /**
     * What packAsync and the Worker's packAsync share: the source read piece
     * by piece into push, then finish, with abort and progress.
     * @param {unknown} source
     * @param {unknown} options
     * @param {(bytes: Uint8Array) => void | Promise<void>} push takes at most ASYNC_STEP bytes at a time
     * @param {() => Promise<void>} finish
     */
    async function feed(source, options, push, finish) {
      const checked = readOptions(options);
      if (typeof checked === 'string') throw badArgument(checked);
      const { signal, onProgress } = checked;
      const opened = openSource(source);
      if (typeof opened === 'string') throw badArgument(opened);
      let read = 0;
      /** @type {() => void} */
      let onAbort = () => {};
      /** @type {Promise<never>} */
      const aborted = new Promise((_, reject) => {
        onAbort = () => reject(abortReason(/** @type {AbortSignal} */ (signal)));
      });
      aborted.catch(() => {});
      const throwIfAborted = () => {
        if (signal?.aborted) throw abortReason(signal);
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      try {
        throwIfAborted();
        for (;;) {
          /** @type {Uint8Array | string | null} */
          let chunk;
          try {
            chunk = await Promise.race([opened.next(), aborted]);
          } catch (error) {
            throwIfAborted();
            if (error instanceof KorvelinError) throw error;
            // As for packStream's read: a source that fails before any byte is empty.
            throw new KorvelinError(read === 0 ? EMPTY_INPUT : INPUT_STREAM, { cause: error });
          }
          throwIfAborted();
          if (chunk === null) break;
          if (typeof chunk === 'string') throw badArgument(chunk);
          const length = chunk.length;
          for (let at = 0; at < length; at += ASYNC_STEP) {
            // Between two turns the caller may have detached the buffer.
            if (chunk.length !== length) throw badArgument('source was detached while it was packed');
            const part = chunk.subarray(at, Math.min(length, at + ASYNC_STEP));
            await Promise.race([push(part), aborted]);
            read += part.length;
            onProgress?.(read, opened.total);
            await Promise.race([nextTurn(), aborted]);
            throwIfAborted();
          }
        }
        await Promise.race([finish(), aborted]);
      } catch (error) {
        await opened.close(error);
        throw error;
      } finally {
        signal?.removeEventListener('abort', onAbort);
      }
    }

    const korvelin = {
      KorvelinError,
      Packer,
      createPackStream,
      deriveNames,
      pack,
      packAsync,
      packBound,
      packStream,
      version,
    };
    internals.set(KorvelinError, { feed });
    return korvelin;
  }

  return { imports, start };
}

// What the Worker entry needs of an interface besides what it exports, by
// its KorvelinError class (which every entry of a realm shares).
/** @type {WeakMap<Function, { feed: (source: unknown, options: unknown, push: (bytes: Uint8Array) => void | Promise<void>, finish: () => Promise<void>) => Promise<void> }>} */
const internals = new WeakMap();

/**
 * A Worker's side of the Worker entry's packAsync: one file, from the
 * messages { begin: { path, stamp } }, { chunk } (any number), { finish };
 * it answers { taken } to each chunk, then { packed: { bytes, storedName,
 * outputName } } with the buffer transferred, or { failed: status }.
 * @param {Promise<Korvelin> | Korvelin} loading the package in the Worker
 * @param {{ post: (message: unknown, transfer?: any[]) => void, listen: (handler: (message: any) => void) => void }} port
 */
function serveWorker(loading, port) {
  /** @type {Promise<unknown>} */
  let queue = Promise.resolve();
  /** @type {InstanceType<Korvelin['Packer']> | null} */
  let packer = null;
  /** @type {Uint8Array[]} */
  const pieces = [];
  /** @param {any} message */
  const handle = async (message) => {
    const korvelin = await loading;
    try {
      if (message.begin) {
        packer = new korvelin.Packer(message.begin.path, message.begin.stamp);
      } else if (message.chunk) {
        const bytes = /** @type {NonNullable<typeof packer>} */ (packer).push(message.chunk);
        if (bytes.length > 0) pieces.push(bytes);
        port.post({ taken: true });
      } else if (message.finish) {
        const active = /** @type {NonNullable<typeof packer>} */ (packer);
        pieces.push(active.finish());
        const bytes = join(pieces);
        port.post({ packed: { bytes, storedName: active.storedName, outputName: active.outputName } }, [bytes.buffer]);
      }
    } catch (error) {
      port.post(error instanceof korvelin.KorvelinError
        ? { failed: error.status, message: error.message }
        : { crashed: error instanceof Error ? error.message : String(error) });
    }
  };
  port.listen((message) => {
    queue = queue.then(() => handle(message));
  });
}

/**
 * The Worker entry's packAsync: the source read here, the packing done in a
 * Worker that startWorker starts for the call and that is ended with it.
 * @param {Korvelin} korvelin the package on this thread, for its checks and its error class
 * @param {() => { post: (message: unknown, transfer?: any[]) => void, listen: (onMessage: (message: any) => void, onError: (error: unknown) => void) => void, terminate: () => void }} startWorker
 */
function workerPackAsync(korvelin, startWorker) {
  const hooks = internals.get(korvelin.KorvelinError);
  if (hooks === undefined) throw new TypeError('korvelin: not an interface that start() made');
  const { feed } = hooks;
  // Chunks sent ahead of the Worker's answers: enough to keep it busy.
  const AHEAD = 2;
  /**
   * Packs a source that arrives over time, in a Worker.
   * @param {Source} source
   * @param {string} path
   * @param {string | null} [stamp]
   * @param {Options} [options]
   * @returns {Promise<{ bytes: Uint8Array, storedName: string, outputName: string }>}
   */
  return async function packAsync(source, path, stamp, options) {
    // The path and the stamp are checked here, at once, as packAsync does.
    new korvelin.Packer(path, stamp).dispose();
    const worker = startWorker();
    try {
      /** @type {((message: any) => void)[]} */
      const waiting = [];
      /** @type {any[]} */
      const answers = [];
      /** @type {unknown} */
      let crash = null;
      const next = () => new Promise((resolve, reject) => {
        if (crash !== null) reject(crash);
        else if (answers.length > 0) resolve(answers.shift());
        else waiting.push(resolve);
      }).then((message) => {
        if (message.failed !== undefined) throw new korvelin.KorvelinError(message.failed, { message: message.message });
        if (message.crashed !== undefined) throw new Error(`korvelin: the packing Worker failed: ${message.crashed}`);
        return message;
      });
      let failWaiting = () => {};
      worker.listen((message) => {
        const resolve = waiting.shift();
        if (resolve) resolve(message);
        else answers.push(message);
      }, (error) => {
        crash = error instanceof Error ? error : new Error(`korvelin: the packing Worker failed: ${String(error)}`);
        failWaiting();
      });
      const crashed = new Promise((_, reject) => {
        failWaiting = () => reject(crash);
      });
      crashed.catch(() => {});
      worker.post({ begin: { path, stamp: stamp ?? null } });
      /** @type {{ bytes: Uint8Array, storedName: string, outputName: string } | null} */
      let packed = null;
      let ahead = 0;
      await feed(source, options, async (bytes) => {
        // A copy of the caller's bytes, whose buffer can then be handed over.
        const copy = bytes.slice();
        worker.post({ chunk: copy }, [copy.buffer]);
        if (++ahead >= AHEAD) {
          await Promise.race([next(), crashed]);
          --ahead;
        }
      }, async () => {
        worker.post({ finish: true });
        for (;;) {
          const message = await Promise.race([next(), crashed]);
          if (message.packed) {
            packed = message.packed;
            return;
          }
        }
      });
      const { bytes, storedName, outputName } = /** @type {any} */ (packed);
      return { bytes, storedName, outputName };
    } finally {
      worker.terminate();
    }
  };
}

module.exports = { createEngine, serveWorker, workerPackAsync };
