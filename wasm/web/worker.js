// Packs one big File at a time for the page, in constant memory: the input
// is read in slices with FileReaderSync (packStream needs its bytes at once),
// and the packed pieces are gathered into a Blob as they come.
//
// Messages in: { file, stamp }. Out: { type: 'progress', done } now and
// then; at the end { type: 'packed', storedName, outputName, blob } or
// { type: 'refused', code, message } or { type: 'failed', message }.
//
// The package is imported after the handler is in place: a message that
// arrives while a module worker's top-level await is still pending is lost.
const korvelin = import('./korvelin.js');

// Pieces are folded into the Blob once this much has gathered, so that the
// packed file need not stay in this Worker's heap.
const FOLD_BYTES = 8 * 1024 * 1024;
// Progress at most every this many bytes read.
const PROGRESS_STEP = 1024 * 1024;

self.onmessage = async ({ data: { file, stamp } }) => {
  let KorvelinError;
  let packStream;
  try {
    ({ KorvelinError, packStream } = await korvelin);
  } catch (error) {
    self.postMessage({ type: 'failed', message: `the packer could not be loaded: ${error.message}` });
    return;
  }
  const reader = new FileReaderSync();
  let offset = 0;
  let reported = 0;
  let blob = new Blob([]);
  let pieces = [];
  let gathered = 0;
  const fold = () => {
    blob = new Blob([blob, ...pieces], { type: 'application/octet-stream' });
    pieces = [];
    gathered = 0;
  };
  const read = (buffer) => {
    const slice = reader.readAsArrayBuffer(file.slice(offset, offset + buffer.length));
    buffer.set(new Uint8Array(slice));
    offset += slice.byteLength;
    if (offset - reported >= PROGRESS_STEP) {
      reported = offset;
      self.postMessage({ type: 'progress', done: offset });
    }
    return slice.byteLength;
  };
  const write = (bytes) => {
    pieces.push(bytes.slice());
    gathered += bytes.length;
    if (gathered >= FOLD_BYTES) fold();
  };
  try {
    const { storedName, outputName } = packStream(read, write, file.name, stamp);
    fold();
    self.postMessage({ type: 'packed', storedName, outputName, blob });
  } catch (error) {
    if (error instanceof KorvelinError) {
      self.postMessage({ type: 'refused', code: error.code, message: error.message });
    } else {
      self.postMessage({ type: 'failed', message: error.message });
    }
  }
};
