// korvelin as an ES module for browsers, Workers and any other runtime:
// the module is fetched from korvelin.wasm beside this file (bundlers that
// understand new URL('./korvelin.wasm', import.meta.url) copy it) and
// compiled while this file is imported (a top-level await), so that every
// call is synchronous afterwards. Node's import and require take index.mjs
// and index.cjs instead; this file still runs there when imported by path.
import engineModule from './engine.js';

async function compileModule() {
  const url = new URL('./korvelin.wasm', import.meta.url);
  // Node's fetch takes no file: URL; other runtimes' fetch may.
  if (url.protocol === 'file:' && typeof process === 'object' && process.versions?.node) {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`korvelin: cannot load ${url}: HTTP ${response.status}`);
  // Streaming compilation needs the right media type, which not every
  // static server gives.
  if (response.headers.get('Content-Type')?.startsWith('application/wasm')) {
    return WebAssembly.compileStreaming(response);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

// The module imports nothing.
const korvelin = engineModule.start(await WebAssembly.instantiate(await compileModule()));

export const {
  KorvelinError, Packer, createPackStream, deriveNames, pack, packAsync, packBound, packStream, version,
} = korvelin;
export default korvelin;
