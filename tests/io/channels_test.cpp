// The input and output channels: the checksum and count of what came in,
// peeked bytes, and how their buffers make room without losing or
// reordering a byte.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/input_channel.hpp"
#include "io/output_channel.hpp"

namespace korvelin::io {
namespace {

std::vector<int> drain(InputChannel& in) {
  std::vector<int> out;
  for (int c = in.read_byte(); c != InputChannel::END_OF_INPUT; c = in.read_byte()) out.push_back(c);
  return out;
}

// Summed as they come in, whole buffers of 0xFF included, so that the sum
// and the count always describe the same bytes.
TEST(InputChannel, ChecksumWrapsModulo65536AndCountsWithTheBytesTaken) {
  const auto in = std::make_unique<InputChannel>();
  const std::vector<std::uint8_t> bytes(258, 0xFF);
  EXPECT_EQ(in->take(bytes), bytes.size());
  EXPECT_EQ(in->checksum(), 0x00FE);
  EXPECT_EQ(in->taken(), 258U);
  EXPECT_EQ(drain(*in).size(), 258U);
  EXPECT_EQ(in->checksum(), 0x00FE);
  const std::vector<std::uint8_t> full(InputChannel::BUFFER_SIZE, 0xFF);
  EXPECT_EQ(in->take(full), full.size());
  EXPECT_EQ(in->checksum(), static_cast<std::uint16_t>(0x00FE + full.size() * 0xFF));
  EXPECT_EQ(in->taken(), 258U + full.size());
}

// The signature check peeks: the bytes must still come out first, once.
TEST(InputChannel, PeekedBytesAreReadAgain) {
  const auto in = std::make_unique<InputChannel>();
  EXPECT_EQ(in->peek(0), InputChannel::END_OF_INPUT);
  in->take(std::vector<std::uint8_t>{0x76});
  EXPECT_EQ(in->peek(1), InputChannel::END_OF_INPUT);
  in->take(std::vector<std::uint8_t>{0xFC, 0x01});
  EXPECT_EQ(in->peek(1), 0xFC);
  EXPECT_EQ(in->peek(0), 0x76);
  EXPECT_EQ(drain(*in), (std::vector<int>{0x76, 0xFC, 0x01}));
  EXPECT_EQ(in->checksum(), 0x76 + 0xFC + 0x01);
}

// Bytes taken in pieces of any size come out in order, however often the
// buffer moved its unread bytes to the front to make room.
TEST(InputChannel, PiecesComeOutInOrderAcrossManyBuffers) {
  std::vector<std::uint8_t> bytes(3 * InputChannel::BUFFER_SIZE + 17);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  for (const std::size_t piece : {std::size_t{1000}, InputChannel::BUFFER_SIZE - 1, std::size_t{100000}}) {
    const auto in = std::make_unique<InputChannel>();
    std::vector<int> got;
    std::size_t offset = 0;
    while (got.size() < bytes.size()) {
      offset += in->take(std::span(bytes).subspan(offset, std::min(piece, bytes.size() - offset)));
      // Leave part unread, so the next take has to move it.
      for (std::size_t n = offset == bytes.size() ? in->buffered() : in->buffered() / 2; n > 0; --n) {
        got.push_back(in->read_byte());
      }
    }
    ASSERT_EQ(got.size(), bytes.size()) << piece;
    for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(got[i], bytes[i]) << piece << " at " << i;
  }
}

TEST(InputChannel, TakesNoMoreThanFitsAndResetEmptiesIt) {
  const auto in = std::make_unique<InputChannel>();
  const std::vector<std::uint8_t> bytes(InputChannel::BUFFER_SIZE + 10, 3);
  EXPECT_EQ(in->take(bytes), InputChannel::BUFFER_SIZE);
  EXPECT_EQ(in->take(bytes), 0U);
  EXPECT_EQ(in->read_byte(), 3);
  in->end(Ending::Cut);
  in->reset();
  EXPECT_EQ(in->buffered(), 0U);
  EXPECT_EQ(in->checksum(), 0);
  EXPECT_EQ(in->taken(), 0U);
  EXPECT_EQ(in->ending(), Ending::Open);
  EXPECT_EQ(in->read_byte(), InputChannel::END_OF_INPUT);
}

TEST(OutputChannel, CountsEveryByteWrittenWhateverIsHandedOut) {
  const auto out = std::make_unique<OutputChannel>();
  for (int i = 0; i < 127; ++i) out->write_byte(0);
  out->hand_out(100);
  EXPECT_EQ(out->written(), 127U);
  (void)out->room();
  out->write_byte(0);
  EXPECT_EQ(out->written(), 128U);
  EXPECT_EQ(out->pending().size() + out->handed(), 128U);
}

// Bytes handed out in small amounts while more are written stay in order,
// and room() only moves the waiting bytes when that frees what it moves.
TEST(OutputChannel, BytesLeaveInOrderAndRoomGrowsAsTheyLeave) {
  const auto out = std::make_unique<OutputChannel>();
  std::vector<std::uint8_t> got;
  std::uint8_t next = 0;
  for (int round = 0; round < 50; ++round) {
    const std::size_t room = out->room();
    for (std::size_t i = 0; i < room / 2 + 1; ++i) out->write_byte(next++);
    const auto pending = out->pending();
    const std::size_t n = pending.size() / 3 + 1;
    got.insert(got.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    out->hand_out(n);
  }
  const auto pending = out->pending();
  got.insert(got.end(), pending.begin(), pending.end());
  out->hand_out(pending.size());
  ASSERT_FALSE(out->overran());
  EXPECT_EQ(out->room(), OutputChannel::BUFFER_SIZE);
  ASSERT_EQ(got.size(), out->handed());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<std::uint8_t>(i)) << i;
}

// A driver fault must show, not become a damaged file.
TEST(OutputChannel, AWriteIntoAFullBufferIsDroppedAndReported) {
  const auto out = std::make_unique<OutputChannel>();
  for (std::size_t i = 0; i < OutputChannel::BUFFER_SIZE; ++i) out->write_byte(1);
  EXPECT_FALSE(out->overran());
  out->write_byte(2);
  EXPECT_TRUE(out->overran());
  EXPECT_EQ(out->pending().size(), OutputChannel::BUFFER_SIZE);
  EXPECT_EQ(out->pending().back(), 1);
}

}  // namespace
}  // namespace korvelin::io
