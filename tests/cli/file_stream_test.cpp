// FileSource and FileSink on either host: an output name that is the input
// itself, an existing output, inputs and outputs that are no regular file,
// and names outside ASCII. file_stream_posix_test.cpp and
// file_stream_windows_test.cpp take each layer to its own system's edges.
#include "cli/file_stream.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.hpp"

namespace korvelin::test {
namespace {

using namespace korvelin::cli;

namespace fs = std::filesystem;

// The output name may reach the input by another name; opening it with O_TRUNC
// before comparing identities would empty the input.
struct SameFileCase {
  std::string name;
  // Makes the name under which the input is then opened for output.
  fs::path (*alias_of)(const fs::path& input);
  bool posix_only = false;
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

class FileSinkSameFileTest : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(FileSinkSameFileTest, RefusesTheInputAndLeavesItWhole) {
  if (WINDOWS_HOST && GetParam().posix_only) {
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and MinGW's library cannot make them";
  }
  TempDir dir;
  const Bytes content = to_bytes("must survive\n");
  write_file(dir / "in.txt", content);
  const fs::path alias = GetParam().alias_of(dir / "in.txt");
  const auto source = FileSource::open(utf8_of(dir / "in.txt"));
  ASSERT_TRUE(source);

  EXPECT_FALSE(FileSink::create(utf8_of(alias), source->identity()).has_value());
  EXPECT_EQ(read_file(dir / "in.txt"), content);
}

fs::path hard_link_to(const fs::path& input) {
  fs::create_hard_link(input, input.parent_path() / "IN.TYT");
  return input.parent_path() / "IN.TYT";
}

fs::path symbolic_link_to(const fs::path& input) {
  fs::create_symlink(input.filename(), input.parent_path() / "IN.TYT");
  return input.parent_path() / "IN.TYT";
}

INSTANTIATE_TEST_SUITE_P(Aliases, FileSinkSameFileTest,
                         ::testing::Values(SameFileCase{"same_path", [](const fs::path& in) { return in; }},
                                           SameFileCase{"hard_link", hard_link_to},
                                           SameFileCase{"symbolic_link", symbolic_link_to, true}),
                         [](const ::testing::TestParamInfo<SameFileCase>& info) { return info.param.name; });

TEST(FileSinkTest, OtherExistingFileIsTruncated) {
  TempDir dir;
  write_file(dir / "in.txt", to_bytes("input"));
  write_file(dir / "OUT.TYT", random_bytes(5000, 9));
  const auto source = FileSource::open(utf8_of(dir / "in.txt"));
  ASSERT_TRUE(source);

  auto sink = FileSink::create(utf8_of(dir / "OUT.TYT"), source->identity());
  ASSERT_TRUE(sink);
  const Bytes fresh = to_bytes("new");
  ASSERT_TRUE(sink->write(fresh));
  ASSERT_TRUE(sink->close());
  EXPECT_EQ(read_file(dir / "OUT.TYT"), fresh);
}

TEST(FileSinkTest, DirectoryIsRefused) {
  TempDir dir;
  fs::create_directory(dir / "OUT.TYT");
  EXPECT_FALSE(FileSink::create(utf8_of(dir / "OUT.TYT"), FileIdentity{}).has_value());
  EXPECT_TRUE(fs::is_directory(dir / "OUT.TYT"));
}

TEST(FileSourceTest, DirectoryAndMissingFileAreRefused) {
  TempDir dir;
  fs::create_directory(dir / "sub.txt");
  EXPECT_FALSE(FileSource::open(utf8_of(dir / "sub.txt")).has_value());
  EXPECT_FALSE(FileSource::open(utf8_of(dir / "absent.txt")).has_value());
}

// The names come as UTF-8 on both hosts; Windows must turn them into the
// UTF-16 name of the same file, also outside its ANSI code page.
TEST(FileStreamTest, NamesOutsideAsciiReachTheirFiles) {
  TempDir dir;
  const std::string input_name = "\xCE\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80.txt";  // Omega, a CJK ideograph, an emoji
  const std::string output_name = "\xCE\xA9\xE4\xB8\xAD.TYT";
  const Bytes content = random_bytes(70000, 12);
  write_file(dir / input_name, content);

  auto source = FileSource::open(utf8_of(dir / input_name));
  ASSERT_TRUE(source);
  Bytes read;
  Bytes buffer(4096);
  for (;;) {
    const ReadResult r = source->read(buffer);
    ASSERT_FALSE(r.failed);
    if (r.count == 0) break;
    read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.count));
  }
  EXPECT_TRUE(read == content);

  auto sink = FileSink::create(utf8_of(dir / output_name), source->identity());
  ASSERT_TRUE(sink);
  ASSERT_TRUE(sink->write(content));
  ASSERT_TRUE(sink->close());
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{output_name, input_name}));
  EXPECT_TRUE(read_file(dir / output_name) == content);
}

}  // namespace
}  // namespace korvelin::test
