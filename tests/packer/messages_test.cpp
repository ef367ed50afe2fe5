// The texts the command prints come from one table in the library.
#include <gtest/gtest.h>

#include <string_view>

#include "korvelin/korvelin.hpp"

namespace korvelin {
namespace {

TEST(Messages, EachKindHasTheCommandsText) {
  struct Case {
    ErrorKind kind;
    std::string_view text;
  };
  // clang-format off
  const Case cases[] = {
      {ErrorKind::EmptyInput,    "Null input file"},
      {ErrorKind::AlreadyPacked, "File already LZH encoded, CRUNCHED, or SQueezed"},
      {ErrorKind::InputStream,   "Error in input stream"},
      {ErrorKind::OutputStream,  "Error in output stream"},
      {ErrorKind::OutOfMemory,   "Not enough memory"},
      {ErrorKind::ExtensionYYY,  "\nFile extension cannot be .YYY\n"},
      {ErrorKind::BadStoredName, "Bad stored name"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(message(c.kind), c.text);
    EXPECT_EQ(std::string_view(Error(c.kind).what()), c.text);
  }
}

}  // namespace
}  // namespace korvelin
