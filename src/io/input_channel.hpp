// InputChannel: hands the encoder the input one byte at a time and keeps the
// 16-bit checksum of every byte it hands out.
//
// Holds a buffer over a ByteSource. `peek` looks at the first bytes without
// consuming or summing them, which is how the run's signature check reads
// the input: the bytes stay in the buffer and are handed out again by
// `read_byte`, so nothing depends on rewinding the source (a pipe cannot be
// rewound) and every byte is summed exactly once.
//
// Invariants: buffer_[pos_, end_) holds bytes read from the source and not
// yet handed out. Once the source has reported its end, it is not asked
// again. A source failure is remembered and raised (as StreamError) when
// `read_byte` reaches it, after the bytes that came before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "korvelin/korvelin.hpp"

namespace korvelin {

class InputChannel {
 public:
  static constexpr int END_OF_INPUT = -1;
  static constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

  explicit InputChannel(ByteSource& source) : source_(source) {}
  InputChannel(const InputChannel&) = delete;
  InputChannel& operator=(const InputChannel&) = delete;

  // The next byte (0 to 255), summed into the checksum, or END_OF_INPUT.
  // Throws StreamError when the source fails before its end.
  int read_byte() {
    if (pos_ == end_ && !refill()) return END_OF_INPUT;
    const std::uint8_t b = buffer_[pos_++];
    checksum_ = static_cast<std::uint16_t>(checksum_ + b);
    return b;
  }

  // The byte `ahead` places after the next one (0 = the next byte), without
  // consuming or summing it; END_OF_INPUT when the input ends, or fails,
  // before it. `ahead` must be below BUFFER_SIZE. Never throws.
  int peek(std::size_t ahead);

  void reset_checksum() { checksum_ = 0; }
  std::uint16_t checksum() const { return checksum_; }

 private:
  // Makes at least one unread byte available; false at the end of input.
  bool refill();
  // Reads more bytes after end_; false at end of input or failure.
  bool read_more();

  ByteSource& source_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  std::uint16_t checksum_ = 0;
  // Left uninitialised: only [pos_, end_) is ever read, and zeroing 64 KiB
  // would cost a small run more than packing it does.
  std::array<std::uint8_t, BUFFER_SIZE> buffer_;
};

}  // namespace korvelin
