// The window's words: after writes through operator[] at any place (its
// first and last bytes included, and a byte written twice), every word
// holds the eight bytes from its position in the order Window promises, in
// the mirrored build (the portable one, wasm) and the plain one alike.
#include "lzh/window.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace korvelin::lzh {
namespace {

constexpr unsigned SIZE = 40;

// The eight bytes from i on as Window::word must give them.
std::uint64_t expected_word(const std::vector<std::uint8_t>& bytes, unsigned i) {
  std::uint64_t w = 0;
  for (unsigned k = 0; k < 8; ++k) {
    const std::uint64_t b = bytes[i + k];
    w |= Window<SIZE>::LOADS_IN_ORDER ? b << (8 * (7 - k)) : b << (8 * k);
  }
  return w;
}

TEST(WindowTest, EveryWordHoldsItsBytesInThePromisedOrder) {
  struct Write {
    unsigned at;
    std::uint8_t value;
  };
  // Both ends, a run in the middle, and the same places written again.
  const Write writes[] = {{0, 0x11},  {SIZE - 1, 0xEE}, {7, 0x80}, {8, 0x7F}, {9, 0xFF},  {20, 0x01},
                          {21, 0x02}, {22, 0x03},       {0, 0x22}, {8, 0x00}, {33, 0xA5}, {SIZE - 1, 0x5A}};
  Window<SIZE> window;
  std::vector<std::uint8_t> bytes(SIZE, 0);
  for (const Write& w : writes) {
    window[w.at] = w.value;
    bytes[w.at] = w.value;
    for (unsigned i = 0; i + 8 <= SIZE; ++i) {
      ASSERT_EQ(window.word(i), expected_word(bytes, i)) << "word " << i << " after writing " << w.at;
    }
  }
  for (unsigned i = 0; i < SIZE; ++i) {
    EXPECT_EQ(window.data()[i], bytes[i]) << i;
    EXPECT_EQ(static_cast<std::uint8_t>(window[i]), bytes[i]) << i;
  }
}

}  // namespace
}  // namespace korvelin::lzh
