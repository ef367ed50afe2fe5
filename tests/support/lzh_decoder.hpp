// Test-side reader of packed LZH files, written apart from the encoder so that
// tests can check what it writes. It must keep the same adaptive code tree as
// the encoder, step for step, and must never crash, hang or read out of bounds
// on arbitrary input: every fault is reported through ok = false and an error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvelin::test {

// Garbage can decode to a long run of matches; decoding stops with an error past this.
inline constexpr std::size_t DEFAULT_MAX_OUTPUT = std::size_t{0xFFFFFFFFu};

struct Token {
  enum Kind { Literal, Match, End } kind = End;
  uint8_t byte = 0;       // Literal only
  uint16_t length = 0;    // Match only: 3 to 60
  uint16_t distance = 0;  // Match only: the coded match_distance, 0 to 2047 (one less than the bytes back)
  bool operator==(const Token&) const = default;
};

struct StreamResult {
  bool ok = false;
  std::string error;            // what was wrong, with the bit offset where it showed
  std::vector<uint8_t> data;    // decoded bytes (up to the fault when !ok)
  std::vector<Token> tokens;    // every decoded symbol, End last when ok
  std::size_t bytes_used = 0;   // whole bytes the stream occupies (bits rounded up)
};

// Decodes an encoded stream that starts at stream[0] and ends with the end symbol;
// bits after it in its last byte must be zero. Bytes after that are not looked at.
StreamResult decode_stream(std::span<const uint8_t> stream, std::size_t max_output = DEFAULT_MAX_OUTPUT);

struct DecodedFile {
  bool ok = false;
  std::string error;
  std::string label;  // bytes from offset 2 up to the 0x00 terminator: stored name plus stamp field
  StreamResult stream;
  uint16_t stored_checksum = 0;
  uint16_t computed_checksum = 0;  // 16-bit sum of the decoded bytes
  std::size_t padding = 0;         // number of 0x1A filler bytes
};

// Checks the whole file: signature 76 FD, a label of 4 to 93 bytes ended by 0x00,
// the fixed bytes 20 20 00 05, the stream, the checksum (low byte first) against
// the decoded bytes, filler all 0x1A, at most 127 of it, and a length that is a
// whole number of 128-byte records.
DecodedFile decode_file(std::span<const uint8_t> bytes, std::size_t max_output = DEFAULT_MAX_OUTPUT);

// One entry of the fixed prefix code for the six high bits of a distance.
struct PositionCode {
  uint8_t length = 0;  // 3 to 8
  uint8_t bits = 0;    // the code, right-aligned
};

// Built from the canonical rule, indexed by distance >> 5.
std::array<PositionCode, 64> position_code_table();

// The adaptive Huffman tree over 315 symbols, kept in a list of nodes sorted by count.
// Public so that tests can look at its state and build streams with it.
class AdaptiveTree {
 public:
  static constexpr uint16_t SYMBOL_COUNT = 315;
  static constexpr uint16_t NODE_COUNT = 2 * SYMBOL_COUNT - 1;
  static constexpr uint16_t ROOT_NODE = NODE_COUNT - 1;
  static constexpr uint16_t FREQ_LIMIT = 0x8000;

  AdaptiveTree() { reset(); }

  void reset();                   // the starting tree, leaves in symbol order
  void update(uint16_t symbol);   // counts one more of symbol; rebuilds first at FREQ_LIMIT
  void rebuild();                 // halves the counts and rebuilds the tree

  // For an inner node, the position of its first child (the second is next to it);
  // for a leaf, its symbol + NODE_COUNT.
  uint16_t son(uint16_t position) const { return son_[position]; }
  uint16_t count(uint16_t position) const { return freq_[position]; }
  uint16_t parent(uint16_t position) const { return parent_[position]; }
  uint16_t leaf_position(uint16_t symbol) const { return parent_[NODE_COUNT + symbol]; }

  // The code of symbol as '0'/'1' characters, the bit next to the root first.
  std::string code_of(uint16_t symbol) const;

 private:
  void swap_nodes(uint16_t c, uint16_t l);

  std::array<uint16_t, NODE_COUNT + 1> freq_{};  // the extra entry is a 0xFFFF stop value
  std::array<uint16_t, NODE_COUNT> son_{};
  std::array<uint16_t, NODE_COUNT + SYMBOL_COUNT> parent_{};  // node parents, then the leaf of each symbol
};

}  // namespace korvelin::test
