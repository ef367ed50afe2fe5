// The page: every chosen or dropped file is packed here, in the order given,
// and listed in #results with a download link and the command's line, or
// with the command's message when it is refused.
//
// Small files are read whole and packed on this thread; a big one would
// hold the page and its memory for seconds, so it goes to a Worker that
// reads it in slices through packStream and reports its progress.
import { KorvelinError, pack } from './korvelin.js';

// Above this, a file goes through the Worker.
const BIG_FILE = 4 * 1024 * 1024;

const filesInput = document.getElementById('files');
const stampInput = document.getElementById('stamp');
const drop = document.getElementById('drop');
const results = document.getElementById('results');
const status = document.getElementById('status');

let worker = null;
// One file at a time, in order; each waits for the one before.
let queue = Promise.resolve();

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// The command's progress line: both names as the header has them.
function commandLine(storedName, outputName) {
  return `${storedName} --> ${outputName.padEnd(storedName.length, ' ')}`;
}

function showPacked(item, { storedName, outputName }, blob) {
  const link = element('a', '', outputName);
  link.href = URL.createObjectURL(blob);
  link.download = outputName;
  item.replaceChildren(link, element('span', 'size', ` ${blob.size.toLocaleString('en')} bytes`),
    element('code', 'line', commandLine(storedName, outputName)));
}

function showRefused(item, file, message) {
  item.replaceChildren(element('span', 'file', `${file.name}: `), element('span', 'message', message));
}

function packHere(file, stamp, item) {
  return file.arrayBuffer().then((buffer) => {
    const packed = pack(new Uint8Array(buffer), file.name, stamp);
    showPacked(item, packed, new Blob([packed.bytes], { type: 'application/octet-stream' }));
  });
}

function packInWorker(file, stamp, item) {
  worker ??= new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  const progress = element('progress');
  progress.max = file.size;
  progress.value = 0;
  progress.setAttribute('aria-label', `Packing ${file.name}`);
  item.dataset.packedBy = 'worker';
  item.replaceChildren(element('span', 'file', `${file.name} `), progress);
  return new Promise((resolve, reject) => {
    const stop = () => {
      worker.onmessage = null;
      worker.onerror = null;
    };
    worker.onmessage = ({ data }) => {
      if (data.type === 'progress') {
        progress.value = data.done;
      } else if (data.type === 'packed') {
        stop();
        showPacked(item, data, data.blob);
        resolve();
      } else {
        stop();
        reject(data.code ? Object.assign(new Error(data.message), { refusal: true }) : new Error(data.message));
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      stop();
      worker.terminate();
      worker = null;
      reject(new Error(event.message || 'the packing worker stopped'));
    };
    worker.postMessage({ file, stamp });
  });
}

function packFile(file, stamp, item) {
  const packing = file.size > BIG_FILE ? packInWorker(file, stamp, item) : packHere(file, stamp, item);
  return packing.catch((error) => {
    const refusal = error instanceof KorvelinError || error.refusal;
    showRefused(item, file, refusal ? error.message : `Could not pack: ${error.message}`);
  });
}

function addFiles(fileList) {
  const stamp = stampInput.value;
  for (const file of Array.from(fileList)) {
    const item = element('li', '', `${file.name}: packing…`);
    results.append(item);
    queue = queue.then(() => packFile(file, stamp, item));
  }
}

filesInput.addEventListener('change', () => {
  addFiles(filesInput.files);
  // The same file chosen again is a change too.
  filesInput.value = '';
});

drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  addFiles(event.dataTransfer.files);
});
// A file dropped beside the zone is not opened in place of the page.
for (const type of ['dragover', 'drop']) {
  window.addEventListener(type, (event) => event.preventDefault());
}

status.textContent = 'Ready.';
document.documentElement.dataset.ready = 'true';
