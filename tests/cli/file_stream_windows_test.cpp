// The Windows file layer against its system's own rules: byte-range locks,
// share modes, the read-only attribute, devices reached by name or by a
// pipe's path, and newlines on the standard streams.
#include "cli/file_stream.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <windows.h>

#include "support/run_binary.hpp"

namespace korvelin::test {
namespace {

using namespace korvelin::cli;

namespace fs = std::filesystem;

// Closes on scope exit.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ~Handle() {
    if (open()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool open() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

Handle open_existing(const fs::path& path, DWORD access, DWORD share) {
  return Handle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// An existing output that the run must not touch, held in some way by the
// case; the refusal must leave it as it was.
struct HeldOutputCase {
  std::string name;
  // Holds OUT.TYT for as long as the returned handle is open (or changes it
  // for good and returns none).
  Handle (*hold)(const fs::path& output);
};

void PrintTo(const HeldOutputCase& c, std::ostream* os) { *os << c.name; }

// Another run writing the file holds a lock on all of it.
Handle locked_by_another_run(const fs::path& output) {
  Handle holder = open_existing(output, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  OVERLAPPED at{};
  if (!holder.open() ||
      LockFileEx(holder.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at) == 0) {
    ADD_FAILURE() << "could not take the lock, error " << GetLastError();
  }
  return holder;
}

// An editor that has the file open and lets others only read it.
Handle open_without_write_sharing(const fs::path& output) {
  Handle holder = open_existing(output, GENERIC_READ, FILE_SHARE_READ);
  if (!holder.open()) ADD_FAILURE() << "could not open the file, error " << GetLastError();
  return holder;
}

// GENERIC_WRITE on such a file fails on Windows, though not for every user
// under Wine; either way the run must refuse it.
Handle made_read_only(const fs::path& output) {
  if (SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY) == 0) ADD_FAILURE() << "error " << GetLastError();
  return Handle(nullptr);
}

class FileSinkHeldOutputTest : public ::testing::TestWithParam<HeldOutputCase> {};

TEST_P(FileSinkHeldOutputTest, IsRefusedAndLeftWhole) {
  TempDir dir;
  const Bytes other = random_bytes(5000, 10);
  write_file(dir / "OUT.TYT", other);
  {
    const Handle holder = GetParam().hold(dir / "OUT.TYT");
    EXPECT_FALSE(FileSink::create(utf8_of(dir / "OUT.TYT"), FileIdentity{}).has_value());
  }
  SetFileAttributesW((dir / "OUT.TYT").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(dir / "OUT.TYT"), other);
  EXPECT_TRUE(FileSink::create(utf8_of(dir / "OUT.TYT"), FileIdentity{}).has_value()) << "once it is let go";
}

INSTANTIATE_TEST_SUITE_P(Holders, FileSinkHeldOutputTest,
                         ::testing::Values(HeldOutputCase{"locked_by_another_run", locked_by_another_run},
                                           HeldOutputCase{"open_without_write_sharing", open_without_write_sharing},
                                           HeldOutputCase{"read_only", made_read_only}),
                         [](const ::testing::TestParamInfo<HeldOutputCase>& info) { return info.param.name; });

// While a run writes, its lock keeps every other writer out of the file.
TEST(FileSinkTest, HoldsItsLockUntilClosed) {
  TempDir dir;
  auto sink = FileSink::create(utf8_of(dir / "OUT.TYT"), FileIdentity{});
  ASSERT_TRUE(sink);
  EXPECT_FALSE(FileSink::create(utf8_of(dir / "OUT.TYT"), FileIdentity{}).has_value());
  ASSERT_TRUE(sink->close());
  EXPECT_TRUE(FileSink::create(utf8_of(dir / "OUT.TYT"), FileIdentity{}).has_value());
}

// Opening a device name opens the device, in any directory: CON.TYT in the
// current one is the console. The name alone must stop it, before anything
// is opened: through the \\?\ form, which would reach a plain file of that
// name instead, a refusal can come from nothing else.
TEST(FileSinkTest, DeviceNamesAreRefusedBeforeAnythingIsOpened) {
  TempDir dir;
  const std::wstring literal = L"\\\\?\\" + dir.path().wstring() + L"\\";
  for (const char* name : {"CON.TYT", "con.cy", "AUX.YYY", "NUL.TYT", "PRN.TYT", "COM1.TYT", "LPT1.TYT", "CON .TYT"}) {
    EXPECT_FALSE(FileSink::create(utf8_of(dir / name), FileIdentity{}).has_value()) << name;
    EXPECT_FALSE(FileSink::create(utf8_of(literal + utf8_path(name).wstring()), FileIdentity{}).has_value()) << name;
  }
  EXPECT_TRUE(list_directory(dir.path()).empty());
}

// A name the device rule does not know can still reach something that is no
// file on a disk; the handle's type gives it away.
TEST(FileSinkTest, PipeReachedByItsPathIsRefused) {
  const std::wstring name = L"\\\\.\\pipe\\korvelin-test-" + std::to_wstring(GetCurrentProcessId());
  const Handle server(
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(server.open()) << "error " << GetLastError();
  EXPECT_FALSE(FileSink::create(utf8_of(fs::path(name)), FileIdentity{}).has_value());
}

// What write_quietly writes, with standard error pointed at a scratch file.
std::string written_to_standard_error(std::initializer_list<std::string_view> parts) {
  TempDir dir;
  const fs::path file = dir / "stderr.txt";
  std::string bytes;
  {
    const Handle capture(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!capture.open()) throw std::runtime_error("cannot create " + utf8_of(file));
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, capture.get());
    write_quietly(StandardStream::Error, parts);
    SetStdHandle(STD_ERROR_HANDLE, saved);
  }
  const Bytes written = read_file(file);
  return std::string(written.begin(), written.end());
}

TEST(WriteQuietlyTest, EveryNewlineBecomesCrLf) {
  EXPECT_EQ(written_to_standard_error({"\n", "Cannot open output file", "\n"}), "\r\nCannot open output file\r\n");
  EXPECT_EQ(written_to_standard_error({"\n\n", "", "a\nb", "\n"}), "\r\n\r\na\r\nb\r\n");
}

// Longer than the layer's buffer, with newlines at both sides of where it
// fills: no newline may lose its CR at the seam.
TEST(WriteQuietlyTest, LongTextKeepsEveryCrLf) {
  std::string text;
  for (int i = 0; text.size() < 1500; ++i) text += std::string(static_cast<std::size_t>(i % 7), 'x') + "\n";
  EXPECT_EQ(written_to_standard_error({text, "end\n"}), host_text(text + "end\n"));
}

}  // namespace
}  // namespace korvelin::test
