// The stamp cut from the joined arguments after the input path.
#include "container/stamp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "korvelin/names.hpp"

namespace korvelin::container {
namespace {

struct StampCase {
  std::vector<std::string> arguments;
  std::string stamp;
};

std::string stamp_of(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  StampText text;
  StampBuffer buffer;
  return std::string(build_stamp(join_stamp_arguments(views, text), buffer));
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

// The command hands over only the first MAX_STAMP_ARGUMENTS arguments, so
// that it needs no memory of its own for the list: the rest must never count.
TEST(BuildStamp, ArgumentsPastTheLimitChangeNothing) {
  // Every empty argument still adds its blank: the 80th, from the 80th
  // argument, is the last character that counts.
  std::vector<std::string> blanks_after_open = {"["};
  blanks_after_open.resize(200);
  const std::vector<std::vector<std::string>> lists = {blanks_after_open, std::vector<std::string>(200, "x"),
                                                       std::vector<std::string>(200, "")};
  for (const auto& list : lists) {
    const std::vector<std::string> first(list.begin(), list.begin() + MAX_STAMP_ARGUMENTS);
    EXPECT_EQ(stamp_of(first), stamp_of(list)) << list[0];
  }
  std::string expected(81, ' ');
  expected.front() = '[';
  expected.back() = ']';
  EXPECT_EQ(stamp_of(blanks_after_open), expected);
}

}  // namespace
}  // namespace korvelin::container
