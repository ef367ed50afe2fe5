#include "lzh/adaptive_coder.hpp"

#include <algorithm>

namespace korvelin::lzh {

void AdaptiveCoder::init_coder() {
  for (unsigned i = 0; i < SYMBOL_COUNT; ++i) {
    freq_[i] = 1;
    son_[i] = static_cast<std::uint16_t>(i + NODE_COUNT);
    parent_of_[i + NODE_COUNT] = static_cast<std::uint16_t>(i);
  }
  unsigned i = 0;
  // Node 315 takes leaves 0 and 1 for a count of 2; node 472 pairs the odd leaf 314 with node 315
  // for 3, so the counts stay in order.
  for (unsigned j = SYMBOL_COUNT; j < NODE_COUNT; ++j, i += 2) {
    freq_[j] = static_cast<std::uint16_t>(freq_[i] + freq_[i + 1]);
    son_[j] = static_cast<std::uint16_t>(i);
    parent_of_[i] = parent_of_[i + 1] = static_cast<std::uint16_t>(j);
  }
  std::fill(freq_.begin() + NODE_COUNT, freq_.end(), std::uint16_t{0xFFFF});
  parent_of_[ROOT_NODE] = 0;
}

void AdaptiveCoder::encode_symbol(BitWriter& bits, unsigned s) {
  std::uint32_t code = 0;
  unsigned length = 0;
  unsigned c = parent_of_[s + NODE_COUNT];
  if (rebuild_due()) [[unlikely]] {
    // The code comes from the tree before the rebuild that counting starts with.
    for (unsigned k = c; k != ROOT_NODE; k = parent_of_[k]) code |= static_cast<std::uint32_t>(k & 1U) << length++;
    bits.put_wide(length, code);
    rebuild_tree();
    count_from(parent_of_[s + NODE_COUNT]);
    return;
  }
  for (; c != ROOT_NODE; c = parent_of_[c]) {
    // The bit nearest the leaf lands lowest, so the root's branch is written first.
    code |= static_cast<std::uint32_t>(c & 1U) << length++;
    const std::uint16_t k = ++freq_[c];
    if (freq_[c + 1] < k) {
      for (unsigned up = parent_of_[c]; up != ROOT_NODE; up = parent_of_[up]) {
        code |= static_cast<std::uint32_t>(up & 1U) << length++;
      }
      bits.put_wide(length, code);
      // c is already counted, so counting resumes above its new place. That place is never the
      // root, whose count exceeds that of any node below it.
      count_from(parent_of_[trade_places(c, k)]);
      return;
    }
  }
  ++freq_[ROOT_NODE];
  bits.put_wide(length, code);
}

void AdaptiveCoder::update_tree(unsigned s) {
  if (rebuild_due()) rebuild_tree();
  count_from(parent_of_[s + NODE_COUNT]);
}

void AdaptiveCoder::count_from(unsigned c) {
  do {
    const std::uint16_t k = ++freq_[c];
    if (freq_[c + 1] < k) c = trade_places(c, k);
    // The root's parent entry is 0, which ends the loop; position 0 is never a real parent, since
    // children stand before their parent.
    c = parent_of_[c];
  } while (c != 0);
}

inline unsigned AdaptiveCoder::trade_places(unsigned c, std::uint16_t k) {
  // With counts 3 3 3 5 and the first raised to 4, the last 3 is chosen, giving 3 3 4 5.
  const unsigned l = last_below(freq_.data(), c + 1, k, NODE_COUNT);
  freq_[c] = freq_[l];
  freq_[l] = k;

  const unsigned i = son_[c];
  parent_of_[i] = static_cast<std::uint16_t>(l);
  if (i < NODE_COUNT) parent_of_[i + 1] = static_cast<std::uint16_t>(l);

  const unsigned j = son_[l];
  son_[l] = static_cast<std::uint16_t>(i);
  parent_of_[j] = static_cast<std::uint16_t>(c);
  if (j < NODE_COUNT) parent_of_[j + 1] = static_cast<std::uint16_t>(c);
  son_[c] = static_cast<std::uint16_t>(j);
  return l;
}

void AdaptiveCoder::rebuild_tree() {
  // Leaves to the front, in their order, with counts halved (rounding up).
  unsigned j = 0;
  for (unsigned i = 0; i < NODE_COUNT; ++i) {
    if (son_[i] >= NODE_COUNT) {
      freq_[j] = static_cast<std::uint16_t>((freq_[i] + 1U) / 2U);
      son_[j] = son_[i];
      ++j;
    }
  }
  // Inner nodes, each after every node of equal count.
  unsigned i = 0;
  for (j = SYMBOL_COUNT; j < NODE_COUNT; ++j, i += 2) {
    const auto f = static_cast<std::uint16_t>(freq_[i] + freq_[i + 1]);
    unsigned k = j - 1;
    while (freq_[k] > f) --k;
    ++k;
    std::copy_backward(freq_.data() + k, freq_.data() + j, freq_.data() + j + 1);
    std::copy_backward(son_.data() + k, son_.data() + j, son_.data() + j + 1);
    freq_[k] = f;
    son_[k] = static_cast<std::uint16_t>(i);
  }
  for (i = 0; i < NODE_COUNT; ++i) {
    const unsigned k = son_[i];
    parent_of_[k] = static_cast<std::uint16_t>(i);
    if (k < NODE_COUNT) parent_of_[k + 1] = static_cast<std::uint16_t>(i);
  }
}

}  // namespace korvelin::lzh
