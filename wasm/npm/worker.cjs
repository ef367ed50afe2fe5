// korvelin/worker for Node's require: packAsync with packAsync's signature
// and result, the packing done in a worker thread started for the call
// (worker-thread.mjs, a module worker) and ended with it. The source is read
// here and handed over in copies; the packed file comes back transferred.
'use strict';

const { join } = require('node:path');
const { pathToFileURL } = require('node:url');
const { Worker } = require('node:worker_threads');

const { workerPackAsync } = require('./engine.cjs');
const korvelin = require('./index.cjs');

const thread = pathToFileURL(join(__dirname, 'worker-thread.mjs'));

module.exports = {
  packAsync: workerPackAsync(korvelin, () => {
    const worker = new Worker(thread);
    return {
      post: (message, transfer) => worker.postMessage(message, transfer),
      listen: (onMessage, onError) => {
        worker.on('message', onMessage);
        worker.on('error', onError);
        worker.on('exit', (code) => onError(new Error(`korvelin: the packing Worker ended (exit code ${code})`)));
      },
      terminate: () => {
        worker.terminate();
      },
    };
  }),
};
