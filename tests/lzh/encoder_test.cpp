// The encoder loop end to end in memory: the known streams, the match
// decisions that depend on the exact window, and round trips through the
// test-side reader over inputs that reach every edge of the loop.
#include "lzh/encoder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "korvelin/korvelin.hpp"
#include "support/generated_inputs.hpp"
#include "support/golden_inputs.hpp"
#include "support/lzh_decoder.hpp"
#include "support/stream_rig.hpp"
#include "support/worked_streams.hpp"

namespace korvelin::lzh {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::mixed_text;
using test::Token;

// Gives the bare code stream that decode_stream reads. pack_file below gives a whole file, whose
// label and checksum decode_file reads as well.
Bytes encode(const Bytes& input) { return test::encode_stream(input); }

Bytes pack_file(const Bytes& input, std::string_view stored_name = "TEST.DAT") {
  return pack_buffer(input, stored_name);
}

Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

// Tokens are compared whole, so the fields a kind does not use must be zero.
Token literal(std::uint8_t b) { return {Token::Literal, b, 0, 0}; }
// The distance is one less than the number of bytes back: 0 is the byte just before, 1987 is 1988
// back.
Token match(std::uint16_t length, std::uint16_t distance) { return {Token::Match, 0, length, distance}; }
const Token END{Token::End, 0, 0, 0};

// Checks the round trip before handing out the tokens. The checks are EXPECTs, so after a failure
// the caller still gets whatever was decoded.
std::vector<Token> tokens_of(const Bytes& input) {
  const auto decoded = test::decode_stream(encode(input));
  EXPECT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.data, input);
  return decoded.tokens;
}

// Symbols from 257 up stand for match lengths from 3: 257 gives 257 - 254 = 3, and 314, the last
// symbol, gives 60.
Token as_token(const test::WorkedStep& step) {
  if (step.symbol < 256) return literal(static_cast<std::uint8_t>(step.symbol));
  if (step.symbol == 256) return END;
  return match(static_cast<std::uint16_t>(step.symbol - 254), static_cast<std::uint16_t>(step.distance));
}

TEST(Encoder, KnownStreams) {
  for (const test::WorkedStream& w : test::worked_streams()) {
    // Fed a byte at a time, or in pieces that straddle a step, the steps are the same.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{61}, std::size_t{16384}}) {
      const Bytes stream = test::encode_stream(w.input, piece);
      EXPECT_TRUE(stream == w.stream) << w.name << " in pieces of " << piece << ": from byte "
                                      << test::first_difference(stream, w.stream);
    }
    // Checking the steps as well as the bytes lets a failure name the first decision that went
    // wrong.
    std::vector<Token> expected;
    for (const test::WorkedStep& step : w.steps) expected.push_back(as_token(step));
    const std::vector<Token> tokens = tokens_of(w.input);
    EXPECT_TRUE(tokens == expected) << w.name << ": from step " << test::first_difference(tokens, expected);
  }
}

TEST(Encoder, ARunOfOneByteIsALiteralThenMatchesOneByteBack) {
  std::vector<Token> expected = {literal('q')};
  // 1 literal + 49 * 60 + 59 makes the 3000 bytes; the last match is cut to what is left.
  for (int i = 0; i < 49; ++i) expected.push_back(match(60, 0));
  expected.push_back(match(59, 0));
  expected.push_back(END);
  EXPECT_EQ(tokens_of(Bytes(3000, 'q')), expected);
}

// 1988 bytes back is the farthest position still in a tree; 1989 is gone.
TEST(Encoder, ABlockIsFoundAt1988BackButNotAt1989) {
  std::mt19937 rng(3);
  Bytes block(60);
  for (auto& b : block) b = static_cast<std::uint8_t>('a' + rng() % 26);
  for (const std::size_t gap : {1988U, 1989U}) {
    Bytes input(block);
    input.resize(gap, 0);
    // The filler stays within 0x80 to 0xF6 (128 + 96 + 22 = 246), so it shares no byte with the
    // lowercase block, and the only earlier copy of the block is the one at the start.
    for (std::size_t i = 60; i < gap; ++i) input[i] = static_cast<std::uint8_t>(0x80 + (i * 37) % 97 + (i % 3) * 11);
    input.insert(input.end(), block.begin(), block.end());
    const auto tokens = tokens_of(input);
    const bool found = std::find(tokens.begin(), tokens.end(), match(60, 1987)) != tokens.end();
    EXPECT_EQ(found, gap == 1988) << gap;
  }
}

