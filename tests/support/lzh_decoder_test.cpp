// Tests of the test-side LZH reader against known streams and hand-built files.
// Every other test trusts this reader, so it is checked here on its own.
#include "support/lzh_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/worked_streams.hpp"

namespace korvelin::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Packs '0'/'1' characters most significant bit first, zero-filling the last byte; blanks are ignored.
Bytes pack_bits(std::string_view bits) {
  // The place within the current byte is count % 8, so the second character of a byte sets 0x80 >>
  // 1 = 0x40. Blanks do not advance count, which lets callers space out the codes.
  Bytes out;
  std::size_t count = 0;
  for (char c : bits) {
    if (c == ' ') {
      continue;
    }
    if (count % 8 == 0) {
      out.push_back(0);
    }
    if (c == '1') {
      out.back() = static_cast<uint8_t>(out.back() | (0x80u >> (count % 8)));
    }
    ++count;
  }
  return out;
}

// The low `count` bits of value as '0'/'1' characters, most significant first.
std::string to_bits(unsigned value, int count) {
  // Counting down from the top bit keeps leading zeros, so to_bits(2, 4) gives "0010".
  std::string bits;
  for (int i = count - 1; i >= 0; --i) {
    bits += ((value >> i) & 1u) ? '1' : '0';
  }
  return bits;
}

// A distance is written as a variable-length code for distance >> 5, then its low five bits as
// they are. Distance 1987 splits into 62 and 3, so the code of 62 is followed by 00011.
std::string position_bits(uint16_t distance) {
  const PositionCode entry = position_code_table()[distance >> 5];
  return to_bits(entry.bits, entry.length) + to_bits(distance, 5);
}

// Builds streams token by token with the same adaptive tree the reader keeps.
class StreamBuilder {
 public:
  StreamBuilder& literal(uint8_t byte) { return symbol(byte); }
  StreamBuilder& match(uint16_t length, uint16_t distance) {
    // Lengths 3 to 60 become symbols 257 to 314, just above the end symbol 256. The length code
    // has to come before the distance, because it tells the reader that a distance follows.
    symbol(static_cast<uint16_t>(length + 254));
    bits_ += position_bits(distance);
    return *this;
  }
  // The end symbol is appended to bits_ itself, so this is called once, as the last step. The
  // bytes come back by value and so outlive a temporary builder.
  Bytes finish() {
    symbol(256);
    return pack_bits(bits_);
  }
  std::size_t longest_code() const { return longest_code_; }

 private:
  StreamBuilder& symbol(uint16_t s) {
    // The code must be taken before update() can move the symbol: a reader decodes with the tree
    // as it stood before this symbol and updates it afterwards.
    const std::string code = tree_.code_of(s);
    longest_code_ = std::max(longest_code_, code.size());
    bits_ += code;
    tree_.update(s);
    return *this;
  }
  AdaptiveTree tree_;
  std::string bits_;
  // Length in bits of the longest symbol code used so far; distance bits do not count.
  std::size_t longest_code_ = 0;
};

Token lit(uint8_t byte) { return {Token::Literal, byte, 0, 0}; }
Token match(uint16_t length, uint16_t distance) { return {Token::Match, 0, length, distance}; }
Token end() { return {Token::End, 0, 0, 0}; }

// The iterators cannot convert to uint8_t, so the braces pick the range constructor and not a list
// of two elements.
Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

std::string describe(const Token& t) {
  switch (t.kind) {
    case Token::Literal:
      return "lit " + std::to_string(t.byte);
    case Token::Match:
      return "match " + std::to_string(t.length) + "@" + std::to_string(t.distance);
    case Token::End:
      return "end";
  }
  // Reached only if kind holds a value outside the three cases above.
  return "?";
}

std::string describe(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    out += describe(t) + "; ";
  }
  return out;
}

