// The command's packed files against the reference model, byte for byte.
// The command may link its own copy of the engine, compiled with a profile
// (tools/pgo), which no unit test links: a fault that only that compilation
// makes (a miscompiled inlining of the match finder into the parse loop, say)
// shows here or nowhere. The kinds are those whose paths the profile weighs
// differently: noise (short or no matches), words (many short matches),
// long runs (the longest matches, at distance 1) and records that share long
// prefixes (deep trees, long comparisons); the sizes sit around the first
// bytes, the longest match (60) and the window (2048), plus one input long
// enough for the window to slide over it many times.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvelin/korvelin.hpp"
#include "support/generated_inputs.hpp"
#include "support/lzh_model.hpp"
#include "support/run_binary.hpp"

namespace korvelin::test {
namespace {

enum class Kind { Noise, Words, Runs, SharedPrefixes };

struct TrainedCase {
  Kind kind;
  std::size_t size;
};

std::string kind_name(Kind kind) {
  switch (kind) {
    case Kind::Noise:
      return "Noise";
    case Kind::Words:
      return "Words";
    case Kind::Runs:
      return "Runs";
    case Kind::SharedPrefixes:
      return "SharedPrefixes";
  }
  return "?";
}

void PrintTo(const TrainedCase& c, std::ostream* os) { *os << kind_name(c.kind) << ' ' << c.size; }

// Runs of one byte, 1 to 700 long, each byte a step from the last.
Bytes runs(std::size_t size) {
  Bytes out;
  std::uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1103515245U + 12345U;
    const std::size_t length = 1 + (state >> 8U) % 700;
    out.insert(out.end(), length, static_cast<std::uint8_t>('A' + (state >> 20U) % 4));
  }
  out.resize(size);
  return out;
}

// Fixed-width records whose first 50 bytes are the same and whose keys
// count up, so that each string the finder inserts matches many before it
// for longer than the lookahead.
Bytes shared_prefixes(std::size_t size) {
  const std::string prefix = "CUSTOMER-ACCOUNT-RECORD/REGION=NORTH/BRANCH=000017/";
  Bytes out;
  for (unsigned key = 0; out.size() < size; ++key) {
    const std::string record = prefix + std::to_string(1000000 + key) + "\r\n";
    out.insert(out.end(), record.begin(), record.end());
  }
  out.resize(size);
  return out;
}

Bytes input_of(const TrainedCase& c) {
  Bytes input;
  switch (c.kind) {
    case Kind::Noise:
      input = random_bytes(c.size, 0x5eed);
      break;
    case Kind::Words:
      input = english_like(c.size, 7);
      input.resize(c.size);
      break;
    case Kind::Runs:
      input = runs(c.size);
      break;
    case Kind::SharedPrefixes:
      input = shared_prefixes(c.size);
      break;
  }
  // 0x76 then 0xFD to 0xFF is how a packed file opens: the command refuses it.
  if (!input.empty() && input[0] == 0x76) input[0] = 0x75;
  return input;
}

std::vector<TrainedCase> trained_cases() {
  std::vector<TrainedCase> cases;
  for (const Kind kind : {Kind::Noise, Kind::Words, Kind::Runs, Kind::SharedPrefixes}) {
    for (const std::size_t size : {1, 2, 59, 60, 61, 2047, 2048, 2049, 300000}) cases.push_back({kind, size});
  }
  return cases;
}

class TrainedCommandTest : public ::testing::TestWithParam<TrainedCase> {};

TEST_P(TrainedCommandTest, PacksAsTheModel) {
  const Bytes input = input_of(GetParam());
  const auto names = derive_names("sample.bin");
  ASSERT_TRUE(names.has_value());
  TempDir dir;
  write_file(dir / "sample.bin", input);

  const RunResult r = run_binary({"sample.bin"}, RunOptions().in(dir.path()));

  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(read_file(dir / names->output_file()) == reference::pack_file(input, names->stored));
}

INSTANTIATE_TEST_SUITE_P(Inputs, TrainedCommandTest, ::testing::ValuesIn(trained_cases()),
                         [](const ::testing::TestParamInfo<TrainedCase>& info) {
                           return kind_name(info.param.kind) + "_" + std::to_string(info.param.size);
                         });

}  // namespace
}  // namespace korvelin::test
