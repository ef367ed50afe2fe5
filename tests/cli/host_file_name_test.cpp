// The output name as the file system gets it, and the Windows rules for
// names that do not reach the file they spell.
#include "cli/host_file_name.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace korvelin::cli {
namespace {

TEST(HostFileName, DropsTrailingBlanksOnly) {
  EXPECT_EQ(host_file_name("PROG.CY "), "PROG.CY");
  EXPECT_EQ(host_file_name("A B.YYY"), "A B.YYY");
  EXPECT_EQ(host_file_name("F.Y  "), "F.Y");
}

struct StripCase {
  const char* path;
  const char* names_from;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

// A test name from the case's text: its letters and digits, the rest as '_'.
std::string name_of(std::size_t index, std::string_view text) {
  std::string name = std::to_string(index) + "_";
  for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  return name;
}

class WindowsTrailingBlanksAndDots : public ::testing::TestWithParam<StripCase> {};

TEST_P(WindowsTrailingBlanksAndDots, NamesComeFromTheFileOpened) {
  EXPECT_EQ(without_windows_trailing_blanks_and_dots(GetParam().path), GetParam().names_from) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowsTrailingBlanksAndDots,
                         ::testing::Values(
                             // notes.txt. would otherwise give NOTES.TX. and NOTES.TX.YYY.
                             StripCase{"notes.txt.", "notes.txt"}, StripCase{"notes.txt . .", "notes.txt"},
                             StripCase{"prog ", "prog"}, StripCase{"C:\\CPM\\PROG.ASM.", "C:\\CPM\\PROG.ASM"},
                             StripCase{"b:notes.", "b:notes"},
                             // Only the end of the last component; inner dots and blanks stay.
                             StripCase{"my dir.\\a b.c", "my dir.\\a b.c"}, StripCase{"a..b", "a..b"},
                             // Nothing left of the component, or no component: the path stays.
                             StripCase{"..", ".."}, StripCase{"dir\\..", "dir\\.."}, StripCase{"dir\\. .", "dir\\. ."},
                             StripCase{"dir\\", "dir\\"}, StripCase{"c:", "c:"}, StripCase{"", ""},
                             // \\?\ turns the stripping off, so such a path names what it spells.
                             StripCase{"\\\\?\\C:\\CPM\\PROG.", "\\\\?\\C:\\CPM\\PROG."}),
                         [](const ::testing::TestParamInfo<StripCase>& info) {
                           return name_of(info.index, info.param.path);
                         });

struct DeviceCase {
  std::string name;
  bool device;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WindowsDeviceName : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(WindowsDeviceName, Recognised) {
  EXPECT_EQ(is_windows_device_name(GetParam().name), GetParam().device) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsDeviceName,
                         ::testing::Values(
                             // The output names that inputs such as con.txt and aux.c give.
                             DeviceCase{"CON.TYT", true}, DeviceCase{"AUX.CY", true}, DeviceCase{"PRN.YYY", true},
                             DeviceCase{"NUL.DYT", true}, DeviceCase{"COM1.TYT", true}, DeviceCase{"LPT9.TYT", true},
                             DeviceCase{"COM0.TYT", true}, DeviceCase{"con", true}, DeviceCase{"cOm3.a.b", true},
                             DeviceCase{"CONIN$.TYT", true}, DeviceCase{"conout$", true}, DeviceCase{"CON .TYT", true},
                             DeviceCase{"COM\xC2\xB9.TYT", true}, DeviceCase{"LPT\xC2\xB3", true},
                             DeviceCase{"sub\\dir/NUL.TYT", true}, DeviceCase{"c:AUX", true},
                             // Input paths: any case, any extension, trailing blanks and dots.
                             DeviceCase{"Con.Txt", true}, DeviceCase{"com1.asm", true}, DeviceCase{"aux .h", true},
                             DeviceCase{"conin$.txt", true}, DeviceCase{"NUL.c", true}, DeviceCase{"lpt9.x", true},
                             DeviceCase{"prn", true}, DeviceCase{"Lpt0", true}, DeviceCase{"con.txt.", true},
                             DeviceCase{"aux. .", true}, DeviceCase{"nul . ", true},
                             DeviceCase{"C:\\CPM\\com1.asm", true},
                             // The old form of a port, a colon before the extension, the device namespace.
                             DeviceCase{"COM1:", true}, DeviceCase{"nul:.txt", true}, DeviceCase{"\\\\.\\COM1", true},
                             // The name alone counts, whatever the prefix.
                             DeviceCase{"\\\\?\\C:\\CPM\\con.txt", true},
                             // Names that only begin or end like one are files.
                             DeviceCase{"com10.txt", false}, DeviceCase{"console.txt", false}, DeviceCase{"C:", false},
                             DeviceCase{"C:.TXT", false}, DeviceCase{"CONSOLE.TYT", false},
                             DeviceCase{"ACON.TYT", false}, DeviceCase{"COM10.TYT", false},
                             DeviceCase{"COM.TYT", false}, DeviceCase{"LPTX.TYT", false},
                             DeviceCase{"COM\xC2\xB4.TYT", false}, DeviceCase{".CON", false},
                             DeviceCase{"CON\\FILE.TYT", false}, DeviceCase{"", false}, DeviceCase{"NULL.TYT", false}),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) {
                           return name_of(info.index, (info.param.device ? "device_" : "file_") + info.param.name);
                         });

class WindowsDevicePath : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(WindowsDevicePath, Recognised) {
  EXPECT_EQ(is_windows_device_path(GetParam().name), GetParam().device) << GetParam().name;
}

// An input path reaches a device by the name rule unless it is literal and
// goes through a folder.
INSTANTIATE_TEST_SUITE_P(Paths, WindowsDevicePath,
                         ::testing::Values(DeviceCase{"com1.asm", true}, DeviceCase{"CPM\\aux .h", true},
                                           DeviceCase{"\\\\.\\COM1", true}, DeviceCase{"\\\\?\\COM1", true},
                                           DeviceCase{"\\\\?\\C:\\CPM\\com1.asm", false},
                                           DeviceCase{"\\\\?\\UNC\\host\\share\\con.txt", false},
                                           DeviceCase{"C:\\CPM\\console.txt", false}),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) {
                           return name_of(info.index, (info.param.device ? "device_" : "file_") + info.param.name);
                         });

}  // namespace
}  // namespace korvelin::cli
