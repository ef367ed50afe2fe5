// The WebAssembly vector path of the coder's run search against a plain
// scan, built for wasm32-wasi with -msimd128 and run in Node (run_wasi.mjs):
// the native tests (tests/lzh/run_search_test.cpp) cannot reach it. Runs
// shorter than, equal to and longer than the 16 counts a step looks at, up
// to the stop value, and counts at the limit of 0x8000, which must compare
// unsigned. Exits 1 at the first disagreement.
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "lzh/run_search.hpp"

#if !defined(__wasm_simd128__)
#error "built with -msimd128 only: the vector path is what this checks"
#endif

namespace {

using korvelin::lzh::last_below;
using korvelin::lzh::last_below_simd128;
using korvelin::lzh::SEARCH_PADDING;

constexpr unsigned TABLE = 629;  // the coder's positions; the stop value follows them
constexpr std::uint16_t STOP = 0xFFFF;

std::vector<std::uint16_t> table_with_runs(std::mt19937& rng, unsigned max_run, unsigned first) {
  std::uniform_int_distribution<unsigned> run(1, max_run);
  std::vector<std::uint16_t> counts;
  unsigned value = first;
  while (counts.size() < TABLE) {
    for (unsigned n = run(rng); n > 0 && counts.size() < TABLE; --n)
      counts.push_back(static_cast<std::uint16_t>(value));
    ++value;
  }
  counts.resize(TABLE + 1 + SEARCH_PADDING, STOP);
  return counts;
}

bool all_agree(const std::vector<std::uint16_t>& counts, unsigned max_run) {
  for (unsigned from = 0; from < TABLE; ++from) {
    for (const unsigned step : {1U, 2U, 17U, 300U}) {
      const unsigned k = counts[from] + step;
      if (k > 0x8000) continue;
      const auto key = static_cast<std::uint16_t>(k);
      unsigned expected = from;
      while (counts[expected + 1] < key) ++expected;
      const unsigned vector = last_below_simd128(counts.data(), from, key);
      const unsigned chosen = last_below(counts.data(), from, key, TABLE);
      if (vector != expected || chosen != expected) {
        std::printf("runs up to %u, from %u, k %u: scan %u, vector %u, last_below %u\n", max_run, from, k, expected,
                    vector, chosen);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main() {
  std::mt19937 rng(11);
  for (const unsigned max_run : {1U, 4U, 15U, 16U, 17U, 33U, 400U, 629U}) {
    if (!all_agree(table_with_runs(rng, max_run, 1), max_run)) return 1;
    std::vector<std::uint16_t> high = table_with_runs(rng, max_run, 0x8000 - 700);
    high[TABLE - 1] = 0x8000;
    if (!all_agree(high, max_run)) return 1;
  }
  std::puts("the vector path agrees with a plain scan on every table");
  return 0;
}
