// The types of korvelin's JavaScript interface (index.js).

/** The C interface's status names, without their prefix. */
export type KorvelinCode =
  | 'EMPTY_INPUT'
  | 'ALREADY_PACKED'
  | 'EXTENSION_YYY'
  | 'INPUT_STREAM'
  | 'OUTPUT_STREAM'
  | 'OUTPUT_CLOSE'
  | 'OUTPUT_TOO_SMALL'
  | 'BAD_ARGUMENT'
  | 'NO_MEMORY';

/** Every failure of this package. */
export declare class KorvelinError extends Error {
  /** The C interface's number for the failure (1 to 9). */
  readonly status: number;
  /** Its name, e.g. 'EMPTY_INPUT'. */
  readonly code: KorvelinCode;
  /** The command's message, on one line, e.g. 'Null input file'. */
  readonly message: string;
}

export interface Names {
  /** The 8.3 name in the header, its extension padded with blanks: 'PROG.C  '. */
  storedName: string;
  /** The file the command creates on Linux, without those blanks: 'PROG.CY'. */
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

/**
 * Fills the start of buffer and returns how many bytes it placed there, 0 at
 * the end of the input. It must return at once; a throw is a failed read.
 */
export type ReadFunction = (buffer: Uint8Array) => number;

/** Takes the next packed bytes, valid only during the call; a throw is a failed write. */
export type WriteFunction = (bytes: Uint8Array) => unknown;

/** The library's version, "MAJOR.MINOR.PATCH". */
export declare const version: string;

/** The names for a path as typed (':', '\' and '/' all separate). */
export declare function deriveNames(path: string): Names;

/**
 * Packs input under the name of path; stamp is the text the command takes
 * after the input (its arguments joined with blanks).
 */
export declare function pack(input: Uint8Array | ArrayBufferView | ArrayBuffer, path: string, stamp?: string | null): Packed;

/** Packs what read delivers into what write takes, in constant memory. */
export declare function packStream(read: ReadFunction, write: WriteFunction, path: string, stamp?: string | null): StreamPacked;

/** The most bytes pack can return for an input of inputSize bytes. */
export declare function packBound(inputSize: number): number;
