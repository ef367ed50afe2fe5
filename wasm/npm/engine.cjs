// korvelin for JavaScript: everything the package's entries share, written
// once. index.cjs (Node's require), index.mjs (Node's import, over the same
// instance) and index.js (browsers, Workers and other runtimes: this file
// and its parts joined and wrapped as an ES module by the build, as
// engine.js) differ only in how they get the WebAssembly module; worker.*
// add packAsync in a Worker.
//
// start(instance) gives the package's interface over an instance of the
// module, which imports nothing:
//  - pack, packStream, deriveNames, packBound, version: synchronous;
//  - Packer, createPackStream, packAsync: a file fed in pieces, for input
//    that arrives over time.
// Every one of them goes through the Packer (engine/packer.cjs), the one
// road into the library. The parts, by concern:
//   engine/status.cjs   the statuses (one table) and KorvelinError
//   engine/checks.cjs   what is checked of arguments, before the module
//   engine/module.cjs   the instance: its exports, memory and contexts
//   engine/packer.cjs   the Packer
//   engine/streams.cjs  packStream, createPackStream, packAsync
//   engine/worker.cjs   both sides of korvelin/worker
'use strict';

const { bytesOf, describe } = require('./engine/checks.cjs');
const { openModule } = require('./engine/module.cjs');
const { packerClass } = require('./engine/packer.cjs');
const { STATUS, errorClass, oneLine } = require('./engine/status.cjs');
const { streamForms } = require('./engine/streams.cjs');
const { internals, serveWorker, workerPackAsync } = require('./engine/worker.cjs');

/**
 * The interface over an instance of the module.
 * @param {WebAssembly.Instance} instance
 */
function start(instance) {
  const module = openModule(instance);
  const KorvelinError = errorClass((status) => oneLine(module.message(status)));
  const packers = packerClass(module, KorvelinError);
  const { Packer, namesOf, packAll, badArgument } = packers;
  const { packStream, createPackStream, packAsync, feed } = streamForms(packers, KorvelinError);

  /** The library's version, "MAJOR.MINOR.PATCH". */
  const version = module.version;

  /**
   * The name stored in the header and the name of the file to create.
   * @param {string} path
   * @returns {{ storedName: string, outputName: string }}
   */
  function deriveNames(path) {
    const { status, storedName, outputName } = namesOf(path);
    if (status !== STATUS.OK) throw new KorvelinError(status);
    return { storedName, outputName };
  }

  /**
   * The most bytes pack can return for an input of inputSize bytes.
   * @param {number} inputSize
   * @returns {number}
   */
  function packBound(inputSize) {
    if (typeof inputSize !== 'number' || !Number.isSafeInteger(inputSize) || inputSize < 0) {
      throw badArgument(`inputSize is ${describe(inputSize)}, not a non-negative safe integer`);
    }
    // The 64-bit call: the module's size_t stops at 4 GiB.
    const bound = module.packBound(BigInt(inputSize));
    if (bound > BigInt(Number.MAX_SAFE_INTEGER)) {
      throw badArgument(`the bound for inputSize ${inputSize} is beyond Number.MAX_SAFE_INTEGER`);
    }
    return Number(bound);
  }

  /**
   * Packs the bytes of input into a new Uint8Array.
   * @param {import('./engine/checks.cjs').Bytes} input
   * @param {string} path
   * @param {string | null} [stamp]
   * @returns {{ bytes: Uint8Array, storedName: string, outputName: string }}
   */
  function pack(input, path, stamp) {
    const bytes = bytesOrThrow(input);
    const packer = new Packer(path, stamp);
    return { bytes: packAll(packer, bytes), storedName: packer.storedName, outputName: packer.outputName };
  }

  /** @param {unknown} input */
  function bytesOrThrow(input) {
    const bytes = bytesOf(input, 'input');
    if (typeof bytes === 'string') throw badArgument(bytes);
    return bytes;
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

/** @typedef {ReturnType<typeof start>} Korvelin */

module.exports = { start, serveWorker, workerPackAsync };
