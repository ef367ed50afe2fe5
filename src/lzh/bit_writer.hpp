// BitWriter: packs codes most significant bit first into bytes.
//
// Instead of moving one bit at a time, whole codes are shifted into a 64-bit
// accumulator, and 32 bits go out at once when that many are waiting: one
// test per code rather than a loop over the bytes it completes.
//
// Invariant between calls: pending_ < 32, and the low `pending_` bits of
// acc_ are the bits not yet written, oldest highest. Every other bit of acc_
// is stale and never read. A code adds at most 32 bits, so acc_ never needs
// more than 63.
#pragma once

#include <cstdint>

#include "io/output_channel.hpp"

namespace korvelin::lzh {

class BitWriter {
 public:
  explicit BitWriter(io::OutputChannel& out) : out_(out) {}

  void reset() {
    acc_ = 0;
    pending_ = 0;
  }

  // Appends the `count` (0 to 16) most significant bits of `value`.
  void put_bits(unsigned count, std::uint16_t value) {
    acc_ = (acc_ << count) | (static_cast<std::uint64_t>(value) >> (16 - count));
    pending_ += count;
    if (pending_ >= 32) write_word();
  }

  // Appends the low `count` bits of `code` (count 0 to 32; no bit of code at
  // or above `count` may be set), first bit highest: the form for Huffman
  // codes, which can be longer than 16 bits.
  void put_wide(unsigned count, std::uint32_t code) {
    acc_ = (acc_ << count) | code;
    pending_ += count;
    if (pending_ >= 32) write_word();
  }

  // Writes every waiting bit, the last byte completed with zero bits.
  void flush_bits() {
    while (pending_ >= 8) {
      pending_ -= 8;
      out_.write_byte(static_cast<std::uint8_t>(acc_ >> pending_));
    }
    if (pending_ > 0) out_.write_byte(static_cast<std::uint8_t>(acc_ << (8 - pending_)));
    pending_ = 0;
  }

 private:
  io::OutputChannel& out_;
  // The oldest 32 waiting bits, as four bytes.
  void write_word() {
    pending_ -= 32;
    const auto word = static_cast<std::uint32_t>(acc_ >> pending_);
    out_.write_byte(static_cast<std::uint8_t>(word >> 24));
    out_.write_byte(static_cast<std::uint8_t>(word >> 16));
    out_.write_byte(static_cast<std::uint8_t>(word >> 8));
    out_.write_byte(static_cast<std::uint8_t>(word));
  }

  std::uint64_t acc_ = 0;
  unsigned pending_ = 0;
};

}  // namespace korvelin::lzh
