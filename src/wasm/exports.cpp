// What the WebAssembly module adds to the C interface for its JavaScript
// side: memory to pass bytes and names through, and the two callbacks of
// korvelin_pack_stream, which hand each read and write to the host.
//
// The module exports the C interface of korvelin/korvelin.h as it is, plus
// the functions below (the list is the link's, in src/wasm/exports.txt);
// nothing else is visible to the host. The host provides exactly two
// imports, korvelin_host.read and korvelin_host.write, with the C
// callbacks' contract: read returns a count, 0 at the end or -1 on failure;
// write returns 0 when it took every byte. A host function must never throw
// through the module: an unwinding host exception skips the library's
// cleanup and leaves its memory and stack pointer behind, so the JavaScript
// side catches everything and reports it as -1 or 1 instead.
//
// The context that korvelin_pack_stream passes through is an opaque number
// chosen by the host, so that a callback may itself start another packing
// call (the host keeps one pair of functions per context).
//
// Only the public C header is used: this file is a consumer of the library
// like any other, and the wrong place for packing logic.
#include <cstdlib>

#include "korvelin/korvelin.h"

extern "C" {

// Provided by the JavaScript side, with the contracts of korvelin_read_fn
// and korvelin_write_fn (whose C types these keep); `context` is the host's
// number for the call.
// NOLINTNEXTLINE(google-runtime-int)
__attribute__((import_module("korvelin_host"), import_name("read"))) long korvelin_host_read(void* context,
                                                                                             unsigned char* buffer,
                                                                                             size_t capacity);
__attribute__((import_module("korvelin_host"), import_name("write"))) int korvelin_host_write(
    void* context, const unsigned char* bytes, size_t count);

// Blocks for the host's bytes and names; NULL when there is no memory. A
// size of 0 still gives a distinct block, so that the host need not special-
// case empty inputs.
void* korvelin_wasm_alloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void korvelin_wasm_free(void* block) { std::free(block); }

// korvelin_pack_stream with the host's read and write, under `context`.
korvelin_status korvelin_wasm_pack_stream(void* context, const char* stored_name, const char* stamp_text) {
  return korvelin_pack_stream(korvelin_host_read, context, korvelin_host_write, context, stored_name, stamp_text);
}

}  // extern "C"
