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
//  - Contexts (about 160 KB each) live in at most MAX_CONTEXTS slots, so
//    the memory stays bounded however many files are open. A file that
//    needs one when all are held takes the least recently used: its
//    owner's context is copied out whole into that owner's box, and copied
//    back to the same address before the owner's next call (after setting
//    aside whoever holds the slot then). This is exact because between two
//    calls a context points at nothing outside itself. A released slot
//    waits for the next file; only free ones beyond SPARE_CONTEXTS go back
//    to the module's allocator, and never one whose address a box needs.
//  - The slots hold a file's box only while it holds the slot, and never
//    its Packer: a dropped Packer's copy goes with it at the next
//    collection. (A WeakRef would keep every Packer made in one job, and
//    its copy, alive until the job ends.)
//  - A slot whose call ended by an exception is not begun on again; only
//    a copy put back whole over it, which replaces every byte, revives it.
'use strict';

const { STATUS } = require('./status.cjs');

// Input copied into the module, and packed bytes taken out, per C call.
const STAGE_BYTES = 64 * 1024;
// korvelin_derive_names_n writes each name into 13 bytes: 12 and a NUL.
const NAME_BUFFER = 13;
// Released contexts kept for the next files.
const SPARE_CONTEXTS = 4;
// Contexts in the module at once, held or free.
const MAX_CONTEXTS = 8;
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
 * @property {() => number} korvelin_wasm_context_size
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
 * A file's hold on a context: its address while it holds one or has one
 * set aside (0 otherwise). The Packer's FinalizationRegistry keeps it.
 * @typedef {{ context: number }} Held
 */
/**
 * Where a file's context waits while another file uses its slot; only the
 * file itself keeps it between calls.
 * @typedef {{ image: Uint8Array | null }} Box
 */
