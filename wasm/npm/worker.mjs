// korvelin/worker for Node's import: the packAsync of worker.cjs.
import worker from './worker.cjs';

export const { packAsync } = worker;
