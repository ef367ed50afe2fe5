// The match finder's trees: placement, the nearest-among-equals rule, the
// replacement on a full agreement, and distances across the ring's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/encoder.hpp"
#include "lzh/select.hpp"

namespace korvelin::lzh {
namespace {

// A case's name as a test name: its blanks become underscores.
template <class Case>
std::string name_of_case(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  for (char& c : name) c = c == ' ' ? '_' : c;
  return name;
}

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
  EXPECT_EQ(finder.insert_string(100).length, 0);
  EXPECT_EQ(finder.parent(100), MatchFinder::TREE_HEADS + 'h');
  EXPECT_EQ(finder.right(MatchFinder::TREE_HEADS + 'h'), 100);
}

TEST_F(MatchFinderTest, FullAgreementReplacesTheOlderNode) {
  const std::string run(130, 'z');
  put(0, run);
  finder.insert_string(0);
  const Match match = finder.insert_string(10);
  EXPECT_EQ(match.length, 60);
  EXPECT_EQ(match.distance, 9);
  EXPECT_EQ(finder.parent(0), NO_NODE);
  finder.delete_string(0);  // no longer in a tree: nothing happens
  EXPECT_EQ(finder.parent(10), MatchFinder::TREE_HEADS + 'z');
  finder.delete_string(10);
  EXPECT_EQ(finder.right(MatchFinder::TREE_HEADS + 'z'), NO_NODE);
}

// Strings placed in the ring and then inserted in order; the match that the
// last insertion finds is checked (its distance only when it found a match:
// without one the distance means nothing).
struct PlacedString {
  unsigned at;
  std::string_view bytes;
};

struct InsertCase {
  const char* name;
  std::vector<PlacedString> strings;
  std::uint16_t length;
  std::uint16_t distance;
};

void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const InsertCase INSERT_CASES[] = {
    // 300 compares above both, so both lie on its path and agree for 4 bytes.
    {"NearestOfEqualLengthsOnThePathWins",
     {{100, "abcdX"}, {200, "abcdY"}, {300, "abcdZ"}}, 4, 300 - 200 - 1},
    // 200 is on the path, nearer, but shorter.
    {"ALongerCandidateBeatsANearerOne",
     {{100, "abcdefQ"}, {200, "abcz"}, {300, "abcdefR"}}, 6, 199},
    {"TwoAgreeingBytesAreNoMatch",
     {{100, "abX"}, {200, "abY"}}, 0, 0},
    // The first word compared covers bytes 1 to 8: a difference past it, and
    // one in the last byte of the look-ahead, take the word loop.
    {"FirstDifferencePastTheFirstWord",
     {{100, "abcdefghijkX"}, {200, "abcdefghijkY"}}, 11, 99},
    {"FiftyNineBytesAgree",
     {{100, "01234567890123456789012345678901234567890123456789012345678X"},
      {200, "01234567890123456789012345678901234567890123456789012345678Y"}}, 59, 99},
    // A candidate past r in the ring (p > r) is an old string: its distance is
    // taken modulo 2048, and its bytes run through the copy area.
    {"DistanceAcrossTheEndOfTheRing",
     {{2040, "wrapping-string"}, {20, "wrapping-strinG"}}, 14, (20 + WINDOW_SIZE - 2040) - 1},
};
// clang-format on

class MatchFinderInsertTest : public MatchFinderTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(MatchFinderInsertTest, TheLastInsertionFindsTheExpectedMatch) {
  const InsertCase& c = GetParam();
  for (const PlacedString& s : c.strings) put(s.at, s.bytes);
  for (std::size_t i = 0; i + 1 < c.strings.size(); ++i) finder.insert_string(c.strings[i].at);
  const Match match = finder.insert_string(c.strings.back().at);
  EXPECT_EQ(match.length, c.length);
  if (c.length > 0) {
    EXPECT_EQ(match.distance, c.distance);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchFinderInsertTest, ::testing::ValuesIn(INSERT_CASES),
                         [](const ::testing::TestParamInfo<InsertCase>& info) { return std::string(info.param.name); });

// The descent's node select, in whichever form this build uses: the words
// compare unsigned, so a set top bit is the greater, and only the highest
// bit in which they differ decides (the descent never compares equal words).
struct SelectCase {
  std::uint64_t a;
  std::uint64_t b;
  unsigned expected;
};

TEST(SelectIfAbove, PicksTheFirstValueOnlyWhenAIsGreater) {
  const SelectCase cases[] = {
      {2, 1, 10},
      {1, 2, 20},
      {0xFF00000000000006ULL, 0xFF00000000000007ULL, 20},
      {0xFF00000000000007ULL, 0xFF00000000000006ULL, 10},
      {1ULL << 63, 1, 10},
      {1, 1ULL << 63, 20},
      {~0ULL, ~0ULL - 1, 10},
      {0x0100000000000000ULL, 0x00FFFFFFFFFFFFFFULL, 10},
  };
  for (const SelectCase& c : cases) {
    const Selected s = select_if_above(c.a, c.b, 10, 20);
    EXPECT_EQ(s.value, c.expected) << std::hex << c.a << " vs " << c.b;
    EXPECT_EQ(s.mask, c.expected == 10 ? ~0U : 0U) << std::hex << c.a << " vs " << c.b;
  }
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
    const Match match = finder.insert_string(probe.at);
    EXPECT_EQ(match.length, 4) << probe.text;
    EXPECT_EQ(match.distance, probe.distance) << probe.text;
  }
}

// The trees as a textbook binary search tree keeps them, byte by byte and
// without shortcuts: the finder's word comparisons, its hints and its
// in-order lists must give the same links and the same matches.
class ReferenceTrees {
 public:
  ReferenceTrees() {
    left_.fill(NO_NODE);
    right_.fill(NO_NODE);
    parent_.fill(NO_NODE);
  }
  std::array<std::uint8_t, TEXT_SIZE> text{};
  int match_length = 0;
  unsigned match_distance = 0;

