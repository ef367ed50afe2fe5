/* korvelin: packs one stream of bytes into the LZH container of CP/M systems.
 *
 * The C interface, for C99 and for any foreign-function interface. It needs
 * no C++ to include and no exception crosses it: every function reports
 * through its return value. It holds no global state, so it may be called
 * from several threads at once, each packing its own input.
 *
 * Three shapes, one engine. The whole input at once:
 *
 *   char stored[13], output[13];
 *   if (korvelin_derive_names("readme.txt", stored, output) != KORVELIN_OK) ...
 *   size_t capacity = korvelin_pack_bound(input_size), size;
 *   unsigned char *packed = malloc(capacity);
 *   korvelin_status s = korvelin_pack_buffer(input, input_size, stored, NULL, packed, capacity, &size);
 *   if (s != KORVELIN_OK) fprintf(stderr, "\n%s\n", korvelin_status_message(s));
 *
 * Callbacks that read and write, called before the call returns
 * (korvelin_pack_stream). Or a context made once and fed in pieces, as they
 * arrive, with the packed bytes handed back into buffers of the caller's:
 *
 *   korvelin_packer *p = korvelin_packer_new();
 *   korvelin_packer_begin(p, stored, NULL);
 *   while (a piece arrives) {
 *     size_t used, made;
 *     do {
 *       s = korvelin_packer_push(p, piece, piece_size, &used, out, sizeof out, &made);
 *       write out[0, made); piece += used; piece_size -= used;
 *     } while (s == KORVELIN_MORE_OUTPUT);
 *     if (s != KORVELIN_OK) fail;
 *   }
 *   do { s = korvelin_packer_finish(p, out, sizeof out, &made); write out[0, made); }
 *   while (s == KORVELIN_MORE_OUTPUT);
 *   korvelin_packer_free(p);          (or korvelin_packer_begin for the next file)
 *
 * Link with `pkg-config --libs korvelin` (add --static for the static
 * library), or with korvelin::korvelin_shared or korvelin::korvelin from the
 * CMake package.
 */
#ifndef KORVELIN_KORVELIN_H
#define KORVELIN_KORVELIN_H

/* A C header: C includes, C typedefs and C names, whatever C++ would spell.
 * NOLINTBEGIN(modernize-deprecated-headers,modernize-use-using,readability-identifier-naming,google-runtime-int) */
#include <stddef.h>

#include <korvelin/korvelin_version.h>

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call came to. The numbers are part of the interface and stay. */
typedef enum korvelin_status {
  /* Done. */
  KORVELIN_OK = 0,
  /* The input has no byte, or its first byte could not be read. */
  KORVELIN_EMPTY_INPUT = 1,
  /* The input begins 0x76 and then 0xFD, 0xFE or 0xFF: it is packed already. */
  KORVELIN_ALREADY_PACKED = 2,
  /* The path's extension already reads YYY, so there is no output name. */
  KORVELIN_EXTENSION_YYY = 3,
  /* Reading the input failed after its first byte. */
  KORVELIN_INPUT_STREAM = 4,
  /* A write of the packed bytes failed while packing. */
  KORVELIN_OUTPUT_STREAM = 5,
  /* The write of the last packed bytes failed. */
  KORVELIN_OUTPUT_CLOSE = 6,
  /* The packed file does not fit into the output buffer. */
  KORVELIN_OUTPUT_TOO_SMALL = 7,
  /* A NULL pointer where a value is needed, buffers of one call that
   * overlap, or a stored name that korvelin_derive_names could not have
   * written. */
  KORVELIN_BAD_ARGUMENT = 8,
  /* The packer's memory (about 160 KB) could not be had. */
  KORVELIN_NO_MEMORY = 9,
  /* Not a failure: the output space ran out; call again with fresh space. */
  KORVELIN_MORE_OUTPUT = 10,
  /* A context's call out of order (korvelin_packer_push before
   * korvelin_packer_begin, after a failure or after the file ended;
   * korvelin_packer_push after korvelin_packer_finish; a call on a context
   * from inside one of its own callbacks); nothing changed. */
  KORVELIN_MISUSE = 11
} korvelin_status;

/* The most bytes that the packed file of an input_size-byte input can take,
 * whatever its stored name and stamp: 21/8 of input_size plus at most 233.
 * (A longest code of 21 bits per input byte and for the end code, the
 * longest header and the checksum, rounded up to whole 128-byte records.)
 * Packed files are far smaller in practice: that of an input that does not
 * compress is about as long as the input. korvelin_pack_buffer with
 * output_capacity 0 gives the exact size. SIZE_MAX when the bound does not
 * fit into a size_t. */
size_t korvelin_pack_bound(size_t input_size);