TEST(Encoder, LeadingBlanksMatchThePrimingStringsFromTheFirstStep) {
  Bytes input(60, ' ');
  input.push_back('x');
  const auto tokens = tokens_of(input);
  ASSERT_FALSE(tokens.empty());
  // The strings placed before the input start 1 to 60 bytes back and here are all 60 blanks. Each
  // replaces the equal one placed before it, so only the farthest, 60 back, remains: distance 59.
  EXPECT_EQ(tokens.front(), match(60, 59));
}

TEST(Encoder, ShortInputsClipMatchesToWhatIsLeft) {
  // "abcabcab": the repeat would run on into old window bytes; only 5 are left.
  EXPECT_EQ(tokens_of(text("abcabcab")),
            (std::vector<Token>{literal('a'), literal('b'), literal('c'), match(5, 2), END}));
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on every platform.
Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// A file that cannot be opened comes back empty, which the caller has to check for.
Bytes file_bytes(const char* path, std::size_t limit) {
  std::ifstream f(path, std::ios::binary);
  Bytes b;
  char c;
  while (b.size() < limit && f.get(c)) b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

TEST(Encoder, RoundTripsThroughTheIndependentReader) {
  struct Case {
    const char* name;
    Bytes input;
  };
  // Sizes are chosen to cross limits: 2100 bytes pass the 2048-byte ring, and 40000 random bytes,
  // nearly all coded as literals, pass the tree rebuild at the 32454th symbol.
  std::vector<Case> cases = {
      {"one byte", {0x00}},
      {"one 0xFF", {0xFF}},
      {"fewer than 60", text("short input, fewer than sixty bytes")},
      {"exactly 60", Bytes(60, 'k')},
      {"61 blanks", Bytes(61, ' ')},
      {"leading blanks",
       [] {
         Bytes b(100, ' ');
         b.insert(b.end(), 50, 'z');
         return b;
       }()},
      {"zeros", Bytes(5000, 0)},
      {"two-byte cycle",
       [] {
         Bytes b(7000);
         for (std::size_t i = 0; i < b.size(); ++i) b[i] = i % 2 ? 'x' : 'y';
         return b;
       }()},
      {"ring wrap", mixed_text(2100, 1)},
      {"mixed text", mixed_text(300000, 2)},
      {"past a rebuild", random_bytes(40000, 4)},
      {"random 1 MB", random_bytes(1 << 20, 5)},
      {"all byte values",
       [] {
         // Values climb by 18 or 19 (0, 18, 37, 56) and repeat after 7 * 256 = 1792 bytes, near
         // enough for later rounds to match earlier ones.
         Bytes b(256 * 40);
         for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 / 7);
         return b;
       }()},
      {"binary-like, 3 MiB", test::binary_like(3 << 20, 6)},
      {"English-like text", test::english_like(200000, 7)},
  };
  for (const Case& c : cases) {
    const Bytes packed = pack_file(c.input);
    const auto decoded = test::decode_file(packed);
    ASSERT_TRUE(decoded.ok) << c.name << ": " << decoded.error;
    EXPECT_EQ(decoded.label, "TEST.DAT") << c.name;
    ASSERT_EQ(decoded.stream.data.size(), c.input.size()) << c.name;
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data.
    EXPECT_TRUE(decoded.stream.data == c.input) << c.name;
    // The stored checksum is the low 16 bits of the sum of the input bytes, not of the packed
    // ones. The two-byte cycle sums to 3500 * (120 + 121) = 843500, stored as 57068.
    const auto sum = std::accumulate(c.input.begin(), c.input.end(), 0U);
    EXPECT_EQ(decoded.stored_checksum, static_cast<std::uint16_t>(sum)) << c.name;
  }
}

// Golden files pin every bit of the output: a change to the encoder that
// alters any of them fails here, even if it still round-trips.
TEST(Encoder, GoldenFilesStayBitForBit) {
  for (const test::GoldenFile& g : test::golden_files()) {
    const std::string path = std::string(KORVELIN_GOLDEN_DIR) + "/" + g.file;
    const Bytes expected = file_bytes(path.c_str(), SIZE_MAX);
    // A missing golden file reads as empty; stopping here reports its path instead of a mismatch
    // in the encoder.
    ASSERT_FALSE(expected.empty()) << path;
    // The name is stored in the packed file, so each golden file needs the one it was made with.
    EXPECT_TRUE(pack_file(g.input, g.stored_name) == expected) << g.file;
  }
}

}  // namespace
}  // namespace korvelin::lzh