// Counts that grow like a Fibonacci series push rarely seen symbols below 16 levels,
// and the run goes on past the first rebuild of the tree.
Bytes skewed_literals() {
  // The first loop takes the factors 1, 1, 2, 3, 5, 8, 13, 21, 34 and so adds 320 * 88 = 28160
  // bytes, from 320 times 255 up to 10880 times 247.
  Bytes data;
  uint32_t a = 1, b = 1;
  for (uint8_t k = 0; k < 9; ++k) {
    data.insert(data.end(), 320 * a, static_cast<uint8_t>(255 - k));
    const uint32_t next = a + b;
    a = b;
    b = next;
  }
  // These sixty values occur once each in the whole data, so they are coded from leaves that still
  // have a count of 1, deep in the tree.
  for (uint8_t k = 0; k < 60; ++k) {
    data.push_back(k);
  }
  // The root's count starts at 315 and gains one per symbol, so it reaches 0x8000 after 32453
  // updates and the next one rebuilds; 40000 bytes get past that. Squares modulo 7 are 0, 1, 2 or
  // 4, so the bytes added here are 250, 251, 252 and 254.
  for (uint32_t i = 0; data.size() < 40000; ++i) {
    data.push_back(static_cast<uint8_t>((i * i) % 7 + 250));
  }
  return data;
}

// Over 2048 bytes of literals, then matches whose sources lie across the wrap of the ring.
const std::vector<std::pair<uint16_t, uint16_t>> WRAP_MATCHES{{10, 2000}, {5, 2047}, {6, 10}};

Bytes wrap_literals() {
  Bytes data;
  for (uint32_t i = 0; i < 2100; ++i) {
    // The values run through a cycle of 251 without a repeat, so a copy from a position that is
    // off by a few bytes gives other data.
    data.push_back(static_cast<uint8_t>((i * 7) % 251));
  }
  return data;
}

// The builder codes matches without looking at the data, so the expected bytes come from
// wrapping_data(), which walks the same literals and matches.
Bytes wrapping_stream() {
  StreamBuilder builder;
  for (uint8_t byte : wrap_literals()) {
    builder.literal(byte);
  }
  for (const auto& [length, distance] : WRAP_MATCHES) {
    builder.match(length, distance);
  }
  return builder.finish();
}

// The same copies done on a flat history that begins with the 1988 blanks.
Bytes wrapping_data() {
  Bytes history(1988, 0x20);
  const Bytes literals = wrap_literals();
  history.insert(history.end(), literals.begin(), literals.end());
  // Taken modulo 2048, the literals end at index 4088, slot 2040. The first match writes slots
  // 2040 to 2047, then 0 and 1. The second starts reading at 4098 - 2048 = 2050, slot 2, which is
  // also the first slot it writes. The third reads indices 4092 to 4097, slots 2044 to 2047, then
  // 0 and 1.
  for (const auto& [length, distance] : WRAP_MATCHES) {
    for (uint16_t i = 0; i < length; ++i) {
      // Distance 0 means the last byte, hence the extra 1. The history grows with each push, so
      // the source moves on too, and a copy longer than its reach repeats its own output.
      history.push_back(history[history.size() - distance - 1]);
    }
  }
  // The blanks can be copied from but are not output, so they are dropped here.
  return {history.begin() + 1988, history.end()};
}

TEST(PositionCodeTable, MatchesTheCanonicalCodes) {
  // The rows sit at the edges of the length groups: 0 is the one 3-bit code, 1 the first with 4
  // bits, 11 the last with 5, 12 the first with 6, 47 the last with 7 and 63 the last with 8.
  const struct {
    uint8_t h;
    std::string_view code;
  } rows[] = {{0, "000"}, {1, "0010"}, {11, "10001"}, {12, "100100"}, {47, "1110111"}, {63, "11111111"}};
  const auto table = position_code_table();
  for (const auto& row : rows) {
    EXPECT_EQ(to_bits(table[row.h].bits, table[row.h].length), row.code) << "h=" << int{row.h};
  }
}

// The end symbol has to be caught before the subtraction, which would turn 256 into a match of
// length 2. Above it, 257 gives length 3 and 314 gives 60. The distance is read for matches alone.
Token as_token(const WorkedStep& step) {
  if (step.symbol < 256) return lit(static_cast<uint8_t>(step.symbol));
  if (step.symbol == 256) return end();
  return match(static_cast<uint16_t>(step.symbol - 254), static_cast<uint16_t>(step.distance));
}

