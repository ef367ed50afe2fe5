// The module's instance and its memory: the one place that calls its
// exports and makes views of its memory.
//
// What must hold:
//  - The module imports nothing, and nothing of it calls back into
//    JavaScript: every call runs to its end and returns a status, so no
//    wasm frame is ever on the stack while a caller's code runs, and a
//    caller's callback may call the package again to any depth.
//  - No view of the memory outlives the call that made it: a call that
//    grows the memory detaches the old buffer, so views are made after the
//    last call that may grow it. Bytes leave the memory as copies.
//  - Blocks taken at the start (the two stages, the sizes, the names) stay
//    for the instance's life; the text block is taken again only to grow.
//  - Contexts (about 160 KB each) are reused: a released one waits in a
//    short free list for the next file, and only those beyond it go back
//    to the module's allocator.
'use strict';

const { STATUS } = require('./status.cjs');

// Input copied into the module, and packed bytes taken out, per C call.
const STAGE_BYTES = 64 * 1024;
// korvelin_derive_names_n writes each name into 13 bytes: 12 and a NUL.
const NAME_BUFFER = 13;
// Released contexts kept for the next files.
const SPARE_CONTEXTS = 4;
// The most the module can be asked for at once: its memory is at most 4 GiB.
const MAX_BLOCK = 0xffffffff;

/**
 * The module's exports that the package calls.
 * @typedef {object} ModuleExports
 * @property {WebAssembly.Memory} memory
 * @property {WebAssembly.Global} __stack_pointer
 * @property {() => void} _initialize
 * @property {(size: number) => number} korvelin_wasm_alloc
 * @property {(pointer: number) => void} korvelin_wasm_free
 * @property {(path: number, size: number, stored: number, output: number) => number} korvelin_derive_names_n
 * @property {(first: number, count: number) => number} korvelin_check_input_start
 * @property {(status: number) => number} korvelin_status_message
 * @property {() => number} korvelin_version_string
 * @property {(size: bigint) => bigint} korvelin_pack_bound64
 * @property {() => number} korvelin_packer_new
 * @property {(packer: number) => void} korvelin_packer_free
 * @property {(packer: number, stored: number, stamp: number) => number} korvelin_packer_begin
 * @property {(packer: number, input: number, size: number, used: number, output: number, capacity: number, made: number) => number} korvelin_packer_push
 * @property {(packer: number, output: number, capacity: number, made: number) => number} korvelin_packer_finish
 */

const decoder = new TextDecoder();

/**
 * The exports, each call of a function put right should it end by an
 * exception (a trap, or the JavaScript stack running out at a call inside
 * the module): the module's stack pointer stays where that call had moved
 * it, and enough of those leave no stack for any call. Nothing calls out of
 * the module, so between two calls the pointer is always at its top.
 * @param {ModuleExports} exports
 * @returns {ModuleExports}
 */
function guarded(exports) {
  const stack = exports.__stack_pointer;
  const top = stack.value;
  /** @type {Record<string, unknown>} */
  const wrapped = {};
  for (const [name, value] of Object.entries(exports)) {
    if (typeof value !== 'function') {
      wrapped[name] = value;
      continue;
    }
    const call = /** @type {(...args: unknown[]) => unknown} */ (value);
    wrapped[name] = (/** @type {unknown[]} */ ...args) => {
      try {
        return call(...args);
      } catch (error) {
        stack.value = top;
        throw error;
      }
    };
  }
  return /** @type {ModuleExports} */ (/** @type {unknown} */ (wrapped));
}

/**
 * What the rest of the package asks of one instance.
 * @param {WebAssembly.Instance} instance
 */
