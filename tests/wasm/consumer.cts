// A CommonJS consumer of the package's types (require, through index.d.cts),
// checked with tsc --strict like consumer.ts.
import korvelin = require('korvelin');
import worker = require('korvelin/worker');

const packed: korvelin.Packed = korvelin.pack(new Uint8Array(3), 'a.txt');
const error: typeof korvelin.KorvelinError = korvelin.KorvelinError;
const later: Promise<korvelin.Packed> = worker.packAsync(packed.bytes, 'a.txt');
// @ts-expect-error: a path is required
korvelin.pack(packed.bytes);
const viaDefault: korvelin.Packed = korvelin.default.pack(packed.bytes, 'b.txt');
console.log(error, later, viaDefault);
