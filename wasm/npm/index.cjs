// korvelin for Node's require('korvelin'); import 'korvelin' in Node gives
// this same instance (index.mjs), so the two share one module, one state
// and one KorvelinError class. The module is compiled synchronously from
// korvelin.wasm beside this file, so require needs no await.
'use strict';

const { readFileSync } = require('node:fs');
const { join } = require('node:path');

const { createEngine } = require('./engine.cjs');

const compiled = new WebAssembly.Module(readFileSync(join(__dirname, 'korvelin.wasm')));
const engine = createEngine();
module.exports = engine.start(new WebAssembly.Instance(compiled, engine.imports),
  () => new WebAssembly.Instance(compiled, engine.imports));
