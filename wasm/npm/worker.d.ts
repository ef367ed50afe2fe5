// The types of korvelin/worker (worker.d.cts is this file under the name
// TypeScript wants for require).
import type { Packed, PackAsyncOptions, Source } from 'korvelin';

/** packAsync, the packing done in a Worker started for the call. */
export declare function packAsync(source: Source, path: string, stamp?: string | null, options?: PackAsyncOptions): Promise<Packed>;
export declare function packAsync(source: Source, path: string, options?: PackAsyncOptions): Promise<Packed>;
