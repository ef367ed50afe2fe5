// What the WebAssembly module adds to the C interface for its JavaScript
// side: memory to pass bytes and names through.
//
// The module exports the C interface of korvelin/korvelin.h that a host
// without callbacks can use (the list is the link's, in
// src/wasm/exports.txt), plus the two functions below and the stack pointer
// (for the host to put back after a call that ends in a trap); nothing else
// is visible to the host, and it imports nothing. Every call runs to its end
// and returns: the JavaScript side feeds a context (korvelin_packer_*) and
// runs its callers' code only between two calls.
//
// It needs nothing of the library itself: the wrong place for packing logic.
#include <cstddef>
#include <cstdlib>

extern "C" {

// Blocks for the host's bytes and names; NULL when there is no memory. A
// size of 0 still gives a distinct block, so that the host need not special-
// case empty inputs.
void* korvelin_wasm_alloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void korvelin_wasm_free(void* block) { std::free(block); }

}  // extern "C"
