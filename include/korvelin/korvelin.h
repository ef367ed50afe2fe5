/* korvelin: packs one stream of bytes into the LZH container of CP/M systems.
 *
 * The C interface, for C99 and for any foreign-function interface. It needs
 * no C++ to include and no exception crosses it: every function reports
 * through its return value. It holds no global state, so it may be called
 * from several threads at once, each packing its own input.
 *
 *   char stored[13], output[13];
 *   if (korvelin_derive_names("readme.txt", stored, output) != KORVELIN_OK) ...
 *   size_t capacity = korvelin_pack_bound(input_size), size;
 *   unsigned char *packed = malloc(capacity);
 *   korvelin_status s = korvelin_pack_buffer(input, input_size, stored, NULL, packed, capacity, &size);
 *   if (s != KORVELIN_OK) fprintf(stderr, "\n%s\n", korvelin_status_message(s));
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
  /* A NULL pointer where a value is needed, or a stored name that
   * korvelin_derive_names could not have written. */
  KORVELIN_BAD_ARGUMENT = 8,
  /* The packer's memory (about 160 KB) could not be had. */
  KORVELIN_NO_MEMORY = 9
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
 * is 0. Into korvelin_pack_bound(input_size) bytes the call never gives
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
 * part of the file. */
korvelin_status korvelin_pack_stream(korvelin_read_fn read, void *read_context, korvelin_write_fn write,
                                     void *write_context, const char *stored_name, const char *stamp_text);

/* From a path as typed (':', '\' and '/' all separate), the header's name
 * and the name of the file to create, each NUL-terminated, 4 to 12
 * characters: "c:\src\prog.c" gives "PROG.C  " and "PROG.CY ". The output
 * name keeps its trailing blanks; the command creates the file without them.
 * With KORVELIN_EXTENSION_YYY, stored_name is still written and output_name
 * is the empty string. */
korvelin_status korvelin_derive_names(const char *path, char stored_name[13], char output_name[13]);

/* A static text for status. For the statuses that end a run of the command
 * with a message, it is that message exactly, so "\n%s\n" on standard error
 * prints what the command prints (the message of KORVELIN_EXTENSION_YYY
 * carries blank lines of its own). For the others, a plain description. */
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
