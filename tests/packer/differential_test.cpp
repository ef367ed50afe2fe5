// The packer against the reference model, whole files byte for byte, over a
// generated table of inputs: every short length, the lengths around the ring
// and window sizes, and inputs that end at every offset of the ring's first
// two laps. The content kinds lean on blanks and zeros because those are the
// bytes the window starts with, and where a shortcut in the match finder
// shows first. The same bytes are fed on every run (fixed seeds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "korvelin/korvelin.hpp"
#include "support/lzh_decoder.hpp"
#include "support/lzh_model.hpp"

namespace korvelin {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::string_view STORED_NAME = "DIFF.BIN";

class XorShift {
 public:
  explicit XorShift(uint64_t seed) : state_(seed ? seed : 1) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // 0 to bound - 1.
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }

 private:
  uint64_t state_;
};

enum class Kind { Blanks, Zeros, BlankZeroRuns, NoiseBetweenRuns, TextLike };

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Blanks:
      return "Blanks";
    case Kind::Zeros:
      return "Zeros";
    case Kind::BlankZeroRuns:
      return "BlankZeroRuns";
    case Kind::NoiseBetweenRuns:
      return "NoiseBetweenRuns";
    case Kind::TextLike:
      return "TextLike";
  }
  return "?";
}

void PrintTo(Kind kind, std::ostream* out) { *out << kind_name(kind); }

// A run length that is mostly short, now and then longer than a match.
uint32_t run_length(XorShift& random) { return random.below(8) == 0 ? 1 + random.below(130) : 1 + random.below(12); }

uint8_t blank_or_zero(XorShift& random) { return random.below(2) ? 0x20 : 0x00; }

Bytes make_input(Kind kind, std::size_t length) {
  XorShift random(0x9E3779B97F4A7C15ull * (static_cast<uint64_t>(kind) + 1) ^ length);
  Bytes input;
  input.reserve(length + 140);
  switch (kind) {
    case Kind::Blanks:
      input.assign(length, 0x20);
      break;
    case Kind::Zeros:
      input.assign(length, 0x00);
      break;
    case Kind::BlankZeroRuns:
      while (input.size() < length) input.insert(input.end(), run_length(random), blank_or_zero(random));
      break;
    case Kind::NoiseBetweenRuns:
      while (input.size() < length) {
        input.insert(input.end(), run_length(random), blank_or_zero(random));
        for (uint32_t n = 1 + random.below(8); n > 0; --n) input.push_back(static_cast<uint8_t>(random.next()));
      }
      break;
    case Kind::TextLike: {
      static constexpr std::string_view letters = "etaoinshrdlucmfwyp";
      static constexpr std::string_view breaks[] = {" ", " ", " ", " ", ", ", ". ", "\r\n", "\r\n\r\n", "\t"};
      while (input.size() < length) {
        for (uint32_t n = 1 + random.below(8); n > 0; --n) {
          input.push_back(static_cast<uint8_t>(letters[random.below(letters.size())]));
        }
        const std::string_view gap = breaks[random.below(std::size(breaks))];
        input.insert(input.end(), gap.begin(), gap.end());
      }
      break;
    }
  }
  input.resize(length);
  if (input.size() >= 2 && input[0] == 0x76 && input[1] >= 0xFD) input[0] = 0x75;  // not a packed file
  return input;
}

std::string describe(const reference::Step& step) {
  std::string out;
  if (step.symbol < 256) {
    out = "literal " + std::to_string(step.symbol);
  } else if (step.symbol == 256) {
    out = "end";
  } else {
    out = "length " + std::to_string(step.symbol - 254) + " at match_distance " + std::to_string(step.distance);
  }
  return out;
}

reference::Step as_step(const test::Token& token) {
  switch (token.kind) {
    case test::Token::Literal:
      return {token.byte, -1};
    case test::Token::Match:
      return {static_cast<uint16_t>(token.length + 254), token.distance};
    case test::Token::End:
      break;
  }
  return {256, -1};
}

// Empty when the packer's file is the model's, else where and how the two differ.
std::string difference(const Bytes& input) {
  const Bytes product = pack_buffer(input, STORED_NAME);
  const Bytes model = reference::pack_file(input, STORED_NAME);
  if (product == model) return {};

  std::ostringstream out;
  const auto parted = std::mismatch(product.begin(), product.end(), model.begin(), model.end());
  out << "files differ first at offset " << (parted.first - product.begin()) << " (product " << product.size()
      << " bytes, model " << model.size() << ")";

  const std::vector<reference::Step> expected = reference::encode(input).steps;
  const test::DecodedFile decoded = test::decode_file(product);
  if (!decoded.ok) out << "; the product's file does not decode: " << decoded.error;
  const auto& tokens = decoded.stream.tokens;
  for (std::size_t k = 0; k < std::max(expected.size(), tokens.size()); ++k) {
    const bool have_model = k < expected.size();
    const bool have_product = k < tokens.size();
    if (have_model && have_product && as_step(tokens[k]) == expected[k]) continue;
    out << "; first differing step " << k << ": model " << (have_model ? describe(expected[k]) : "nothing")
        << ", product " << (have_product ? describe(as_step(tokens[k])) : "nothing");
    break;
  }
  return out.str();
}

std::string case_name(Kind kind, std::size_t length) {
  return std::string(kind_name(kind)) + "/" + std::to_string(length);
}