TEST(DecodeStream, DecodesKnownStreams) {
  std::vector<const WorkedStream*> cases;
  for (const WorkedStream& w : worked_streams()) cases.push_back(&w);
  // No packer input gives it (an empty one is refused), but a reader must take it.
  const WorkedStream end_only{"end only", {}, {0x8A}, {{256, -1}}};
  // 0x8A is 10001010, the code of symbol 256 in a fresh tree. Its eight bits fill the byte, so
  // this stream has no fill bits.
  cases.push_back(&end_only);
  for (const WorkedStream* c : cases) {
    Bytes input = c->stream;
    input.insert(input.end(), {0xFF, 0x1A});  // bytes after the stream must be left unread
    const StreamResult r = decode_stream(input);
    EXPECT_TRUE(r.ok) << c->name << ": " << r.error;
    EXPECT_TRUE(r.data == c->input) << c->name << ": from byte " << first_difference(r.data, c->input);
    std::vector<Token> tokens;
    for (const WorkedStep& step : c->steps) tokens.push_back(as_token(step));
    EXPECT_TRUE(r.tokens == tokens) << c->name << ": from step " << first_difference(r.tokens, tokens)
                                    << (r.tokens.size() < 100 ? ": " + describe(r.tokens) : "");
    // The count includes a partly filled last byte of the stream but not the two bytes added
    // above.
    EXPECT_EQ(r.bytes_used, c->stream.size()) << c->name;
  }
}

TEST(DecodeStream, StartsFromTheInitialCodes) {
  // In the fresh tree symbols 0 to 117 have 9-bit codes and 118 to 314 have 8-bit ones. The cases
  // take the first and last long code, the first short one, the end symbol and the longest match.
  const struct {
    std::string_view bits;
    Token first;
  } cases[] = {
      {"110001010", lit(0)},
      {"111111111", lit(117)},
      {"00000000", lit(118)},
      {"10001010", end()},
      {"11000100 000 00000", match(60, 0)},  // symbol 314, then distance 0
  };
  for (const auto& c : cases) {
    Bytes stream = pack_bits(c.bits);
    // Four zero bytes keep the reader from running out of bits within the first token. What they
    // decode to is not checked, and neither is r.ok.
    stream.resize(stream.size() + 4, 0);
    const StreamResult r = decode_stream(stream);
    ASSERT_FALSE(r.tokens.empty()) << c.bits << ": " << r.error;
    EXPECT_EQ(r.tokens.front(), c.first) << c.bits << ": " << describe(r.tokens.front());
  }
}

TEST(DecodeStream, CopiesMatchesFromTheWindow) {
  // Distances count back from the next byte to write. Before there is output 1988 blanks can be
  // reached, so 1987 is the farthest distance; after 'q' it is 1988, which leads to the first
  // blank again.
  const struct {
    const char* name;
    Bytes stream;
    Bytes data;
  } cases[] = {
      {"source overlaps the copy", StreamBuilder().literal('x').match(5, 0).finish(), text("xxxxxx")},
      {"repeats a pair", StreamBuilder().literal('a').literal('b').match(4, 1).finish(), text("ababab")},
      {"oldest leading blank", StreamBuilder().match(60, 1987).finish(), Bytes(60, 0x20)},
      {"window grows with the data", StreamBuilder().literal('q').match(3, 1988).finish(), text("q   ")},
      {"across the wrap of the ring", wrapping_stream(), wrapping_data()},
  };
  for (const auto& c : cases) {
    const StreamResult r = decode_stream(c.stream);
    EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(r.data, c.data) << c.name;
  }
}

TEST(DecodeStream, DecodesCodesLongerThan16BitsAndAcrossARebuild) {
  const Bytes data = skewed_literals();
  StreamBuilder builder;
  for (uint8_t byte : data) {
    builder.literal(byte);
  }
  const Bytes stream = builder.finish();
  // Without this check, a change to the data could leave the codes at 16 bits or fewer, and the
  // test would pass without touching the longer ones.
  ASSERT_GT(builder.longest_code(), 16u) << "fixture no longer reaches a deep leaf";
  const StreamResult r = decode_stream(stream);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.data == data) << "decoded " << r.data.size() << " of " << data.size() << " bytes";
}

TEST(DecodeStream, RejectsFaultyStreams) {
  // E5 C5 holds literal 65 in nine bits and seven of the eight bits of the end code. A third byte
  // ends the code with its top bit, and its other seven bits must be zero. The cut distance has 12
  // bits, zero-filled to 16, while symbol, position code and low bits need 8 + 4 + 5 = 17.
  const struct {
    const char* name;
    Bytes stream;
    std::string_view error;
  } cases[] = {
      {"empty", {}, "truncated"},
      {"cut inside the end code", {0xE5, 0xC5}, "truncated"},
      {"cut inside a distance", pack_bits("11000100 0010"), "truncated"},
      {"nonzero bits after the end code", {0xE5, 0xC5, 0x01}, "nonzero"},
      {"match before the leading blanks", StreamBuilder().match(60, 1988).finish(), "before the start"},
      {"match before the window after one byte", StreamBuilder().literal('q').match(3, 1989).finish(),
       "before the start"},
  };
  for (const auto& c : cases) {
    const StreamResult r = decode_stream(c.stream);
    EXPECT_FALSE(r.ok) << c.name;
    // Looking for a part of the message makes a rejection for another reason fail the test, while
    // the rest of the wording may change.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
  }
}

