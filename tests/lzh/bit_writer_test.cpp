// Bit packing, most significant bit first.
#include <gtest/gtest.h>

#include <vector>

#include "lzh/encoder.hpp"
#include "support/output_rig.hpp"

namespace korvelin::lzh {
namespace {

struct Put {
  unsigned count;
  std::uint16_t value;
};

std::vector<std::uint8_t> written(const std::vector<Put>& puts) {
  test::OutputRig rig;
  io::OutputChannel& out = rig.channel();
  BitWriter bits(out);
  bits.reset();
  for (const Put p : puts) bits.put_bits(p.count, p.value);
  bits.flush_bits();
  EXPECT_FALSE(rig.overran());
  return rig.bytes();
}

TEST(BitWriter, PacksLeftAlignedCodesIntoBytes) {
  struct Case {
    std::vector<Put> puts;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {{{3, 0xA000}, {5, 0x5800}}, {0xAB}},
      {{{16, 0x1234}}, {0x12, 0x34}},
      {{{0, 0xFFFF}}, {}},
      // Bits below the top `count` are ignored.
      {{{4, 0xFFFF}, {4, 0x0FFF}}, {0xF0}},
      // The last byte is completed with zero bits; after 8k bits there is none.
      {{{7, 0xFE00}}, {0xFE}},
      {{{16, 0xFFFF}}, {0xFF, 0xFF}},
      {{{16, 0xFFFF}, {1, 0x8000}}, {0xFF, 0xFF, 0x80}},
      {{{1, 0x8000}, {16, 0x0001}, {16, 0x8000}}, {0x80, 0x00, 0xC0, 0x00, 0x00}},
      // Past 32 waiting bits a word goes out; the bits after it stay in order.
      {{{16, 0x1234}, {16, 0x5678}, {16, 0x9ABC}, {4, 0xD000}}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xD0}},
      {{{15, 0xFFFE}, {16, 0x0000}, {2, 0xC000}}, {0xFF, 0xFE, 0x00, 0x01, 0x80}},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.puts), c.bytes);
}

TEST(BitWriter, WideCodesKeepEveryBitInOrder) {
  test::OutputRig rig;
  io::OutputChannel& out = rig.channel();
  BitWriter bits(out);
  bits.reset();
  bits.put_bits(3, 0x2000);     // 001
  bits.put_wide(21, 0x1ABCDE);  // 1 1010 1011 1100 1101 1110
  bits.put_wide(0, 0);
  bits.flush_bits();
  ASSERT_FALSE(rig.overran());
  // 001 110101011110011011110 -> 0011 1010 1011 1100 1101 1110
  EXPECT_EQ(rig.bytes(), (std::vector<std::uint8_t>{0x3A, 0xBC, 0xDE}));
}

// 31 bits waiting and a 32-bit code make 63: one word out must leave the
// other 31 bits whole.
TEST(BitWriter, ALongCodeOnTopOfAlmostAWord) {
  test::OutputRig rig;
  io::OutputChannel& out = rig.channel();
  BitWriter bits(out);
  bits.reset();
  bits.put_bits(16, 0xAAAA);
  bits.put_bits(15, 0xAAAA);  // 31 bits: 1010...10 1010...1
  bits.put_wide(32, 0x89ABCDEF);
  bits.flush_bits();
  ASSERT_FALSE(rig.overran());
  // 1010101010101010 101010101010101 10001001101010111100110111101111 + a zero
  EXPECT_EQ(rig.bytes(), (std::vector<std::uint8_t>{0xAA, 0xAA, 0xAA, 0xAB, 0x13, 0x57, 0x9B, 0xDE}));
}

}  // namespace
}  // namespace korvelin::lzh
