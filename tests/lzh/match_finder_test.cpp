// The match finder's trees: placement, the nearest-among-equals rule, the
// replacement on a full agreement, and distances across the ring's end.
#include <gtest/gtest.h>

#include <cstring>

#include "lzh/encoder.hpp"

namespace korvelin::lzh {
namespace {

class MatchFinderTest : public ::testing::Test {
 protected:
  void SetUp() override { finder.init_trees(); }
  // Writes bytes at ring position p, keeping the copy area in step.
  void put(unsigned p, std::string_view bytes) {
    for (const char c : bytes) {
      finder.text[p] = static_cast<std::uint8_t>(c);
      if (p < MAX_MATCH - 1) finder.text[p + WINDOW_SIZE] = static_cast<std::uint8_t>(c);
      p = (p + 1) & (WINDOW_SIZE - 1);
    }
  }
  MatchFinder finder;
};

TEST_F(MatchFinderTest, FirstInsertFindsNothingAndBecomesTheRoot) {
  put(100, "hello");
  finder.insert_string(100);
  EXPECT_EQ(finder.match_length, 0);
  EXPECT_EQ(finder.parent(100), MatchFinder::TREE_HEADS + 'h');
  EXPECT_EQ(finder.right(MatchFinder::TREE_HEADS + 'h'), 100);
}

TEST_F(MatchFinderTest, FullAgreementReplacesTheOlderNode) {
  const std::string run(130, 'z');
  put(0, run);
  finder.insert_string(0);
  finder.insert_string(10);
  EXPECT_EQ(finder.match_length, 60);
  EXPECT_EQ(finder.match_distance, 9);
  EXPECT_EQ(finder.parent(0), NO_NODE);
  finder.delete_string(0);  // no longer in a tree: nothing happens
  EXPECT_EQ(finder.parent(10), MatchFinder::TREE_HEADS + 'z');
  finder.delete_string(10);
  EXPECT_EQ(finder.right(MatchFinder::TREE_HEADS + 'z'), NO_NODE);
}

TEST_F(MatchFinderTest, NearestOfEqualLengthsOnThePathWins) {
  put(100, "abcdX");
  put(200, "abcdY");
  put(300, "abcdZ");
  finder.insert_string(100);
  finder.insert_string(200);
  // 300 compares above both, so both lie on its path and agree for 4 bytes.
  finder.insert_string(300);
  EXPECT_EQ(finder.match_length, 4);
  EXPECT_EQ(finder.match_distance, 300 - 200 - 1);
}

TEST_F(MatchFinderTest, ALongerCandidateBeatsANearerOne) {
  put(100, "abcdefQ");
  put(200, "abcz");  // on the path, nearer, but shorter
  put(300, "abcdefR");
  finder.insert_string(100);
  finder.insert_string(200);
  finder.insert_string(300);
  EXPECT_EQ(finder.match_length, 6);
  EXPECT_EQ(finder.match_distance, 199);
}

TEST_F(MatchFinderTest, TwoAgreeingBytesAreNoMatch) {
  put(100, "abX");
  put(200, "abY");
  finder.insert_string(100);
  finder.match_distance = 1234;
  finder.insert_string(200);
  EXPECT_EQ(finder.match_length, 0);
  EXPECT_EQ(finder.match_distance, 1234);
}

// A candidate past r in the ring (p > r) is an old string: its distance is
// taken modulo 2048, and its bytes run through the copy area.
TEST_F(MatchFinderTest, DistanceAcrossTheEndOfTheRing) {
  put(2040, "wrapping-string");
  put(20, "wrapping-strinG");
  finder.insert_string(2040);
  finder.insert_string(20);
  EXPECT_EQ(finder.match_length, 14);
  EXPECT_EQ(finder.match_distance, (20 + WINDOW_SIZE - 2040) - 1);
}

// Deleting a node with two children moves up the greatest string of its
// left subtree; every other string must still be found afterwards.
TEST_F(MatchFinderTest, DeleteKeepsTheRestOfTheTreeSearchable) {
  const char* words[] = {"mmm5", "mmm2", "mmm8", "mmm3", "mmm4"};
  unsigned p = 100;
  for (const char* w : words) {
    put(p, w);
    finder.insert_string(p);
    p += 100;
  }
  finder.delete_string(100);
  EXPECT_EQ(finder.parent(100), NO_NODE);
  EXPECT_EQ(finder.right(MatchFinder::TREE_HEADS + 'm'), 500);
  struct Probe {
    unsigned at;
    const char* text;
    unsigned distance;
  };
  for (const Probe probe : {Probe{700, "mmm4x", 199}, Probe{800, "mmm3x", 399}, Probe{900, "mmm8x", 599}}) {
    put(probe.at, probe.text);
    finder.insert_string(probe.at);
    EXPECT_EQ(finder.match_length, 4) << probe.text;
    EXPECT_EQ(finder.match_distance, probe.distance) << probe.text;
  }
}

// place_string is insert_string without the match bookkeeping: the trees it
// builds must be the same link for link, or every later match would differ.
TEST(MatchFinder, PlaceStringBuildsTheSameTreesAsInsertString) {
  MatchFinder full;
  MatchFinder placed;
  full.init_trees();
  placed.init_trees();
  std::uint32_t state = 12345;
  const auto next_byte = [&state] {
    state = state * 1103515245U + 12345U;
    return static_cast<std::uint8_t>("aab ab\0"[(state >> 16) % 7]);  // few values: deep, tied trees
  };
  for (unsigned k = 0; k < MatchFinder::TEXT_SIZE; ++k) full.text[k] = placed.text[k] = next_byte();
  for (unsigned step = 0; step < 20000; ++step) {
    const unsigned r = step % WINDOW_SIZE;
    const unsigned s = (r + MAX_MATCH) % WINDOW_SIZE;
    full.delete_string(s);
    placed.delete_string(s);
    const std::uint8_t c = next_byte();
    full.text[s] = placed.text[s] = c;
    if (s < MAX_MATCH - 1) full.text[s + WINDOW_SIZE] = placed.text[s + WINDOW_SIZE] = c;
    const auto length_before = placed.match_length;
    const auto distance_before = placed.match_distance;
    full.insert_string(r);
    placed.place_string(r);
    ASSERT_EQ(placed.match_length, length_before);
    ASSERT_EQ(placed.match_distance, distance_before);
    if (step % 97 == 0 || step > 19900) {
      for (unsigned p = 0; p < WINDOW_SIZE; ++p) {
        ASSERT_EQ(full.parent(p), placed.parent(p)) << "step " << step << " position " << p;
        ASSERT_EQ(full.left(p), placed.left(p)) << "step " << step << " position " << p;
        ASSERT_EQ(full.right(p), placed.right(p)) << "step " << step << " position " << p;
      }
    }
  }
}

}  // namespace
}  // namespace korvelin::lzh
