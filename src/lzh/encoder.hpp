// The LZH encoder: its shared constants, its context and the encoder loop.
//
// One run codes one stream: literals and matches found by the MatchFinder in
// a 2048-byte window, each coded by the AdaptiveCoder (a match as a length
// symbol followed by its distance in the position code), an END_SYMBOL, and
// the last byte completed with zero bits. The exact window contents, tree
// rules and tie-breaks decide every bit of the output, so none of them may
// be "improved" without changing what the old unpackers are given.
//
// This header is the one to include: the component headers below use its
// constants and are not meant to stand alone.
#pragma once

#include <cstdint>

#include "container/input_channel.hpp"
#include "container/output_channel.hpp"

namespace korvelin::lzh {

// The window, and the longest and shortest match worth coding.
constexpr unsigned WINDOW_SIZE = 2048;
constexpr unsigned MAX_MATCH = 60;
constexpr unsigned MATCH_THRESHOLD = 2;  // a match must be longer than this
// The position the first input byte is placed at; everything before it starts blank.
constexpr unsigned FIRST_POSITION = WINDOW_SIZE - MAX_MATCH;  // 1988
constexpr std::uint8_t BLANK = 0x20;

// The code tree: 256 literals, END_SYMBOL, then one length symbol per match
// length 3..60 (symbol = length + 254).
constexpr unsigned SYMBOL_COUNT = 256 + 1 + (MAX_MATCH - MATCH_THRESHOLD);  // 315
constexpr unsigned NODE_COUNT = 2 * SYMBOL_COUNT - 1;                       // 629
constexpr unsigned ROOT_NODE = NODE_COUNT - 1;                              // 628
constexpr unsigned END_SYMBOL = 256;
constexpr unsigned LENGTH_SYMBOL_BASE = 254;  // symbol of a match of length n is n + 254
// Counts are 16-bit: halve them all when the root gets here.
constexpr std::uint16_t FREQ_LIMIT = 0x8000;

// An absent tree link; also the index of the link entry that takes writes
// for absent children.
constexpr std::uint16_t NO_NODE = WINDOW_SIZE;

static_assert(SYMBOL_COUNT == 315 && NODE_COUNT == 629);
static_assert((WINDOW_SIZE & (WINDOW_SIZE - 1)) == 0, "ring positions wrap with a mask");
static_assert(LENGTH_SYMBOL_BASE + MAX_MATCH == SYMBOL_COUNT - 1);

}  // namespace korvelin::lzh

#include "lzh/adaptive_coder.hpp"
#include "lzh/bit_writer.hpp"
#include "lzh/match_finder.hpp"
#include "lzh/position_code.hpp"

namespace korvelin::lzh {

// Everything one stream needs, zeroed at construction; about 20 KB, so
// it can live on the stack. Not reusable: make a new one per stream.
class Encoder {
 public:
  Encoder(InputChannel& in, OutputChannel& out) : in_(in), bits_(out) {}
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Reads the input to its end and writes the encoded stream. Precondition:
  // the input is at its first byte, its checksum reset, the header written.
  // Throws StreamError when either channel fails.
  void compress_stream();

  // Writes the code of match distance d (0 to 2047).
  void encode_distance(unsigned d) {
    const unsigned h = d >> PositionCode::LOW_BITS;
    bits_.put_bits(POSITION_CODE.length[h], static_cast<std::uint16_t>(POSITION_CODE.code_byte[h] << 8));
    bits_.put_bits(PositionCode::LOW_BITS, static_cast<std::uint16_t>((d & 0x1F) << 11));
  }
  void encode_symbol(unsigned s) { coder_.encode_symbol(bits_, s); }

  BitWriter& bits() { return bits_; }
  AdaptiveCoder& coder() { return coder_; }
  MatchFinder& finder() { return finder_; }

 private:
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