  void insert(unsigned r) {
    left_[r] = right_[r] = NO_NODE;
    match_length = 0;
    unsigned above = MatchFinder::TREE_HEADS + text[r];
    bool go_right = true;
    for (;;) {
      const unsigned p = go_right ? right_[above] : left_[above];
      if (p == NO_NODE) break;
      unsigned i = 0;
      while (i < MAX_MATCH && text[r + i] == text[p + i]) ++i;
      const unsigned distance = ((r - p) & (WINDOW_SIZE - 1)) - 1;
      if (static_cast<int>(i) > match_length || (static_cast<int>(i) == match_length && distance < match_distance)) {
        match_length = static_cast<int>(i);
        match_distance = distance;
      }
      if (i == MAX_MATCH) {  // r takes p's place
        left_[r] = left_[p];
        right_[r] = right_[p];
        parent_[r] = parent_[p];
        parent_[left_[p]] = parent_[right_[p]] = static_cast<std::uint16_t>(r);
        link_to(p) = static_cast<std::uint16_t>(r);
        parent_[p] = NO_NODE;
        return;
      }
      above = p;
      go_right = text[r + i] > text[p + i];
    }
    (go_right ? right_[above] : left_[above]) = static_cast<std::uint16_t>(r);
    parent_[r] = static_cast<std::uint16_t>(above);
  }

