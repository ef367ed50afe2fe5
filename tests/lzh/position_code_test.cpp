// The distance code: canonical prefix for the high six bits, five plain bits.
#include "lzh/position_code.hpp"

#include <gtest/gtest.h>

#include <string>

#include "io/output_channel.hpp"
#include "lzh/bit_writer.hpp"
#include "support/output_rig.hpp"

namespace korvelin::lzh {
namespace {

std::string distance_bits(unsigned d) {
  test::OutputRig rig;
  io::OutputChannel& out = rig.channel();
  BitWriter writer(out);
  writer.reset();
  encode_distance(writer, d);
  // A marker bit after the code shows where it ends once flushed.
  writer.put_bits(1, 0x8000);
  writer.flush_bits();
  EXPECT_FALSE(rig.overran());
  std::string bits;
  for (const std::uint8_t b : rig.bytes())
    for (int i = 7; i >= 0; --i) bits += ((b >> i) & 1) ? '1' : '0';
  return bits.substr(0, bits.find_last_of('1'));
}

TEST(PositionCode, CodesHighBitsThenFiveLowBits) {
  struct Case {
    unsigned d;
    const char* bits;
  };
  for (const Case c : {Case{0, "00000000"}, Case{31, "00011111"}, Case{32, "001000000"}, Case{383, "1000111111"},
                       Case{384, "10010000000"}, Case{1987, "1111111000011"}, Case{2047, "1111111111111"}}) {
    EXPECT_EQ(distance_bits(c.d), c.bits) << c.d;
  }
}

}  // namespace
}  // namespace korvelin::lzh
