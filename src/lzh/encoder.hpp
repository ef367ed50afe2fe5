// The LZH encoder: the context of one stream and the encoder loop.
//
// One run codes one stream: the parse's literals and matches (lzh/parse.hpp),
// each coded by the AdaptiveCoder (a match as a length symbol followed by
// its distance in the position code), an END_SYMBOL, and the last byte
// completed with zero bits. The exact window contents, tree rules and
// tie-breaks decide every bit of the output, so none of them may be
// "improved" without changing what the old unpackers are given.
#pragma once

#include "io/input_channel.hpp"
#include "io/output_channel.hpp"
#include "lzh/adaptive_coder.hpp"
#include "lzh/bit_writer.hpp"
#include "lzh/format.hpp"
#include "lzh/match_finder.hpp"
#include "lzh/position_code.hpp"

namespace korvelin::lzh {

// Everything one stream needs, zeroed at construction: about 29 KB, too
// much for a small stack, so callers keep it on the heap. Not reusable:
// make a new one per stream.
class Encoder {
 public:
  Encoder(InputChannel& in, OutputChannel& out) : in_(in), bits_(out) {}
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Reads the input to its end and writes the encoded stream. Precondition:
  // the input is at its first byte, its checksum reset, the header written.
  // Returns false when the input stopped early (it failed, or the output
  // did); the stream is then left unended, a leading part of one.
  bool compress_stream();

  // The parse's steps, coded as they come.
  void literal(std::uint8_t byte) { coder_.encode_symbol(bits_, byte); }
  void match(unsigned length, unsigned distance) {
    coder_.encode_symbol(bits_, length + LENGTH_SYMBOL_BASE);
    encode_distance(bits_, distance);
  }

 private:
  InputChannel& in_;
  BitWriter bits_;
  AdaptiveCoder coder_;
  MatchFinder finder_;
};

}  // namespace korvelin::lzh
