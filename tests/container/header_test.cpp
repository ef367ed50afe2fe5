// The bytes before the encoded stream.
#include "container/header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/output_rig.hpp"

namespace korvelin::container {
namespace {

// Copies by the view's length, so embedded zeros survive.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(WriteHeader, LaysOutSignatureNameStampAndFixedBytes) {
  test::OutputRig rig;
  io::OutputChannel& out = rig.channel();
  write_header(out, "PROG.C  ", "[v1]");
  // The explicit length, 2 + 8 + 4 + 5 = 19, is needed because without it the string would end at
  // the zero after the stamp.
  EXPECT_EQ(rig.bytes(), bytes_of(std::string("\x76\xFDPROG.C  [v1]\0\x20\x20\0\x05", 19)));
}

}  // namespace
}  // namespace korvelin::container
