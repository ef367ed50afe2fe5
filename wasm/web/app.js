// The page: every chosen or dropped file is packed in a Worker (worker.js),
// one at a time in the order given, and listed in #results with its
// progress and a Cancel while it packs, then a download link, its sizes and
// the command's line, or the command's message when it is refused, each
// with a Remove on its first line. Object URLs live as long as their item:
// Remove and Clear revoke them. The status line says what is happening.
//
// Nothing here reads a file: the Worker reads each one in slices through
// the packer, so that the page's memory stays flat whatever the size.
// Cancel says "cancelled" at once; the next file starts once the Worker
// has dropped the cancelled one, which it does between two pieces.

const filesInput = document.getElementById('files');
const stampInput = document.getElementById('stamp');
const drop = document.getElementById('drop');
const results = document.getElementById('results');
const status = document.getElementById('status');
const help = document.getElementById('help');
const clear = document.getElementById('clear');

// Files waiting, the one in the Worker, and those done (packed, refused or
// cancelled); each { id, file, stamp, item, url }.
const waiting = [];
let current = null;
const done = [];
let nextId = 1;
let packedCount = 0;
// What happened last, for the status line once nothing is left to pack;
// a cancellation is said while the next files pack too.
let news = '';
let cancelledNews = '';
let ready = false;
let worker = null;

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function button(text, label, onClick) {
  const node = element('button', 'small', text);
  node.type = 'button';
  node.setAttribute('aria-label', label);
  node.addEventListener('click', onClick);
  return node;
}

const number = (n) => n.toLocaleString('en');

// The command's progress line: both names as the header has them.
function commandLine(storedName, outputName) {
  return `${storedName} --> ${outputName.padEnd(storedName.length, ' ')}`;
}

function say(text) {
  status.textContent = text;
}

function unavailable(why) {
  ready = false;
  say(`The packer could not be loaded (${why}).`);
  help.hidden = false;
  document.documentElement.dataset.state = 'unavailable';
}

function showWaiting(job) {
  job.item.replaceChildren(element('span', 'file', job.file.name),
    element('span', 'size', ` ${number(job.file.size)} bytes, waiting`),
    button('Cancel', `Cancel ${job.file.name}`, () => cancel(job)));
}

function showProgress(job, done) {
  const total = job.file.size;
  const percent = total === 0 ? 100 : Math.floor((done / total) * 100);
  job.progress.value = done;
  job.figure.textContent = ` ${number(done)} of ${number(total)} bytes (${percent} %)`;
}

function showPacking(job) {
  const progress = element('progress');
  progress.max = Math.max(job.file.size, 1);
  progress.value = 0;
  progress.setAttribute('aria-label', `Packing ${job.file.name}`);
  Object.assign(job, { progress, figure: element('span', 'figure') });
  job.item.replaceChildren(element('span', 'file', job.file.name), job.figure,
    button('Cancel', `Cancel ${job.file.name}`, () => cancel(job)), progress);
  showProgress(job, 0);
}

// On a phone the list is longer than the screen: the newest result is
// brought into view.
const narrow = window.matchMedia('(max-width: 40rem)');

// A result: its first line, with Remove at its end, then anything below.
function removable(job, line, below = []) {
  const head = element('div', 'result');
  head.append(...line, button('Remove', `Remove ${job.file.name}`, () => remove(job)));
  job.item.replaceChildren(head, ...below);
  job.item.dataset.state = 'done';
  done.push(job);
  if (narrow.matches) job.item.scrollIntoView({ block: 'nearest' });
}

// "35,149 → 14,720 bytes, 42 %"
function sizes(input, packed) {
  return `${number(input)} → ${number(packed)} bytes, ${number(Math.round((packed / Math.max(input, 1)) * 100))} %`;
}

function showPacked(job, { storedName, outputName, blob }) {
  job.url = URL.createObjectURL(blob);
  const link = element('a', '', outputName);
  link.href = job.url;
  link.download = outputName;
  removable(job, [link, element('span', 'size', ` ${sizes(job.file.size, blob.size)} `)],
    [element('code', 'line', commandLine(storedName, outputName))]);
}

function showMessage(job, text) {
  removable(job, [element('span', 'file', `${job.file.name}: `), element('span', 'message', text)]);
}

function packingStatus() {
  const more = waiting.length > 0 ? ` (${number(waiting.length)} more waiting)` : '';
  return `${cancelledNews}Packing ${current.file.name}${more}…`;
}