TEST(DecodeStream, StopsAtTheOutputLimit) {
  const Bytes& blanks64 = worked_stream("64 blanks").stream;
  // The limit is inclusive: 64 bytes pass with a limit of 64 and fail with 63.
  EXPECT_TRUE(decode_stream(blanks64, 64).ok);
  const StreamResult matches = decode_stream(blanks64, 63);
  EXPECT_FALSE(matches.ok);
  EXPECT_NE(matches.error.find("limit"), std::string::npos) << matches.error;
  // Literals have to respect the limit as well as matches: here the third one goes over 2.
  const StreamResult literals = decode_stream(worked_stream("abc").stream, 2);
  EXPECT_FALSE(literals.ok);
  EXPECT_NE(literals.error.find("limit"), std::string::npos) << literals.error;
}

TEST(DecodeStream, SurvivesGarbage) {
  // The standard defines this engine's output, so a fixed seed makes a failing round repeatable.
  // Lengths run from 0 to 199.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    Bytes garbage(random() % 200);
    for (uint8_t& byte : garbage) {
      byte = static_cast<uint8_t>(random());
    }
    const StreamResult r = decode_stream(garbage);
    EXPECT_LE(r.bytes_used, garbage.size());
    // Random bytes may happen to form a complete stream, so success is allowed, but then the last
    // token has to be the end symbol.
    if (r.ok) {
      ASSERT_FALSE(r.tokens.empty());
      EXPECT_EQ(r.tokens.back(), end());
    }
    // A valid header in front gets decode_file past its header checks, so that the garbage is read
    // as what follows a header. Its result is ignored; the call just has to return.
    garbage.insert(garbage.begin(), {0x76, 0xFD, 'A', '.', ' ', ' ', ' ', 0x00, 0x20, 0x20, 0x00, 0x05});
    (void)decode_file(garbage);
  }
}

