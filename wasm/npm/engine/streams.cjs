// The forms of the package for input that comes over time, each a loop in
// JavaScript around a Packer: packStream (synchronous callbacks),
// createPackStream (a TransformStream) and packAsync (any source, with
// abort and progress), whose reading loop the Worker entry shares.
//
// What must hold:
//  - A callback or a source runs only between two calls into the module,
//    so it may call the package again to any depth.
//  - packStream keeps the command's rules for its callbacks: a read that
//    fails before any byte is an empty input (a later one INPUT_STREAM), a
//    write that fails is OUTPUT_STREAM, whichever piece it was; what they
//    threw is the cause; after a failure, what write took is a leading part
//    of the file. A callback that returns a thenable has failed.
//  - An abort ends packAsync at once: the read under way is not waited for,
//    and the source is cancelled without waiting for it either.
'use strict';

const { blobSize, bufferLength, bytesOf, describe, join, readOptions, settleThenable } = require('./checks.cjs');
const { STAGE_BYTES } = require('./module.cjs');
const { STATUS } = require('./status.cjs');

// packAsync packs this much between two turns of the event loop.
const ASYNC_STEP = 256 * 1024;
// Blobs are read in slices of this size.
const BLOB_SLICE = 1024 * 1024;
const SYNC_ONLY = 'read and write must be synchronous; use packAsync';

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

/** @param {AbortSignal} signal */
function abortReason(signal) {
  return signal.reason !== undefined ? signal.reason : new DOMException('The operation was aborted.', 'AbortError');
}

/** @typedef {import('./checks.cjs').Bytes} Bytes */
/** @typedef {Blob | Bytes | ReadableStream<Bytes> | AsyncIterable<Bytes> | Iterable<Bytes>} Source */

/**
 * A source's pieces, one at a time: next() gives the next Uint8Array (or
 * the text of what is wrong with it), null at the end; close() gives up
 * early, without waiting. total is the size when it is known ahead.
 * @typedef {object} Opened
 * @property {number | null} total
 * @property {() => Promise<Uint8Array | string | null>} next
 * @property {(reason: unknown) => void} close
 */

/**
 * Gives up on something a source started, whenever it settles.
 * @param {() => unknown} start
 */
function letGo(start) {
  try {
    settleThenable(start());
  } catch {
    // nothing more to give up
  }
}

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
      close: () => {},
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
      close: () => {},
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
      close: (reason) => {
        letGo(() => reader.cancel(reason));
        letGo(() => reader.releaseLock());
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
      close: () => letGo(() => iterator.return?.()),
    };
  }
  return 'source is not a Blob, bytes, a ReadableStream or an iterable of bytes';
}

/**
 * The stream forms over one instance's Packer.
 * @param {ReturnType<typeof import('./packer.cjs').packerClass>} packers
 * @param {ReturnType<typeof import('./status.cjs').errorClass>} KorvelinError
 */
function streamForms(packers, KorvelinError) {
  const { Packer, pushInto, finishInto, wanted, badArgument } = packers;

  /**
   * packStream's read, checked: a count of bytes placed in buffer.
   * @param {(buffer: Uint8Array) => unknown} read
   * @param {Uint8Array} buffer
   */
  function readInto(read, buffer) {
    const count = read(buffer);
    if (typeof count !== 'number') {
      if (settleThenable(count)) throw new TypeError(SYNC_ONLY);
      throw new TypeError(`read returned ${describe(count)}, not a count of bytes`);
    }
    if (!Number.isSafeInteger(count) || count < 0 || count > buffer.length) {
      throw new TypeError(`read returned ${count}, not a count of bytes from 0 to ${buffer.length}`);
    }
    if (buffer.length < count) throw new TypeError('read detached the buffer it was given');
    return count;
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
    if (typeof read !== 'function') throw badArgument(`read is ${describe(read)}, not a function`);
    if (typeof write !== 'function') throw badArgument(`write is ${describe(write)}, not a function`);
    const packer = new Packer(path, stamp);
    let packedSize = 0;
    let delivered = 0;
    // Written once the module's call has returned, so that write may pack
    // again over the same stages.
    /** @type {Uint8Array[]} */
    const pieces = [];
    /** @param {Uint8Array} piece */
    const onPiece = (piece) => pieces.push(piece);
    const writeAll = () => {
      for (const piece of pieces.splice(0)) {
        try {
          if (settleThenable(write(piece))) throw new TypeError(SYNC_ONLY);
        } catch (error) {
          throw new KorvelinError(STATUS.OUTPUT_STREAM, { cause: error });
        }
        packedSize += piece.length;
      }
    };
    try {
      let buffer = new Uint8Array(STAGE_BYTES);
      for (;;) {
        const want = Math.min(STAGE_BYTES, wanted(packer));
        if (want <= 0) break;
        // A read may have detached its buffer last time.
        if (buffer.length < want) buffer = new Uint8Array(STAGE_BYTES);
        let count;
        try {
          count = readInto(read, buffer.subarray(0, want));
        } catch (error) {
          throw new KorvelinError(delivered === 0 ? STATUS.EMPTY_INPUT : STATUS.INPUT_STREAM, { cause: error });
        }
        if (count === 0) break;
        delivered += count;
        pushInto(packer, buffer.subarray(0, count), onPiece, true);
        writeAll();
      }
      finishInto(packer, onPiece);
      writeAll();
    } finally {
      packer.dispose();
    }
    return { storedName: packer.storedName, outputName: packer.outputName, packedSize };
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
   * What packAsync and the Worker's packAsync share: the source read piece
   * by piece into push, then finish, with abort and progress.
   * @param {unknown} source
   * @param {import('./checks.cjs').CheckedOptions} options
   * @param {(bytes: Uint8Array) => void | Promise<void>} push takes at most ASYNC_STEP bytes at a time
   * @param {() => void | Promise<void>} finish
   */
  async function feed(source, options, push, finish) {
    if (options.wrong !== null) throw badArgument(options.wrong);
    const { signal, onProgress } = options;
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
          throw new KorvelinError(read === 0 ? STATUS.EMPTY_INPUT : STATUS.INPUT_STREAM, { cause: error });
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
      opened.close(error);
      throw error;
    } finally {
      signal?.removeEventListener('abort', onAbort);
    }
  }

  /**
   * Packs a source that arrives over time, yielding to the event loop
   * between pieces.
   * @param {Source} source
   * @param {string} path
   * @param {string | null | import('./checks.cjs').Options} [stamp] or the options, with the stamp among them
   * @param {import('./checks.cjs').Options} [options]
   * @returns {Promise<{ bytes: Uint8Array, storedName: string, outputName: string }>}
   */
  async function packAsync(source, path, stamp, options) {
    const checked = readOptions(stamp, options);
    /** @type {Uint8Array[]} */
    const pieces = [];
    /** @param {Uint8Array} piece */
    const onPiece = (piece) => pieces.push(piece);
    const packer = new Packer(path, /** @type {string | null | undefined} */ (checked.stamp));
    try {
      await feed(source, checked, (bytes) => pushInto(packer, bytes, onPiece, true), () => finishInto(packer, onPiece));
    } finally {
      packer.dispose();
    }
    return { bytes: join(pieces), storedName: packer.storedName, outputName: packer.outputName };
  }

  return { packStream, createPackStream, packAsync, feed };
}

module.exports = { streamForms };
