// OutputChannel: takes every byte of the packed file, counts them modulo the
// record size for the filler, and passes them to a ByteSink a buffer at a
// time.
//
// A failure is a value, not an exception. A sink that refuses a full buffer
// marks the channel failed; from then on it takes bytes and drops them, and
// gives the sink nothing more, so what the sink holds stays a leading part
// of the file. The encoder does not look at the mark per byte: the input
// channel tied to this one (InputChannel::stop_with) ends the input at its
// next refill, and whoever started the packing reads `failed()` at the end.
// The last, partly filled buffer is handed over by `close`, whose result is
// only a yes or no (a failure there is a failed close, not a stream error).
//
// Invariants: buffer_[0, used_) holds accepted bytes not yet given to the
// sink, and handed_ counts the bytes given to it (or dropped), so handed_ +
// used_ bytes have been accepted in all. The record counter is derived from
// that total rather than stepped per byte, which keeps write_byte down to a
// bounds check and a store. Once failed_ is set it stays set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "korvelin/byte_stream.hpp"

namespace korvelin {

class OutputChannel {
 public:
  static constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;
  // Records are 128 bytes, the unit the old systems store files in.
  static constexpr unsigned RECORD_BITS = 7;
  static constexpr unsigned RECORD_MASK = (1U << RECORD_BITS) - 1;

  explicit OutputChannel(ByteSink& sink) : sink_(sink) {}
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  void write_byte(std::uint8_t b) {
    if (used_ == BUFFER_SIZE) flush_buffer();
    buffer_[used_++] = b;
  }

  void reset_counter() { counter_origin_ = accepted(); }
  // Bytes accepted since reset_counter, modulo 128.
  unsigned record_counter() const { return static_cast<unsigned>(accepted() - counter_origin_) & RECORD_MASK; }

  // Whether a buffer flush has failed.
  bool failed() const { return failed_; }

  // Hands the buffered bytes to the sink and closes it; false on any
  // failure, an earlier failed flush included.
  bool close();
  // For a run that is being abandoned: gives the sink what it can, ignoring
  // failure, so the file keeps what had been accepted; nothing after a
  // failed flush, which would leave a gap.
  void flush_quietly();

 private:
  void flush_buffer();
  // Empties the buffer once its bytes are handed to the sink (or lost).
  void drop_buffer() {
    handed_ += used_;
    used_ = 0;
  }
  std::uint64_t accepted() const { return handed_ + used_; }

  ByteSink& sink_;
  std::size_t used_ = 0;
  std::uint64_t handed_ = 0;
  std::uint64_t counter_origin_ = 0;
  bool failed_ = false;
  // Left uninitialised: only [0, used_) is ever read.
  std::array<std::uint8_t, BUFFER_SIZE> buffer_;
};

}  // namespace korvelin
