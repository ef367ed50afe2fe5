// The reference model on its own, against values worked out by hand, so that
// it is pinned without the product: the differential tests trust it.
#include "support/lzh_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/golden_inputs.hpp"
#include "support/lzh_decoder.hpp"
#include "support/stamp_cases.hpp"
#include "support/worked_streams.hpp"

namespace korvelin::reference {
namespace {

using Bytes = std::vector<uint8_t>;

Step lit(uint8_t byte) { return {byte, -1}; }
// The symbol sits 254 above the length, so length 60 becomes 314. The distance is the coded one,
// one less than the bytes back, so 0 means the byte just before.
Step match(uint16_t length, int32_t distance) { return {static_cast<uint16_t>(length + 254), distance}; }
Step end() { return {256, -1}; }

// Renders steps for failure messages: a match of 60 at coded distance 59 prints as "314@59; ".
// Literals and the end symbol carry distance -1 and print as the bare symbol.
std::string describe(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& s : steps) {
    out += std::to_string(s.symbol);
    if (s.distance >= 0) {
      out += '@';
      out += std::to_string(s.distance);
    }
    out += "; ";
  }
  return out;
}

Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

TEST(ModelEncode, GivesTheWorkedStreams) {
  for (const test::WorkedStream& w : test::worked_streams()) {
    const Encoded e = encode(w.input);
    // Compared inside EXPECT_TRUE so that a failure names the first differing byte and doesn't
    // print both streams, which for the longest row run to tens of thousands of bytes.
    EXPECT_TRUE(e.stream == w.stream) << w.name << ": from byte " << test::first_difference(e.stream, w.stream);
    std::vector<Step> expected;
    // Rebuilt as the model's own Step type, since the table has a separate one and the two vectors
    // could not be compared directly.
    for (const test::WorkedStep& step : w.steps) expected.push_back({step.symbol, step.distance});
    EXPECT_TRUE(e.steps == expected) << w.name << ": from step " << test::first_difference(e.steps, expected)
                                     << (e.steps.size() < 100 ? ": " + describe(e.steps) : "");
  }
}

// One literal starts the run, and each match then copies bytes it is itself producing. 1 + 49 * 60
// = 2941 bytes are coded before the last match, which takes the remaining 59.
TEST(ModelEncode, CodesALongRunAsOverlappingMatchesOneByteBack) {
  const Encoded e = encode(Bytes(3000, 'A'));
  std::vector<Step> expected{lit('A')};
  expected.insert(expected.end(), 49, match(60, 0));
  expected.push_back(match(59, 0));
  expected.push_back(end());
  EXPECT_EQ(e.steps, expected) << describe(e.steps);
}

TEST(ModelEncode, StartsWithAMatchIntoTheLastPrimingString) {
  Bytes input(60, ' ');
  input.push_back('x');
  const Encoded e = encode(input);
  ASSERT_FALSE(e.steps.empty());
  EXPECT_EQ(e.steps.front(), match(60, 59));
}

// A 60-byte block, zeros for the rest of the gap, then the block again.
Bytes block_repeated_after(std::size_t gap) {
  // The gap runs from the start of one block to the start of the other, so it must be at least 60
  // or the resize would cut the first block. The block's bytes, 0x80 to 0xBB, are all different
  // and occur nowhere in the zeros, so only the first copy can match the second.
  Bytes block;
  for (uint8_t b = 0x80; block.size() < 60; ++b) block.push_back(b);
  Bytes input = block;
  input.resize(gap, 0x00);
  input.insert(input.end(), block.begin(), block.end());
  return input;
}

TEST(ModelEncode, ReachesBackExactlyTheOldestPositionInTheTrees) {
  const Encoded near = encode(block_repeated_after(1988));
  // Keeps the index below from wrapping around: the step before the end symbol is read at size -
  // 2.
  ASSERT_GE(near.steps.size(), 2u);
  // The second block starts 1988 bytes after the first, which is coded as 1987.
  EXPECT_EQ(near.steps[near.steps.size() - 2], match(60, 1987)) << describe(near.steps);

  // One byte further and the block is gone: it is coded again as 60 literals.
  const Encoded far = encode(block_repeated_after(1989));
  ASSERT_GE(far.steps.size(), 61u);
  // Covers the last 61 steps but stops before the final one: that is the end symbol, 256, which
  // would fail the check for a literal.
  for (std::size_t k = far.steps.size() - 61; k + 1 < far.steps.size(); ++k) {
    EXPECT_EQ(far.steps[k].distance, -1) << "step " << k;
    EXPECT_LT(far.steps[k].symbol, 256) << "step " << k;
  }
}

// "abc" adds up plainly, 97 + 98 + 99 = 294 = 0x0126. The second case has to wrap: 258 * 255 =
// 65790, less 65536 leaves 254 = 0x00FE.
TEST(ModelEncode, SumsTheInputModulo65536) {
  const struct {
    Bytes input;
    uint16_t checksum;
  } cases[] = {{text("abc"), 0x0126}, {Bytes(258, 0xFF), 0x00FE}};
  for (const auto& c : cases) EXPECT_EQ(encode(c.input).checksum, c.checksum) << c.input.size() << " bytes";
}

// The rows straddle the change of length: 117 has the last nine-bit code, 394 + 117 = 511, and 118
// the first eight-bit one, all zeros.
TEST(ModelCoder, StartsWithNineAndEightBitCodes) {
  const struct {
    uint16_t symbol;
    std::string_view code;
  } cases[] = {{0, "110001010"}, {117, "111111111"}, {118, "00000000"}, {256, "10001010"}, {314, "11000100"}};
  for (const auto& c : cases) EXPECT_EQ(starting_code(c.symbol), c.code) << "symbol " << c.symbol;
}

// Nine symbols whose counts grow like a Fibonacci series push the unseen symbols' leaves
// more than 16 levels down; the reader must still find every code whole, root end first.
TEST(ModelCoder, SendsCodesLongerThan16BitsWhole) {
  // The runs are 320 times 1, 1, 2, 3, 5, 8, 13, 21 and 34, or 28,160 literals. With the 256 that
  // follow, this stays below the 32,453 symbols after which the tree is rebuilt, so no halving of
  // counts flattens it.
  Bytes literals;
  unsigned a = 1, b = 1;
  for (uint8_t k = 0; k < 9; ++k) {
    literals.insert(literals.end(), 320 * a, static_cast<uint8_t>(0xF0 + k));
    const unsigned next = a + b;
    a = b;
    b = next;
  }
  for (unsigned k = 0; k < 256; ++k) literals.push_back(static_cast<uint8_t>(k));  // each rare symbol once
  const Encoded e = code_literals(literals);
  // Guards the test itself: if the tree came out shallower, the round trip below would pass
  // without reaching the long codes.
  EXPECT_GT(e.longest_code, 16u);
  const test::StreamResult decoded = test::decode_stream(e.stream);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.data, literals);
  EXPECT_EQ(decoded.bytes_used, e.stream.size());
}

