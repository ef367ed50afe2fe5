// The Packer: one file packed from pieces as they come, on a context of the
// C interface (korvelin_packer_*), the one road every form of the package
// takes into the library.
//
// What must hold:
//  - Refusals come in the command's order, as early as the bytes allow: the
//    library's check of the first two bytes (EMPTY_INPUT, ALREADY_PACKED)
//    from the push that brings the second byte, or at finish; a name that
//    has no output (EXTENSION_YYY) only after it, and then no byte of the
//    input beyond those two is taken.
//  - A context is held only while a file needs one. A Packer keeps its
//    first HELD_BYTES of input itself and takes a context when more come,
//    or at finish; pack and the stream forms, which end within the call
//    or the pipe, take one at once. The module has a few slots for them
//    and sets the least recently used file aside in its box when all are
//    held, so however many Packers are open or dropped, the module's
//    memory stays bounded; one dropped gives its slot back when it is
//    collected.
//  - After finish, a failure or dispose, every call is MISUSE, and the
//    context is back in the free list. A context left by an exception out
//    of the module (a trap, the JavaScript stack running out inside it) is
//    never used again.
'use strict';

const { bytesOf, join: joinPieces, textBytes } = require('./checks.cjs');
const { STATUS } = require('./status.cjs');

// What a Packer keeps of its input before it takes a context.
const HELD_BYTES = 64 * 1024;
// The input's first bytes decide its refusals.
const REFUSAL_BYTES = 2;

/**
 * The Packer class of one instance, and the package's inner access to it.
 * @param {import('./module.cjs').Module} module
 * @param {ReturnType<typeof import('./status.cjs').errorClass>} KorvelinError
 */
