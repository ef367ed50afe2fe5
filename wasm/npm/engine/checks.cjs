// What the package checks of its arguments before any of them reaches the
// module, and the small helpers those checks share.
//
// Bytes are taken from objects by the engine's own getters, never by the
// object's properties: an impostor, a lying length or a detached buffer is
// refused by name. What a caller's value returns (a thenable, above all) is
// looked at without trusting any of its own code to behave.
'use strict';

// The engine's own getters, which no object can redefine.
/**
 * @param {object} prototype
 * @param {string} name
 * @returns {(self: unknown) => any}
 */
function getter(prototype, name) {
  const descriptor = /** @type {PropertyDescriptor} */ (Object.getOwnPropertyDescriptor(prototype, name));
  const get = /** @type {() => any} */ (descriptor.get);
  return (self) => Reflect.apply(get, self, []);
}
const typedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
const viewOf = {
  typed: {
    buffer: getter(typedArrayPrototype, 'buffer'),
    offset: getter(typedArrayPrototype, 'byteOffset'),
    length: getter(typedArrayPrototype, 'byteLength'),
  },
  data: {
    buffer: getter(DataView.prototype, 'buffer'),
    offset: getter(DataView.prototype, 'byteOffset'),
    length: getter(DataView.prototype, 'byteLength'),
  },
};
const arrayBufferLength = getter(ArrayBuffer.prototype, 'byteLength');
const blobSize = typeof Blob === 'function' ? getter(Blob.prototype, 'size') : () => 0;
const sharedBufferLength = typeof SharedArrayBuffer === 'function' ? getter(SharedArrayBuffer.prototype, 'byteLength') : null;

/**
 * What a value is, for a message, without calling anything of its own.
 * @param {unknown} value
 */
function describe(value) {
  if (typeof value === 'number') return String(value);
  if (value === null || value === undefined) return String(value);
  return `a${/^[aeiou]/.test(typeof value) ? 'n' : ''} ${typeof value}`;
}

/**
 * The length of a real ArrayBuffer (of any realm) or SharedArrayBuffer, or
 * null for anything else.
 * @param {unknown} value
 * @returns {{ shared: boolean, length: number } | null}
 */
function bufferLength(value) {
  try {
    return { shared: false, length: arrayBufferLength(value) };
  } catch {
    // not an ArrayBuffer
  }
  if (sharedBufferLength) {
    try {
      return { shared: true, length: sharedBufferLength(value) };
    } catch {
      // nor a SharedArrayBuffer
    }
  }
  return null;
}

/**
 * Whether an ArrayBuffer has been detached (transferred): construction over
 * it is the one check that every engine has.
 * @param {ArrayBuffer} buffer
 */
function isDetached(buffer) {
  try {
    new Uint8Array(buffer, 0, 0);
    return false;
  } catch {
    return true;
  }
}

/**
 * A Uint8Array over the bytes of value (any view, ArrayBuffer or
 * SharedArrayBuffer, of any realm), or why it is none, naming it as `name`.
 * @param {unknown} value
 * @param {string} name
 * @returns {Uint8Array | string}
 */
function bytesOf(value, name) {
  // What the object says of itself, read first: a getter of its own may
  // even detach its buffer, which the checks below then see.
  /** @type {unknown[] | null} */
  let claimed = null;
  try {
    claimed = [/** @type {{ byteLength?: unknown }} */ (value)?.byteLength, /** @type {{ byteOffset?: unknown }} */ (value)?.byteOffset];
  } catch {
    // said below, once it is known to be bytes at all
  }
  const unreadable = `${name}'s byteLength or byteOffset cannot be read`;
  if (ArrayBuffer.isView(value)) {
    let buffer;
    let offset;
    let length;
    // A typed array's getters refuse a DataView, and the other way round.
    for (const view of [viewOf.typed, viewOf.data]) {
      try {
        buffer = view.buffer(value);
        offset = view.offset(value);
        length = view.length(value);
        break;
      } catch {
        // the other kind of view
      }
    }
    if (offset === undefined || length === undefined) return `${name} is a view the engine cannot read`;
    const kind = bufferLength(buffer);
    if (kind === null) return `${name} is a view of something that is not a buffer`;
    if (!kind.shared && isDetached(buffer)) return `${name} is a view of a detached ArrayBuffer`;
    if (offset + length > kind.length) return `${name} is a view beyond the end of its buffer`;
    if (claimed === null) return unreadable;
    if (claimed[0] !== length || claimed[1] !== offset) {
      return `${name} says its byteLength is ${describe(claimed[0])} and its byteOffset ${describe(claimed[1])}, ` +
        `but it is a view of ${length} bytes at ${offset}`;
    }
    return new Uint8Array(buffer, offset, length);
  }
  const kind = bufferLength(value);
  if (kind === null) return `${name} is not a Uint8Array, another view of bytes or an ArrayBuffer`;
  const buffer = /** @type {ArrayBuffer} */ (value);
  if (!kind.shared && isDetached(buffer)) return `${name} is a detached ArrayBuffer`;
  if (claimed === null) return unreadable;
  if (claimed[0] !== kind.length) return `${name} says its byteLength is ${describe(claimed[0])}, but it holds ${kind.length} bytes`;
  return new Uint8Array(buffer, 0, kind.length);
}