// Checks every length of the list in one content kind; names each failing case, then lists them all.
void expect_same_files(Kind kind, const std::vector<std::size_t>& lengths) {
  std::vector<std::string> failing;
  for (const std::size_t length : lengths) {
    const std::string why = difference(make_input(kind, length));
    if (why.empty()) continue;
    failing.push_back(case_name(kind, length));
    ADD_FAILURE() << case_name(kind, length) << ": " << why;
  }
  if (!failing.empty()) {
    std::string all;
    for (const std::string& name : failing) all += " " + name;
    ADD_FAILURE() << failing.size() << " of " << lengths.size() << " cases differ:" << all;
  }
}

std::vector<std::size_t> lengths_from(std::size_t first, std::size_t last, std::size_t stride = 1) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = first; n <= last; n += stride) lengths.push_back(n);
  return lengths;
}

class Differential : public ::testing::TestWithParam<Kind> {};

TEST_P(Differential, EveryLengthUpTo300) { expect_same_files(GetParam(), lengths_from(1, 300)); }

// Around the ring's size, the window array's size (ring plus copy area) and two laps.
TEST_P(Differential, LengthsAroundTheRingSizes) {
  std::vector<std::size_t> lengths;
  for (const std::size_t centre : {2048u, 2107u, 4096u}) {
    const std::vector<std::size_t> near = lengths_from(centre - 8, centre + 8);
    lengths.insert(lengths.end(), near.begin(), near.end());
  }
  expect_same_files(GetParam(), lengths);
}

// The input's last byte lands on each offset of the first two laps of the ring (the first
// byte goes to offset 1988, so 2108 lengths reach the end of the first lap and 4156 the second).
// Blank and zero mixtures get every length; the others a stride that still moves the end
// through all offsets, so the test stays quick.
TEST_P(Differential, EndsAcrossTheFirstTwoLaps) {
  const Kind kind = GetParam();
  const bool every = kind == Kind::BlankZeroRuns || kind == Kind::NoiseBetweenRuns;
  expect_same_files(kind, lengths_from(301, 2 * 2048 + 60, every ? 1 : 7));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Differential,
                         ::testing::Values(Kind::Blanks, Kind::Zeros, Kind::BlankZeroRuns, Kind::NoiseBetweenRuns,
                                           Kind::TextLike),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(kind_name(info.param)); });

// Many laps of the ring; the text and the noise code more than 32453 symbols, so the code
// tree is rebuilt at least once.
TEST(DifferentialLong, InputsPastTheCoderRebuild) {
  const struct {
    Kind kind;
    std::size_t length;
  } cases[] = {{Kind::TextLike, 70000}, {Kind::NoiseBetweenRuns, 120000}, {Kind::BlankZeroRuns, 100000}};
  for (const auto& c : cases) {
    EXPECT_EQ(difference(make_input(c.kind, c.length)), "") << case_name(c.kind, c.length);
  }
}

Bytes from_hex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16)));
  }
  return bytes;
}

bool has_step(const std::vector<reference::Step>& steps, reference::Step step) {
  return std::find(steps.begin(), steps.end(), step) != steps.end();
}

// A short input ends within the first lap of the ring, where the copy area still holds zeros
// while the start of the ring holds blanks: a shortcut that takes position n + 1 to continue
// position n across the ring's end picks another candidate for the last match.
TEST(DifferentialRegression, RingEndIsNotContinuedIntoTheBlanksForTheLastMatch) {
  const Bytes input = from_hex(
      "200023901c563131313120202020200400000000000000010700202020202020202020202020202026eeb01c0000202020202020"
      "2020202020202020202020");
  ASSERT_EQ(input.size(), 63u);
  const std::vector<reference::Step> steps = reference::encode(input).steps;
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[steps.size() - 2], (reference::Step{257, 119}));
  EXPECT_EQ(difference(input), "");
}

// The same fault in the middle of a short input: the zeros of the copy area decide a match
// of length 3 at match_distance 82, where the shortcut finds one at 0.
TEST(DifferentialRegression, RingEndIsNotContinuedIntoTheBlanksMidInput) {
  Bytes input = from_hex("5d000000003f003f");
  input.insert(input.end(), 16, 0x00);
  input.insert(input.end(), {0x32, 0x00, 0x00, 0x7E});
  input.insert(input.end(), 79, 0x00);
  ASSERT_EQ(input.size(), 107u);
  const std::vector<reference::Step> steps = reference::encode(input).steps;
  EXPECT_TRUE(has_step(steps, {257, 82}));
  EXPECT_EQ(difference(input), "");
}

// The second copy of 0..58 starts at the ring's last entry and reads on through the whole
// copy area; the 0xFF lands in the copy area's last entry and cuts the match to 59 there.
TEST(DifferentialRegression, CopyAreaKeepsItsLastEntry) {
  Bytes input;
  for (int lap = 0; lap < 2; ++lap) {
    for (uint8_t b = 0; b <= 58; ++b) input.push_back(b);
  }
  input.push_back(0xFF);
  const std::vector<reference::Step> steps = reference::encode(input).steps;
  EXPECT_TRUE(has_step(steps, {313, 58}));
  EXPECT_EQ(difference(input), "");
}

}  // namespace
}  // namespace korvelin
