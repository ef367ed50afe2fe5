// The bytes before the encoded stream.
#include "container/header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "korvelin/korvelin.hpp"

namespace korvelin::container {
namespace {

// Writes one header through an OutputChannel into a memory sink, closes the channel, then compares
// every byte and the record counter.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(WriteHeader, LaysOutSignatureNameStampAndFixedBytes) {
  VectorSink sink;
  OutputChannel out(sink);
  const std::vector<std::string_view> arguments = {"[v1]"};
  write_header(out, "PROG.C  ", arguments);
  ASSERT_TRUE(out.close());
  // The explicit length keeps the zero bytes inside the literal: 2 signature + 8 name + 4 stamp +
  // 5 fixed = 19.
  EXPECT_EQ(sink.bytes(), bytes_of(std::string("\x76\xFDPROG.C  [v1]\0\x20\x20\0\x05", 19)));
  EXPECT_EQ(out.record_counter(), 19U);
}

}  // namespace
}  // namespace korvelin::container
