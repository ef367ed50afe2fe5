// korvelin for Node's require('korvelin'); import 'korvelin' in Node gives
// this same instance (index.mjs), so the two share one module, one state
// and one KorvelinError class. The module is compiled synchronously from
// korvelin.wasm beside this file, so require needs no await. It imports
// nothing.
'use strict';

const { readFileSync } = require('node:fs');
const { join } = require('node:path');

const { start } = require('./engine.cjs');

const korvelin = start(new WebAssembly.Instance(new WebAssembly.Module(readFileSync(join(__dirname, 'korvelin.wasm')))));
// require('korvelin').default too, as bundlers and TypeScript's interop read it.
module.exports = { ...korvelin, default: korvelin };