// Checks the sibling layout: counts sorted by position, each inner node counting its two
// children, and the parent links and leaf map agreeing with the child links.
::testing::AssertionResult consistent(const AdaptiveTree& t) {
  using T = AdaptiveTree;
  for (uint16_t p = 0; p < T::NODE_COUNT; ++p) {
    // An update relies on the sorted counts to find a node's new place. The guard on p + 1 spares
    // the root, which has no node after it.
    if (p + 1 < T::NODE_COUNT && t.count(p) > t.count(p + 1)) {
      return ::testing::AssertionFailure() << "counts out of order at " << p;
    }
    const uint16_t s = t.son(p);
    // A son of NODE_COUNT or more marks a leaf and holds the symbol plus NODE_COUNT. A smaller
    // value is the position of the first of two adjacent children.
    if (s >= T::NODE_COUNT) {
      if (t.leaf_position(static_cast<uint16_t>(s - T::NODE_COUNT)) != p) {
        return ::testing::AssertionFailure() << "leaf map wrong for symbol " << s - T::NODE_COUNT;
      }
      continue;
    }
    // The pair starts at an even position, and both children lie below their parent, so positions
    // rise along the parent links and a walk to the root cannot loop.
    if (s % 2 != 0 || s + 1 >= p || t.parent(s) != p || t.parent(s + 1) != p) {
      return ::testing::AssertionFailure() << "child links wrong at " << p;
    }
    if (t.count(p) != t.count(s) + t.count(s + 1)) {
      return ::testing::AssertionFailure() << "count at " << p << " is not the sum of its children";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(AdaptiveTree, StaysConsistentThroughUpdatesAndRebuilds) {
  AdaptiveTree tree;
  ASSERT_TRUE(consistent(tree));
  const Bytes data = skewed_literals();
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Every fifth update takes a length symbol, 257 plus 0 to 57, so leaves above the literals
    // move as well.
    tree.update(i % 5 == 0 ? static_cast<uint16_t>(257 + data[i] % 58) : data[i]);
    ASSERT_TRUE(consistent(tree)) << "after update " << i + 1;
  }
}

TEST(AdaptiveTree, RebuildsWhenTheRootReachesTheLimit) {
  AdaptiveTree tree;
  EXPECT_EQ(tree.count(AdaptiveTree::ROOT_NODE), 315);
  // Counts spread from 1 to hundreds, so that halved leaves tie with new inner nodes.
  std::mt19937 random(7);
  // The product of two even draws, scaled back by 315, leans towards low symbols and tops out at
  // 314 * 314 / 315 = 313. Which random() call runs first does not matter, as the product is the
  // same.
  const auto next_symbol = [&] { return static_cast<uint16_t>((random() % 315) * (random() % 315) / 315); };
  // 315 + 32453 = 32768 = 0x8000, so the loop stops at the limit with the rebuild still due in the
  // next update.
  for (std::size_t i = 0; i < 32453; ++i) {
    tree.update(next_symbol());
  }
  ASSERT_EQ(tree.count(AdaptiveTree::ROOT_NODE), 0x8000);

  // rebuild() runs on a copy, so that tree itself still stands at the limit for the update at the
  // end of the test.
  AdaptiveTree rebuilt = tree;
  rebuilt.rebuild();
  ASSERT_TRUE(consistent(rebuilt));
  std::vector<std::pair<uint16_t, uint16_t>> before, after;  // (symbol, count) of the leaves in position order
  for (uint16_t p = 0; p < AdaptiveTree::NODE_COUNT; ++p) {
    if (tree.son(p) >= AdaptiveTree::NODE_COUNT) {
      // Halving rounds up, so 1 stays 1 and no leaf drops to zero. Comparing the two lists also
      // checks that the leaves keep their order.
      before.emplace_back(tree.son(p), static_cast<uint16_t>((tree.count(p) + 1) / 2));
    }
    if (rebuilt.son(p) >= AdaptiveTree::NODE_COUNT) {
      after.emplace_back(rebuilt.son(p), rebuilt.count(p));
    }
  }
  EXPECT_EQ(after, before);
  // Each new inner node went after every node of equal count, so no leaf follows one with its count.
  for (uint16_t p = 1; p < AdaptiveTree::NODE_COUNT; ++p) {
    if (rebuilt.son(p) >= AdaptiveTree::NODE_COUNT && rebuilt.son(p - 1) < AdaptiveTree::NODE_COUNT) {
      EXPECT_LT(rebuilt.count(p - 1), rebuilt.count(p)) << "leaf at " << p;
    }
  }

  const uint16_t halved_root = rebuilt.count(AdaptiveTree::ROOT_NODE);
  // At the limit, update() rebuilds first and counts the symbol afterwards, so the root ends one
  // above the halved total.
  tree.update(next_symbol());
  EXPECT_EQ(tree.count(AdaptiveTree::ROOT_NODE), halved_root + 1);
}

TEST(AdaptiveTree, LongRunOfOneSymbolGetsAOneBitCode) {
  AdaptiveTree tree;
  // Symbol 65 reaches a count of 2001 while the other 314 leaves stay at 1 each. It outweighs them
  // together and so must sit right below the root.
  for (int i = 0; i < 2000; ++i) {
    tree.update(65);
  }
  EXPECT_EQ(tree.code_of(65).size(), 1u);
}

// 76 FD, label, 00 20 20 00 05, stream, checksum low byte first, then 0x1A up to a whole record.
Bytes assemble(std::string_view label, const Bytes& stream, uint16_t checksum) {
  Bytes file;
  file.reserve(2 * 128 + label.size() + stream.size());
  file.push_back(0x76);
  file.push_back(0xFD);
  for (char c : label) {
    file.push_back(static_cast<uint8_t>(c));
  }
  file.insert(file.end(), {0x00, 0x20, 0x20, 0x00, 0x05});
  file.insert(file.end(), stream.begin(), stream.end());
  file.push_back(static_cast<uint8_t>(checksum & 0xFF));
  file.push_back(static_cast<uint8_t>(checksum >> 8));
  // A file that already fills its last record gets no filler, so there are 0 to 127 bytes of it.
  while (file.size() % 128 != 0) {
    file.push_back(0x1A);
  }
  return file;
}

const Bytes& abc_stream() { return worked_stream("abc").stream; }

TEST(DecodeFile, AcceptsAHandAssembledFile) {
  // The checksum is the sum of the unpacked bytes: 97 + 98 + 99 = 294 = 0x0126.
  const Bytes file = assemble("ABC.TXT[v1]", abc_stream(), 0x0126);
  ASSERT_EQ(file.size(), 128u);
  const DecodedFile d = decode_file(file);
  EXPECT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.label, "ABC.TXT[v1]");
  EXPECT_EQ(d.stream.data, text("abc"));
  EXPECT_EQ(d.stored_checksum, 0x0126);
  EXPECT_EQ(d.computed_checksum, 0x0126);
  EXPECT_EQ(d.padding, 128u - (2 + 11 + 5 + 5 + 2));
}

TEST(DecodeFile, AcceptsNoFillerAndAWrappedChecksumButNotARecordOfFiller) {
  StreamBuilder builder;
  for (char c : std::string_view("0123456789ABCDEFGHIJ")) {
    builder.literal(static_cast<uint8_t>(c));
  }
  // The 20 characters sum to 1220 and the run to 258 * 255 = 65790. Together that is 67010, which
  // wraps to 67010 - 65536 = 1474 = 0x05C2.
  builder.literal(0xFF).match(60, 0).match(60, 0).match(60, 0).match(60, 0).match(17, 0);  // 258 bytes of 0xFF
  const Bytes stream = builder.finish();
  // Signature, fixed bytes and checksum take 2 + 5 + 2 = 9 bytes. The label gets the length that
  // fills the record exactly, so no filler is due.
  const std::size_t label_length = 128 - 9 - stream.size();
  ASSERT_GE(label_length, 4u);
  ASSERT_LE(label_length, 93u);
  const std::string label = "A.   [" + std::string(label_length - 7, 'x') + "]";
  const Bytes file = assemble(label, stream, 0x05C2);
  ASSERT_EQ(file.size(), 128u);

  const DecodedFile d = decode_file(file);
  EXPECT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.label, label);
  EXPECT_EQ(d.stream.data.size(), 20u + 258u);
  EXPECT_EQ(d.computed_checksum, 0x05C2);
  EXPECT_EQ(d.padding, 0u);

  // A whole record of 0x1A keeps the length a multiple of 128, so the amount of filler is what has
  // to be rejected.
  Bytes extra_record = file;
  extra_record.insert(extra_record.end(), 128, 0x1A);
  const DecodedFile over = decode_file(extra_record);
  EXPECT_FALSE(over.ok);
  EXPECT_NE(over.error.find("more than 127"), std::string::npos) << over.error;
}

