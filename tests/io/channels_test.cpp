// The input and output channels: checksum, record counter, replay of peeked
// bytes, and how source and sink failures surface as values.
#include <gtest/gtest.h>

#include <vector>

#include "io/input_channel.hpp"
#include "io/output_channel.hpp"
#include "support/scripted_streams.hpp"

namespace korvelin {
namespace {

using test::ScriptedSink;
using test::ScriptedSource;

std::vector<int> drain(InputChannel& in) {
  std::vector<int> out;
  for (int c = in.read_byte(); c != InputChannel::END_OF_INPUT; c = in.read_byte()) out.push_back(c);
  return out;
}

TEST(InputChannel, ChecksumWrapsModulo65536) {
  ScriptedSource source(std::vector<std::uint8_t>(258, 0xFF));
  InputChannel in(source);
  EXPECT_EQ(drain(in).size(), 258U);
  EXPECT_EQ(in.checksum(), 0x00FE);
}

TEST(InputChannel, EndOfInputRepeatsWithoutAskingTheSourceAgain) {
  ScriptedSource source({0x61, 0x62, 0x63});
  InputChannel in(source);
  drain(in);
  const std::size_t calls = source.calls;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(in.read_byte(), InputChannel::END_OF_INPUT);
  EXPECT_EQ(in.checksum(), 0x0126);
  EXPECT_EQ(source.calls, calls);
}

// A source that gives one byte per read is what a pipe can do: the peeked
// bytes must still come out first, once, and be summed once.
TEST(InputChannel, PeekedBytesAreReadAgainAndSummedOnce) {
  ScriptedSource source({0x76, 0xFC, 0x01}, 1);
  InputChannel in(source);
  EXPECT_EQ(in.peek(1), 0xFC);
  EXPECT_EQ(in.peek(0), 0x76);
  EXPECT_EQ(in.peek(3), InputChannel::END_OF_INPUT);
  EXPECT_EQ(in.checksum(), 0);
  EXPECT_EQ(drain(in), (std::vector<int>{0x76, 0xFC, 0x01}));
  EXPECT_EQ(in.checksum(), 0x76 + 0xFC + 0x01);
}

TEST(InputChannel, ReadsAcrossManyRefills) {
  std::vector<std::uint8_t> bytes(3 * InputChannel::BUFFER_SIZE + 17);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  ScriptedSource source(bytes, 1000);
  InputChannel in(source);
  EXPECT_EQ(in.peek(1), 7);
  const auto got = drain(in);
  ASSERT_EQ(got.size(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(got[i], bytes[i]) << i;
}

// A failure is not the end of the input: the bytes before it come out, then
// the input ends with the failure as its reason, as often as it is asked.
TEST(InputChannel, ReadFailureEndsTheInputWithItsReason) {
  ScriptedSource source({1, 2, 3, 4}, 2, 3);
  InputChannel in(source);
  EXPECT_EQ(in.peek(0), 1);
  for (const int b : {1, 2, 3}) EXPECT_EQ(in.read_byte(), b);
  EXPECT_EQ(in.stop(), InputChannel::Stop::None);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in.read_byte(), InputChannel::END_OF_INPUT);
  EXPECT_EQ(in.stop(), InputChannel::Stop::SourceFailed);
  EXPECT_TRUE(in.stopped_early());
  EXPECT_EQ(in.checksum(), 1 + 2 + 3);
}

TEST(InputChannel, TheInputsEndIsNotAFailure) {
  ScriptedSource source({1});
  InputChannel in(source);
  drain(in);
  EXPECT_EQ(in.stop(), InputChannel::Stop::End);
  EXPECT_FALSE(in.stopped_early());
}

TEST(InputChannel, PeekReportsAFailureAsNoByte) {
  ScriptedSource failing({}, 1, 0);
  InputChannel in(failing);
  EXPECT_EQ(in.peek(0), InputChannel::END_OF_INPUT);
  EXPECT_EQ(in.read_byte(), InputChannel::END_OF_INPUT);
  EXPECT_EQ(in.stop(), InputChannel::Stop::SourceFailed);
}

// A run whose output can no longer be written stops reading: the bytes in
// the buffer still come out, and the next refill asks the source nothing.
TEST(InputChannel, AFailedOutputEndsTheInputAtTheNextRefill) {
  ScriptedSource source(std::vector<std::uint8_t>(100, 7), 10);
  InputChannel in(source);
  ScriptedSink sink(0);
  OutputChannel out(sink);
  in.stop_with(out);
  EXPECT_EQ(in.read_byte(), 7);
  for (std::size_t i = 0; i <= OutputChannel::BUFFER_SIZE; ++i) out.write_byte(1);
  ASSERT_TRUE(out.failed());
  const std::size_t calls = source.calls;
  for (int i = 1; i < 10; ++i) EXPECT_EQ(in.read_byte(), 7);
  EXPECT_EQ(in.read_byte(), InputChannel::END_OF_INPUT);
  EXPECT_EQ(in.stop(), InputChannel::Stop::OutputFailed);
  EXPECT_EQ(source.calls, calls);
}

TEST(OutputChannel, RecordCounterWrapsEvery128Bytes) {
  ScriptedSink sink;
  OutputChannel out(sink);
  for (int i = 0; i < 127; ++i) out.write_byte(0);
  EXPECT_EQ(out.record_counter(), 127U);
  out.write_byte(0);
  EXPECT_EQ(out.record_counter(), 0U);
  out.write_byte(0);
  EXPECT_EQ(out.record_counter(), 1U);
  EXPECT_TRUE(out.close());
  EXPECT_EQ(sink.bytes.size(), 129U);
}

// After a failed flush the sink gets nothing more, however much is written
// and however it ends: what it holds stays a leading part of the file.
TEST(OutputChannel, AFailedFlushMarksTheChannelAndTheSinkGetsNothingMore) {
  for (const bool quietly : {false, true}) {
    ScriptedSink sink(OutputChannel::BUFFER_SIZE + 10);
    OutputChannel out(sink);
    for (std::size_t i = 0; i < 2 * OutputChannel::BUFFER_SIZE; ++i) out.write_byte(1);
    EXPECT_FALSE(out.failed());
    out.write_byte(1);
    EXPECT_TRUE(out.failed());
    for (std::size_t i = 0; i < OutputChannel::BUFFER_SIZE + 5; ++i) out.write_byte(2);
    if (quietly) {
      out.flush_quietly();
    } else {
      EXPECT_FALSE(out.close());
    }
    EXPECT_EQ(sink.bytes.size(), OutputChannel::BUFFER_SIZE) << quietly;
  }
}

TEST(OutputChannel, FailureOfTheLastPartialBufferShowsOnlyAtClose) {
  struct Case {
    std::size_t capacity;
    bool close_fails;
    bool ok;
  };
  for (const Case c : {Case{SIZE_MAX, false, true}, Case{99, false, false}, Case{SIZE_MAX, true, false}}) {
    ScriptedSink sink(c.capacity, c.close_fails);
    OutputChannel out(sink);
    for (int i = 0; i < 100; ++i) out.write_byte(2);
    EXPECT_EQ(out.close(), c.ok) << c.capacity << c.close_fails;
  }
}

}  // namespace
}  // namespace korvelin
