// The stored and output names for the path forms a user may type.
#include <gtest/gtest.h>

#include "korvelin/korvelin.hpp"

namespace korvelin {
namespace {

struct NameCase {
  const char* path;
  const char* stored;
  const char* output;
};

class DeriveNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeriveNames, GivesStoredAndOutputName) {
  const NameCase& c = GetParam();
  const auto names = derive_names(c.path);
  ASSERT_TRUE(names.has_value()) << c.path;
  EXPECT_EQ(names->stored, c.stored) << c.path;
  EXPECT_EQ(names->output, c.output) << c.path;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Paths, DeriveNames,
    ::testing::Values(
        // The worked examples.
        NameCase{"readme.txt", "README.TXT", "README.TYT"}, NameCase{"c:\\src\\prog.c", "PROG.C  ", "PROG.CY "},
        NameCase{"makefile", "MAKEFILE.   ", "MAKEFILE.YYY"},
        NameCase{"longfilename.html", "LONGFILE.HTM", "LONGFILE.HYM"},
        NameCase{"a.b.c", "A.B.C  ", "A.B.CY "}, NameCase{"data.xyz", "DATA.XYZ", "DATA.XYY"},
        NameCase{"data.xyy", "DATA.XYY", "DATA.YYY"}, NameCase{"old.dir\\file", "FILE.   ", "FILE.YYY"},
        NameCase{"..\\readme", "README.   ", "README.YYY"}, NameCase{".profile", ".PRO", ".PYO"},
        // The separators all cut the same file-name part.
        NameCase{"notes.txt", "NOTES.TXT", "NOTES.TYT"}, NameCase{"b:notes.txt", "NOTES.TXT", "NOTES.TYT"},
        NameCase{"/home/u/notes.txt", "NOTES.TXT", "NOTES.TYT"}, NameCase{"x.d/notes", "NOTES.   ", "NOTES.YYY"},
        // Eight characters are kept, the ninth dropped.
        NameCase{"abcdefgh.c", "ABCDEFGH.C  ", "ABCDEFGH.CY "}, NameCase{"abcdefghi.c", "ABCDEFGH.C  ", "ABCDEFGH.CY "},
        // A filling blank is replaced only where the order reaches it.
        NameCase{"f.jk", "F.JK ", "F.JY "}, NameCase{"f.xy", "F.XY ", "F.XYY"}, NameCase{"f.y", "F.Y  ", "F.YY "},
        NameCase{"f.yyx", "F.YYX", "F.YYY"}, NameCase{"f.xyy", "F.XYY", "F.YYY"}, NameCase{"f.", "F.   ", "F.YYY"},
        NameCase{"", ".   ", ".YYY"},
        // Only a-z change case; bytes above 0x7F pass unchanged.
        NameCase{"caf\xe9.t\xfc", "CAF\xe9.T\xfc ", "CAF\xe9.TY "}, NameCase{"a_1-{.~x", "A_1-{.~X ", "A_1-{.~Y "}));
// clang-format on

// The header keeps the padded 8.3 name; the file on disk has no blanks.
TEST(DeriveNames, TheOutputFileIsTheOutputNameWithoutItsBlanks) {
  const struct {
    const char* path;
    const char* file;
  } cases[] = {{"c:\\src\\prog.c", "PROG.CY"}, {"f.y", "F.YY"}, {"f.jk", "F.JY"}, {"readme.txt", "README.TYT"}};
  for (const auto& c : cases) {
    const auto names = derive_names(c.path);
    ASSERT_TRUE(names.has_value()) << c.path;
    EXPECT_EQ(names->output_file(), c.file) << c.path;
  }
}

TEST(DeriveNames, RefusesAnExtensionThatIsAlreadyYyy) {
  for (const char* path : {"data.yyy", "DATA.YYY", "dir/x.yYy", "x.yyyz"}) {
    EXPECT_FALSE(derive_names(path).has_value()) << path;
  }
}

}  // namespace
}  // namespace korvelin
