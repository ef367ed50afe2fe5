// The page's Worker: packs one File at a time through a Packer, read in
// slices of the Blob (slice().arrayBuffer(), which every browser settles),
// so that its memory stays flat whatever the size; the packed pieces are
// gathered into a Blob as they come.
//
// Messages in: { type: 'pack', id, file, stamp }, { type: 'cancel', id }.
// Out: { type: 'ready', version } once the package has loaded (or
// { type: 'unavailable', message }); for a file, { type: 'progress', id,
// done } now and then, and at the end { type: 'packed', id, storedName,
// outputName, size, blob }, { type: 'refused', id, message } (the command's
// message), { type: 'unreadable', id, message } (the file could not be
// read), { type: 'cancelled', id } or { type: 'failed', id, message }.
//
// A cancel is seen between two pieces of at most PACK_STEP bytes, and a
// read under way is not waited for: it is left to settle on its own.
//
// The package is imported after the handler is in place: a message that
// arrives while a module Worker's top-level await is still pending is lost.
const loading = import('./korvelin.js');

// Each read takes this much of the file.
const READ_BYTES = 1024 * 1024;
// Packed between two turns of the Worker's event loop, when a cancel can come.
const PACK_STEP = 256 * 1024;
// Pieces are folded into a Blob once this much has gathered, so that the
// packed file need not stay in this Worker's heap (the browser keeps Blobs
// outside it, on disk when they grow large).
const FOLD_BYTES = 1024 * 1024;
// Progress at most every this many bytes read.
const PROGRESS_STEP = 1024 * 1024;

// A turn of the event loop, in which a message may be handled.
function nextTurn() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// The file being packed: { id, cancelled, stopped, stop }, stop() ending
// its waits (stopped settles).
let current = null;

// Why a read failed, for the page.
class Unreadable extends Error {}

async function readSlice(file, at) {
  try {
    return new Uint8Array(await file.slice(at, Math.min(file.size, at + READ_BYTES)).arrayBuffer());
  } catch (error) {
    throw new Unreadable(String(error?.message ?? error));
  }
}

// The file's job, current from the moment its message comes.
function start(id) {
  const job = { id, cancelled: false, stop: () => {} };
  job.stopped = new Promise((resolve) => {
    job.stop = () => {
      job.cancelled = true;
      resolve(null);
    };
  });
  current = job;
  return job;
}

async function pack({ id, file, stamp }, job) {
  const { stopped } = job;
  let packer = null;
  let parts = [];
  let pieces = [];
  let gathered = 0;
  let size = 0;
  const gather = (bytes) => {
    if (bytes.length === 0) return;
    pieces.push(bytes);
    gathered += bytes.length;
    size += bytes.length;
    if (gathered >= FOLD_BYTES) fold();
  };
  const fold = () => {
    parts.push(new Blob(pieces));
    pieces = [];
    gathered = 0;
  };
  try {
    const { Packer } = await loading;
    packer = new Packer(file.name, stamp);
    let reported = 0;
    for (let at = 0; at < file.size;) {
      const bytes = await Promise.race([readSlice(file, at), stopped]);
      if (job.cancelled) break;
      if (bytes.length === 0) throw new Unreadable('the file ended before its size');
      for (let step = 0; step < bytes.length && !job.cancelled; step += PACK_STEP) {
        gather(packer.push(bytes.subarray(step, step + PACK_STEP)));
        await Promise.race([nextTurn(), stopped]);
      }
      at += bytes.length;
      if (at - reported >= PROGRESS_STEP) {
        reported = at;
        self.postMessage({ type: 'progress', id, done: at });
      }
    }
    if (job.cancelled) {
      self.postMessage({ type: 'cancelled', id });
      return;
    }
    gather(packer.finish());
    fold();
    const blob = new Blob(parts, { type: 'application/octet-stream' });
    self.postMessage({ type: 'progress', id, done: file.size });
    self.postMessage({ type: 'packed', id, storedName: packer.storedName, outputName: packer.outputName, size, blob });
  } catch (error) {
    const { KorvelinError } = await loading;
    if (job.cancelled) {
      self.postMessage({ type: 'cancelled', id });
    } else if (error instanceof KorvelinError) {
      self.postMessage({ type: 'refused', id, message: error.message });
    } else if (error instanceof Unreadable) {
      self.postMessage({ type: 'unreadable', id, message: error.message });
    } else {
      self.postMessage({ type: 'failed', id, message: String(error?.message ?? error) });
    }
  } finally {
    // Nothing of the file is kept: its context goes back, its pieces go.
    packer?.dispose();
    parts = [];
    pieces = [];
    if (current === job) current = null;
  }
}

// One file at a time, in the order they come.
let queue = Promise.resolve();

self.onmessage = ({ data }) => {
  if (data.type === 'cancel') {
    if (current?.id === data.id) current.stop();
  } else if (data.type === 'pack') {
    const job = start(data.id);
    queue = queue.then(() => pack(data, job));
  }
};

loading.then(({ version }) => self.postMessage({ type: 'ready', version }),
  (error) => self.postMessage({ type: 'unavailable', message: String(error?.message ?? error) }));
