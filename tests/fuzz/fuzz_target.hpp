// What the fuzz targets share: libFuzzer's entry point, also called by the
// seed replay driver, a check that stops the run where an invariant fails,
// and the report of where a packed file parts from the model's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace korvelin::fuzz {

// abort() rather than an exception, so libFuzzer saves the input as a crash.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

// Whether file is the model's, byte for byte; where not, says where the two
// part first and how long each is (what names the side that made file).
inline bool same_as_model(std::span<const std::uint8_t> file, std::span<const std::uint8_t> model, const char* what) {
  if (std::equal(file.begin(), file.end(), model.begin(), model.end())) return true;
  const auto parted = std::mismatch(file.begin(), file.end(), model.begin(), model.end());
  std::fprintf(stderr, "%s and model differ first at offset %td (%s %zu bytes, model %zu)\n", what,
               parted.first - file.begin(), what, file.size(), model.size());
  return false;
}

}  // namespace korvelin::fuzz

#define KORVELIN_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::korvelin::fuzz::fail(#condition, __FILE__, __LINE__))
