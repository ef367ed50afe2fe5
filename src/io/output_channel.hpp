// OutputChannel: takes every byte of the packed file, counts them modulo the
// record size for the filler, and passes them to a ByteSink a buffer at a
// time.
//
// A failed write shows when a full buffer is flushed, which throws
// StreamError(Output) in the middle of the stream; the last, partly filled
// buffer is flushed by `close`, whose result is only a yes or no (a failure
// there is reported through the exit status, not as a stream error).
//
// Invariants: buffer_[0, used_) holds accepted bytes not yet given to the
// sink, and handed_ counts the bytes given to it (or dropped by a failed
// flush), so handed_ + used_ bytes have been accepted in all. The record
// counter is derived from that total rather than stepped per byte, which
// keeps write_byte down to a bounds check and a store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "korvelin/korvelin.hpp"

namespace korvelin {

class OutputChannel {
 public:
  static constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;
  static constexpr unsigned RECORD_MASK = 0x7F;  // RECORD_SIZE is 128

  explicit OutputChannel(ByteSink& sink) : sink_(sink) {}
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  // Throws StreamError when a buffer flush fails.
  void write_byte(std::uint8_t b) {
    if (used_ == BUFFER_SIZE) flush_buffer();
    buffer_[used_++] = b;
  }

  void reset_counter() { counter_origin_ = accepted(); }
  // Bytes accepted since reset_counter, modulo 128.
  unsigned record_counter() const { return static_cast<unsigned>(accepted() - counter_origin_) & RECORD_MASK; }

  // Hands the buffered bytes to the sink and closes it; false on any failure.
  bool close();
  // For a run that is being abandoned: gives the sink what it can, ignoring
  // failure, so the file keeps what had been accepted.
  void flush_quietly() noexcept;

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
  // Left uninitialised: only [0, used_) is ever read.
  std::array<std::uint8_t, BUFFER_SIZE> buffer_;
};

}  // namespace korvelin