TEST(DecodeFile, RejectsCorruptedFiles) {
  const Bytes good = assemble("A.   ", abc_stream(), 0x0126);
  // This is a compile-time constant, 12, which a lambda can use without a capture. checksum_at
  // comes from a call at run time, so the lambdas that use it need [=].
  const std::size_t stream_at = 2 + 5 + 5;
  const std::size_t checksum_at = stream_at + abc_stream().size();
  const struct {
    const char* name;
    std::function<void(Bytes&)> corrupt;
    std::string_view error;
  } cases[] = {
      {"bad signature", [](Bytes& f) { f[1] = 0xFE; }, "signature"},
      {"label too short", [](Bytes& f) { f[5] = 0x00; }, "shorter"},
      {"label never ends", [](Bytes& f) { std::fill(f.begin() + 2, f.end(), 'x'); }, "label"},
      {"wrong fixed byte", [](Bytes& f) { f[stream_at - 1] = 0x06; }, "fixed byte"},
      {"truncated stream", [](Bytes& f) { f.resize(stream_at + 3); }, "truncated"},
      // The stream's last byte where the checksum begins: the last two bytes are never stream.
      {"stream reaches into the checksum", [=](Bytes& f) { f.resize(checksum_at + 1); }, "truncated"},
      {"nonzero bits after the end code", [=](Bytes& f) { f[checksum_at - 1] = 0x41; }, "nonzero"},
      {"wrong checksum", [=](Bytes& f) { f[checksum_at] = 0x27; }, "checksum"},
      {"checksum high byte first", [=](Bytes& f) { std::swap(f[checksum_at], f[checksum_at + 1]); }, "checksum"},
      {"wrong filler byte", [](Bytes& f) { f.back() = 0x00; }, "filler byte"},
      {"length not a multiple of 128", [](Bytes& f) { f.pop_back(); }, "multiple of 128"},
  };
  // If the untouched file failed, the failures of the corrupted copies would show nothing.
  ASSERT_TRUE(decode_file(good).ok) << decode_file(good).error;
  for (const auto& c : cases) {
    Bytes file = good;
    c.corrupt(file);
    const DecodedFile d = decode_file(file);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_NE(d.error.find(c.error), std::string::npos) << c.name << ": " << d.error;
  }
}