function packerClass(module, KorvelinError) {
  /** @param {string} message */
  const badArgument = (message) => new KorvelinError(STATUS.BAD_ARGUMENT, { message });

  /**
   * Both names of path, or the failure.
   * @param {unknown} path
   */
  function namesOf(path) {
    const bytes = textBytes(path, 'path');
    if (typeof bytes === 'string') throw badArgument(bytes);
    const named = module.deriveNames(/** @type {Uint8Array} */ (bytes));
    if (named.status !== STATUS.OK && named.status !== STATUS.EXTENSION_YYY) throw new KorvelinError(named.status);
    return named;
  }

  // Contexts of Packers dropped while they held one go back to the module.
  const dropped = new FinalizationRegistry(
    /** @param {{ context: number }} held */
    (held) => {
      if (held.context !== 0) module.release(held, null);
    });

  /** @typedef {(piece: Uint8Array) => void} OnPiece */
  /** @type {(self: Packer, bytes: Uint8Array, onPiece: OnPiece, now: boolean) => void} */
  let pushInto;
  /** @type {(self: Packer, onPiece: OnPiece) => void} */
  let finishInto;
  /** @type {(self: Packer) => number} */
  let wanted;

  /** One file packed from pieces as they come, on a context of the C interface. */
  class Packer {
    /** Whether the file still takes calls. */
    #open = true;
    /** The context, when it holds one (shared with the registry). */
    #held = { context: 0 };
    /** Its context while another file has its slot (the module's only between calls). */
    #box = { image: /** @type {Uint8Array | null} */ (null) };
    /** @type {Uint8Array} */
    #stored;
    /** @type {Uint8Array | null} */
    #stamp;
    /** Whether the name has no output (EXTENSION_YYY). */
    #yyy;
    /** The input's first bytes, and how many of them have come. */
    #first = new Uint8Array(REFUSAL_BYTES);
    #taken = 0;
    /** Input kept before a context is taken. @type {Uint8Array[]} */
    #kept = [];
    #keptBytes = 0;

    /**
     * @param {string} path the path as typed
     * @param {string | null} [stamp] the text the command takes after the input
     */
    constructor(path, stamp) {
      const named = namesOf(path);
      const stampBytes = textBytes(stamp, 'stamp');
      if (typeof stampBytes === 'string') throw badArgument(stampBytes);
      /** The 8.3 name in the header: 'PROG.C  '. */
      this.storedName = named.storedName;
      /** The file on disk, without the blanks that pad the header's extension: 'PROG.CY'. */
      this.outputName = named.outputName;
      this.#stored = named.stored;
      this.#stamp = stampBytes;
      this.#yyy = named.status === STATUS.EXTENSION_YYY;
    }

    /**
     * Packs the next bytes of the file; returns the packed bytes ready so
     * far (maybe none), a copy the caller owns.
     * @param {Bytes} chunk
     * @returns {Uint8Array}
     */
    push(chunk) {
      Packer.#brand(this);
      const bytes = bytesOf(chunk, 'chunk');
      if (typeof bytes === 'string') throw badArgument(bytes);
      /** @type {Uint8Array[]} */
      const pieces = [];
      this.#guard(() => this.#push(bytes, (piece) => pieces.push(piece), false));
      return joinPieces(pieces);
    }

    /**
     * Ends the input; returns the rest of the packed file, a copy the
     * caller owns. The context is released.
     * @returns {Uint8Array}
     */
    finish() {
      Packer.#brand(this);
      /** @type {Uint8Array[]} */
      const pieces = [];
      this.#guard(() => this.#finish((piece) => pieces.push(piece)));
      return joinPieces(pieces);
    }

    /** Releases the context; the file is abandoned unless it was finished. */
    dispose() {
      Packer.#brand(this);
      this.#close();
    }

    /** The same as dispose, for `using`. */
    [DISPOSE]() {
      this.dispose();
    }

    /** @param {unknown} self */
    static #brand(self) {
      if (typeof self !== 'object' || self === null || !(#open in self)) throw badArgument('this is not a Packer');
    }

    /**
     * Runs a step; should the module end it with an exception, its context
     * is dropped and the file is over.
     * @param {() => void} step
     */
    #guard(step) {
      try {
        step();
      } catch (error) {
        if (!(error instanceof KorvelinError) && this.#held.context !== 0) {
          module.discard(this.#held, this.#box);
        }
        if (!(error instanceof KorvelinError)) this.#close();
        throw error;
      }
    }

    #close() {
      this.#open = false;
      this.#kept = [];
      if (this.#held.context === 0) return;
      module.release(this.#held, this.#box);
      dropped.unregister(this.#held);
    }

    /** @param {number} status */
    #fail(status) {
      this.#close();
      return new KorvelinError(status);
    }

    /** Takes a context now if it has none, with the input kept so far. */
    #context() {
      if (this.#held.context !== 0) return;
      const status = module.begin(this.#held, this.#box, this.#stored, this.#stamp);
      if (status !== STATUS.OK) throw this.#fail(status);
      dropped.register(this, this.#held, this.#held);
    }

    /**
     * @param {Uint8Array} bytes
     * @param {OnPiece} onPiece
     * @param {boolean} now whether to take a context at once
     */
    #push(bytes, onPiece, now) {
      if (!this.#open) throw new KorvelinError(STATUS.MISUSE);
      let input = bytes;
      if (this.#taken < REFUSAL_BYTES) {
        const first = input.subarray(0, REFUSAL_BYTES - this.#taken);
        this.#first.set(first, this.#taken);
        this.#taken += first.length;
        // A context makes the same check itself, from the same push.
        const checking = this.#yyy || (!now && this.#held.context === 0);
        if (this.#taken === REFUSAL_BYTES && checking) {
          const status = module.checkStart(this.#first);
          if (status !== STATUS.OK) throw this.#fail(status);
          if (this.#yyy) throw this.#fail(STATUS.EXTENSION_YYY);
        }
        // A name without output needs no byte past the first two.
        if (this.#yyy) return;
      }
      if (!now && this.#held.context === 0 && this.#keptBytes + input.length <= HELD_BYTES) {
        if (input.length > 0) this.#kept.push(input.slice());
        this.#keptBytes += input.length;
        return;
      }
      this.#context();
      for (const kept of this.#kept.splice(0)) {
        const status = module.push(this.#held, this.#box, kept, onPiece);
        if (status !== STATUS.OK) throw this.#fail(status);
      }
      const status = module.push(this.#held, this.#box, input, onPiece);
      if (status !== STATUS.OK) throw this.#fail(status);
    }

    /** @param {OnPiece} onPiece */
    #finish(onPiece) {
      if (!this.#open) throw new KorvelinError(STATUS.MISUSE);
      if (this.#taken < REFUSAL_BYTES) {
        const status = module.checkStart(this.#first.subarray(0, this.#taken));
        if (status !== STATUS.OK) throw this.#fail(status);
      }
      if (this.#yyy) throw this.#fail(STATUS.EXTENSION_YYY);
      this.#push(new Uint8Array(0), onPiece, true);
      const status = module.finish(this.#held, this.#box, onPiece);
      if (status !== STATUS.OK) throw this.#fail(status);
      this.#close();
    }

    static {
      // The package's own calls: pieces one by one, and no input kept.
      pushInto = (self, bytes, onPiece, now) => self.#guard(() => self.#push(bytes, onPiece, now));
      finishInto = (self, onPiece) => self.#guard(() => self.#finish(onPiece));
      // How many more bytes of input the file can use (Infinity but for a
      // name without output).
      wanted = (self) => (self.#yyy ? REFUSAL_BYTES - self.#taken : Infinity);
    }
  }

  /**
   * pack's whole run: all of bytes, then the end.
   * @param {Packer} packer
   * @param {Uint8Array} bytes
   */
  function packAll(packer, bytes) {
    /** @type {Uint8Array[]} */
    const pieces = [];
    const onPiece = (/** @type {Uint8Array} */ piece) => pieces.push(piece);
    try {
      pushInto(packer, bytes, onPiece, true);
      finishInto(packer, onPiece);
    } finally {
      packer.dispose();
    }
    return joinPieces(pieces);
  }

  return { Packer, namesOf, packAll, pushInto, finishInto, wanted, badArgument };
}

// `using p = new Packer(...)` where the engine has Symbol.dispose; a symbol
// of no meaning where it has none.
/** @type {typeof Symbol.dispose} */
const DISPOSE = /** @type {any} */ (Symbol).dispose ?? Symbol('Symbol.dispose');

/** @typedef {import('./checks.cjs').Bytes} Bytes */

module.exports = { packerClass };
