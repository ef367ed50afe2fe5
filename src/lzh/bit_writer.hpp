// BitWriter: packs codes most significant bit first into bytes.
//
// Included through lzh/encoder.hpp, whose constants it uses.
//
// Codes arrive left-aligned in 16 bits (a 3-bit code 101 is count 3, value
// 0xA000). Instead of moving one bit at a time, whole codes are shifted into
// a wide accumulator and finished bytes are taken off its top.
//
// Invariant between calls: pending_ < 8, and the low `pending_` bits of
// acc_ are the bits of the byte being built, oldest highest. Every other bit
// of acc_ is stale and never read.
#pragma once

#include <cstdint>

#include "container/output_channel.hpp"

namespace korvelin::lzh {

class BitWriter {
 public:
  explicit BitWriter(OutputChannel& out) : out_(out) {}

  void reset() {
    acc_ = 0;
    pending_ = 0;
  }

  // Appends the `count` (0 to 16) most significant bits of `value`.
  void put_bits(unsigned count, std::uint16_t value) {
    if (count == 0) return;
    acc_ = (acc_ << count) | (static_cast<std::uint32_t>(value) >> (16 - count));
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_.write_byte(static_cast<std::uint8_t>(acc_ >> pending_));
    }
  }

  // Appends the low `count` bits of `code` (count 0 to 32), first bit highest:
  // the form for Huffman codes longer than 16 bits.
  void put_wide(unsigned count, std::uint32_t code) {
    if (count > 16) {
      put_bits(count - 16, static_cast<std::uint16_t>((code >> 16) << (32 - count)));
      count = 16;
    }
    if (count > 0) put_bits(count, static_cast<std::uint16_t>(code << (16 - count)));
  }

  // Completes a partly filled byte with zero bits and writes it.
  void flush_bits() {
    if (pending_ > 0) put_bits(8 - pending_, 0);
  }

 private:
  OutputChannel& out_;
  std::uint32_t acc_ = 0;
  unsigned pending_ = 0;
};

}  // namespace korvelin::lzh
