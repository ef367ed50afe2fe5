// The Node worker thread of korvelin/worker: one file packed from the
// chunks its parent posts.
import { parentPort } from 'node:worker_threads';

import engine from './engine.cjs';
import korvelin from './index.cjs';

const port = /** @type {import('node:worker_threads').MessagePort} */ (parentPort);
engine.serveWorker(korvelin, {
  post: (message, transfer) => port.postMessage(message, transfer),
  listen: (handler) => port.on('message', handler),
});