/**
 * Whether value is a thenable; if so, a handler is attached to it, so that
 * a rejection cannot reach the process later as unhandled.
 * @param {unknown} value
 */
function settleThenable(value) {
  if ((typeof value !== 'object' || value === null) && typeof value !== 'function') return false;
  let then;
  try {
    then = /** @type {{ then?: unknown }} */ (value).then;
  } catch {
    // An object whose then cannot even be read fails as a thenable would.
    return true;
  }
  if (typeof then !== 'function') return false;
  try {
    Reflect.apply(then, value, [undefined, () => {}]);
  } catch {
    // its then may throw too; it has failed either way
  }
  return true;
}

/** @typedef {Uint8Array | ArrayBufferView | ArrayBufferLike} Bytes */

/**
 * @typedef {object} Options
 * @property {string | null} [stamp]
 * @property {AbortSignal} [signal]
 * @property {(bytesRead: number, total: number | null) => void} [onProgress]
 */
/**
 * @typedef {object} CheckedOptions
 * @property {unknown} stamp the stamp, still to be checked as any stamp is
 * @property {AbortSignal | null} signal
 * @property {((bytesRead: number, total: number | null) => void) | null} onProgress
 * @property {string | null} wrong what is wrong with them, or null
 */

/**
 * packAsync's arguments after the path: (stamp, options) or (options), the
 * stamp then taken from options.stamp too.
 * @param {unknown} stampOrOptions
 * @param {unknown} maybeOptions
 * @returns {CheckedOptions}
 */
function readOptions(stampOrOptions, maybeOptions) {
  const optionsFirst = typeof stampOrOptions === 'object' && stampOrOptions !== null && maybeOptions === undefined;
  const options = optionsFirst ? stampOrOptions : maybeOptions;
  /** @type {CheckedOptions} */
  const checked = { stamp: optionsFirst ? undefined : stampOrOptions, signal: null, onProgress: null, wrong: null };
  if (options === undefined || options === null) return checked;
  if (typeof options !== 'object') return { ...checked, wrong: 'options is not an object' };
  let stamp;
  let signal;
  let onProgress;
  try {
    ({ stamp, signal, onProgress } = /** @type {Options} */ (options));
  } catch {
    return { ...checked, wrong: 'options cannot be read' };
  }
  if (signal !== undefined && signal !== null &&
      (typeof signal !== 'object' || typeof signal.aborted !== 'boolean' || typeof signal.addEventListener !== 'function')) {
    return { ...checked, wrong: 'options.signal is not an AbortSignal' };
  }
  if (onProgress !== undefined && onProgress !== null && typeof onProgress !== 'function') {
    return { ...checked, wrong: 'options.onProgress is not a function' };
  }
  if (stamp !== undefined) {
    if (checked.stamp !== undefined && checked.stamp !== null) {
      return { ...checked, wrong: 'the stamp is given both as an argument and as options.stamp' };
    }
    checked.stamp = stamp;
  }
  return { ...checked, signal: signal ?? null, onProgress: onProgress ?? null };
}

const encoder = new TextEncoder();

/**
 * The UTF-8 bytes of a path or stamp (null for a stamp of none), or why it
 * is not one.
 * @param {unknown} value
 * @param {'path' | 'stamp'} name
 * @returns {Uint8Array | null | string}
 */
function textBytes(value, name) {
  if (name === 'stamp' && (value === undefined || value === null)) return null;
  if (typeof value !== 'string') {
    return `${name} is ${describe(value)}, not a string${name === 'stamp' ? ', null or undefined' : ''}`;
  }
  if (value.includes('\0')) return `${name} contains a NUL character`;
  return encoder.encode(value);
}

/**
 * One Uint8Array of all pieces.
 * @param {Uint8Array[]} pieces
 */
function join(pieces) {
  if (pieces.length === 1) return pieces[0];
  let size = 0;
  for (const piece of pieces) size += piece.length;
  const all = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    all.set(piece, at);
    at += piece.length;
  }
  return all;
}

module.exports = { blobSize, bufferLength, bytesOf, describe, join, readOptions, settleThenable, textBytes };