/**
 * A context of the module. Invariant: held is null or its context is this
 * one, and box is held's; saved counts the boxes holding a copy for this
 * address, which must stay the module's while any does.
 * @typedef {{ context: number, held: Held | null, box: Box | null, used: number, saved: number, broken: boolean }} Slot
 */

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
  const contextSize = wasm.korvelin_wasm_context_size();
  /** @type {Map<number, Slot>} */
  const slots = new Map();
  // Orders the slots' last uses.
  let clock = 0;

  /**
   * Sets a slot's file aside: its context's bytes go into its box.
   * @param {Slot} slot
   */
  function evict(slot) {
    if (slot.held === null) return;
    /** @type {Box} */ (slot.box).image = memory().slice(slot.context, slot.context + contextSize);
    slot.saved += 1;
    slot.held = null;
    slot.box = null;
  }

  /**
   * A free slot for a new file, setting the least recently used file aside
   * when all are held; null when the module has none to give.
   * @returns {Slot | null}
   */
  function claim() {
    /** @type {Slot | null} */
    let oldest = null;
    for (const slot of slots.values()) {
      if (slot.broken) continue;
      if (slot.held === null) return slot;
      if (oldest === null || slot.used < oldest.used) oldest = slot;
    }
    if (slots.size < MAX_CONTEXTS || oldest === null) {
      const context = wasm.korvelin_packer_new();
      if (context !== 0) {
        const slot = { context, held: null, box: null, used: 0, saved: 0, broken: false };
        slots.set(context, slot);
        return slot;
      }
      if (oldest === null) return null;
    }
    evict(oldest);
    return oldest;
  }

  /**
   * Gives a slot to a file.
   * @param {Slot} slot
   * @param {Held} held
   * @param {Box} box
   */
  function seat(slot, held, box) {
    slot.held = held;
    slot.box = box;
    slot.used = ++clock;
    held.context = slot.context;
  }

  /**
   * A slot nobody holds goes back to the allocator when it is broken or
   * beyond the spares, unless a box still needs its address.
   * @param {Slot} slot
   */
  function trim(slot) {
    if (slot.held !== null || slot.saved > 0) return;
    let free = 0;
    for (const other of slots.values()) if (other.held === null && !other.broken) ++free;
    if (slot.broken || free > SPARE_CONTEXTS) {
      slots.delete(slot.context);
      wasm.korvelin_packer_free(slot.context);
    }
  }

  /**
   * A file's context in place for a call: its own copy put back at its
   * address when it was set aside.
   * @param {Held} held
   * @param {Box} box
   */
  function enter(held, box) {
    const slot = /** @type {Slot} */ (slots.get(held.context));
    if (slot.held !== held) {
      evict(slot);
      memory().set(/** @type {Uint8Array} */ (box.image), slot.context);
      box.image = null;
      slot.saved -= 1;
      slot.broken = false;
      slot.held = held;
      slot.box = box;
    }
    slot.used = ++clock;
    return slot.context;
  }

  /**
   * Ends a file's hold on its context, held or set aside.
   * @param {Held} held
   * @param {Box | null} box null when the file is gone, and its box with it
   * @param {boolean} broken whether a call on it ended by an exception
   */
  function letGo(held, box, broken) {
    const slot = slots.get(held.context);
    held.context = 0;
    if (box !== null) box.image = null;
    if (slot === undefined) return;
    if (slot.held === held) {
      slot.held = null;
      slot.box = null;
      slot.broken ||= broken;
    } else {
      slot.saved -= 1;
    }
    trim(slot);
  }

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
     * A context begun on a file, held through `held` (its address there
     * when the status is OK).
     * @param {Held} held
     * @param {Box} box
     * @param {Uint8Array} stored
     * @param {Uint8Array | null} stamp
     * @returns {number} the status
     */
    begin(held, box, stored, stamp) {
      const placed = putTexts(stamp === null ? [stored] : [stored, stamp]);
      if (placed === null) return STATUS.NO_MEMORY;
      const slot = claim();
      if (slot === null) return STATUS.NO_MEMORY;
      seat(slot, held, box);
      const status = wasm.korvelin_packer_begin(slot.context, placed[0], stamp === null ? 0 : placed[1]);
      if (status !== STATUS.OK) letGo(held, box, false);
      return status;
    },

    /**
     * A context back, for the next file (begin abandons what it held).
     * @param {Held} held
     * @param {Box | null} box
     */
    release: (held, box) => letGo(held, box, false),

    /**
     * A context whose state is not known any more (a call into the module
     * ended by an exception): it is not begun on again.
     * @param {Held} held
     * @param {Box} box
     */
    discard: (held, box) => letGo(held, box, true),

    /**
     * Pushes bytes through the stages; every packed piece (a copy, at most
     * STAGE_BYTES) goes to onPiece. OK, or the status that ended the file.
     * @param {Held} held
     * @param {Box} box
     * @param {Uint8Array} bytes
     * @param {(piece: Uint8Array) => void} onPiece
     */
    push(held, box, bytes, onPiece) {
      let at = 0;
      do {
        const slice = Math.min(STAGE_BYTES, bytes.length - at);
        memory().set(bytes.subarray(at, at + slice), stageIn);
        let used = 0;
        for (;;) {
          const status = wasm.korvelin_packer_push(enter(held, box), stageIn + used, slice - used, sizes, stageOut, STAGE_BYTES,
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
     * @param {Held} held
     * @param {Box} box
     * @param {(piece: Uint8Array) => void} onPiece
     */
    finish(held, box, onPiece) {
      for (;;) {
        const status = wasm.korvelin_packer_finish(enter(held, box), stageOut, STAGE_BYTES, sizes + 4);
        if (status !== STATUS.OK && status !== STATUS.MORE_OUTPUT) return status;
        const made = new DataView(wasm.memory.buffer).getUint32(sizes + 4, true);
        if (made > 0) onPiece(memory().slice(stageOut, stageOut + made));
        if (status === STATUS.OK) return status;
      }
    },
  };
}

/** @typedef {ReturnType<typeof openModule>} Module */

module.exports = { STAGE_BYTES, MAX_CONTEXTS, openModule };
