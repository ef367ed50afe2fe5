// Streams worked out by hand from docs/format.md: for each input, every
// coded step and every byte of the encoded stream (between the header and the
// checksum). The encoder's tests, the reference model's and the test-side
// reader's all hold to this one table, so the three are pinned to the
// document and not merely to each other.
//
// What must hold: each row comes from the document's rules, with its working
// in a comment short enough to check by hand, never from a program's output.
// A row that a program disagrees with is a fault in that program or in the
// document; never copy the program's bytes into the row.
//
// When it is the wrong tool: inputs whose streams nobody can follow by hand
// (noise, long text) belong to the differential tests and the golden files.
// The header includes only standard headers, so that the oracle's own tests
// can use it without seeing the product.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvelin::test {

// One coded step: a literal byte (0 to 255) or the end symbol (256) with
// distance -1, or a match's length symbol (length + 254) with the coded
// distance (one less than the bytes back) that follows it.
struct WorkedStep {
  std::uint16_t symbol = 0;
  std::int32_t distance = -1;
  bool operator==(const WorkedStep&) const = default;
};

struct WorkedStream {
  const char* name;
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> stream;
  std::vector<WorkedStep> steps;  // the end symbol last
};

namespace worked {

inline constexpr WorkedStep literal(std::uint8_t byte) { return {byte, -1}; }
inline constexpr WorkedStep match(std::uint16_t length, std::uint16_t distance) {
  return {static_cast<std::uint16_t>(length + 254), distance};
}
inline constexpr WorkedStep end() { return {256, -1}; }

// A stretch of a stream too long to spell in bytes: `bits` as '0'/'1'
// (blanks ignored), `times` over.
struct BitRun {
  std::string_view bits;
  std::size_t times = 1;
};

// The runs one after another, most significant bit first, the last byte
// completed with zero bits.
inline std::vector<std::uint8_t> bytes_of(std::initializer_list<BitRun> runs) {
  std::vector<std::uint8_t> out;
  std::size_t count = 0;
  for (const BitRun& run : runs) {
    for (std::size_t n = 0; n < run.times; ++n) {
      for (const char c : run.bits) {
        if (c == ' ') continue;
        if (count % 8 == 0) out.push_back(0);
        if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | (0x80u >> (count % 8)));
        ++count;
      }
    }
  }
  return out;
}

inline std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

// Steps too many to spell: each `step`, `times` over.
struct StepRun {
  WorkedStep step;
  std::size_t times = 1;
};

inline std::vector<WorkedStep> steps_of(std::initializer_list<StepRun> runs) {
  std::vector<WorkedStep> steps;
  for (const StepRun& run : runs) steps.insert(steps.end(), run.times, run.step);
  return steps;
}

}  // namespace worked