function openModule(instance) {
  const wasm = guarded(/** @type {ModuleExports} */ (/** @type {unknown} */ (instance.exports)));
  wasm._initialize();
  const memory = () => new Uint8Array(wasm.memory.buffer);
  const stageIn = wasm.korvelin_wasm_alloc(STAGE_BYTES);
  const stageOut = wasm.korvelin_wasm_alloc(STAGE_BYTES);
  const sizes = wasm.korvelin_wasm_alloc(8);
  const names = wasm.korvelin_wasm_alloc(2 * NAME_BUFFER);
  if (stageIn === 0 || stageOut === 0 || sizes === 0 || names === 0) {
    throw new Error('korvelin: the module has no memory to start');
  }
  // Path and stamp texts, NUL-terminated; grown when one does not fit.
  let text = 0;
  let textCapacity = 0;
  /** @type {number[]} */
  const spare = [];

  /**
   * @param {number} pointer
   * @param {number} limit
   */
  function cString(pointer, limit) {
    const bytes = memory();
    let end = pointer;
    while (end < pointer + limit && bytes[end] !== 0) ++end;
    return bytes.subarray(pointer, end);
  }

  /**
   * @param {number} pointer
   * @param {number} limit
   */
  const readCString = (pointer, limit) => decoder.decode(cString(pointer, limit));

  /**
   * Copies texts into the text block, each followed by a NUL; their
   * addresses, or null when the module has no memory for them.
   * @param {Uint8Array[]} texts
   */
  function putTexts(texts) {
    let size = 0;
    for (const bytes of texts) size += bytes.length + 1;
    if (size > textCapacity) {
      if (size > MAX_BLOCK) return null;
      const grown = wasm.korvelin_wasm_alloc(Math.max(size, 256));
      if (grown === 0) return null;
      if (text !== 0) wasm.korvelin_wasm_free(text);
      text = grown;
      textCapacity = Math.max(size, 256);
    }
    const bytes = memory();
    const pointers = [];
    let at = text;
    for (const piece of texts) {
      bytes.set(piece, at);
      bytes[at + piece.length] = 0;
      pointers.push(at);
      at += piece.length + 1;
    }
    return pointers;
  }

  /** @type {Map<number, string>} */
  const messages = new Map();

  return {
    version: readCString(wasm.korvelin_version_string(), 64),

    /**
     * The library's text for a status, unchanged.
     * @param {number} status
     */
    message(status) {
      let text = messages.get(status);
      if (text === undefined) {
        text = readCString(wasm.korvelin_status_message(status), 256);
        messages.set(status, text);
      }
      return text;
    },

    /** @param {bigint} size */
    packBound: (size) => BigInt.asUintN(64, wasm.korvelin_pack_bound64(size)),

    /**
     * Both names of a path's UTF-8 bytes, and the stored one as bytes for
     * begin; status is OK or EXTENSION_YYY, or NO_MEMORY. The output name
     * is the file's name on disk, without the blanks that pad its
     * extension in the header.
     * @param {Uint8Array} path
     */
    deriveNames(path) {
      const placed = putTexts([path]);
      if (placed === null) return { status: STATUS.NO_MEMORY, stored: new Uint8Array(0), storedName: '', outputName: '' };
      const status = wasm.korvelin_derive_names_n(placed[0], path.length, names, names + NAME_BUFFER);
      const stored = cString(names, NAME_BUFFER).slice();
      return {
        status,
        stored,
        storedName: decoder.decode(stored),
        outputName: decoder.decode(cString(names + NAME_BUFFER, NAME_BUFFER)).replace(/ +$/, ''),
      };
    },

    /**
     * The refusal that an input's first bytes (at most two) call for.
     * @param {Uint8Array} first
     */
    checkStart(first) {
      memory().set(first, stageIn);
      return wasm.korvelin_check_input_start(stageIn, first.length);
    },

    /**
     * A context begun on a file, or a failing status.
     * @param {Uint8Array} stored
     * @param {Uint8Array | null} stamp
     * @returns {{ context: number, status: number }}
     */
    begin(stored, stamp) {
      const placed = putTexts(stamp === null ? [stored] : [stored, stamp]);
      const context = spare.pop() ?? wasm.korvelin_packer_new();
      if (placed === null || context === 0) {
        if (context !== 0) wasm.korvelin_packer_free(context);
        return { context: 0, status: STATUS.NO_MEMORY };
      }
      const status = wasm.korvelin_packer_begin(context, placed[0], stamp === null ? 0 : placed[1]);
      if (status === STATUS.OK) return { context, status };
      wasm.korvelin_packer_free(context);
      return { context: 0, status };
    },

    /**
     * A context back, for the next file (begin abandons what it held).
     * @param {number} context
     */
    release(context) {
      if (spare.length < SPARE_CONTEXTS) spare.push(context);
      else wasm.korvelin_packer_free(context);
    },

    /**
     * A context whose state is not known any more (a call into the module
     * ended by an exception): it is not used again.
     * @param {number} context
     */
    discard(context) {
      wasm.korvelin_packer_free(context);
    },

    /**
     * Pushes bytes through the stages; every packed piece (a copy, at most
     * STAGE_BYTES) goes to onPiece. OK, or the status that ended the file.
     * @param {number} context
     * @param {Uint8Array} bytes
     * @param {(piece: Uint8Array) => void} onPiece
     */
    push(context, bytes, onPiece) {
      let at = 0;
      do {
        const slice = Math.min(STAGE_BYTES, bytes.length - at);
        memory().set(bytes.subarray(at, at + slice), stageIn);
        let used = 0;
        for (;;) {
          const status = wasm.korvelin_packer_push(context, stageIn + used, slice - used, sizes, stageOut, STAGE_BYTES,
            sizes + 4);
          if (status !== STATUS.OK && status !== STATUS.MORE_OUTPUT) return status;
          const view = new DataView(wasm.memory.buffer);
          used += view.getUint32(sizes, true);
          const made = view.getUint32(sizes + 4, true);
          if (made > 0) onPiece(memory().slice(stageOut, stageOut + made));
          if (status === STATUS.OK) break;
        }
        at += slice;
      } while (at < bytes.length);
      return STATUS.OK;
    },

    /**
     * Ends the file; its last pieces go to onPiece. OK, or the status that
     * ended the file.
     * @param {number} context
     * @param {(piece: Uint8Array) => void} onPiece
     */
    finish(context, onPiece) {
      for (;;) {
        const status = wasm.korvelin_packer_finish(context, stageOut, STAGE_BYTES, sizes + 4);
        if (status !== STATUS.OK && status !== STATUS.MORE_OUTPUT) return status;
        const made = new DataView(wasm.memory.buffer).getUint32(sizes + 4, true);
        if (made > 0) onPiece(memory().slice(stageOut, stageOut + made));
        if (status === STATUS.OK) return status;
      }
    },
  };
}

/** @typedef {ReturnType<typeof openModule>} Module */

module.exports = { STAGE_BYTES, openModule };
