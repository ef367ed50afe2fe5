// The page's Worker: packs one File at a time, streamed from file.stream()
// through createPackStream, so that its memory stays flat whatever the
// size; the packed pieces are gathered into a Blob as they come.
//
// Messages in: { type: 'pack', id, file, stamp }, { type: 'cancel', id }.
// Out: { type: 'ready', version } once the package has loaded (or
// { type: 'unavailable', message }); for a file, { type: 'progress', id,
// done } now and then, and at the end { type: 'packed', id, storedName,
// outputName, blob }, { type: 'refused', id, message } (the command's
// message), { type: 'cancelled', id } or { type: 'failed', id, message }.
//
// The package is imported after the handler is in place: a message that
// arrives while a module Worker's top-level await is still pending is lost.
const loading = import('./korvelin.js');

// Pieces are folded into the Blob once this much has gathered, so that the
// packed file need not stay in this Worker's heap.
const FOLD_BYTES = 8 * 1024 * 1024;
// Progress at most every this many bytes read.
const PROGRESS_STEP = 1024 * 1024;

let current = null;

async function pack({ id, file, stamp }) {
  const { createPackStream, deriveNames, KorvelinError } = await loading;
  const controller = new AbortController();
  current = { id, controller };
  let read = 0;
  let reported = 0;
  let blob = new Blob([]);
  let pieces = [];
  let gathered = 0;
  const fold = () => {
    blob = new Blob([blob, ...pieces], { type: 'application/octet-stream' });
    pieces = [];
    gathered = 0;
  };
  const counting = new TransformStream({
    transform(chunk, stream) {
      read += chunk.length;
      if (read - reported >= PROGRESS_STEP) {
        reported = read;
        self.postMessage({ type: 'progress', id, done: read });
      }
      stream.enqueue(chunk);
    },
  });
  const gathering = new WritableStream({
    write(piece) {
      pieces.push(piece);
      gathered += piece.length;
      if (gathered >= FOLD_BYTES) fold();
    },
  });
  try {
    await file.stream().pipeThrough(counting).pipeThrough(createPackStream(file.name, stamp))
      .pipeTo(gathering, { signal: controller.signal });
    fold();
    self.postMessage({ type: 'progress', id, done: read });
    self.postMessage({ type: 'packed', id, ...deriveNames(file.name), blob });
  } catch (error) {
    if (controller.signal.aborted) {
      self.postMessage({ type: 'cancelled', id });
    } else if (error instanceof KorvelinError) {
      self.postMessage({ type: 'refused', id, message: error.message });
    } else {
      self.postMessage({ type: 'failed', id, message: String(error?.message ?? error) });
    }
  } finally {
    current = null;
  }
}

self.onmessage = ({ data }) => {
  if (data.type === 'cancel') {
    if (current?.id === data.id) current.controller.abort();
  } else if (data.type === 'pack') {
    pack(data);
  }
};

loading.then(({ version }) => self.postMessage({ type: 'ready', version }),
  (error) => self.postMessage({ type: 'unavailable', message: String(error?.message ?? error) }));
