// korvelin/worker's two sides: serveWorker runs in the Worker and packs one
// file from the messages it gets; workerPackAsync, on the caller's thread,
// reads the source (packAsync's reading loop, abort and progress) and posts
// it over in copies, ending the Worker with the call.
'use strict';

const { join, readOptions } = require('./checks.cjs');

/**
 * @typedef {import('./streams.cjs').Source} Source
 * @typedef {import('./checks.cjs').Options} Options
 * @typedef {import('./checks.cjs').CheckedOptions} CheckedOptions
 * @typedef {{ Packer: new (path: string, stamp?: string | null) => { push(chunk: Uint8Array): Uint8Array,
 *   finish(): Uint8Array, dispose(): void, storedName: string, outputName: string },
 *   KorvelinError: new (status: number, options?: { message?: string, cause?: unknown }) => Error & { status: number } }} Interface
 */

// What the Worker entry needs of an interface besides what it exports, by
// its KorvelinError class (which every entry of a realm shares).
/** @type {WeakMap<Function, { feed: (source: unknown, options: CheckedOptions, push: (bytes: Uint8Array) => void | Promise<void>, finish: () => Promise<void>) => Promise<void> }>} */
const internals = new WeakMap();

/**
 * A Worker's side of the Worker entry's packAsync: one file, from the
 * messages { begin: { path, stamp } }, { chunk } (any number), { finish };
 * it answers { taken } to each chunk, then { packed: { bytes, storedName,
 * outputName } } with the buffer transferred, or { failed: status }.
 * @param {Promise<Interface> | Interface} loading the package in the Worker
 * @param {{ post: (message: unknown, transfer?: any[]) => void, listen: (handler: (message: any) => void) => void }} port
 */
function serveWorker(loading, port) {
  /** @type {Promise<unknown>} */
  let queue = Promise.resolve();
  /** @type {InstanceType<Interface['Packer']> | null} */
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
 * @param {Interface} korvelin the package on this thread, for its checks and its error class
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
   * @param {string | null | Options} [stamp] or the options, with the stamp among them
   * @param {Options} [options]
   * @returns {Promise<{ bytes: Uint8Array, storedName: string, outputName: string }>}
   */
  return async function packAsync(source, path, stamp, options) {
    const checked = readOptions(stamp, options);
    const stampText = /** @type {string | null | undefined} */ (checked.stamp);
    // The path and the stamp are checked here, at once, as packAsync does.
    new korvelin.Packer(path, stampText).dispose();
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
      worker.post({ begin: { path, stamp: stampText ?? null } });
      /** @type {{ bytes: Uint8Array, storedName: string, outputName: string } | null} */
      let packed = null;
      let ahead = 0;
      await feed(source, checked, async (bytes) => {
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

module.exports = { internals, serveWorker, workerPackAsync };
