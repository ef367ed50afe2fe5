// The inputs behind the golden files in tests/golden/, for every test that
// holds an interface to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace korvelin::test {

// Text-like input with repeats at every distance, and runs that wrap the ring.
inline std::vector<std::uint8_t> mixed_text(std::size_t n, unsigned seed) {
  static const char* words[] = {"the ", "packer ", "window ", "of ", "CP/M ", "record ", "\r\n", "a ", "tree ", "  "};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> b;
  while (b.size() < n) {
    if (rng() % 50 == 0) {
      // Named draws: the order of two calls in one argument list is unspecified.
      const auto value = static_cast<std::uint8_t>(rng());
      const auto count = rng() % 200;
      b.insert(b.end(), count, value);
    } else {
      const std::string_view w = words[rng() % 10];
      b.insert(b.end(), w.begin(), w.end());
    }
  }
  b.resize(n);
  return b;
}

// A file under tests/golden/, the input it is the packed file of, and the
// stored name in its header.
struct GoldenFile {
  const char* file;
  std::vector<std::uint8_t> input;
  const char* stored_name;
};

inline std::vector<GoldenFile> golden_files() {
  return {
      {"a.lzh", {0x41}, "A.TXT"},
      {"abc.lzh", {'a', 'b', 'c'}, "ABC.   "},
      {"blanks64.lzh", std::vector<std::uint8_t>(64, ' '), "BLANKS.TXT"},
      {"run3000.lzh", std::vector<std::uint8_t>(3000, 'q'), "RUN.DAT"},
      {"mixed.lzh", mixed_text(60000, 9), "MIXED.TXT"},
  };
}

}  // namespace korvelin::test
