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
//  - left_, right_ and parent_ hold window positions (< WINDOW_SIZE), tree
//    heads (TREE_HEADS + first byte, in right_ and parent_ only) or NO_NODE.
//    parent_[p] == NO_NODE exactly when p is in no tree; parent_[NO_NODE]
//    absorbs writes made for an absent child and is never read.
//  - A head has only a right child.
//
// Not the tool for windows larger than 64 K positions (links are 16-bit).
#pragma once

#include <array>
#include <cstdint>

namespace korvelin::lzh {

class MatchFinder {
 public:
  static constexpr unsigned TEXT_SIZE = WINDOW_SIZE + MAX_MATCH - 1;  // 2107
  static constexpr unsigned TREE_HEADS = WINDOW_SIZE + 1;            // head of byte b: 2049 + b

  void init_trees();
  // Inserts the string at window position r and sets match_length and
  // match_distance for it. Precondition: r < WINDOW_SIZE.
  void insert_string(unsigned r);
  // Takes p out of its tree; nothing when p is in none. Precondition: p < WINDOW_SIZE.
  void delete_string(unsigned p);

  std::int16_t match_length = 0;     // 0, or 3 to 60
  std::uint16_t match_distance = 0;  // distance back minus one; kept when match_length is 0

  std::array<std::uint8_t, TEXT_SIZE> text{};

  // Read access for tests.
  std::uint16_t parent(unsigned p) const { return parent_[p]; }
  std::uint16_t left(unsigned p) const { return left_[p]; }
  std::uint16_t right(unsigned p) const { return right_[p]; }

 private:
  // The link in p's parent that points to p.
  std::uint16_t& link_to(unsigned p) {
    const unsigned up = parent_[p];
    return right_[up] == p ? right_[up] : left_[up];
  }

  std::array<std::uint16_t, WINDOW_SIZE + 1> left_{};
  std::array<std::uint16_t, WINDOW_SIZE + 1 + 256> right_{};
  std::array<std::uint16_t, WINDOW_SIZE + 1> parent_{};
};

}  // namespace korvelin::lzh
