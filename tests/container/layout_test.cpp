// Header and trailer bytes around the encoded stream.
#include "container/layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/memory_stream.hpp"

namespace korvelin {
namespace {

struct StampCase {
  std::vector<std::string> arguments;
  std::string stamp;
};

std::string stamp_of(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return build_stamp(views);
}

TEST(BuildStamp, CutsTheBracketedTextFromTheJoinedArguments) {
  const std::string a78(78, 'a');
  const std::string x79(79, 'x');
  const std::vector<StampCase> cases = {
      {{}, ""},
      {{"x", "[a", "b]", "c"}, "[a b]"},
      {{"[unclosed"}, "[unclosed]"},
      {{"[]"}, "[]"},
      {{"hello"}, ""},
      {{"a[b]c[d]"}, "[b]"},
      {{"]x[y"}, "[y]"},
      // The separating blank is the 80th character; nothing of "bc" is taken.
      {{"[" + a78, "bc"}, "[" + a78 + " ]"},
      // A '[' beyond the 80th character gives no stamp.
      {{x79 + "a", "[late]"}, ""},
      // ...but one that is the 80th character still opens a stamp.
      {{x79 + "[late]"}, "[]"},
      {{x79, "[late]"}, ""},
      // The cut removes the ']', which is added back.
      {{std::string(70, 'x') + "[0123456789abc]"}, "[012345678]"},
      // A long argument is cut and the later ones dropped.
      {{"[" + std::string(100, 'q'), "[z]"}, "[" + std::string(79, 'q') + "]"},
  };
  for (const StampCase& c : cases) {
    EXPECT_EQ(stamp_of(c.arguments), c.stamp) << testing::PrintToString(c.arguments);
  }
}

// The command hands over only the first STAMP_ARGUMENT_LIMIT arguments, so
// that it needs no memory of its own for the list: the rest must never count.
TEST(BuildStamp, ArgumentsPastTheLimitChangeNothing) {
  // Every empty argument still adds its blank: the 80th, from the 80th
  // argument, is the last character that counts.
  std::vector<std::string> blanks_after_open = {"["};
  blanks_after_open.resize(200);
  const std::vector<std::vector<std::string>> lists = {blanks_after_open, std::vector<std::string>(200, "x"),
                                                       std::vector<std::string>(200, "")};
  for (const auto& list : lists) {
    const std::vector<std::string> first(list.begin(), list.begin() + STAMP_ARGUMENT_LIMIT);
    EXPECT_EQ(stamp_of(first), stamp_of(list)) << list[0];
  }
  std::string expected(81, ' ');
  expected.front() = '[';
  expected.back() = ']';
  EXPECT_EQ(stamp_of(blanks_after_open), expected);
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(WriteHeader, LaysOutSignatureNameStampAndFixedBytes) {
  MemorySink sink;
  OutputChannel out(sink);
  const std::vector<std::string_view> arguments = {"[v1]"};
  write_header(out, "PROG.C  ", arguments);
  ASSERT_TRUE(out.close());
  EXPECT_EQ(sink.bytes(), bytes_of(std::string("\x76\xFDPROG.C  [v1]\0\x20\x20\0\x05", 19)));
  EXPECT_EQ(out.record_counter(), 19U);
}

TEST(WriteTrailer, WritesChecksumLowByteFirstThenFillsTheRecord) {
  struct Case {
    std::size_t before;  // bytes already in the file
    std::size_t filler;
  };
  for (const Case c : {Case{0, 126}, Case{126, 0}, Case{125, 1}, Case{127, 127}, Case{254, 0}}) {
    MemorySink sink;
    OutputChannel out(sink);
    for (std::size_t i = 0; i < c.before; ++i) out.write_byte(0);
    write_trailer(out, 0x0126);
    ASSERT_TRUE(out.close());
    const auto& b = sink.bytes();
    ASSERT_EQ(b.size(), c.before + 2 + c.filler) << c.before;
    EXPECT_EQ(b.size() % RECORD_SIZE, 0U);
    EXPECT_EQ(b[c.before], 0x26);
    EXPECT_EQ(b[c.before + 1], 0x01);
    for (std::size_t i = c.before + 2; i < b.size(); ++i) ASSERT_EQ(b[i], PAD_BYTE);
  }
}

}  // namespace
}  // namespace korvelin
