// The command as a user meets it: arguments in, messages, status and the
// packed file out, each case run in a fresh directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvelin/korvelin.hpp"
#include "support/golden_inputs.hpp"
#include "support/run_binary.hpp"

namespace korvelin::test {
namespace {

enum class Input { None, File, Directory };

struct CliCase {
  std::string name;
  std::vector<std::string> args;
  std::string input_path;  // relative to the run directory
  Input input_kind = Input::None;
  Bytes input;
  std::string err;
  std::string out;
  int status = 0;
  std::string created;  // the file the run must leave in its directory, or empty for none
  std::string label;    // stored name and stamp field in that file's header
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

std::string message(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 2);
  s += '\n';
  s += text;
  s += '\n';
  return s;
}

CliCase refused(std::string name, std::vector<std::string> args, std::string path, Input kind, Bytes input,
                std::string_view text) {
  return {std::move(name), std::move(args), std::move(path), kind, std::move(input), message(text), "", 255, "", ""};
}

CliCase packed(std::string name, std::vector<std::string> args, std::string path, Bytes input, std::string stored,
               std::string output, std::string created, std::string label) {
  CliCase c{std::move(name), std::move(args), std::move(path), Input::File, std::move(input), "", "", 0, "", ""};
  c.out = "\n" + stored + " --> " + output + "\n";
  c.created = std::move(created);
  c.label = std::move(label);
  return c;
}

const Bytes TEXT = to_bytes("The quick brown fox jumps over the lazy dog.\nThe quick brown fox jumps again.\n");
const std::string A78(78, 'a');

// Spelled out here rather than taken from the sources, so a changed text shows.
constexpr std::string_view USAGE =
    "KORVELIN - Encoding of CP/M LZH files\n"
    "Version 2.0   8/13/91\n"
    "\n"
    "Usage:KORVELIN <inputfile> [optional_stamp]\n"
    "      Creates CP/M compatible format  LZH file.\n"
    "      [] required around optional_stamp.\n";
constexpr std::string_view MSG_CANNOT_OPEN_INPUT = "Cannot open input file";
constexpr std::string_view MSG_NULL_INPUT = "Null input file";
constexpr std::string_view MSG_ALREADY_PACKED = "File already LZH encoded, CRUNCHED, or SQueezed";
constexpr std::string_view MSG_EXTENSION_YYY = "\nFile extension cannot be .YYY\n";

std::vector<CliCase> cli_cases() {
  return {
      refused("no_arguments", {}, "", Input::None, {}, USAGE),
      refused("missing_input", {"absent.txt"}, "", Input::None, {}, MSG_CANNOT_OPEN_INPUT),
      // There are no options: --help is just a file name.
      refused("help_is_a_file_name", {"--help"}, "", Input::None, {}, MSG_CANNOT_OPEN_INPUT),
      packed("help_file_is_packed", {"--help"}, "--help", TEXT, "--HELP.   ", "--HELP.YYY", "--HELP.YYY", "--HELP.   "),
      refused("directory_input", {"folder.txt"}, "folder.txt", Input::Directory, {}, MSG_CANNOT_OPEN_INPUT),
      refused("empty_input", {"empty.txt"}, "empty.txt", Input::File, {}, MSG_NULL_INPUT),
      // The emptiness check comes before the names are derived.
      refused("empty_input_with_yyy_extension", {"empty.yyy"}, "empty.yyy", Input::File, {}, MSG_NULL_INPUT),
      refused("signature_76_fd", {"old.lzh"}, "old.lzh", Input::File, {0x76, 0xFD, 0x41, 0x00}, MSG_ALREADY_PACKED),
      refused("signature_76_fe", {"old.cru"}, "old.cru", Input::File, {0x76, 0xFE, 0x41, 0x00}, MSG_ALREADY_PACKED),
      refused("signature_76_ff", {"old.sqz"}, "old.sqz", Input::File, {0x76, 0xFF}, MSG_ALREADY_PACKED),
      refused("extension_yyy", {"data.yyy"}, "data.yyy", Input::File, TEXT, MSG_EXTENSION_YYY),
      refused("extension_yyy_upper_case", {"DATA.YYY"}, "DATA.YYY", Input::File, TEXT, MSG_EXTENSION_YYY),

      packed("signature_76_00", {"sig.bin"}, "sig.bin", {0x76, 0x00, 0x01}, "SIG.BIN", "SIG.BYN", "SIG.BYN", "SIG.BIN"),
      packed("signature_76_fc", {"sig.bin"}, "sig.bin", {0x76, 0xFC}, "SIG.BIN", "SIG.BYN", "SIG.BYN", "SIG.BIN"),
      packed("lone_76", {"sig.bin"}, "sig.bin", {0x76}, "SIG.BIN", "SIG.BYN", "SIG.BYN", "SIG.BIN"),
      packed("fd_without_76", {"sig.bin"}, "sig.bin", {0xFD, 0xFE}, "SIG.BIN", "SIG.BYN", "SIG.BYN", "SIG.BIN"),
      // The host file drops the output name's trailing blank; header and progress line keep it.
      packed("one_letter_extension", {"prog.c"}, "prog.c", TEXT, "PROG.C  ", "PROG.CY ", "PROG.CY", "PROG.C  "),
      packed("no_extension", {"makefile"}, "makefile", TEXT, "MAKEFILE.   ", "MAKEFILE.YYY", "MAKEFILE.YYY",
             "MAKEFILE.   "),
      packed("two_letters_ending_in_y", {"data.xy"}, "data.xy", TEXT, "DATA.XY ", "DATA.XYY", "DATA.XYY", "DATA.XY "),
      packed("long_name_and_extension", {"longfilename.html"}, "longfilename.html", TEXT, "LONGFILE.HTM",
             "LONGFILE.HYM", "LONGFILE.HYM", "LONGFILE.HTM"),
      packed("leading_dot", {".profile"}, ".profile", TEXT, ".PRO", ".PYO", ".PYO", ".PRO"),
      packed("bytes_above_7f_unchanged", {"\xC3\xA9t\xC3\xA9.txt"}, "\xC3\xA9t\xC3\xA9.txt", TEXT,
             "\xC3\xA9T\xC3\xA9.TXT", "\xC3\xA9T\xC3\xA9.TYT", "\xC3\xA9T\xC3\xA9.TYT", "\xC3\xA9T\xC3\xA9.TXT"),
      // The packed file goes into the current directory, not next to the input.
      packed("input_in_subdirectory", {"sub/dir.d/notes.txt"}, "sub/dir.d/notes.txt", TEXT, "NOTES.TXT", "NOTES.TYT",
             "NOTES.TYT", "NOTES.TXT"),
      // Folders on Windows; on POSIX one file whose name holds backslashes. Either way the name is NOTES.TXT.
      packed("backslash_separators", {"sub\\dir.d\\notes.txt"}, "sub\\dir.d\\notes.txt", TEXT, "NOTES.TXT", "NOTES.TYT",
             "NOTES.TYT", "NOTES.TXT"),
      packed("bracket_in_path_is_no_stamp", {"[x].txt"}, "[x].txt", TEXT, "[X].TXT", "[X].TYT", "[X].TYT", "[X].TXT"),
      packed("stamp_joined_from_arguments", {"notes.txt", "x", "[a", "b]", "c"}, "notes.txt", TEXT, "NOTES.TXT",
             "NOTES.TYT", "NOTES.TYT", "NOTES.TXT[a b]"),
      packed("stamp_without_bracket", {"notes.txt", "hello"}, "notes.txt", TEXT, "NOTES.TXT", "NOTES.TYT", "NOTES.TYT",
             "NOTES.TXT"),
      packed("stamp_unclosed", {"notes.txt", "[unclosed"}, "notes.txt", TEXT, "NOTES.TXT", "NOTES.TYT", "NOTES.TYT",
             "NOTES.TXT[unclosed]"),
      // 79 characters joined: the separating blank is the 80th and the next argument is dropped.
      packed("stamp_cut_at_80", {"notes.txt", "[" + A78, "bc"}, "notes.txt", TEXT, "NOTES.TXT", "NOTES.TYT",
             "NOTES.TYT", "NOTES.TXT[" + A78 + " ]"),
  };
}

class CliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTest, Run) {
  const CliCase& c = GetParam();
  TempDir dir;
  if (c.input_kind == Input::File) write_file(dir / c.input_path, c.input);
  if (c.input_kind == Input::Directory) std::filesystem::create_directories(dir / c.input_path);
  const std::vector<std::string> before = list_directory(dir.path());

