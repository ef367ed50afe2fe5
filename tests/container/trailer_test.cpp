// The checksum and the record filler after the encoded stream.
#include "container/trailer.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/output_rig.hpp"

namespace korvelin::container {
namespace {

TEST(WriteTrailer, WritesChecksumLowByteFirstThenFillsTheRecord) {
  struct Case {
    std::size_t before;  // bytes already in the file
    std::size_t filler;
  };
  for (const Case c : {Case{0, 126}, Case{126, 0}, Case{125, 1}, Case{127, 127}, Case{254, 0}}) {
    test::OutputRig rig;
    io::OutputChannel& out = rig.channel();
    for (std::size_t i = 0; i < c.before; ++i) out.write_byte(0);
    write_trailer(out, 0x0126);
    const auto& b = rig.bytes();
    ASSERT_EQ(b.size(), c.before + 2 + c.filler) << c.before;
    EXPECT_EQ(b.size() % RECORD_SIZE, 0U);
    EXPECT_EQ(b[c.before], 0x26);
    EXPECT_EQ(b[c.before + 1], 0x01);
    for (std::size_t i = c.before + 2; i < b.size(); ++i) ASSERT_EQ(b[i], PAD_BYTE);
  }
}

}  // namespace
}  // namespace korvelin::container
