// The constants of the encoded stream, each with the reason it has its
// value. Every one of them is fixed by the packed files the old unpackers
// read: change any and the output is no longer the format's.
//
// Sizes that are powers of two are given by their bit counts, and the masks
// are derived from those, so a table and the mask that indexes it cannot
// drift apart.
#pragma once

#include <cstdint>

namespace korvelin::lzh {

// --- The window -------------------------------------------------------------

// Match distances are 11 bits: the window is a ring of 2^11 positions, and
// positions wrap with WINDOW_MASK (so (p - r) & WINDOW_MASK is how far ahead
// of r, round the ring, position p lies).
inline constexpr unsigned WINDOW_BITS = 11;
inline constexpr unsigned WINDOW_SIZE = 1U << WINDOW_BITS;  // 2048
inline constexpr unsigned WINDOW_MASK = WINDOW_SIZE - 1;

// The longest match a length symbol can carry, and the shortest worth coding
// (a match must be longer than MATCH_THRESHOLD: two bytes cost less as
// literals than as a length and a distance).
inline constexpr unsigned MAX_MATCH = 60;
inline constexpr unsigned MATCH_THRESHOLD = 2;

// The first input byte goes here; the ring before it starts blank, and the
// look-ahead of MAX_MATCH bytes fills the rest. So matches reach back at most
// FIRST_POSITION positions, and their distances stay below 1988.
inline constexpr unsigned FIRST_POSITION = WINDOW_SIZE - MAX_MATCH;  // 1988
inline constexpr std::uint8_t BLANK = 0x20;

// The copy area after the ring mirrors its first MAX_MATCH - 1 entries, so a
// string that starts near the end reads as MAX_MATCH consecutive bytes.
inline constexpr unsigned COPY_AREA = MAX_MATCH - 1;            // 59
inline constexpr unsigned TEXT_SIZE = WINDOW_SIZE + COPY_AREA;  // 2107

// An absent tree link. It is one past the last position, so it can index the
// link entry that takes writes made on behalf of an absent child.
inline constexpr std::uint16_t NO_NODE = WINDOW_SIZE;

// --- The code tree ----------------------------------------------------------

// 256 literals, the end symbol, then one length symbol per match length
// MATCH_THRESHOLD + 1 .. MAX_MATCH (symbol = length + LENGTH_SYMBOL_BASE).
inline constexpr unsigned END_SYMBOL = 256;
inline constexpr unsigned LENGTH_SYMBOL_BASE = END_SYMBOL + 1 - (MATCH_THRESHOLD + 1);  // 254
inline constexpr unsigned SYMBOL_COUNT = LENGTH_SYMBOL_BASE + MAX_MATCH + 1;            // 315
// A full binary tree over SYMBOL_COUNT leaves; the root stays last.
inline constexpr unsigned NODE_COUNT = 2 * SYMBOL_COUNT - 1;  // 629
inline constexpr unsigned ROOT_NODE = NODE_COUNT - 1;         // 628
// Counts are 16-bit: when the root's count gets here, all are halved, which
// keeps every count and every sum of two below 2^16.
inline constexpr std::uint16_t FREQ_LIMIT = 0x8000;

// The longest code the adaptive tree can give. A leaf at depth d needs a
// root count of at least the Fibonacci number F(d + 2) (the least counts
// that make a tree that deep grow like the series), and the root never
// passes FREQ_LIMIT: so d + 2 is the last n with F(n) <= FREQ_LIMIT.
constexpr unsigned longest_code_bits() {
  unsigned previous = 1;  // F(1)
  unsigned current = 1;   // F(2)
  unsigned n = 2;
  while (previous + current <= FREQ_LIMIT) {
    const unsigned next = previous + current;
    previous = current;
    current = next;
    ++n;
  }
  return n - 2;
}
inline constexpr unsigned LONGEST_CODE_BITS = longest_code_bits();  // 21

// --- Distances --------------------------------------------------------------

// A distance is sent as its high bits in the position code, then its low
// DISTANCE_LOW_BITS bits as they are.
inline constexpr unsigned DISTANCE_LOW_BITS = 5;
inline constexpr unsigned DISTANCE_LOW_MASK = (1U << DISTANCE_LOW_BITS) - 1;
inline constexpr unsigned DISTANCE_HIGH_VALUES = WINDOW_SIZE >> DISTANCE_LOW_BITS;  // 64
// The position code's longest code, for the far high values, and so the
// most bits a distance can take.
inline constexpr unsigned LONGEST_POSITION_CODE = 8;
inline constexpr unsigned LONGEST_DISTANCE_BITS = LONGEST_POSITION_CODE + DISTANCE_LOW_BITS;  // 13

static_assert(SYMBOL_COUNT == 315 && NODE_COUNT == 629 && ROOT_NODE == 628);
static_assert(LENGTH_SYMBOL_BASE + MAX_MATCH == SYMBOL_COUNT - 1, "the longest match has the last symbol");
static_assert(FIRST_POSITION == 1988 && TEXT_SIZE == 2107);
static_assert(DISTANCE_HIGH_VALUES == 64);
static_assert(LONGEST_CODE_BITS == 21 && LONGEST_DISTANCE_BITS == 13);

}  // namespace korvelin::lzh