/* The same bound for a size that may not fit a size_t (a 32-bit host's
 * files can be larger than its address space): ULLONG_MAX when the bound
 * does not fit an unsigned long long. */
unsigned long long korvelin_pack_bound64(unsigned long long input_size);

/* Packs input_size bytes at input into the buffer of output_capacity bytes
 * at output, and sets *output_size to the length of the packed file.
 *
 * stored_name is the name for the header, as korvelin_derive_names writes
 * it (NAME.EXT, the extension padded with blanks to 3 characters). stamp_text
 * is what the command takes from its arguments after the input path, joined
 * with single blanks; of its first 80 characters, the text from the first
 * '[' to the next ']' is stored. NULL, or a text without '[', stores none.
 *
 * input may be NULL when input_size is 0, and output when output_capacity
 * is 0. The input, the output and *output_size must not share a byte
 * (KORVELIN_BAD_ARGUMENT): the packed bytes would overwrite input not yet
 * read. Into korvelin_pack_bound(input_size) bytes the call never gives
 * KORVELIN_OUTPUT_TOO_SMALL. When the file does not fit, nothing is written
 * past output_capacity and *output_size is still set to the length the
 * packed file needs. On any other failure *output_size is 0. */
korvelin_status korvelin_pack_buffer(const void *input, size_t input_size, const char *stored_name,
                                     const char *stamp_text, void *output, size_t output_capacity, size_t *output_size);

/* Fills buffer with up to capacity bytes of the input. Returns the number of
 * bytes placed at the start of buffer (fewer than capacity is fine at any
 * time), 0 at the end of the input, or -1 when reading failed. */
typedef long (*korvelin_read_fn)(void *context, unsigned char *buffer, size_t capacity);

/* Takes all count bytes of the packed file, in order. Returns 0 when they
 * were all taken, anything else when they could not be. */
typedef int (*korvelin_write_fn)(void *context, const unsigned char *bytes, size_t count);

/* Packs what read delivers and hands the packed file to write, in pieces of
 * up to 64 KiB; both are called with their context, on this thread, before
 * the call returns. stored_name and stamp_text are as for
 * korvelin_pack_buffer. A failure of read on its first call counts as an
 * empty input. The last piece of the file goes to write only at the end, so
 * a write that fails then gives KORVELIN_OUTPUT_CLOSE rather than
 * KORVELIN_OUTPUT_STREAM; after any failure, what write took is a leading
 * part of the file. The call's context is out of its callbacks' reach, so
 * they may call anything, korvelin_pack_stream included: a packing started
 * there is one of its own and leaves this one as it was. */
korvelin_status korvelin_pack_stream(korvelin_read_fn read, void *read_context, korvelin_write_fn write,
                                     void *write_context, const char *stored_name, const char *stamp_text);

/* The refusal that an input's first bytes call for: count is how many of
 * them there are (0, 1, or 2 and more; fewer than 2 when the input has no
 * more). KORVELIN_OK, KORVELIN_EMPTY_INPUT or KORVELIN_ALREADY_PACKED;
 * KORVELIN_BAD_ARGUMENT when first is NULL and count is not 0. The check
 * that korvelin_packer_push and korvelin_packer_finish make, for a caller
 * that must know before it has a stored name. */
korvelin_status korvelin_check_input_start(const void *first, size_t count);

/* A context: all the memory of a packing (about 160 KB), taken once and used
 * again for every file it packs. One file at a time; a context may move
 * between threads, but is used by one at a time.
 *
 * A context cannot be corrupted from inside its own callbacks (the read
 * and write of korvelin_packer_pump): there, korvelin_packer_begin, _push,
 * _finish and _pump on the same context return KORVELIN_MISUSE and change
 * nothing, so the pump goes on and the file comes out exact (arguments a
 * call refuses on their own, a NULL say, are KORVELIN_BAD_ARGUMENT first);
 * korvelin_packer_totals, which changes nothing, is allowed; and
 * korvelin_packer_free takes effect when the pump returns, which still
 * returns how the file ended. Other contexts, and the calls that make one
 * of their own, are independent of it and may be used there. */
typedef struct korvelin_packer korvelin_packer;

/* A new, idle context; NULL when its memory cannot be had. */
korvelin_packer *korvelin_packer_new(void);

/* Frees the context and whatever file it held open; NULL is fine. From
 * inside one of the context's callbacks, once its pump returns. */
void korvelin_packer_free(korvelin_packer *packer);

/* Starts a file, with stored_name and stamp_text as for
 * korvelin_pack_buffer (both are copied, so neither need outlive the call).
 * A file still open is abandoned first, before the arguments are checked,
 * so a refused begin (KORVELIN_BAD_ARGUMENT) leaves the context idle.
 * Allocates nothing; neither do push and finish. */
