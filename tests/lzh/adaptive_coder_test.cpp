// The adaptive Huffman coder, checked against the starting codes and against
// the test-side tree, which was written from the format rules apart from it.
#include "lzh/adaptive_coder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "io/output_channel.hpp"
#include "lzh/bit_writer.hpp"
#include "support/lzh_decoder.hpp"
#include "support/output_rig.hpp"

namespace korvelin::lzh {
namespace {

std::string code_of(const AdaptiveCoder& coder, unsigned s) {
  std::string bits;
  for (unsigned k = coder.leaf_of(s); k != ROOT_NODE; k = coder.parent(k))
    bits.insert(bits.begin(), (k & 1) ? '1' : '0');
  return bits;
}

void expect_same_tree(const AdaptiveCoder& coder, const test::AdaptiveTree& tree, std::size_t step) {
  for (unsigned p = 0; p < NODE_COUNT; ++p) {
    ASSERT_EQ(coder.freq(p), tree.count(static_cast<std::uint16_t>(p))) << "position " << p << " after " << step;
    ASSERT_EQ(coder.son(p), tree.son(static_cast<std::uint16_t>(p))) << "position " << p << " after " << step;
  }
  for (unsigned s = 0; s < SYMBOL_COUNT; ++s)
    ASSERT_EQ(coder.leaf_of(s), tree.leaf_position(static_cast<std::uint16_t>(s))) << "symbol " << s;
}

TEST(AdaptiveCoder, StartingCodes) {
  AdaptiveCoder coder;
  coder.init_coder();
  EXPECT_EQ(code_of(coder, 0), "110001010");
  EXPECT_EQ(code_of(coder, 117), "111111111");
  EXPECT_EQ(code_of(coder, 118), "00000000");
  EXPECT_EQ(code_of(coder, END_SYMBOL), "10001010");
  EXPECT_EQ(code_of(coder, 314), "11000100");
  for (unsigned s = 0; s < SYMBOL_COUNT; ++s) EXPECT_EQ(code_of(coder, s).size(), s < 118 ? 9U : 8U) << s;
  EXPECT_EQ(coder.freq(ROOT_NODE), SYMBOL_COUNT);
}

// Uniform, skewed and single-symbol sequences, each long enough to pass at
// least one rebuild at FREQ_LIMIT: the two trees must agree after every step.
// encode_symbol counts while it collects the code, so it must leave the tree
// update_tree leaves and write the code the tree held before the count.
TEST(AdaptiveCoder, KeepsTheSameTreeAsAnIndependentReader) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<unsigned> any(0, SYMBOL_COUNT - 1);
  std::geometric_distribution<unsigned> skewed(0.02);
  const std::vector<std::vector<unsigned>> sequences = [&] {
    std::vector<std::vector<unsigned>> all(3);
    for (int i = 0; i < 70000; ++i) {
      all[0].push_back(any(rng));
      all[1].push_back(skewed(rng) % SYMBOL_COUNT);
      all[2].push_back(i < 40000 ? 65 : 300);
    }
    return all;
  }();
  for (const auto& sequence : sequences) {
    AdaptiveCoder coder;
    coder.init_coder();
    AdaptiveCoder writing;
    writing.init_coder();
    test::OutputRig rig;
    io::OutputChannel& out = rig.channel();
    BitWriter bits(out);
    std::string expected_bits;
    test::AdaptiveTree tree;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      expected_bits += code_of(coder, sequence[i]);
      coder.update_tree(sequence[i]);
      writing.encode_symbol(bits, sequence[i]);
      tree.update(static_cast<std::uint16_t>(sequence[i]));
      if (i % 997 == 0) rig.bytes();  // the channel holds about 68 KiB; the codes run past that
      if (i % 997 == 0 || i + 1 == sequence.size() || (i >= 32450 && i <= 32455)) {
        expect_same_tree(coder, tree, i);
        expect_same_tree(writing, tree, i);
      }
    }
    bits.flush_bits();
    ASSERT_FALSE(rig.overran());
    std::string written_bits;
    for (const std::uint8_t byte : rig.bytes()) {
      for (int b = 7; b >= 0; --b) written_bits += ((byte >> b) & 1) ? '1' : '0';
    }
    ASSERT_EQ(written_bits.size(), (expected_bits.size() + 7) / 8 * 8);
    ASSERT_EQ(written_bits.substr(0, expected_bits.size()), expected_bits);
  }
}

TEST(AdaptiveCoder, RebuildsAtTheStartOfThe32454thUpdate) {
  AdaptiveCoder coder;
  coder.init_coder();
  for (int i = 0; i < 32453; ++i) coder.update_tree(static_cast<unsigned>(i % SYMBOL_COUNT));
  EXPECT_EQ(coder.freq(ROOT_NODE), FREQ_LIMIT);
  coder.update_tree(5);
  EXPECT_LT(coder.freq(ROOT_NODE), FREQ_LIMIT / 2 + SYMBOL_COUNT);
  // Leaves keep their order and every count stays at least 1.
  unsigned previous = 0;
  for (unsigned p = 0; p < NODE_COUNT; ++p) {
    EXPECT_GE(coder.freq(p), 1U);
    EXPECT_GE(coder.freq(p), previous);
    previous = coder.freq(p);
  }
}

TEST(AdaptiveCoder, ALongRunDrivesTheCodeToOneBit) {
  AdaptiveCoder coder;
  coder.init_coder();
  for (int i = 0; i < 2000; ++i) coder.update_tree('e');
  EXPECT_EQ(code_of(coder, 'e').size(), 1U);
}

// Counts that grow like a Fibonacci series push the rare leaves below depth
// 16, past what one put_bits can carry; such a code must still go out whole.
TEST(AdaptiveCoder, CodesLongerThan16BitsAreSentWhole) {
  std::vector<unsigned> symbols;
  // The 307 symbols left at count 1 weigh 307 together; each next symbol
  // weighs about as much as everything below it, adding one level.
  unsigned below = 307, previous = 307;
  for (unsigned s = 200; s < 208; ++s) {
    const unsigned weight = below;
    symbols.insert(symbols.end(), weight - 1, s);
    below = weight + previous;
    previous = weight;
  }
  for (unsigned s = 0; s < 40; ++s) symbols.push_back(s);

  test::OutputRig rig;
  io::OutputChannel& out = rig.channel();
  BitWriter bits(out);
  AdaptiveCoder coder;
  bits.reset();
  coder.init_coder();
  std::size_t longest = 0;
  for (const unsigned s : symbols) {
    longest = std::max(longest, code_of(coder, s).size());
    coder.encode_symbol(bits, s);
  }
  coder.encode_symbol(bits, END_SYMBOL);
  bits.flush_bits();
  ASSERT_FALSE(rig.overran());
  ASSERT_GT(longest, 16U) << "the sequence no longer makes a deep leaf";

  const auto decoded = test::decode_stream(rig.bytes());
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.data.size(), symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) ASSERT_EQ(decoded.data[i], symbols[i]) << i;
}

}  // namespace
}  // namespace korvelin::lzh
