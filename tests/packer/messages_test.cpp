// The texts the command prints come from one table in the library, and each
// kind of failure is the C status of the same number.
#include <gtest/gtest.h>

#include <string_view>

#include "korvelin/korvelin.hpp"

namespace korvelin {
namespace {

TEST(Messages, EachKindIsItsStatusAndHasTheCommandsText) {
  struct Case {
    ErrorKind kind;
    korvelin_status status;
    std::string_view text;
  };
  // clang-format off
  const Case cases[] = {
      {ErrorKind::EmptyInput,    KORVELIN_EMPTY_INPUT,    "Null input file"},
      {ErrorKind::AlreadyPacked, KORVELIN_ALREADY_PACKED, "File already LZH encoded, CRUNCHED, or SQueezed"},
      {ErrorKind::ExtensionYYY,  KORVELIN_EXTENSION_YYY,  "File extension cannot be .YYY"},
      {ErrorKind::InputStream,   KORVELIN_INPUT_STREAM,   "Error in input stream"},
      {ErrorKind::OutputStream,  KORVELIN_OUTPUT_STREAM,  "Error in output stream"},
      {ErrorKind::OutOfMemory,   KORVELIN_NO_MEMORY,      "Not enough memory"},
      {ErrorKind::BadArgument,   KORVELIN_BAD_ARGUMENT,   "Bad argument"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(kind_of(c.status), c.kind) << c.text;
    EXPECT_EQ(status_of(c.kind), c.status) << c.text;
    EXPECT_EQ(message(c.kind), c.text);
    EXPECT_EQ(std::string_view(Error(c.kind).what()), c.text);
  }
}

// The old name still compiles, as the kind it always was.
TEST(Messages, BadStoredNameIsBadArgument) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  constexpr ErrorKind old_name = ErrorKind::BadStoredName;
#pragma GCC diagnostic pop
  static_assert(old_name == ErrorKind::BadArgument);
  EXPECT_STREQ(message(old_name), message(ErrorKind::BadArgument));
}

}  // namespace
}  // namespace korvelin
