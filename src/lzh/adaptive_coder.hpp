// AdaptiveCoder: the adaptive Huffman code over the 315 symbols.
//
// The tree's 629 nodes sit in one list ordered by count (freq_), the root
// last. Counting a symbol increments the counts on its path to the root; a
// node whose new count would break the order first trades places with the
// last node of the run of equal counts below it, which keeps the list
// sorted and the tree a Huffman tree for the counts seen so far. When the
// root reaches FREQ_LIMIT every count is halved and the tree is rebuilt.
//
// What must hold:
//  - freq_[0..ROOT_NODE] is non-decreasing; freq_[NODE_COUNT] is a 0xFFFF
//    stop value above every count, so the run search ends, and the
//    SEARCH_PADDING entries after it hold the same value for the search's
//    vector reads.
//  - son_[p] >= NODE_COUNT marks a leaf holding symbol son_[p] - NODE_COUNT;
//    otherwise its children stand at son_[p] (even) and son_[p] + 1.
//  - parent_of_[p] is the parent of position p, and parent_of_[NODE_COUNT + s]
//    the position of the leaf of symbol s; parent_of_[ROOT_NODE] is 0.
//  - The root's count never exceeds FREQ_LIMIT and every count is at least
//    1, so no leaf is deeper than 21 (a deeper one needs a root count of at
//    least the 24th Fibonacci number, 46368): a code fits in 32 bits.
#pragma once

#include <array>
#include <cstdint>

#include "lzh/bit_writer.hpp"
#include "lzh/format.hpp"
#include "lzh/run_search.hpp"

namespace korvelin::lzh {

class AdaptiveCoder {
 public:
  void init_coder();
  // Writes the code of symbol s (0 to 314) as the tree stands, then counts s.
  //
  // Counting walks up from the leaf too, and until its first trade of places
  // it walks the very path whose positions spell the code. So one walk does
  // both: it collects the code's bits on the way and, at the first trade,
  // reads the rest of the old path before changing anything. Text trades
  // about once in five symbols, so most codes cost no walk of their own.
  void encode_symbol(BitWriter& bits, unsigned s);

  // Counts s without writing anything, after a rebuild when one is due.
  void update_tree(unsigned s);
  void rebuild_tree();

  // Read access for tests.
  std::uint16_t freq(unsigned position) const { return freq_[position]; }
  std::uint16_t son(unsigned position) const { return son_[position]; }
  std::uint16_t leaf_of(unsigned symbol) const { return parent_of_[symbol + NODE_COUNT]; }
  std::uint16_t parent(unsigned position) const { return parent_of_[position]; }

 private:
  // The root's count has reached the limit: the next count halves them all first.
  bool rebuild_due() const { return freq_[ROOT_NODE] == FREQ_LIMIT; }
  // Counts the node at position c and those above it, c's path as it stands.
  void count_from(unsigned c);
  // The node at c, whose count was just raised to k, trades places with the
  // last node of the run of equal counts after it; returns where it went.
  unsigned trade_places(unsigned c, std::uint16_t k);

  std::array<std::uint16_t, NODE_COUNT + 1 + SEARCH_PADDING> freq_{};
  std::array<std::uint16_t, NODE_COUNT> son_{};
  std::array<std::uint16_t, NODE_COUNT + SYMBOL_COUNT> parent_of_{};
};

}  // namespace korvelin::lzh
