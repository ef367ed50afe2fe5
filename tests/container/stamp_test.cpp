// The stamp cut from the joined arguments after the input path.
#include "container/stamp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "korvelin/names.hpp"
#include "support/stamp_cases.hpp"

namespace korvelin::container {
namespace {

std::string stamp_of(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  StampText text;
  StampBuffer buffer;
  return std::string(build_stamp(join_stamp_arguments(views, text), buffer));
}

TEST(BuildStamp, CutsTheBracketedTextFromTheJoinedArguments) {
  for (const test::StampCase& c : test::stamp_cases()) {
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
