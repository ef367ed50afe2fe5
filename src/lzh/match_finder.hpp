// MatchFinder: the window of recent bytes and, for each of its last 1988
// positions, the 60-byte string starting there, kept in one binary search
// tree per first byte.
//
// Included through lzh/encoder.hpp, whose constants it uses.
//
// Inserting a string walks down its tree; every node passed on the way is a
// candidate match, so the walk both places the new string and finds the
// longest earlier one (the nearest among equals on the path). A string that
// agrees with a node in all 60 bytes takes that node's place, which keeps
// long runs of one byte from piling up in a degenerate chain.
//
// What must hold:
//  - text_[WINDOW_SIZE + k] == text_[k] for every k < MAX_MATCH - 1 that the
//    encoder loop has written, so a string near the end of the ring reads as
//    60 consecutive bytes. The copy area starts at zero, not blank.
//  - child_[p][LEFT], child_[p][RIGHT] and parent_[p] hold window positions
//    (< WINDOW_SIZE), tree heads (TREE_HEADS + first byte, in parent_ only)
//    or NO_NODE. The two links of a node sit side by side so a descent picks
//    one by index instead of by a branch it would mispredict half the time.
//    parent_[p] == NO_NODE exactly when p is in no tree; parent_[NO_NODE]
//    absorbs writes made for an absent child and is never read.
//  - A head has only a right child.
//  - The strings of the positions in the trees never change while they are
//    there (a byte is overwritten only after the positions whose strings
//    cover it have left), so each tree stays sorted. That is what lets a
//    descent skip the bytes it already knows agree: every string between the
//    nearest lesser and greater nodes passed shares the shorter of their two
//    agreements with the key.
//
// Comparison runs eight bytes at a time and finds the first difference with
// a bit scan. It may read up to COMPARE_SLACK bytes past the last string's
// end, into padding that is zero and decides nothing (agreement is capped at
// MAX_MATCH).
//
// Not the tool for windows larger than 64 K positions (links are 16-bit).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace korvelin::lzh {

class MatchFinder {
 public:
  static constexpr unsigned TEXT_SIZE = WINDOW_SIZE + MAX_MATCH - 1;  // 2107
  static constexpr unsigned TREE_HEADS = WINDOW_SIZE + 1;            // head of byte b: 2049 + b
  static constexpr unsigned COMPARE_SLACK = 8;

  void init_trees();
  // Inserts the string at window position r and sets match_length and
  // match_distance for it. Precondition: r < WINDOW_SIZE.
  void insert_string(unsigned r);
  // Takes p out of its tree; nothing when p is in none. Precondition: p < WINDOW_SIZE.
  void delete_string(unsigned p);

  std::int16_t match_length = 0;     // 0, or 3 to 60
  std::uint16_t match_distance = 0;  // distance back minus one; kept when match_length is 0

  std::array<std::uint8_t, TEXT_SIZE + COMPARE_SLACK> text{};

  // Read access for tests.
  std::uint16_t parent(unsigned p) const { return parent_[p]; }
  std::uint16_t left(unsigned p) const { return child_[p][LEFT]; }
  std::uint16_t right(unsigned p) const { return child_[p][RIGHT]; }

 private:
  // How two strings compare: how many leading bytes agree (capped at
  // MAX_MATCH), and on which side of b the string a goes.
  struct Comparison {
    unsigned length;
    unsigned side;  // RIGHT when a >= b over the first MAX_MATCH bytes
  };

  // Compares the strings at a and b, of which the first `known` bytes are
  // known to agree. Precondition: 1 <= known <= MAX_MATCH.
  static Comparison compare(const std::uint8_t* a, const std::uint8_t* b, unsigned known) {
    if constexpr (std::endian::native == std::endian::little) {
      for (unsigned i = known; i < MAX_MATCH; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
          const unsigned shift = static_cast<unsigned>(std::countr_zero(x ^ y)) & ~7U;
          const unsigned n = i + shift / 8;
          if (n >= MAX_MATCH) break;
          return {n, ((x >> shift) & 0xFF) > ((y >> shift) & 0xFF) ? RIGHT : LEFT};
        }
      }
    } else {
      for (unsigned i = known; i < MAX_MATCH; ++i) {
        if (a[i] != b[i]) return {i, a[i] > b[i] ? RIGHT : LEFT};
      }
    }
    return {MAX_MATCH, RIGHT};
  }

  // child_[p] as one word: the left link in the low half.
  std::uint32_t both_links(unsigned p) const {
    std::uint32_t links;
    std::memcpy(&links, child_[p].data(), sizeof links);
    if constexpr (std::endian::native == std::endian::big) links = (links >> 16) | (links << 16);
    return links;
  }

  // Puts r, whose string equals p's, in p's place; p leaves its tree.
  void replace(unsigned p, unsigned r);

  // The link in p's parent that points to p.
  std::uint16_t& link_to(unsigned p) {
    const unsigned up = parent_[p];
    return child_[up][child_[up][RIGHT] == p ? RIGHT : LEFT];
  }

  static constexpr unsigned LEFT = 0;
  static constexpr unsigned RIGHT = 1;
  // Entries for the heads hold only a right link; NO_NODE's entry is unused.
  std::array<std::array<std::uint16_t, 2>, WINDOW_SIZE + 1 + 256> child_{};
  std::array<std::uint16_t, WINDOW_SIZE + 1> parent_{};
};

}  // namespace korvelin::lzh