uint16_t sum16(const Bytes& data) {
  uint16_t sum = 0;
  // The cast drops the carry, so the sum is taken modulo 65536.
  for (uint8_t byte : data) sum = static_cast<uint16_t>(sum + byte);
  return sum;
}

// What a FileDecoder makes of `file` handed over in chunks of the given
// sizes, used in turn and over again.
DecodedFile decode_in_chunks(const Bytes& file, const std::vector<std::size_t>& sizes) {
  DecodedFile d;
  FileDecoder decoder(
      [&](std::span<const uint8_t> b) { d.stream.data.insert(d.stream.data.end(), b.begin(), b.end()); },
      [&](const Token& t) { d.stream.tokens.push_back(t); });
  // Feeding goes on after an error, so a failed decoder has to take further chunks without
  // changing its result. The list of sizes must not be empty, as the modulo would divide by zero,
  // and it needs a size above 0 for the loop to end.
  for (std::size_t at = 0, turn = 0; at < file.size(); ++turn) {
    const std::size_t n = std::min(sizes[turn % sizes.size()], file.size() - at);
    decoder.feed(std::span<const uint8_t>(file).subspan(at, n));
    at += n;
  }
  // finish() has to come before the results are read, since the end of the input settles which
  // bytes are the checksum.
  d.ok = decoder.finish();
  d.error = decoder.error();
  d.label = decoder.label();
  d.stream.ok = decoder.stream().ok();
  d.stream.error = decoder.stream().error();
  d.stream.bytes_used = static_cast<std::size_t>(decoder.stream().bytes_used());
  d.stored_checksum = decoder.stored_checksum();
  d.computed_checksum = decoder.computed_checksum();
  d.padding = static_cast<std::size_t>(decoder.padding());
  return d;
}

::testing::AssertionResult same_result(const DecodedFile& chunked, const DecodedFile& whole) {
  // The comparison stops at the first difference and reports that one; later fields may differ
  // too.
  if (chunked.ok != whole.ok || chunked.error != whole.error) {
    return ::testing::AssertionFailure() << "\"" << chunked.error << "\" instead of \"" << whole.error << "\"";
  }
  if (chunked.label != whole.label) return ::testing::AssertionFailure() << "label " << chunked.label;
  if (chunked.stream.data != whole.stream.data) {
    return ::testing::AssertionFailure() << chunked.stream.data.size() << " bytes, not " << whole.stream.data.size();
  }
  if (chunked.stream.tokens != whole.stream.tokens) return ::testing::AssertionFailure() << "other tokens";
  if (chunked.stream.ok != whole.stream.ok || chunked.stream.error != whole.stream.error ||
      chunked.stream.bytes_used != whole.stream.bytes_used) {
    return ::testing::AssertionFailure() << "stream: " << chunked.stream.error << ", " << chunked.stream.bytes_used
                                         << " bytes";
  }
  if (chunked.stored_checksum != whole.stored_checksum || chunked.computed_checksum != whole.computed_checksum ||
      chunked.padding != whole.padding) {
    return ::testing::AssertionFailure() << "checksums or filler differ";
  }
  return ::testing::AssertionSuccess();
}