  const RunResult r = run_binary(c.args, RunOptions().in(dir.path()));

  // On Windows every newline of a message and of the progress line is CR LF.
  EXPECT_EQ(r.err, host_text(c.err));
  EXPECT_EQ(r.out, host_text(c.out));
  EXPECT_EQ(r.exit_code, c.status);
  std::vector<std::string> expected = before;
  if (!c.created.empty()) {
    expected.push_back(c.created);
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(list_directory(dir.path()), expected);
  if (!c.created.empty() && std::filesystem::exists(dir / c.created)) {
    EXPECT_EQ(packed_file_fault(read_file(dir / c.created), c.input, c.label), "");
  }
  if (c.input_kind == Input::File) {
    EXPECT_EQ(read_file(dir / c.input_path), c.input) << "the input was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliTest, ::testing::ValuesIn(cli_cases()),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

TEST(CliExistingOutput, WritableOutputIsTruncatedAndRewritten) {
  TempDir dir;
  write_file(dir / "notes.txt", TEXT);
  // Longer than the packed file, so anything left of it would show.
  const Bytes old = random_bytes(10000, 7);
  write_file(dir / "NOTES.TYT", old);

  const RunResult r = run_binary({"notes.txt"}, RunOptions().in(dir.path()));

  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(packed_file_fault(read_file(dir / "NOTES.TYT"), TEXT, "NOTES.TXT"), "");
}

// Through the file layer, byte for byte what the library gives in memory: no
// translation of line ends (the mixed input is full of CR LF) or of 0x1A on
// either side. The input's name gives the stored name of each file.
TEST(CliGoldenFiles, CommandWritesEachByteForByte) {
  for (const GoldenFile& golden : golden_files()) {
    const auto names = derive_names(golden.stored_name);
    ASSERT_TRUE(names.has_value());
    // The stored name as a file name: "ABC.   " is the file ABC.
    std::string input_name = golden.stored_name;
    input_name.erase(input_name.find_last_not_of(". ") + 1);
    TempDir dir;
    write_file(dir / input_name, golden.input);

    const RunResult r = run_binary({input_name}, RunOptions().in(dir.path()));

    ASSERT_EQ(r.exit_code, 0) << golden.file << ": " << r.err;
    EXPECT_TRUE(read_file(dir / names->output_file()) ==
                read_file(std::filesystem::path(KORVELIN_GOLDEN_DIR) / golden.file))
        << golden.file;
  }
}

}  // namespace
}  // namespace korvelin::test
