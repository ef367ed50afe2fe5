// The module Worker of korvelin/worker: one file packed from the chunks its
// page posts. The handler is in place before the package has loaded: a
// message that arrives during a module Worker's top-level await is lost.
import engine from './engine.js';

engine.serveWorker(import('./index.js'), {
  post: (message, transfer) => self.postMessage(message, { transfer: transfer ?? [] }),
  listen: (handler) => {
    self.onmessage = (event) => handler(event.data);
  },
});
