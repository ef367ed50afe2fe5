// What the fuzz targets share: libFuzzer's entry point, also called by the
// seed replay driver, and a check that stops the run where an invariant fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace korvelin::fuzz {

// abort() rather than an exception, so libFuzzer saves the input as a crash.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace korvelin::fuzz

#define KORVELIN_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::korvelin::fuzz::fail(#condition, __FILE__, __LINE__))
