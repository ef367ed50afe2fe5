// UTF-16 names to UTF-8 bytes and back: every name Windows can hold comes
// back unchanged, and bytes that the 8.3 rules cut out of a longer UTF-8
// name still give a name that can be created.
#include "cli/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvelin::cli {
namespace {

struct Utf16Case {
  std::string name;
  std::u16string units;
  std::string bytes;
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16RoundTrip : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16RoundTrip, BytesAndBack) {
  const Utf16Case& c = GetParam();
  EXPECT_EQ(utf8_from_utf16(c.units), c.bytes);
  EXPECT_TRUE(utf16_from_utf8(c.bytes) == c.units);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Utf16RoundTrip,
    ::testing::Values(Utf16Case{"ascii", u"C:\\CPM\\PROG.ASM", "C:\\CPM\\PROG.ASM"},
                      // The same bytes a POSIX build gets for the name from a UTF-8 shell.
                      Utf16Case{"two_byte", u"\u00e9t\u00e9.txt", "\xC3\xA9t\xC3\xA9.txt"},
                      Utf16Case{"three_byte", u"\u20ac\u4e2d.c", "\xE2\x82\xAC\xE4\xB8\xAD.c"},
                      Utf16Case{"largest_of_each_length", u"\x7f\u07ff\uffff", "\x7F\xDF\xBF\xEF\xBF\xBF"},
                      Utf16Case{"surrogate_pair", u"\U0001F600.txt", "\xF0\x9F\x98\x80.txt"},
                      Utf16Case{"last_code_point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
                      // A name may hold a surrogate without its partner; it must still open.
                      Utf16Case{"lone_high_surrogate", std::u16string{u'a', char16_t{0xD800}, u'z'}, "a\xED\xA0\x80z"},
                      Utf16Case{"lone_low_surrogate_at_end", std::u16string{u'a', char16_t{0xDFFF}}, "a\xED\xBF\xBF"},
                      Utf16Case{"low_before_high", std::u16string{char16_t{0xDC00}, char16_t{0xD800}},
                                "\xED\xB0\x80\xED\xA0\x80"}),
    [](const ::testing::TestParamInfo<Utf16Case>& info) { return info.param.name; });

struct BrokenCase {
  std::string name;
  std::string bytes;
  std::u16string units;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class Utf16FromBrokenUtf8 : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Utf16FromBrokenUtf8, ReplacesWhatIsNoCharacter) {
  EXPECT_TRUE(utf16_from_utf8(GetParam().bytes) == GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Utf16FromBrokenUtf8,
                         ::testing::Values(
                             // aéééé.txt keeps eight bytes of its name: a, three é and half of one.
                             BrokenCase{"cut_at_the_eighth_byte", "A\xC3\xA9\xC3\xA9\xC3\xA9\xC3.TYT",
                                        u"A\u00e9\u00e9\u00e9\uFFFD.TYT"},
                             // x.éa gives the extension C3 A9 61, whose middle byte turns into Y.
                             BrokenCase{"split_by_the_y", "X.\xC3YA", u"X.\uFFFDYA"},
                             BrokenCase{"three_byte_cut_after_two", "\xE2\x82", u"\uFFFD"},
                             BrokenCase{"four_byte_cut_after_three", "\xF0\x9F\x98.", u"\uFFFD."},
                             BrokenCase{"lone_continuation", "a\x80.c", u"a\uFFFD.c"},
                             BrokenCase{"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
                             BrokenCase{"overlong_three_byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                             BrokenCase{"above_last_code_point", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                             BrokenCase{"byte_ff", "\xFF", u"\uFFFD"}),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korvelin::cli
