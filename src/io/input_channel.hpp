// InputChannel: hands the encoder the input one byte at a time and keeps the
// 16-bit checksum of every byte it hands out.
//
// Holds a buffer over a ByteSource. `peek` looks at the first bytes without
// consuming or summing them, which is how the run's signature check reads
// the input: the bytes stay in the buffer and are handed out again by
// `read_byte`, so nothing depends on rewinding the source (a pipe cannot be
// rewound) and every byte is summed exactly once.
//
// A failure is a value, not an exception: `read_byte` gives END_OF_INPUT
// and `stop()` then says why the input ended. Two things end it early: the
// source failing, and the output channel it is tied to (`stop_with`) having
// failed, so that a run whose file can no longer be written stops reading at
// the next buffer instead of packing the rest of the input for nothing.
// Both are looked at only when the buffer runs dry, never per byte.
//
// Invariants: buffer_[pos_, end_) holds bytes read from the source and not
// yet handed out. Once the source has reported its end or a failure, it is
// not asked again. A failure shows after the bytes that came before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "io/output_channel.hpp"
#include "korvelin/byte_stream.hpp"

namespace korvelin {

class InputChannel {
 public:
  static constexpr int END_OF_INPUT = -1;
  static constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

  // Why read_byte gave END_OF_INPUT, or that it has not.
  enum class Stop : std::uint8_t { None, End, SourceFailed, OutputFailed };

  explicit InputChannel(ByteSource& source) : source_(source) {}
  InputChannel(const InputChannel&) = delete;
  InputChannel& operator=(const InputChannel&) = delete;

  // From now on the input also ends once `out` has failed. `out` must
  // outlive the channel.
  void stop_with(const OutputChannel& out) { output_ = &out; }

  // The next byte (0 to 255), summed into the checksum, or END_OF_INPUT.
  int read_byte() {
    if (pos_ == end_ && !refill()) return END_OF_INPUT;
    const std::uint8_t b = buffer_[pos_++];
    checksum_ = static_cast<std::uint16_t>(checksum_ + b);
    return b;
  }

  // The byte `ahead` places after the next one (0 = the next byte), without
  // consuming or summing it; END_OF_INPUT when the input ends, or fails,
  // before it. `ahead` must be below BUFFER_SIZE.
  int peek(std::size_t ahead);

  // None while bytes are being handed out; once read_byte has given
  // END_OF_INPUT, whether that was the input's end or a failure.
  Stop stop() const { return stop_; }
  // Whether the input ended for any reason but its end.
  bool stopped_early() const { return stop_ == Stop::SourceFailed || stop_ == Stop::OutputFailed; }

  void reset_checksum() { checksum_ = 0; }
  std::uint16_t checksum() const { return checksum_; }

 private:
  // Makes at least one unread byte available; false when the input ended.
  bool refill();
  // Reads more bytes after end_; false when there are no more, for any reason.
  bool read_more();

  ByteSource& source_;
  const OutputChannel* output_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // What the source has said: End or SourceFailed once it has, else None.
  Stop source_said_ = Stop::None;
  Stop stop_ = Stop::None;
  std::uint16_t checksum_ = 0;
  // Left uninitialised: only [pos_, end_) is ever read, and zeroing 64 KiB
  // would cost a small run more than packing it does.
  std::array<std::uint8_t, BUFFER_SIZE> buffer_;
};

}  // namespace korvelin