korvelin_status korvelin_packer_begin(korvelin_packer *packer, const char *stored_name, const char *stamp_text);

/* Takes bytes of the input and writes packed bytes into output: *input_used
 * says how many were taken, *output_size how many were written (never more
 * than output_capacity, which may be 0). KORVELIN_OK when all input_size
 * bytes were taken (packed bytes that did not fit come with a later call;
 * a push of 0 bytes just hands out what is waiting); KORVELIN_MORE_OUTPUT
 * when the output space ran out first, with *output_size ==
 * output_capacity: call again with the rest of the input and fresh space.
 * The bytes waiting inside stay bounded (about 64 KiB) whatever the caller
 * does. KORVELIN_ALREADY_PACKED from the push that brings the second byte;
 * no packed byte is handed out before the first two bytes are known to be
 * packable. input may be NULL when input_size is 0, and output when
 * output_capacity is 0. The input, the output, *input_used and
 * *output_size must not share a byte (KORVELIN_BAD_ARGUMENT). On any status
 * but OK and MORE_OUTPUT, *input_used and *output_size are 0; MISUSE and
 * BAD_ARGUMENT change nothing, the refusals end the file. */
korvelin_status korvelin_packer_push(korvelin_packer *packer, const void *input, size_t input_size, size_t *input_used,
                                     void *output, size_t output_capacity, size_t *output_size);

/* Ends the input and writes what is left of the packed file into output:
 * KORVELIN_MORE_OUTPUT while bytes remain (call finish again with fresh
 * space; after the first finish only finish or begin may follow),
 * KORVELIN_OK with the last of them, the file then whole. EMPTY_INPUT when
 * no byte came. output may be NULL when output_capacity is 0; it must not
 * hold *output_size (KORVELIN_BAD_ARGUMENT). */
korvelin_status korvelin_packer_finish(korvelin_packer *packer, void *output, size_t output_capacity,
                                       size_t *output_size);

/* Packs the rest of the file begun on the context: what read delivers
 * after the bytes pushed so far, handed to write in pieces of 64 KiB, as
 * korvelin_pack_stream does (whose rules it keeps). Bytes still waiting
 * after a push that handed some out go first, in pieces of at most 64 KiB.
 * It ends the file: after it, only begin. What read and write may call on
 * the context is said above, at korvelin_packer. */
korvelin_status korvelin_packer_pump(korvelin_packer *packer, korvelin_read_fn read, void *read_context,
                                     korvelin_write_fn write, void *write_context);

/* What the context's current or last file came to so far: the input bytes
 * taken, the packed bytes handed out (into output buffers, or taken by
 * write: after a failed write, the leading part it took), and the 16-bit
 * sum of the input bytes taken. input_bytes and checksum describe the same
 * bytes at every moment, in the middle of a file too; once the file is
 * whole, the checksum is the one it ends with. KORVELIN_BAD_ARGUMENT for a
 * NULL pointer. */
typedef struct korvelin_totals {
  unsigned long long input_bytes;
  unsigned long long output_bytes;
  unsigned checksum;
} korvelin_totals;
korvelin_status korvelin_packer_totals(const korvelin_packer *packer, korvelin_totals *totals);

/* From a path as typed (':', '\' and '/' all separate), the header's name
 * and the name of the file to create, each NUL-terminated, 4 to 12
 * characters: "c:\src\prog.c" gives "PROG.C  " and "PROG.CY ". The output
 * name is the padded 8.3 form, as the buffers have always held it: where
 * it makes a file, the command trims the trailing blanks ("PROG.CY"), and
 * so should a caller. With KORVELIN_EXTENSION_YYY, stored_name is still
 * written and output_name is the empty string. */
korvelin_status korvelin_derive_names(const char *path, char stored_name[13], char output_name[13]);

/* The same for a path of path_size bytes that need not end with a NUL (NUL
 * bytes inside it are taken as characters); path may be NULL when path_size
 * is 0. */
korvelin_status korvelin_derive_names_n(const char *path, size_t path_size, char stored_name[13], char output_name[13]);

/* A static text for status, on one line. For the statuses that end a run
 * of the command with a message, it is that message exactly, so "\n%s\n" on
 * standard error prints what the command prints (for
 * KORVELIN_EXTENSION_YYY the command sets it off by one more blank line on
 * each side). For the others, a plain description. */
const char *korvelin_status_message(korvelin_status status);

/* The library's version, "MAJOR.MINOR.PATCH": the one that is running, which
 * may be newer than the KORVELIN_VERSION_* macros this was compiled with. */
const char *korvelin_version_string(void);

#ifdef __cplusplus
}
#endif

/* NOLINTEND(modernize-deprecated-headers,modernize-use-using,readability-identifier-naming,google-runtime-int) */

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* KORVELIN_KORVELIN_H */
