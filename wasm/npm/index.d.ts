// The types of korvelin's JavaScript interface, for import and require
// alike (index.d.cts is this file under the name TypeScript wants for
// require). tsc checks them against the JavaScript in the package's tests.
/// <reference lib="esnext.disposable" />

/** The C interface's status names, without their prefix, that a failure can carry. */
export type KorvelinCode =
  | 'EMPTY_INPUT'
  | 'ALREADY_PACKED'
  | 'EXTENSION_YYY'
  | 'INPUT_STREAM'
  | 'OUTPUT_STREAM'
  | 'BAD_ARGUMENT'
  | 'NO_MEMORY'
  | 'MISUSE';

/** Every failure of this package. */
export declare class KorvelinError extends Error {
  /**
   * @param status a status of the C interface that a call can end with
   * @param options a message of its own, and a cause (kept even when undefined)
   */
  constructor(status: number, options?: { message?: string; cause?: unknown });
  /** The C interface's number for the failure: 1 to 11, never 6, 7 or 10. */
  status: number;
  /** Its name, e.g. 'EMPTY_INPUT'. */
  code: KorvelinCode;
}

export interface Names {
  /** The 8.3 name in the header, its extension padded with blanks: 'PROG.C  '. */
  storedName: string;
  /**
   * The name of the file on disk, without those blanks: 'PROG.CY' (the C
   * interface keeps the padded 8.3 form, 'PROG.CY ').
   */
  outputName: string;
}

export interface Packed extends Names {
  /** The whole packed file. */
  bytes: Uint8Array;
}

export interface StreamPacked extends Names {
  /** The number of bytes handed to write. */
  packedSize: number;
}

/** What pack, Packer.push and the streams take as bytes. */
export type Bytes = Uint8Array | ArrayBufferView | ArrayBufferLike;

/** What packAsync reads. */
export type Source = Blob | Bytes | ReadableStream<Bytes> | AsyncIterable<Bytes> | Iterable<Bytes>;

export interface PackAsyncOptions {
  /** The stamp, when it is not given as packAsync's third argument. */
  stamp?: string | null;
  /** Stops the packing: the promise rejects with the signal's reason (an AbortError). */
  signal?: AbortSignal;
  /** Called after each piece with the bytes read so far and the total, when known. */
  onProgress?: (bytesRead: number, total: number | null) => void;
}

/**
 * Fills the start of buffer and returns how many bytes it placed there, 0 at
 * the end of the input. It must return at once; a throw is a failed read.
 */
export type ReadFunction = (buffer: Uint8Array) => number;

/** Takes the next packed bytes (a copy it may keep); a throw is a failed write. */
export type WriteFunction = (bytes: Uint8Array) => unknown;

/** The library's version, "MAJOR.MINOR.PATCH". */
export declare const version: string;

/**
 * The names for a path as typed (':', '\' and '/' all separate). A path whose
 * extension already reads YYY has no output name: it throws EXTENSION_YYY.
 */
export declare function deriveNames(path: string): Names;

/**
 * Packs input under the name of path; stamp is the text the command takes
 * after the input (its arguments joined with blanks).
 */
export declare function pack(input: Bytes, path: string, stamp?: string | null): Packed;

/** Packs what read delivers into what write takes, in constant memory. */
export declare function packStream(read: ReadFunction, write: WriteFunction, path: string, stamp?: string | null): StreamPacked;

/** The most bytes pack can return for an input of inputSize bytes. */
export declare function packBound(inputSize: number): number;

/** One file packed from pieces of any size, as they come. */
export declare class Packer implements Names {
  constructor(path: string, stamp?: string | null);
  storedName: string;
  outputName: string;
  /** Packs the next bytes; returns the packed bytes ready so far (maybe none), a copy the caller owns. */
  push(chunk: Bytes): Uint8Array;
  /** Ends the input and returns the rest of the packed file; the Packer is done. */
  finish(): Uint8Array;
  /** Releases the Packer's memory in the module; an unfinished file is abandoned. */
  dispose(): void;
  /** dispose, for `using`. */
  [Symbol.dispose](): void;
}

/** A TransformStream that packs the chunks written to it into one packed file. */
export declare function createPackStream(path: string, stamp?: string | null): TransformStream<Bytes, Uint8Array>;

/** Packs a source that arrives over time, yielding to the event loop between pieces. */
export declare function packAsync(source: Source, path: string, stamp?: string | null, options?: PackAsyncOptions): Promise<Packed>;
export declare function packAsync(source: Source, path: string, options?: PackAsyncOptions): Promise<Packed>;

/** Every export, for `import korvelin from 'korvelin'`. */
declare const korvelin: {
  KorvelinError: typeof KorvelinError;
  Packer: typeof Packer;
  createPackStream: typeof createPackStream;
  deriveNames: typeof deriveNames;
  pack: typeof pack;
  packAsync: typeof packAsync;
  packBound: typeof packBound;
  packStream: typeof packStream;
  version: typeof version;
};
export default korvelin;
