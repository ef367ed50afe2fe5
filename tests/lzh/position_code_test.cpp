// The distance code: canonical prefix for the high six bits, five plain bits.
#include <gtest/gtest.h>

#include <string>

#include "korvelin/korvelin.hpp"
#include "lzh/encoder.hpp"

namespace korvelin::lzh {
namespace {

std::string distance_bits(unsigned d) {
  VectorSink sink;
  OutputChannel out(sink);
  MemorySource none({});
  InputChannel in(none);
  Encoder encoder(in, out);
  encoder.bits().reset();
  encoder.encode_distance(d);
  // A marker bit after the code shows where it ends once flushed.
  encoder.bits().put_bits(1, 0x8000);
  encoder.bits().flush_bits();
  EXPECT_TRUE(out.close());
  std::string bits;
  for (const std::uint8_t b : sink.bytes())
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
