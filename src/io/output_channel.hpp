// OutputChannel: takes every byte of the packed file, counts them, and keeps
// them until they are handed out.
//
// The encoder writes into the buffer and whoever drives the packer takes
// bytes from its front: into a caller's buffer, any amount at a time, or to
// a write callback in pieces of exactly PIECE_SIZE (the last one shorter).
// The driver checks `room()` before it lets the encoder run, so that the
// encoder itself never has to stop for the output: SLACK is the space a
// run of steps may use beyond a whole piece.
//
// Invariants: buffer_[taken_, used_) holds bytes written and not yet handed
// out, taken_ <= used_ <= BUFFER_SIZE, and handed_ counts the bytes handed
// out before buffer_[0], so handed_ + used_ bytes have been written in all
// (`written()`, derived rather than stepped per byte, which keeps
// write_byte down to a bounds check and a store). A write into a full
// buffer is a fault of the driver: it is dropped and `overran()` says so,
// and the packing reports a failure instead of a damaged file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvelin::io {

class OutputChannel {
 public:
  // What a write callback is handed at a time, but for the last piece.
  static constexpr std::size_t PIECE_SIZE = std::size_t{64} * 1024;
  // Room for a run of the encoder's steps past a whole piece.
  static constexpr std::size_t SLACK = std::size_t{4} * 1024;
  static constexpr std::size_t BUFFER_SIZE = PIECE_SIZE + SLACK;

  OutputChannel() = default;
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  // Empties the buffer and zeroes every count, for a new file.
  void reset() {
    taken_ = used_ = 0;
    handed_ = 0;
    overran_ = false;
  }

  void write_byte(std::uint8_t b) {
    if (used_ == BUFFER_SIZE) [[unlikely]] {
      overran_ = true;
      return;
    }
    buffer_[used_++] = b;
  }

  // Bytes written since reset, handed out or not.
  std::uint64_t written() const { return handed_ + used_; }

  // The bytes written and not yet handed out, oldest first.
  std::span<const std::uint8_t> pending() const { return std::span(buffer_).subspan(taken_, used_ - taken_); }
  // The first `count` pending bytes have been handed out.
  // Precondition: count <= pending().size().
  void hand_out(std::size_t count);
  // Free space for the encoder, made as large as it can be: the pending
  // bytes move to the front first when that frees at least as much as it
  // moves.
  std::size_t room();

  // Bytes handed out so far.
  std::uint64_t handed() const { return handed_ + taken_; }
  bool overran() const { return overran_; }

 private:
  std::size_t taken_ = 0;
  std::size_t used_ = 0;
  std::uint64_t handed_ = 0;
  bool overran_ = false;
  // Left uninitialised: only [taken_, used_) is ever read.
  std::array<std::uint8_t, BUFFER_SIZE> buffer_;
};

}  // namespace korvelin::io
