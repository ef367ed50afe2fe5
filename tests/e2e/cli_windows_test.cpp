// The command on Windows: the path forms of cmd.exe and PowerShell, names
// outside the ANSI code page, the blanks and dots Windows drops from a name,
// and outputs that the file system itself holds back (read-only, in another
// process's hands, a device's name), and inputs that are devices. Each run
// in a fresh directory under the run directory's drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

#include "support/run_binary.hpp"

namespace korvelin::test {
namespace {

namespace fs = std::filesystem;

const Bytes TEXT = to_bytes("Drive A: holds the sources, drive B: the packed files.\r\n");

// The run directory with backslashes, as cmd.exe completes it: C:\...\dir.
std::string windows_form(const fs::path& dir) {
  std::string path = utf8_of(dir);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// ---------------------------------------------------------------------------
// Paths that reach CPM\<file> in the run directory; the packed file goes to
// the run directory whichever form the path takes.

struct PathCase {
  std::string name;
  std::string file;  // under CPM\, as created
  // The argument, from the run directory in its Windows form.
  std::function<std::string(const std::string& dir)> arg;
  std::string stored;
  std::string output;
  std::string created;  // the packed file's name in UTF-8, as listed
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class WindowsPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(WindowsPathTest, PacksIntoTheRunDirectory) {
  const PathCase& c = GetParam();
  TempDir dir;
  write_file(dir / ("CPM/" + c.file), TEXT);

  const RunResult r = run_binary({c.arg(windows_form(dir.path()))}, RunOptions().in(dir.path()));

  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "\r\n" + c.stored + " --> " + c.output + "\r\n");
  std::vector<std::string> expected = {"CPM", c.created};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_directory(dir.path()), expected);
  if (fs::exists(dir / c.created)) {
    EXPECT_EQ(packed_file_fault(read_file(dir / c.created), TEXT, c.stored), "");
  }
  EXPECT_TRUE(read_file(dir / ("CPM/" + c.file)) == TEXT) << "the input was changed";
}

PathCase path_case(std::string name, std::string file, std::function<std::string(const std::string&)> arg,
                   std::string stored, std::string output, std::string created = "") {
  if (created.empty()) created = output.substr(0, output.find_last_not_of(' ') + 1);
  return {std::move(name), std::move(file), std::move(arg), std::move(stored), std::move(output), std::move(created)};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsPathTest,
    ::testing::Values(
        path_case("drive_letter_and_backslashes", "PROG.ASM",
                  [](const std::string& d) { return d + "\\CPM\\PROG.ASM"; }, "PROG.ASM", "PROG.AYM"),
        path_case("drive_letter_and_slashes", "prog.asm",
                  [](const std::string& d) {
                    std::string p = d + "/CPM/prog.asm";
                    std::replace(p.begin(), p.end(), '\\', '/');
                    return p;
                  }, "PROG.ASM", "PROG.AYM"),
        // C:CPM\prog.asm: the current directory of drive C:, which is the run directory.
        path_case("drive_relative", "prog.asm",
                  [](const std::string& d) { return d.substr(0, 2) + "CPM\\prog.asm"; }, "PROG.ASM", "PROG.AYM"),
        path_case("backslashes_relative", "prog.asm", [](const std::string&) { return "CPM\\prog.asm"; },
                  "PROG.ASM", "PROG.AYM"),
        path_case("parent_directory", "prog.c",
                  [](const std::string& d) { return "..\\" + fs::path(d).filename().string() + "\\CPM\\prog.c"; },
                  "PROG.C  ", "PROG.CY "),
        // The \\?\ form, which no normalisation touches.
        path_case("extended_length_prefix", "notes.txt",
                  [](const std::string& d) { return "\\\\?\\" + d + "\\CPM\\notes.txt"; }, "NOTES.TXT", "NOTES.TYT"),
        // Windows opens notes.txt for these; the names are those of notes.txt too.
        path_case("trailing_dot", "notes.txt", [](const std::string&) { return "CPM\\notes.txt."; },
                  "NOTES.TXT", "NOTES.TYT"),
        path_case("trailing_blanks_and_dots", "notes.txt", [](const std::string&) { return "CPM\\notes.txt . ."; },
                  "NOTES.TXT", "NOTES.TYT"),
        path_case("trailing_blank_without_extension", "prog", [](const std::string&) { return "CPM\\prog "; },
                  "PROG.   ", "PROG.YYY"),
        // Outside code page 1252: only UTF-16 arguments reach these files. The
        // stored bytes are the name's UTF-8, as a POSIX build stores them.
        path_case("greek_name", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.txt",
                  [](const std::string&) { return "CPM\\\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.txt"; },
                  "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3.TXT", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3.TYT"),
        path_case("cjk_name", "\xE4\xB8\xAD\xE6\x96\x87.txt",
                  [](const std::string&) { return "CPM\\\xE4\xB8\xAD\xE6\x96\x87.txt"; },
                  "\xE4\xB8\xAD\xE6\x96\x87.TXT", "\xE4\xB8\xAD\xE6\x96\x87.TYT"),
        // Eight bytes end inside the last Greek letter: the header keeps the
        // byte, the file on disk gets U+FFFD in its place.
        path_case("name_cut_inside_a_character", "a\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.txt",
                  [](const std::string&) { return "CPM\\a\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.txt"; },
                  "A\xCE\xA9\xCE\xBC\xCE\xAD\xCE.TXT", "A\xCE\xA9\xCE\xBC\xCE\xAD\xCE.TYT",
                  "A\xCE\xA9\xCE\xBC\xCE\xAD\xEF\xBF\xBD.TYT")),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });
// clang-format on

// ---------------------------------------------------------------------------
// Outputs the run must not write. It refuses with "Cannot open output file"
// and leaves every file as it was.

// The \\?\ form of a path names a file called con.txt, where the plain one
// names the console.
fs::path literal(const fs::path& path) { return fs::path(L"\\\\?\\" + fs::absolute(path).wstring()); }

// Every file in a directory, by name, with its contents.
std::map<std::string, Bytes> snapshot(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : list_directory(dir)) files[name] = read_file(literal(dir / utf8_path(name)));
  return files;
}

// Closes on scope exit.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

struct HeldCase {
  std::string name;
  std::string input;  // the input's file name, created through its \\?\ form
  // Makes the output's situation and holds it while the handle is open.
  Handle (*hold)(const fs::path& dir);
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

Handle nothing(const fs::path&) { return Handle(); }

Handle old_output(const fs::path& dir) {
  write_file(dir / "IN.TYT", random_bytes(5000, 3));
  return Handle();
}

// `attrib +r IN.TYT`.
Handle read_only_output(const fs::path& dir) {
  old_output(dir);
  if (SetFileAttributesW((dir / "IN.TYT").c_str(), FILE_ATTRIBUTE_READONLY) == 0) ADD_FAILURE() << GetLastError();
  return Handle();
}

// Another run writing IN.TYT holds a lock on the whole of it (this process
// is the other one).
Handle output_locked_by_another_run(const fs::path& dir) {
  old_output(dir);
  Handle holder(CreateFileW((dir / "IN.TYT").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  OVERLAPPED at{};
  if (LockFileEx(holder.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at) == 0) {
    ADD_FAILURE() << "no lock: " << GetLastError();
  }
  return holder;
}

// An editor has IN.TYT open and lets others only read it.
Handle output_open_without_write_sharing(const fs::path& dir) {
  old_output(dir);
  Handle holder(CreateFileW((dir / "IN.TYT").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (holder.get() == INVALID_HANDLE_VALUE) ADD_FAILURE() << "not opened: " << GetLastError();
  return holder;
}

class WindowsRefusedOutputTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(WindowsRefusedOutputTest, CannotOpenOutputAndNothingChanges) {
  const HeldCase& c = GetParam();
  TempDir dir;
  write_file(literal(dir / c.input), TEXT);
  RunResult r;
  std::map<std::string, Bytes> before;
  {
    const Handle holder = c.hold(dir.path());
    before = snapshot(dir.path());
    r = run_binary({utf8_of(literal(dir / c.input))}, RunOptions().in(dir.path()));
  }

  EXPECT_EQ(r.err, "\r\nCannot open output file\r\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 255);
  SetFileAttributesW((dir / "IN.TYT").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(snapshot(dir.path()), before) << "a refused run changed or created a file";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Outputs, WindowsRefusedOutputTest,
    ::testing::Values(
        HeldCase{"read_only", "in.txt", read_only_output},
        HeldCase{"locked_by_another_run", "in.txt", output_locked_by_another_run},
        HeldCase{"open_without_write_sharing", "in.txt", output_open_without_write_sharing},
        // con.txt would give CON.TYT, which is the console; the others as much a device.
        HeldCase{"device_con", "con.txt", nothing},
        HeldCase{"device_con_with_blanks", "con  .txt", nothing},
        HeldCase{"device_aux", "Aux.c", nothing},
        HeldCase{"device_nul_without_extension", "nul", nothing},
        HeldCase{"device_prn", "prn.txt", nothing},
        HeldCase{"device_com1", "com1.txt", nothing},
        HeldCase{"device_lpt9", "LPT9.asm", nothing},
        HeldCase{"console_output", "conout$.txt", nothing}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return info.param.name; });
// clang-format on

// ---------------------------------------------------------------------------
// Inputs whose file-name part is a device's name. Opening one opens the
// device, and reading COM1 waits for a serial line for ever, so the run
// refuses it with "Cannot open input file" before it opens anything, at
// once, and also where a file of that name exists (made through the path's
// \\?\ form, the one way to reach it).

struct DeviceInputCase {
  std::string name;
  std::string arg;
  bool file_exists = false;
};

void PrintTo(const DeviceInputCase& c, std::ostream* os) { *os << c.name; }

class WindowsDeviceInputTest : public ::testing::TestWithParam<DeviceInputCase> {};

TEST_P(WindowsDeviceInputTest, RefusedBeforeAnythingIsOpened) {
  const DeviceInputCase& c = GetParam();
  TempDir dir;
  if (c.file_exists) write_file(literal(dir / c.arg), TEXT);
  const std::map<std::string, Bytes> before = snapshot(dir.path());
  RunOptions options = RunOptions().in(dir.path());
  // Far longer than a refusal takes under Wine, far shorter than the test's time.
  options.timeout_ms = 10000;

  const RunResult r = run_binary({c.arg}, options);

  ASSERT_FALSE(r.timed_out) << "the run waited on the device";
  EXPECT_EQ(r.err, "\r\nCannot open input file\r\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(snapshot(dir.path()), before) << "a refused run changed or created a file";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Inputs, WindowsDeviceInputTest,
    ::testing::Values(
        // A serial port: these blocked for ever.
        DeviceInputCase{"com1_with_extension", "com1.asm"},
        DeviceInputCase{"aux_with_blank_before_extension", "aux .h"},
        DeviceInputCase{"com1_in_a_folder", "CPM\\Com1.Asm"},
        DeviceInputCase{"com1_with_colon", "COM1:"},
        // The null device read as an empty file.
        DeviceInputCase{"nul_with_extension", "NUL.c"},
        // Refused before only because the device would not open.
        DeviceInputCase{"con_with_extension", "con.txt"},
        DeviceInputCase{"lpt9_with_extension", "lpt9.x"},
        DeviceInputCase{"console_input", "conin$.txt"},
        DeviceInputCase{"prn_alone", "prn"},
        DeviceInputCase{"trailing_dots_and_blanks", "con.txt. ."},
        DeviceInputCase{"file_of_that_name_exists", "com1.asm", true},
        // The device namespace, and a literal path without a folder, reach the port itself.
        DeviceInputCase{"device_namespace", "\\\\.\\COM1"},
        DeviceInputCase{"literal_without_a_folder", "\\\\?\\COM1"},
        // A character device by a name of no device: Wine's Z: is the root of the
        // file system, where this would be packed for ever (on Windows no such drive).
        DeviceInputCase{"character_device_by_another_name", "Z:\\dev\\zero"}),
    [](const ::testing::TestParamInfo<DeviceInputCase>& info) { return info.param.name; });
// clang-format on

// `korvelin *.asm` in cmd.exe reaches the command as typed (cmd.exe expands
// nothing), and the C runtime must not expand it either: it would make the
// other names the stamp.
TEST(WindowsArguments, WildcardsAreNotExpanded) {
  TempDir dir;
  write_file(dir / "a.asm", TEXT);
  write_file(dir / "b.asm", TEXT);
  const RunResult r = run_binary({"*.asm"}, RunOptions().in(dir.path()));
  EXPECT_EQ(r.err, "\r\nCannot open input file\r\n");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"a.asm", "b.asm"}));
}

// The stamp as cmd.exe and PowerShell pass it: quoted blanks stay, and the
// C runtime's rules for quotes and backslashes give the arguments back.
TEST(WindowsArguments, StampComesThroughTheCommandLine) {
  TempDir dir;
  write_file(dir / "notes.txt", TEXT);
  // The third argument ends in a backslash before the quote that closes it.
  const RunResult r =
      run_binary({"notes.txt", "[v1.0  \"final\"", "C:\\CPM files\\", "]", "after"}, RunOptions().in(dir.path()));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(packed_file_fault(read_file(dir / "NOTES.TYT"), TEXT, "NOTES.TXT[v1.0  \"final\" C:\\CPM files\\ ]"), "");
}

}  // namespace
}  // namespace korvelin::test
