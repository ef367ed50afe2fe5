// The statuses of the C interface and the package's one error class.
//
// STATUS_NAMES is the one table: a status's number is its index there, as
// korvelin.h numbers them, and every constant below is read from it. A
// KorvelinError carries any failure but the three a JavaScript caller never
// meets: OUTPUT_CLOSE (here a failed write is OUTPUT_STREAM, wherever it
// falls), OUTPUT_TOO_SMALL (the package sizes its own buffers) and
// MORE_OUTPUT (not a failure). Its message is the library's text for the
// status, on one line, unless a message of its own is given (BAD_ARGUMENT
// says what is wrong).
'use strict';

const { describe } = require('./checks.cjs');

const STATUS_NAMES = /** @type {const} */ ([
  'OK',
  'EMPTY_INPUT',
  'ALREADY_PACKED',
  'EXTENSION_YYY',
  'INPUT_STREAM',
  'OUTPUT_STREAM',
  'OUTPUT_CLOSE',
  'OUTPUT_TOO_SMALL',
  'BAD_ARGUMENT',
  'NO_MEMORY',
  'MORE_OUTPUT',
  'MISUSE',
]);
/** @typedef {typeof STATUS_NAMES[number]} StatusName */
/**
 * What a KorvelinError can carry.
 * @typedef {Exclude<StatusName, 'OK' | 'OUTPUT_CLOSE' | 'OUTPUT_TOO_SMALL' | 'MORE_OUTPUT'>} KorvelinCode
 */
const NOT_CARRIED = ['OK', 'OUTPUT_CLOSE', 'OUTPUT_TOO_SMALL', 'MORE_OUTPUT'];
/** @type {ReadonlySet<string>} */
const CARRIED = new Set(STATUS_NAMES.filter((name) => !NOT_CARRIED.includes(name)));

/** @param {StatusName} name */
const statusOf = (name) => STATUS_NAMES.indexOf(name);
const STATUS = {
  OK: statusOf('OK'),
  EMPTY_INPUT: statusOf('EMPTY_INPUT'),
  ALREADY_PACKED: statusOf('ALREADY_PACKED'),
  EXTENSION_YYY: statusOf('EXTENSION_YYY'),
  INPUT_STREAM: statusOf('INPUT_STREAM'),
  OUTPUT_STREAM: statusOf('OUTPUT_STREAM'),
  BAD_ARGUMENT: statusOf('BAD_ARGUMENT'),
  NO_MEMORY: statusOf('NO_MEMORY'),
  MORE_OUTPUT: statusOf('MORE_OUTPUT'),
  MISUSE: statusOf('MISUSE'),
};

/**
 * The library's text for a status, as a message: the blank lines the
 * command may print around it are the command's, not the message's.
 * @param {string} text
 */
const oneLine = (text) => text.replace(/^\n+|\n+$/g, '');

/**
 * The error class of one instance of the package, whose messages come from
 * messageOf(status).
 * @param {(status: number) => string} messageOf
 */
function errorClass(messageOf) {
  /** Every failure of this package: the C interface's status and its message. */
  class KorvelinError extends Error {
    /**
     * @param {number} status a status of the C interface that a call can end with (1 to 11)
     * @param {{ message?: string, cause?: unknown }} [options] a message of its own (BAD_ARGUMENT says
     *   what is wrong), and the cause, which is kept even when it is undefined
     */
    constructor(status, options) {
      const code = STATUS_NAMES[status];
      if (!Number.isInteger(status) || code === undefined || !CARRIED.has(code)) {
        throw new RangeError(`${describe(status)} is not a status a KorvelinError carries`);
      }
      const given = typeof options === 'object' && options !== null ? options : {};
      super(typeof given.message === 'string' ? given.message : messageOf(status),
        'cause' in given ? { cause: given.cause } : undefined);
      this.name = 'KorvelinError';
      /** The C interface's number for the failure. */
      this.status = status;
      /** Its name in the C interface, without the prefix. */
      this.code = /** @type {KorvelinCode} */ (code);
    }
  }
  return KorvelinError;
}

module.exports = { STATUS, errorClass, oneLine };