// A chunk boundary may fall anywhere: inside a code, between the stream and
// the checksum, or one byte before the end, where the decoder cannot yet
// know that the bytes it holds back are the checksum and not stream.
TEST(FileDecoder, ChunksOfAnySizeGiveWhatTheWholeFileGives) {
  std::vector<std::pair<std::string, Bytes>> files;
  files.emplace_back("abc", assemble("ABC.TXT[v1]", abc_stream(), 0x0126));
  files.emplace_back("across the wrap of the ring", assemble("WRAP.DAT", wrapping_stream(), sum16(wrapping_data())));
  const Bytes good = assemble("A.   ", abc_stream(), 0x0126);
  const auto changed = [&](const std::function<void(Bytes&)>& change) {
    Bytes f = good;
    change(f);
    return f;
  };
  // In good the stream takes bytes 12 to 16 and the checksum 17 and 18. The four cuts leave three
  // stream bytes, the whole stream, half a checksum and a full one.
  files.emplace_back("cut inside the stream", Bytes(good.begin(), good.begin() + 15));
  files.emplace_back("cut before the checksum", Bytes(good.begin(), good.begin() + 17));
  files.emplace_back("cut inside the checksum", Bytes(good.begin(), good.begin() + 18));
  files.emplace_back("no filler", Bytes(good.begin(), good.begin() + 19));
  files.emplace_back("wrong checksum", changed([](Bytes& f) { f[17] = 0x27; }));
  files.emplace_back("a record of filler too many", changed([](Bytes& f) { f.insert(f.end(), 128, 0x1A); }));
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    Bytes garbage{0x76, 0xFD, 'A', '.', ' ', ' ', ' ', 0x00, 0x20, 0x20, 0x00, 0x05};
    for (std::size_t n = random() % 100; n > 0; --n) garbage.push_back(static_cast<uint8_t>(random()));
    files.emplace_back("garbage " + std::to_string(round), garbage);
  }
  const std::vector<std::vector<std::size_t>> schedules{{1}, {2}, {3}, {5}, {127}, {128}, {129}, {1, 2, 3, 1, 1, 7}};
  for (const auto& [name, file] : files) {
    // decode_in_chunks sets no output limit, so the whole file has to be decoded without one to be
    // comparable.
    const DecodedFile whole = decode_file(file, NO_OUTPUT_LIMIT);
    for (const auto& sizes : schedules) {
      EXPECT_TRUE(same_result(decode_in_chunks(file, sizes), whole)) << name << ", chunks of " << sizes.front();
    }
  }
}

TEST(StreamDecoder, TakesTheStreamUpToItsEndAndNoFurther) {
  Bytes input = abc_stream();
  input.insert(input.end(), {0xFF, 0x1A, 0x1A});
  // Chunks run from a single byte to the whole input, so the end of the stream falls on a chunk
  // border in some rounds and inside a chunk in others.
  for (std::size_t chunk = 1; chunk <= input.size(); ++chunk) {
    Bytes data;
    StreamDecoder decoder([&](std::span<const uint8_t> b) { data.insert(data.end(), b.begin(), b.end()); });
    std::size_t taken = 0;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
      // feed() returns how many bytes it took. Calls go on after the end code, where it must take
      // none, or the sum would exceed the length of the stream.
      taken += decoder.feed(std::span<const uint8_t>(input).subspan(at, std::min(chunk, input.size() - at)));
    }
    EXPECT_TRUE(decoder.finish()) << chunk << ": " << decoder.error();
    EXPECT_EQ(taken, abc_stream().size()) << chunk;
    EXPECT_EQ(decoder.bytes_used(), abc_stream().size()) << chunk;
    EXPECT_EQ(data, text("abc")) << chunk;
  }
}

// The large-input test relies on this: the decoded bytes come out as they
// are decoded, in blocks, and none waits for the end of the stream.
TEST(StreamDecoder, HandsOnEachBlockAsItIsDecoded) {
  StreamBuilder builder;
  builder.literal('r');
  for (int i = 0; i < 2000; ++i) builder.match(60, 0);
  const Bytes stream = builder.finish();
  std::uint64_t delivered = 0;
  StreamDecoder decoder([&](std::span<const uint8_t> b) {
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t byte) { return byte == 'r'; }));
    delivered += b.size();
  });
  for (uint8_t byte : stream) {
    decoder.feed(std::span<const uint8_t>(&byte, 1));
    // After each input byte, whatever has been decoded must already have reached the callback;
    // bytes held back until finish() would show here.
    ASSERT_EQ(delivered, decoder.decoded()) << "a byte decoded but not handed on";
  }
  EXPECT_TRUE(decoder.finish()) << decoder.error();
  EXPECT_EQ(delivered, 1u + 2000u * 60u);
  // Whole, in one chunk, the output still comes in more than one block.
  std::size_t largest = 0;
  StreamDecoder whole([&](std::span<const uint8_t> b) { largest = std::max(largest, b.size()); });
  EXPECT_EQ(whole.feed(stream), stream.size());
  EXPECT_TRUE(whole.finish());
  // A largest block as big as the total would mean that the output had been gathered up before it
  // was handed on.
  EXPECT_LT(largest, delivered);
}

}  // namespace
}  // namespace korvelin::test
