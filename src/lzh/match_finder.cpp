#include "lzh/encoder.hpp"

namespace korvelin::lzh {

void MatchFinder::init_trees() {
  for (unsigned i = TREE_HEADS; i < TREE_HEADS + 256; ++i) child_[i][RIGHT] = NO_NODE;
  for (unsigned i = 0; i < WINDOW_SIZE; ++i) parent_[i] = NO_NODE;
}

void MatchFinder::insert_string(unsigned r) {
  const std::uint8_t* key = &text[r];
  child_[r][LEFT] = child_[r][RIGHT] = NO_NODE;
  // The best candidate so far; a length of MATCH_THRESHOLD stands for none.
  unsigned best_length = MATCH_THRESHOLD;
  unsigned best_distance = 0;
  // Agreement with the nearest lesser and greater nodes on the path; the
  // first byte agrees throughout one tree.
  unsigned lesser = 1;
  unsigned greater = 1;

  unsigned above = TREE_HEADS + key[0];
  unsigned side = RIGHT;  // a head has only a right child
  unsigned p = child_[above][RIGHT];
  while (p != NO_NODE) {
    // Both links are fetched before the comparison decides between them, so
    // the next node is known as soon as the comparison is.
    const std::uint32_t links = both_links(p);
    const Comparison c = compare(key, &text[p], lesser < greater ? lesser : greater);
    (c.side == RIGHT ? lesser : greater) = c.length;
    const unsigned d = ((r - p) & (WINDOW_SIZE - 1)) - 1;
    if (c.length > best_length || (c.length == best_length && d < best_distance)) {
      best_distance = d;
      best_length = c.length;
      if (c.length == MAX_MATCH) {
        replace(p, r);
        break;
      }
    }
    above = p;
    side = c.side;
    p = (links >> (16 * side)) & 0xFFFF;
  }
  if (p == NO_NODE) {
    child_[above][side] = static_cast<std::uint16_t>(r);
    parent_[r] = static_cast<std::uint16_t>(above);
  }
  if (best_length > MATCH_THRESHOLD) {
    match_length = static_cast<std::int16_t>(best_length);
    match_distance = static_cast<std::uint16_t>(best_distance);
  } else {
    match_length = 0;
  }
}

void MatchFinder::replace(unsigned p, unsigned r) {
  parent_[r] = parent_[p];
  child_[r] = child_[p];
  parent_[child_[p][LEFT]] = static_cast<std::uint16_t>(r);
  parent_[child_[p][RIGHT]] = static_cast<std::uint16_t>(r);
  link_to(p) = static_cast<std::uint16_t>(r);
  parent_[p] = NO_NODE;
}

void MatchFinder::delete_string(unsigned p) {
  if (parent_[p] == NO_NODE) return;
  unsigned q;
  if (child_[p][RIGHT] == NO_NODE) {
    q = child_[p][LEFT];
  } else if (child_[p][LEFT] == NO_NODE) {
    q = child_[p][RIGHT];
  } else {
    q = child_[p][LEFT];
    if (child_[q][RIGHT] != NO_NODE) {
      // The greatest string of p's left subtree.
      do q = child_[q][RIGHT];
      while (child_[q][RIGHT] != NO_NODE);
      child_[parent_[q]][RIGHT] = child_[q][LEFT];
      parent_[child_[q][LEFT]] = parent_[q];
      child_[q][LEFT] = child_[p][LEFT];
      parent_[child_[p][LEFT]] = static_cast<std::uint16_t>(q);
    }
    child_[q][RIGHT] = child_[p][RIGHT];
    parent_[child_[p][RIGHT]] = static_cast<std::uint16_t>(q);
  }
  parent_[q] = parent_[p];
  link_to(p) = static_cast<std::uint16_t>(q);
  parent_[p] = NO_NODE;
}

}  // namespace korvelin::lzh
