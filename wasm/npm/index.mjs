// korvelin for Node's import: the instance require('korvelin') gives
// (index.cjs), so that code that mixes the two shares one module and one
// KorvelinError class.
import korvelin from './index.cjs';

export const {
  KorvelinError, Packer, createPackStream, deriveNames, pack, packAsync, packBound, packStream, version,
} = korvelin;
export default korvelin.default;
