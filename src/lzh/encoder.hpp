// The LZH encoder: the context of one stream and the encoder loop.
//
// One stream is the parse's literals and matches (lzh/parse.hpp), each
// coded by the AdaptiveCoder (a match as a length symbol followed by its
// distance in the position code), an END_SYMBOL, and the last byte
// completed with zero bits. The exact window contents, tree rules and
// tie-breaks decide every bit of the output, so none of them may be
// "improved" without changing what the old unpackers are given.
//
// The loop runs in stretches (`encode_some`) that whoever feeds the
// channels bounds, so input can arrive and output leave between them.
#pragma once

#include <cstddef>

#include "io/input_channel.hpp"
#include "io/output_channel.hpp"
#include "lzh/adaptive_coder.hpp"
#include "lzh/bit_writer.hpp"
#include "lzh/format.hpp"
#include "lzh/match_finder.hpp"
#include "lzh/parse.hpp"
#include "lzh/position_code.hpp"

namespace korvelin::lzh {

// Everything one stream needs: about 29 KB, too much for a small stack, so
// callers keep it on the heap. `reset` makes it as new for the next stream,
// without allocating.
class Encoder {
 public:
  Encoder(io::InputChannel& in, io::OutputChannel& out) : in_(in), bits_(out) {}
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Zeroes every table, as a new Encoder has them.
  void reset();

  // Codes the steps that start before input position `step_limit` (all of
  // them with NO_STEP_LIMIT), and once the input is parsed, the end code
  // and the last bits. Returns true when the stream has gone as far as the
  // input lets it: complete, or, for a cut input, stopped where its bytes
  // did, without the end code and with the last bits left unwritten (the
  // stream stays a leading part of the one the whole input would give).
  // Preconditions: those of parse_some; the output has room for what the
  // steps may write (at most LONGEST_CODE_BITS per input byte they read,
  // and MAX_MATCH bytes' worth plus the end at the stream's end).
  bool encode_some(std::size_t step_limit);

  // The parse's steps, coded as they come.
  void literal(std::uint8_t byte) { coder_.encode_symbol(bits_, byte); }
  void match(unsigned length, unsigned distance) {
    coder_.encode_symbol(bits_, length + LENGTH_SYMBOL_BASE);
    encode_distance(bits_, distance);
  }

 private:
  io::InputChannel& in_;
  BitWriter bits_;
  AdaptiveCoder coder_;
  MatchFinder finder_;
  ParseState parse_;
  bool coder_ready_ = false;
  bool complete_ = false;
};

}  // namespace korvelin::lzh
