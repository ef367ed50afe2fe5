// Both ways of finding the end of a run of counts must give the position a
// plain scan gives, on runs shorter than, equal to and longer than the 16
// counts the vector path looks at per step, and up to the stop value.
#include "lzh/run_search.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace korvelin::lzh {
namespace {

constexpr unsigned TABLE = 629;  // the coder's positions; the stop value follows them
constexpr std::uint16_t STOP = 0xFFFF;

unsigned scan(const std::vector<std::uint16_t>& counts, unsigned from, std::uint16_t k) {
  unsigned l = from;
  while (counts[l + 1] < k) ++l;
  return l;
}

// Non-decreasing counts in runs of lengths drawn up to max_run, then the stop value and its padding.
std::vector<std::uint16_t> table_with_runs(std::mt19937& rng, unsigned max_run, std::uint16_t first) {
  std::uniform_int_distribution<unsigned> run(1, max_run);
  std::vector<std::uint16_t> counts;
  std::uint16_t value = first;
  while (counts.size() < TABLE) {
    for (unsigned n = run(rng); n > 0 && counts.size() < TABLE; --n) counts.push_back(value);
    ++value;
  }
  counts.resize(TABLE + 1 + SEARCH_PADDING, STOP);
  return counts;
}

void expect_all_paths_agree(const std::vector<std::uint16_t>& counts) {
  for (unsigned from = 0; from < TABLE; ++from) {
    // Every k the coder can ask about: just above counts[from] (a run ends), and further.
    for (const unsigned step : {1U, 2U, 17U, 300U}) {
      const unsigned k = counts[from] + step;
      if (k > 0x8000) continue;
      const auto key = static_cast<std::uint16_t>(k);
      const unsigned expected = scan(counts, from, key);
      ASSERT_EQ(last_below_gallop(counts.data(), from, key, TABLE), expected) << "from " << from << " k " << k;
#if defined(__SSE2__)
      ASSERT_EQ(last_below_sse2(counts.data(), from, key), expected) << "from " << from << " k " << k;
#endif
      ASSERT_EQ(last_below(counts.data(), from, key, TABLE), expected) << "from " << from << " k " << k;
    }
  }
}

TEST(RunSearch, AgreesWithAPlainScan) {
  std::mt19937 rng(11);
  // Runs of one count; up to the vector width; around it; hundreds long (the starting tree).
  for (const unsigned max_run : {1U, 4U, 15U, 16U, 17U, 33U, 400U, 629U}) {
    SCOPED_TRACE(max_run);
    expect_all_paths_agree(table_with_runs(rng, max_run, 1));
  }
}

// Counts near the limit compare unsigned: a count of 0x8000 is above every
// smaller one, which a signed lane compare would get backwards.
TEST(RunSearch, CountsAtTheLimitCompareUnsigned) {
  std::mt19937 rng(12);
  for (const unsigned max_run : {1U, 16U, 100U}) {
    SCOPED_TRACE(max_run);
    std::vector<std::uint16_t> counts = table_with_runs(rng, max_run, 0x8000 - 700);
    counts[TABLE - 1] = 0x8000;  // the root at the limit
    expect_all_paths_agree(counts);
  }
}

}  // namespace
}  // namespace korvelin::lzh
