// The checksum and the record filler after the encoded stream.
#include "container/trailer.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/output_rig.hpp"

namespace korvelin::container {
namespace {

// The records count from where the header began, not from the channel's start.
TEST(WriteTrailer, WritesChecksumLowByteFirstThenFillsTheRecord) {
  struct Case {
    std::size_t header_at;  // bytes in the channel before the file
    std::size_t before;     // bytes of the file before the trailer
    std::size_t filler;
  };
  for (const Case c : {Case{0, 0, 126}, Case{0, 126, 0}, Case{0, 125, 1}, Case{0, 127, 127}, Case{0, 254, 0},
                       Case{5, 126, 0}, Case{200, 3, 123}}) {
    test::OutputRig rig;
    io::OutputChannel& out = rig.channel();
    for (std::size_t i = 0; i < c.header_at + c.before; ++i) out.write_byte(0);
    write_trailer(out, 0x0126, c.header_at);
    const auto& b = rig.bytes();
    const std::size_t at = c.header_at + c.before;
    ASSERT_EQ(b.size(), at + 2 + c.filler) << c.header_at << ", " << c.before;
    EXPECT_EQ(b[at], 0x26);
    EXPECT_EQ(b[at + 1], 0x01);
    for (std::size_t i = at + 2; i < b.size(); ++i) ASSERT_EQ(b[i], PAD_BYTE);
  }
}

}  // namespace
}  // namespace korvelin::container
