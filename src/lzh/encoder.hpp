// The LZH encoder: its shared constants, its context and the encoder loop.
//
// One run codes one stream: literals and matches found by the MatchFinder in
// a 2048-byte window, each coded by the AdaptiveCoder (a match as a length
// symbol followed by its distance in the position code), an END_SYMBOL, and
// the last byte completed with zero bits. The exact window contents, tree
// rules and tie-breaks decide every bit of the output, so none of them may
// be "improved" without changing what the old unpackers are given.
//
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
  // Throws StreamError when either channel fails.
  void compress_stream();

 private:
  void encode_symbol(unsigned s) { coder_.encode_symbol(bits_, s); }
  void encode_distance(unsigned d) { lzh::encode_distance(bits_, d); }
  void drain(unsigned& s, unsigned& r, int& len, int steps);

  InputChannel& in_;
  BitWriter bits_;
  AdaptiveCoder coder_;
  MatchFinder finder_;
};

// Convenience for callers that need nothing but the stream.
inline void compress_stream(InputChannel& in, OutputChannel& out) {
  Encoder encoder(in, out);
  encoder.compress_stream();
}

}  // namespace korvelin::lzh