  void erase(unsigned p) {
    if (parent_[p] == NO_NODE) return;
    unsigned q;
    if (right_[p] == NO_NODE) {
      q = left_[p];
    } else if (left_[p] == NO_NODE) {
      q = right_[p];
    } else {
      q = left_[p];
      while (right_[q] != NO_NODE) q = right_[q];
      if (q != left_[p]) {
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

  std::uint16_t parent(unsigned p) const { return parent_[p]; }
  std::uint16_t left(unsigned p) const { return left_[p]; }
  std::uint16_t right(unsigned p) const { return right_[p]; }

 private:
  std::uint16_t& link_to(unsigned p) {
    const unsigned up = parent_[p];
    return right_[up] == p ? right_[up] : left_[up];
  }
  static constexpr unsigned ENTRIES = MatchFinder::TREE_HEADS + 256;
  std::array<std::uint16_t, ENTRIES> left_{};
  std::array<std::uint16_t, ENTRIES> right_{};
  std::array<std::uint16_t, ENTRIES> parent_{};
};

// What a source carries from one byte to the next; a fresh one for every
// run, so that --gtest_repeat feeds the same bytes each time.
struct SourceState {
  std::uint32_t random = 12345;
  const char* word = "";  // the rest of the word being spelled out
};

struct Source {
  const char* name;
  std::uint8_t (*byte)(SourceState& state, unsigned index);
};

void PrintTo(const Source& source, std::ostream* os) { *os << source.name; }

std::uint32_t step_state(std::uint32_t& state) {
  state = state * 1103515245U + 12345U;
  return state >> 16;
}

// Inputs that reach every way an insertion can go: few byte values (deep,
// tied trees and 60-byte agreements, so replacements), one value only
// (replacement at every step), records sharing a long prefix (the deep
// one-sided paths), words (hints that walk a few steps), and noise (no
// hints at all).
const Source SOURCES[] = {
    {"few values",
     [](SourceState& state, unsigned) { return static_cast<std::uint8_t>("aab ab\0"[step_state(state.random) % 7]); }},
    {"one value", [](SourceState&, unsigned) { return std::uint8_t{'z'}; }},
    {"prefixed records",
     [](SourceState&, unsigned index) {
       const unsigned record = index / 48;
       const unsigned k = index % 48;
       if (k < 40) return static_cast<std::uint8_t>("common-prefix-of-every-record-0123456789"[k]);
       return static_cast<std::uint8_t>('0' + (record >> (3 * (47 - k))) % 8);
     }},
    {"words",
     [](SourceState& state, unsigned) {
       static const char* const WORDS[] = {"the ", "then ", "there ", "other ", "he ", "her ", "here ", "t", "th"};
       if (*state.word == '\0') state.word = WORDS[step_state(state.random) % 9];
       return static_cast<std::uint8_t>(*state.word++);
     }},
    {"noise", [](SourceState& state, unsigned) { return static_cast<std::uint8_t>(step_state(state.random)); }},
};

class MatchFinderAgainstReference : public ::testing::TestWithParam<Source> {};

TEST_P(MatchFinderAgainstReference, SameLinksAndMatchesAsATextbookTree) {
  MatchFinder finder;
  ReferenceTrees reference;
  finder.init_trees();
  SourceState state;
  unsigned index = 0;
  const auto put = [&](unsigned p, std::uint8_t c) {
    finder.text[p] = reference.text[p] = c;
    if (p < MAX_MATCH - 1) finder.text[p + WINDOW_SIZE] = reference.text[p + WINDOW_SIZE] = c;
  };
  for (unsigned k = 0; k < WINDOW_SIZE; ++k) put(k, GetParam().byte(state, index++));
  for (unsigned step = 0; step < 12000; ++step) {
    const unsigned r = step % WINDOW_SIZE;
    const unsigned s = (r + MAX_MATCH) % WINDOW_SIZE;
    finder.delete_string(s);
    reference.erase(s);
    put(s, GetParam().byte(state, index++));
    // Runs of place_string, as inside coded matches, between insert_strings.
    if (step_state(state.random) % 3 == 0) {
      const Match match = finder.insert_string(r);
      reference.insert(r);
      ASSERT_EQ(match.length > 0, reference.match_length > 2) << "step " << step;
      if (reference.match_length > 2) {
        ASSERT_EQ(match.length, reference.match_length) << "step " << step;
        ASSERT_EQ(match.distance, reference.match_distance) << "step " << step;
      }
    } else {
      finder.place_string(r);
      reference.insert(r);
    }
    if (step % 211 == 0 || step > 11950) {
      for (unsigned p = 0; p < WINDOW_SIZE; ++p) {
        ASSERT_EQ(finder.parent(p), reference.parent(p)) << "step " << step << " position " << p;
        if (reference.parent(p) == NO_NODE) continue;  // the links of a position in no tree are stale
        ASSERT_EQ(finder.left(p), reference.left(p)) << "step " << step << " position " << p;
        ASSERT_EQ(finder.right(p), reference.right(p)) << "step " << step << " position " << p;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, MatchFinderAgainstReference, ::testing::ValuesIn(SOURCES), name_of_case<Source>);

// The run of blanks a stream starts with, placed from hints, must give the
// trees that placing each string by a descent gives. The openings take the
// hinted walk every way: a first byte above the blank (each string the new
// least), below it (the new greatest), blanks that lengthen the run (long
// walks and fallback descents), a run as long as the window's look-ahead
// (equal strings replacing each other), and an input that stops early.
struct Opening {
  const char* name;
  std::string_view bytes;
};

const Opening OPENINGS[] = {
    {"letter", "Hello, world: a line of text that goes on past sixty bytes."},
    {"control bytes", std::string_view("\0\1\0\2\x1f\x1f tail", 11)},
    {"indented", "      indented by six, then text"},
    {"blanks then less", std::string_view("   \0\0\0x", 7)},
    {"all blanks", "                                                                      "},
    {"short", "ab"},
};

void PrintTo(const Opening& opening, std::ostream* os) { *os << opening.name; }

class PlaceRunBeforeTest : public ::testing::TestWithParam<Opening> {};

TEST_P(PlaceRunBeforeTest, GivesTheTreesOfOneDescentPerString) {
  MatchFinder finder;
  ReferenceTrees reference;
  finder.init_trees();
  for (unsigned k = 0; k < FIRST_POSITION; ++k) finder.text[k] = reference.text[k] = BLANK;
  const std::string_view bytes = GetParam().bytes;
  for (unsigned i = 0; i < bytes.size() && i < MAX_MATCH; ++i) {
    finder.store(FIRST_POSITION + i, static_cast<std::uint8_t>(bytes[i]));
    reference.text[FIRST_POSITION + i] = static_cast<std::uint8_t>(bytes[i]);
  }
  finder.place_run_before(FIRST_POSITION);
  for (unsigned i = 1; i <= MAX_MATCH; ++i) reference.insert(FIRST_POSITION - i);
  for (unsigned p = FIRST_POSITION - MAX_MATCH; p < FIRST_POSITION; ++p) {
    ASSERT_EQ(finder.parent(p), reference.parent(p)) << "position " << p;
    if (reference.parent(p) == NO_NODE) continue;
    ASSERT_EQ(finder.left(p), reference.left(p)) << "position " << p;
    ASSERT_EQ(finder.right(p), reference.right(p)) << "position " << p;
  }
  // The first real position then finds what a descent finds.
  const Match match = finder.insert_string(FIRST_POSITION);
  reference.insert(FIRST_POSITION);
  EXPECT_EQ(match.length > 0, reference.match_length > 2);
  if (reference.match_length > 2) {
    EXPECT_EQ(match.length, reference.match_length);
    EXPECT_EQ(match.distance, reference.match_distance);
  }
}

INSTANTIATE_TEST_SUITE_P(Openings, PlaceRunBeforeTest, ::testing::ValuesIn(OPENINGS), name_of_case<Opening>);

}  // namespace
}  // namespace korvelin::lzh
