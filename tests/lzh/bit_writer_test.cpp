// Bit packing, most significant bit first.
#include <gtest/gtest.h>

#include <vector>

#include "container/memory_stream.hpp"
#include "lzh/encoder.hpp"

namespace korvelin::lzh {
namespace {

struct Put {
  unsigned count;
  std::uint16_t value;
};

std::vector<std::uint8_t> written(const std::vector<Put>& puts, bool flush) {
  MemorySink sink;
  OutputChannel out(sink);
  BitWriter bits(out);
  bits.reset();
  for (const Put p : puts) bits.put_bits(p.count, p.value);
  if (flush) bits.flush_bits();
  EXPECT_TRUE(out.close());
  return sink.bytes();
}

TEST(BitWriter, PacksLeftAlignedCodesIntoBytes) {
  struct Case {
    std::vector<Put> puts;
    bool flush;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {{{3, 0xA000}, {5, 0x5800}}, false, {0xAB}},
      {{{16, 0x1234}}, false, {0x12, 0x34}},
      {{{0, 0xFFFF}}, true, {}},
      // Bits below the top `count` are ignored.
      {{{4, 0xFFFF}, {4, 0x0FFF}}, false, {0xF0}},
      {{{7, 0xFE00}}, false, {}},
      // After 8k bits a flush writes nothing; after 8k+1 it writes one more byte.
      {{{16, 0xFFFF}}, true, {0xFF, 0xFF}},
      {{{16, 0xFFFF}, {1, 0x8000}}, true, {0xFF, 0xFF, 0x80}},
      {{{1, 0x8000}, {16, 0x0001}, {16, 0x8000}}, true, {0x80, 0x00, 0xC0, 0x00, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.puts, c.flush), c.bytes);
}

TEST(BitWriter, WideCodesKeepEveryBitInOrder) {
  MemorySink sink;
  OutputChannel out(sink);
  BitWriter bits(out);
  bits.reset();
  bits.put_bits(3, 0x2000);                // 001
  bits.put_wide(21, 0x1ABCDE);             // 1 1010 1011 1100 1101 1110
  bits.put_wide(0, 0);
  bits.flush_bits();
  ASSERT_TRUE(out.close());
  // 001 110101011110011011110 -> 0011 1010 1011 1100 1101 1110
  EXPECT_EQ(sink.bytes(), (std::vector<std::uint8_t>{0x3A, 0xBC, 0xDE}));
}

}  // namespace
}  // namespace korvelin::lzh
