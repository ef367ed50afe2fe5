#include "lzh/encoder.hpp"

namespace korvelin::lzh {

void MatchFinder::init_trees() {
  for (unsigned i = TREE_HEADS; i < TREE_HEADS + 256; ++i) right_[i] = NO_NODE;
  for (unsigned i = 0; i < WINDOW_SIZE; ++i) parent_[i] = NO_NODE;
}

void MatchFinder::insert_string(unsigned r) {
  const std::uint8_t* key = &text[r];
  int cmp = 1;
  unsigned p = TREE_HEADS + key[0];
  right_[r] = left_[r] = NO_NODE;
  match_length = 0;
  for (;;) {
    std::uint16_t& next = cmp >= 0 ? right_[p] : left_[p];
    if (next == NO_NODE) {
      next = static_cast<std::uint16_t>(r);
      parent_[r] = static_cast<std::uint16_t>(p);
      return;
    }
    p = next;
    const std::uint8_t* candidate = &text[p];
    unsigned i = 1;
    for (; i < MAX_MATCH; ++i) {
      cmp = key[i] - candidate[i];
      if (cmp != 0) break;
    }
    if (i > MATCH_THRESHOLD) {
      const auto d = static_cast<std::uint16_t>(((r - p) & (WINDOW_SIZE - 1)) - 1);
      if (static_cast<int>(i) > match_length) {
        match_distance = d;
        match_length = static_cast<std::int16_t>(i);
        if (i >= MAX_MATCH) break;
      } else if (static_cast<int>(i) == match_length && d < match_distance) {
        match_distance = d;
      }
    }
  }
  // p agrees with r in all 60 bytes: r takes p's place.
  parent_[r] = parent_[p];
  left_[r] = left_[p];
  right_[r] = right_[p];
  parent_[left_[p]] = static_cast<std::uint16_t>(r);
  parent_[right_[p]] = static_cast<std::uint16_t>(r);
  link_to(p) = static_cast<std::uint16_t>(r);
  parent_[p] = NO_NODE;
}

void MatchFinder::delete_string(unsigned p) {
  if (parent_[p] == NO_NODE) return;
  unsigned q;
  if (right_[p] == NO_NODE) {
    q = left_[p];
  } else if (left_[p] == NO_NODE) {
    q = right_[p];
  } else {
    q = left_[p];
    if (right_[q] != NO_NODE) {
      // The greatest string of p's left subtree.
      do q = right_[q];
      while (right_[q] != NO_NODE);
      right_[parent_[q]] = left_[q];
      parent_[left_[q]] = parent_[q];
      left_[q] = left_[p];
      parent_[left_[p]] = static_cast<std::uint16_t>(q);
    }
    right_[q] = right_[p];
    parent_[right_[p]] = static_cast<std::uint16_t>(q);
  }
  parent_[q] = parent_[p];
  link_to(p) = static_cast<std::uint16_t>(q);
  parent_[p] = NO_NODE;
}

}  // namespace korvelin::lzh
