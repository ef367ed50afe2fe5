/* korvelin.h compiled as C99 with every warning an error, and each of its
 * functions called once from C: the header needs no C++, and the library
 * links into a C program. */
#include <stdio.h>
#include <string.h>

#include <korvelin/korvelin.h>

#if KORVELIN_VERSION_MAJOR < 1 || KORVELIN_VERSION_MINOR < 0 || KORVELIN_VERSION_PATCH < 0
#error "the version macros are not numbers"
#endif

/* main packs the same three bytes twice, from memory and then through the two callbacks, and
   expects equal sizes. This struct is the read callback's cursor, and a nonzero exit code tells
   which check failed. */
struct reader {
  const char *text;
  size_t left;
};

static long read_text(void *context, unsigned char *buffer, size_t capacity) {
  struct reader *r = (struct reader *)context;
  /* With 3 bytes left and a larger capacity the first call copies 3; the next copies none and
     returns 0. */
  size_t n = r->left < capacity ? r->left : capacity;
  memcpy(buffer, r->text, n);
  r->text += n;
  r->left -= n;
  return (long)n;
}

/* Drops the bytes and only adds up their count, so the caller's total must start at zero. */
static int count_bytes(void *context, const unsigned char *bytes, size_t count) {
  (void)bytes;
  *(size_t *)context += count;
  return 0;
}

int main(void) {
  /* Room for an 8.3 name: 8 + 1 + 3 characters and the terminating null. */
  char stored[13];
  char output[13];
  unsigned char packed[512];
  size_t size = 0;
  size_t streamed = 0;
  struct reader r = {"abc", 3};
  korvelin_status status = korvelin_derive_names("abc.txt", stored, output);
  if (status != KORVELIN_OK || strcmp(stored, "ABC.TXT") != 0 || strcmp(output, "ABC.TYT") != 0) return 1;
  if (korvelin_pack_bound(3) > sizeof packed) return 2;
  status = korvelin_pack_buffer("abc", 3, stored, "[c99]", packed, sizeof packed, &size);
  if (status != KORVELIN_OK || size != 128 || packed[0] != 0x76 || packed[1] != 0xFD) return 3;
  status = korvelin_pack_stream(read_text, &r, count_bytes, &streamed, stored, "[c99]");
  /* Compares lengths only, against the size the buffer call stored above. */
  if (status != KORVELIN_OK || streamed != size) return 4;
  if (strcmp(korvelin_status_message(KORVELIN_EMPTY_INPUT), "Null input file") != 0) return 5;
  printf("korvelin %s from C: %s --> %s, %lu bytes\n", korvelin_version_string(), stored, output, (unsigned long)size);
  return 0;
}
