/* Packs a file in memory through the C interface and compares the packed
 * bytes with a file packed before, such as one the command made.
 *
 *   $ cc -std=c99 pack_buffer.c $(pkg-config --cflags --libs korvelin) -o pack_buffer
 *   $ ./pack_buffer abc tests/golden/abc.lzh
 *   ABC.    --> ABC.YYY: 3 bytes packed into 128, the same as tests/golden/abc.lzh
 *
 * Further arguments are the stamp, as for the command. Exits with 0 when the
 * bytes are the same, 1 when they differ, 2 when something cannot be done.
 */
#include <korvelin/korvelin.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The whole of `path` in a buffer of malloc; NULL when it cannot be read. */
static unsigned char *read_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  unsigned char *bytes = NULL;
  size_t capacity = 0;
  *size = 0;
  if (f == NULL) return NULL;
  for (;;) {
    if (*size == capacity) {
      size_t larger = capacity * 2 + 4096;
      unsigned char *grown = realloc(bytes, larger);
      if (grown == NULL) break;
      bytes = grown;
      capacity = larger;
    }
    *size += fread(bytes + *size, 1, capacity - *size, f);
    if (*size < capacity) break;
  }
  /* A full buffer here is one that could not grow. */
  if (bytes == NULL || ferror(f) || *size == capacity) {
    free(bytes);
    bytes = NULL;
  }
  fclose(f);
  return bytes;
}

/* The arguments from `first` on, joined with blanks as the command joins
 * them; NULL for none. */
static char *join(int argc, char **argv, int first) {
  size_t length = 0;
  char *text;
  int i;
  if (first >= argc) return NULL;
  for (i = first; i < argc; ++i) length += strlen(argv[i]) + 1;
  text = malloc(length);
  if (text == NULL) return NULL;
  text[0] = '\0';
  for (i = first; i < argc; ++i) {
    if (i > first) strcat(text, " ");
    strcat(text, argv[i]);
  }
  return text;
}

int main(int argc, char **argv) {
  char stored[13];
  char output[13];
  unsigned char *input;
  unsigned char *golden;
  unsigned char *packed;
  char *stamp;
  size_t input_size, golden_size, packed_size, capacity;
  korvelin_status status;
  int same;

  if (argc < 3) {
    fprintf(stderr, "usage: pack_buffer INPUT PACKED_BEFORE [STAMP...]\n");
    return 2;
  }
  status = korvelin_derive_names(argv[1], stored, output);
  if (status != KORVELIN_OK) {
    fprintf(stderr, "\n%s\n", korvelin_status_message(status));
    return 2;
  }
  input = read_file(argv[1], &input_size);
  golden = read_file(argv[2], &golden_size);
  if (input == NULL || golden == NULL) {
    fprintf(stderr, "pack_buffer: cannot read %s\n", input == NULL ? argv[1] : argv[2]);
    return 2;
  }

  /* korvelin_pack_bound is enough for any input, name and stamp. */
  capacity = korvelin_pack_bound(input_size);
  packed = malloc(capacity);
  stamp = join(argc, argv, 3);
  if (packed == NULL || (argc > 3 && stamp == NULL)) {
    fprintf(stderr, "pack_buffer: out of memory\n");
    return 2;
  }
  status = korvelin_pack_buffer(input, input_size, stored, stamp, packed, capacity, &packed_size);
  if (status != KORVELIN_OK) {
    fprintf(stderr, "\n%s\n", korvelin_status_message(status));
    return 2;
  }

  same = packed_size == golden_size && memcmp(packed, golden, packed_size) == 0;
  printf("%s --> %s: %lu bytes packed into %lu, %s %s\n", stored, output, (unsigned long)input_size,
         (unsigned long)packed_size, same ? "the same as" : "NOT the same as", argv[2]);
  free(stamp);
  free(packed);
  free(golden);
  free(input);
  return same ? 0 : 1;
}