// The codes, as the document gives them: a symbol's starting code is 394 +
// symbol in 9 bits below 118 and symbol - 118 in 8 bits from 118 on; a code
// belongs to a place in the tree, so a leaf that trades places takes the code
// of its new place. A distance d is the prefix code of d >> 5, then its 5 low
// bits. Until the last row, each symbol's first update trades its leaf with
// the last leaf still of count 1 (314, then 313, ...) and no inner node on
// the way up, each of those only reaching the count of the node after it; so
// the end symbol, at 256, keeps its starting code 10001010.
inline const std::vector<WorkedStream>& worked_streams() {
  using namespace worked;
  static const std::vector<WorkedStream> rows = {
      // 'A' (65): 394 + 65 = 459, 111001011; the end 10001010; 7 zero bits.
      {"one byte", {0x41}, {0xE5, 0xC5, 0x00}, {literal(0x41), end()}},

      // Taken apart in docs/format.md: 111101011 111101100 111101101, the end
      // 10001010, 5 zero bits.
      {"abc", text("abc"), {0xF5, 0xFB, 0x3D, 0xB1, 0x40}, {literal('a'), literal('b'), literal('c'), end()}},

      // Three literals as in "abc". At r = 1991 the string is abcab and zeros
      // (the ring after a short input), the one at 1988 abcabcab and zeros:
      // they agree for 5 bytes, all that is left. Match 5 at 1991 - 1988 - 1
      // = 2: 259, its leaf untouched, 10001101; 000 00010; the end 10001010;
      // 5 zero bits.
      {"abcabcab",
       text("abcabcab"),
       {0xF5, 0xFB, 0x3D, 0xB1, 0xA0, 0x51, 0x40},
       {literal('a'), literal('b'), literal('c'), match(5, 2), end()}},

      // Five blanks at 1988 to 1992, zeros from 1993 on. The priming string at
      // p >= 1934 is 1993 - p blanks, then zeros; the first inserted, 1987
      // (6 blanks), is the root of the blank tree. The string at r = 1988 (5
      // blanks, zeros) agrees with it for 5 bytes, as with every priming string,
      // and none is nearer: match 5 at distance 0 (a ring of blanks there would
      // give 59). 259: 10001101; 000 00000; the end
      // 10001010. 24 bits, none to complete.
      {"5 blanks", std::vector<std::uint8_t>(5, ' '), {0x8D, 0x00, 0x8A}, {match(5, 0), end()}},

      // The first 60 blanks agree with the priming string at 1928, the only one
      // left after each identical one took the place of the one before: match
      // 60 at 59. The 4 blanks left go to ring 0 to 3 and to 2048 to 2051;
      // 2052 on hold zeros. Of the strings at 1989 to 2047 only those up to
      // 1992 are 60 blanks, each taking the place of the one before; at r = 0
      // (4 blanks, then the starting blanks of 4 to 59) the walk starts at the
      // root, 1992, and agrees in all 60 bytes: match 4 at 2048 - 1992 - 1 =
      // 55 (a copy area of blanks would give 0). 314: 11000100, 0010 11011;
      // 258: 10001100, 0010 10111; the end 10001010; 6 zero bits.
      {"64 blanks",
       std::vector<std::uint8_t>(64, ' '),
       {0xC4, 0x2D, 0xC6, 0x15, 0xE2, 0x80},
       {match(60, 59), match(4, 55), end()}},

      // 'x' at 1988 is a literal (no tree holds an x). The step reads the last
      // x into ring 0 and so into 2048: the string at 1989, 59 blanks and that
      // x, is the priming string at 1929 (59 blanks, the first x). Match 60 at
      // 1989 - 1929 - 1 = 59, the whole rest (a copy area left at zero would
      // give 59 bytes). 'x' (120): 00000010; its update put 314's leaf at 120,
      // so 314 is 00000010 too; 0010 11011; the end 10001010; 7 zero bits.
      {"x, 59 blanks, x",
       [] {
         std::vector<std::uint8_t> input(61, ' ');
         input.front() = input.back() = 'x';
         return input;
       }(),
       {0x02, 0x02, 0x2D, 0xC5, 0x00},
       {literal('x'), match(60, 59), end()}},

      // 32,454 x 60 blanks: match 60 at 59 into the priming strings, then at 0,
      // so symbol 314 every time until the end. Its leaf climbs, trading at
      // each update with the last node below its new count; its code at the
      // n-th match: 1-2 11000100, 3-4 1100001, 5-6 101111, 7-8 110000, 9-10
      // 10110, 11-16 10111, 17-26 1010, 27-32 1011, 33-58 100, 59-64 101, 65-122
      // 01, 123-128 10, 129-186 11, 187-314 0 (a child of the root, beside the
      // other leaves, 314 in all), and 1 from the 315th on, its count 315 then
      // above theirs. The root reaches 0x8000 after 32,453 symbols, so the
      // update for the 32,454th starts with a rebuild. No leaf of count 1 ever
      // moved (314's first update traded nothing), so leaves 0 to 313 stand at
      // positions 0 to 313 and keep count 1; 314's leaf gets 32,454 / 2. Paired
      // as the starting tree is, 314 leaves instead of 315 give positions 0 to
      // 115 nine bits and 116 to 313 the eight bits p - 116, under the root's
      // child at 626 (bit 0); 314's leaf is at 627. The end symbol: 0 and
      // 256 - 116 = 140, 0 10001100 (ten bits in the old tree).
      {"32,454 x 60 blanks", std::vector<std::uint8_t>(60 * 32454, ' '),
       bytes_of({{"11000100 0010 11011"},
                 {"11000100 000 00000"},
                 {"1100001 000 00000", 2},
                 {"101111 000 00000", 2},
                 {"110000 000 00000", 2},
                 {"10110 000 00000", 2},
                 {"10111 000 00000", 6},
                 {"1010 000 00000", 10},
                 {"1011 000 00000", 6},
                 {"100 000 00000", 26},
                 {"101 000 00000", 6},
                 {"01 000 00000", 58},
                 {"10 000 00000", 6},
                 {"11 000 00000", 58},
                 {"0 000 00000", 128},
                 {"1 000 00000", 32454 - 314},
                 {"0 10001100"}}),
       steps_of({{match(60, 59)}, {match(60, 0), 32453}, {end()}})},
  };
  return rows;
}

// The row of that name; throws std::out_of_range if there is none.
inline const WorkedStream& worked_stream(std::string_view name) {
  for (const WorkedStream& row : worked_streams()) {
    if (row.name == name) return row;
  }
  throw std::out_of_range("no worked stream is named " + std::string(name));
}

// Where two sequences first differ (the shorter one's size if one is the
// other's start; SIZE_MAX if they are equal), for a message that a long
// stream would drown.
template <typename T>
std::size_t first_difference(const std::vector<T>& a, const std::vector<T>& b) {
  if (a == b) return SIZE_MAX;
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(at.first - a.begin());
}

}  // namespace korvelin::test
