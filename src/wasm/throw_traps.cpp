// Until the library reports every failure by its return value, a throw in
// it ends the call with a trap: the wasm32 C++ runtime has no exceptions.
// Gone once the library builds with -fno-exceptions.
#include <cstddef>

extern "C" {
void* __cxa_allocate_exception(std::size_t) { __builtin_trap(); }
void __cxa_throw(void*, void*, void (*)(void*)) { __builtin_trap(); }
}