// Here h is the distance shifted right by 5, and the code is held at the top of its byte, so
// neighbours of equal length differ by the step. For h = 5 that gives 0x50 + 1 * 0x08 = 0x58,
// whose top five bits, 01011, are the code.
TEST(ModelPositionCode, FollowsTheCanonicalTable) {
  const struct {
    uint8_t first_h, last_h, length, first_code, step;
  } rows[] = {{0, 0, 3, 0x00, 0},      {1, 3, 4, 0x20, 0x10},   {4, 11, 5, 0x50, 0x08},
              {12, 23, 6, 0x90, 0x04}, {24, 47, 7, 0xC0, 0x02}, {48, 63, 8, 0xF0, 0x01}};
  const auto table = position_code_table();
  for (const auto& row : rows) {
    for (unsigned h = row.first_h; h <= row.last_h; ++h) {
      EXPECT_EQ(table[h].length, row.length) << "h=" << h;
      EXPECT_EQ(table[h].code_byte, row.first_code + (h - row.first_h) * row.step) << "h=" << h;
    }
  }
}

// Puts one character out for each byte, so offsets in the message still match offsets in the
// header.
std::string printable(const Bytes& bytes) {
  std::string out;
  for (const uint8_t b : bytes) out += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
  return out;
}

TEST(ModelHeader, CutsTheStampFromTheJoinedArguments) {
  for (const test::StampCase& c : test::stamp_cases()) {
    Bytes expected{0x76, 0xFD};
    for (const char ch : std::string_view("PROG.C  ")) expected.push_back(static_cast<uint8_t>(ch));
    for (const char ch : c.stamp) expected.push_back(static_cast<uint8_t>(ch));
    expected.insert(expected.end(), {0x00, 0x20, 0x20, 0x00, 0x05});
    // These views borrow from the case's strings, which live until the loop over the table ends.
    const std::vector<std::string_view> arguments(c.arguments.begin(), c.arguments.end());
    const Bytes got = header("PROG.C  ", arguments);
    EXPECT_EQ(got, expected) << "stamp " << c.stamp << ", got " << printable(got);
  }
}

