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

// Pieces are folded into a Blob once this much has gathered, so that the
// packed file need not stay in this Worker's heap (the browser keeps Blobs
// outside it, on disk when they grow large).
const FOLD_BYTES = 1024 * 1024;
// Progress at most every this many bytes read.
const PROGRESS_STEP = 1024 * 1024;

// Reads into one buffer of this size, again and again, where the browser
// lets a Blob's stream fill the reader's own buffer.
const READ_BYTES = 1024 * 1024;

// The chunks of file.stream(): into one reused buffer where the stream
// takes one (a byte stream's BYOB reader), else as the stream makes them.
function chunksOf(file) {
  const stream = file.stream();
  try {
    const reader = stream.getReader({ mode: 'byob' });
    let buffer = new ArrayBuffer(READ_BYTES);
    return {
      async next() {
        const { done, value } = await reader.read(new Uint8Array(buffer));
        if (done) return null;
        return value;
      },
      // The chunk has been packed: its buffer can be filled again.
      done(chunk) {
        buffer = chunk.buffer;
      },
      cancel: () => reader.cancel(),
    };
  } catch {
    const reader = stream.getReader();
    return {
      async next() {
        const { done, value } = await reader.read();
        return done ? null : value;
      },
      done() {},
      cancel: () => reader.cancel(),
    };
  }
}

let current = null;

async function pack({ id, file, stamp }) {
  const { createPackStream, deriveNames, KorvelinError } = await loading;
  current = { id, cancelled: false };
  const job = current;
  let read = 0;
  let reported = 0;
  const parts = [];
  let pieces = [];
  let gathered = 0;
  const fold = () => {
    parts.push(new Blob(pieces));
    pieces = [];
    gathered = 0;
  };
  const chunks = chunksOf(file);
  try {
    const packing = createPackStream(file.name, stamp);
    const writer = packing.writable.getWriter();
    const gathering = (async () => {
      const reader = packing.readable.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        pieces.push(value);
        gathered += value.length;
        if (gathered >= FOLD_BYTES) fold();
      }
    })();
    // A failure of the packer shows on both sides; the gathering side's is kept.
    gathering.catch(() => {});
    for (;;) {
      const chunk = await chunks.next();
      if (job.cancelled) throw new DOMException('cancelled', 'AbortError');
      if (chunk === null) break;
      read += chunk.length;
      // Packed once the write has resolved: the buffer is free again.
      await writer.write(chunk);
      chunks.done(chunk);
      if (read - reported >= PROGRESS_STEP) {
        reported = read;
        self.postMessage({ type: 'progress', id, done: read });
      }
    }
    await Promise.all([writer.close(), gathering]);
    fold();
    const blob = new Blob(parts, { type: 'application/octet-stream' });
    self.postMessage({ type: 'progress', id, done: read });
    self.postMessage({ type: 'packed', id, ...deriveNames(file.name), blob });
  } catch (error) {
    chunks.cancel().catch(() => {});
    if (job.cancelled) {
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
    if (current?.id === data.id) current.cancelled = true;
  } else if (data.type === 'pack') {
    pack(data);
  }
};

loading.then(({ version }) => self.postMessage({ type: 'ready', version }),
  (error) => self.postMessage({ type: 'unavailable', message: String(error?.message ?? error) }));
