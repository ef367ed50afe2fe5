// korvelin/worker in browsers and other runtimes: packAsync with
// packAsync's signature and result, the packing done in a module Worker
// started for the call (worker-thread.js) and ended with it. The source is
// read here and handed over in copies; the packed file comes back
// transferred.
import engine from './engine.js';
import * as korvelin from './index.js';

export const packAsync = engine.workerPackAsync(korvelin, () => {
  const worker = new Worker(new URL('./worker-thread.js', import.meta.url), { type: 'module' });
  return {
    post: (message, transfer) => worker.postMessage(message, transfer ?? []),
    listen: (onMessage, onError) => {
      worker.onmessage = (event) => onMessage(event.data);
      worker.onerror = (event) => {
        event.preventDefault();
        onError(new Error(`korvelin: the packing Worker failed: ${event.message || 'it could not start'}`));
      };
      worker.onmessageerror = () => onError(new Error('korvelin: a message from the packing Worker was lost'));
    },
    terminate: () => worker.terminate(),
  };
});