// Every length from 1 to 400 is tried so that the stream ends at many offsets within a 128-byte
// record. The fixed seed gives the same inputs on each run.
TEST(ModelFile, FramesTheStreamWithChecksumAndWholeRecords) {
  std::mt19937 random(1988);
  bool saw_no_filler = false;
  for (std::size_t length = 1; length <= 400; ++length) {
    Bytes input(length);
    // Staying below 0x76 keeps the input from opening with the 0x76 pair that pack_file refuses.
    for (uint8_t& b : input) b = static_cast<uint8_t>(random() % 0x76);
    const Encoded e = encode(input);
    const Bytes file = pack_file(input, "DATA.BIN");
    // Two leading bytes, the eight-character name and five closing bytes make a 15-byte header, as
    // no stamp is given; the last 2 are the checksum, stored low byte first.
    const std::size_t before_filler = 2 + 8 + 5 + e.stream.size() + 2;
    ASSERT_EQ(file.size() % 128, 0u) << length;
    // Rounds up to whole records: 128 stays 128, while 129 becomes 256.
    ASSERT_EQ(file.size(), (before_filler + 127) / 128 * 128) << length;
    EXPECT_TRUE(std::equal(e.stream.begin(), e.stream.end(), file.begin() + 15)) << length;
    EXPECT_EQ(file[before_filler - 2], e.checksum & 0xFF) << length;
    EXPECT_EQ(file[before_filler - 1], e.checksum >> 8) << length;
    EXPECT_TRUE(std::all_of(file.begin() + static_cast<std::ptrdiff_t>(before_filler), file.end(), [](uint8_t b) {
      return b == 0x1A;
    })) << length;
    // With no filler the check above runs over an empty range and passes, so the test insists that
    // this boundary case came up at least once.
    saw_no_filler = saw_no_filler || before_filler == file.size();
  }
  EXPECT_TRUE(saw_no_filler) << "no length ended on a record boundary; widen the range";
}

// Refused are empty input and 0x76 followed by 0xFD or more. The accepted inputs sit just outside:
// 0x76 alone, 0x76 before 0xFC, and 0xFD in first place.
TEST(ModelFile, RefusesWhatThePackerRefuses) {
  for (const Bytes& input : {Bytes{}, Bytes{0x76, 0xFD}, Bytes{0x76, 0xFE, 0x00}, Bytes{0x76, 0xFF}}) {
    EXPECT_THROW(pack_file(input, "A.   "), std::invalid_argument) << input.size() << " bytes";
  }
  for (const Bytes& input : {Bytes{0x76}, Bytes{0x76, 0xFC}, Bytes{0xFD}}) {
    EXPECT_NO_THROW(pack_file(input, "A.   ")) << input.size() << " bytes";
  }
}

// The independent test-side reader must read the model's files back.
TEST(ModelFile, ReadsBackThroughTheTestDecoder) {
  std::mt19937 random(2107);
  // The lengths are chosen for what they cross: 4200 is more than twice the 2048-byte ring, and
  // the two longest aim past the count of symbols that sets off a rebuild. An alphabet of 224
  // reaches exactly 0xFF.
  const struct {
    const char* name;
    std::size_t length;
    unsigned alphabet;  // bytes drawn from 0x20 up to 0x20 + alphabet - 1
  } cases[] = {{"short noise", 100, 224},
               {"two laps of few letters", 4200, 4},
               {"text-like past a rebuild", 70000, 40},
               {"noise past a rebuild", 40000, 224}};
  for (const auto& c : cases) {
    Bytes input(c.length);
    for (uint8_t& b : input) b = static_cast<uint8_t>(0x20 + random() % c.alphabet);
    const Bytes file = pack_file(input, "DATA.BIN");
    const test::DecodedFile decoded = test::decode_file(file);
    ASSERT_TRUE(decoded.ok) << c.name << ": " << decoded.error;
    EXPECT_EQ(decoded.label, "DATA.BIN") << c.name;
    EXPECT_EQ(decoded.stream.data, input) << c.name;
    EXPECT_EQ(decoded.stored_checksum, decoded.computed_checksum) << c.name;
  }
}

// The golden files were written by the packer itself; the oracle's word on
// each keeps a file rewritten from a faulty packer from passing as golden.
TEST(ModelFile, GivesEachGoldenFileAndTheReaderReadsItBack) {
  for (const test::GoldenFile& g : test::golden_files()) {
    // Binary mode and the stream-buffer iterators keep each byte as stored, with no newline
    // translation or skipped blanks. A file that can't be opened yields no bytes and is caught by
    // the check for emptiness.
    std::ifstream in(std::string(KORVELIN_GOLDEN_DIR) + "/" + g.file, std::ios::binary);
    const Bytes golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(golden.empty()) << g.file;
    EXPECT_TRUE(pack_file(g.input, g.stored_name) == golden) << g.file;
    // Decodes the stored file, not the model's output, so the reader judges it even if the
    // comparison above has failed.
    const test::DecodedFile decoded = test::decode_file(golden);
    ASSERT_TRUE(decoded.ok) << g.file << ": " << decoded.error;
    EXPECT_EQ(decoded.label, g.stored_name) << g.file;
    EXPECT_TRUE(decoded.stream.data == g.input) << g.file;
  }
}

}  // namespace
}  // namespace korvelin::reference