function next() {
  if (current !== null || !ready) return;
  current = waiting.shift() ?? null;
  if (current === null) {
    say(`${news}Ready${packedCount > 0 ? `, ${number(packedCount)} packed so far` : ''}.`);
    return;
  }
  showPacking(current);
  say(packingStatus());
  worker.postMessage({ type: 'pack', id: current.id, file: current.file, stamp: current.stamp });
}

// What the Worker says about the file it has.
function onWorkerMessage({ data }) {
  if (data.type === 'ready') {
    ready = true;
    help.hidden = true;
    document.getElementById('version').textContent = data.version;
    document.documentElement.dataset.state = 'ready';
    next();
    return;
  }
  if (data.type === 'unavailable') {
    unavailable(data.message);
    return;
  }
  const job = current;
  if (job === null || data.id !== job.id) return;
  if (data.type === 'progress') {
    if (!job.cancelled) showProgress(job, data.done);
    return;
  }
  current = null;
  // Cleared or cancelled while it packed: it has been said, and nothing is made.
  if (job.cleared || job.cancelled) {
    next();
    return;
  }
  cancelledNews = '';
  if (data.type === 'packed') {
    ++packedCount;
    showPacked(job, data);
    news = `Packed ${job.file.name} into ${data.outputName}. `;
  } else if (data.type === 'refused') {
    showMessage(job, data.message);
    news = `${job.file.name}: ${data.message}. `;
  } else if (data.type === 'unreadable') {
    showMessage(job, `Could not read the file (${data.message})`);
    news = `Could not read ${job.file.name}. `;
  } else if (data.type === 'cancelled') {
    showMessage(job, 'cancelled');
    news = `${job.file.name}: cancelled. `;
  } else {
    showMessage(job, `Could not pack: ${data.message}`);
    news = `Could not pack ${job.file.name}. `;
  }
  next();
}

function startWorker() {
  try {
    worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  } catch (error) {
    unavailable(error.message);
    return;
  }
  worker.onmessage = onWorkerMessage;
  worker.onerror = (event) => {
    event.preventDefault();
    if (!ready) {
      unavailable(event.message || 'its Worker stopped');
      return;
    }
    // Once it has run, a Worker that fails takes only its file with it.
    const job = current;
    current = null;
    ready = false;
    worker.terminate();
    if (job !== null && !job.cancelled && !job.cleared) {
      showMessage(job, `Could not pack: ${event.message || 'the packer stopped'}`);
      news = `Could not pack ${job.file.name}. `;
    }
    startWorker();
  };
}

// Said at once; the Worker drops the file between two pieces, and the next
// one starts when it has.
function cancel(job) {
  if (job === current) {
    worker.postMessage({ type: 'cancel', id: job.id });
    job.cancelled = true;
  } else {
    const at = waiting.indexOf(job);
    if (at < 0) return;
    waiting.splice(at, 1);
  }
  // A keyboard user's focus goes from Cancel to the item's Remove.
  const focused = job.item.contains(document.activeElement);
  showMessage(job, 'cancelled');
  if (focused) job.item.querySelector('button').focus();
  news = `${job.file.name}: cancelled. `;
  cancelledNews = news;
  say(current !== null && current !== job ? packingStatus() : news.trim());
}

// The item goes, and its URL with it; the focus moves to its neighbour.
function remove(job) {
  if (job.url) URL.revokeObjectURL(job.url);
  done.splice(done.indexOf(job), 1);
  const neighbour = job.item.nextElementSibling ?? job.item.previousElementSibling;
  job.item.remove();
  (neighbour?.querySelector('a, button') ?? filesInput).focus();
}

clear.addEventListener('click', () => {
  for (const job of waiting.splice(0)) job.item.remove();
  if (current !== null) {
    worker.postMessage({ type: 'cancel', id: current.id });
    current.cleared = true;
  }
  for (const job of done.splice(0)) {
    if (job.url) URL.revokeObjectURL(job.url);
  }
  results.replaceChildren();
  news = '';
  say(current !== null ? 'Cleared; stopping the file being packed…' : 'Cleared.');
  filesInput.focus();
});

function addFiles(fileList) {
  const stamp = stampInput.value;
  for (const file of Array.from(fileList)) {
    const job = { id: nextId++, file, stamp, item: element('li'), url: null };
    job.item.dataset.state = 'waiting';
    showWaiting(job);
    results.append(job.item);
    waiting.push(job);
  }
  next();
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

startWorker();
