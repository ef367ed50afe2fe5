// More than 4 GiB of input through the built command: no count of input
// bytes may wrap at 32 bits, and memory must stay flat however long the
// input. Takes about 75 s and 80 MB of disk under /tmp (the packed file;
// the input is sparse), so it runs only with KORVELIN_LARGE_TESTS=1 in the
// environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/lzh_decoder.hpp"
#include "support/run_binary.hpp"

namespace korvelin::test {
namespace {

constexpr std::uint64_t INPUT_SIZE = (std::uint64_t{1} << 32) + 1000;

struct Mark {
  std::uint64_t offset;
  std::uint8_t byte;
};

// Non-zero bytes in a sparse file of zeros: where a 31- or 32-bit count
// would turn over, and at the very end.
constexpr std::array<Mark, 8> MARKS = {{
    {(std::uint64_t{1} << 31) - 1, 0x31},
    {std::uint64_t{1} << 31, 0x32},
    {(std::uint64_t{1} << 32) - 1, 0x41},
    {std::uint64_t{1} << 32, 0x42},
    {(std::uint64_t{1} << 32) + 1, 0x43},
    {(std::uint64_t{1} << 32) + 61, 0x44},
    {INPUT_SIZE - 2, 0xFE},
    {INPUT_SIZE - 1, 0xFF},
}};

#if !defined(_WIN32)
std::uint16_t marks_checksum() {
  std::uint16_t sum = 0;
  for (const Mark& m : MARKS) sum = static_cast<std::uint16_t>(sum + m.byte);
  return sum;
}

void make_sparse_input(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(INPUT_SIZE)), 0);
  for (const Mark& m : MARKS) {
    ASSERT_EQ(::pwrite(fd, &m.byte, 1, static_cast<off_t>(m.offset)), 1);
  }
  ASSERT_EQ(::close(fd), 0);
}
#endif

// Compares the decoded bytes, block by block as the decoder hands them on,
// with the sparse file; keeps the first difference.
class SparseComparison {
 public:
  void operator()(std::span<const std::uint8_t> block) {
    std::size_t i = 0;
    while (i < block.size() && difference_.empty()) {
      const std::uint64_t offset = at_ + i;
      if (next_mark_ < MARKS.size() && MARKS[next_mark_].offset == offset) {
        if (block[i] != MARKS[next_mark_].byte) note(offset, block[i]);
        ++next_mark_;
        ++i;
        continue;
      }
      const std::uint64_t until = next_mark_ < MARKS.size() ? MARKS[next_mark_].offset : UINT64_MAX;
      const auto zeros = static_cast<std::size_t>(std::min<std::uint64_t>(block.size() - i, until - offset));
      const auto run = block.subspan(i, zeros);
      const auto nonzero = std::find_if(run.begin(), run.end(), [](std::uint8_t b) { return b != 0; });
      if (nonzero != run.end()) note(offset + static_cast<std::uint64_t>(nonzero - run.begin()), *nonzero);
      i += zeros;
    }
    at_ += block.size();
  }

  // Empty while every byte so far is the sparse file's.
  const std::string& difference() const { return difference_; }

 private:
  void note(std::uint64_t offset, std::uint8_t byte) {
    difference_ = "byte at offset " + std::to_string(offset) + " is " + std::to_string(byte);
  }

  std::uint64_t at_ = 0;
  std::size_t next_mark_ = 0;
  std::string difference_;
};

TEST(LargeInput, MoreThan4GiBPacksInConstantMemory) {
#if defined(_WIN32)
  GTEST_SKIP() << "the sparse input is made with POSIX calls, and a child's peak memory is measured on POSIX only";
#else
  const char* enabled = std::getenv("KORVELIN_LARGE_TESTS");
  if (enabled == nullptr || std::string(enabled) != "1") {
    GTEST_SKIP() << "set KORVELIN_LARGE_TESTS=1 to pack 4 GiB (about 75 s and 80 MB of disk)";
  }
  TempDir dir;
  // A small run first: what the command needs in memory when the input costs nothing.
  write_file(dir / "small.dat", to_bytes("a few bytes\n"));
  const RunResult small = run_binary({"small.dat"}, RunOptions().in(dir.path()));
  ASSERT_EQ(small.exit_code, 0) << small.err;

  make_sparse_input(dir / "big.dat");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "big.dat").c_str(), &st), 0);
  ASSERT_LT(st.st_blocks * 512, 1 << 20) << "the file system made the input file dense";

  RunOptions options = RunOptions().in(dir.path());
  options.timeout_ms = 30 * 60 * 1000;
  const auto started = std::chrono::steady_clock::now();
  const RunResult r = run_binary({"big.dat"}, options);
  const std::chrono::duration<double> packing = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.err, "");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "\nBIG.DAT --> BIG.DYT\n");
  if (test_wrapper().empty()) {
    // 1 MiB of slack over the small run; a buffer that grew with the input would show at once.
    EXPECT_LE(r.max_rss_kib, small.max_rss_kib + 1024) << "peak RSS of the small run: " << small.max_rss_kib << " KiB";
    EXPECT_LT(r.max_rss_kib, 8 * 1024);
  }
  std::printf("packed in %.1f s, peak RSS %ld KiB (small input: %ld KiB)\n", packing.count(), r.max_rss_kib,
              small.max_rss_kib);

  std::filesystem::remove(dir / "big.dat");
  // Read and decoded in chunks, in constant memory like the command.
  SparseComparison comparison;
  FileDecoder decoder([&](std::span<const std::uint8_t> block) { comparison(block); });
  std::ifstream packed(dir / "BIG.DYT", std::ios::binary);
  ASSERT_TRUE(packed.is_open());
  std::vector<std::uint8_t> chunk(1 << 20);
  for (;;) {
    packed.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    if (packed.gcount() <= 0) break;
    decoder.feed(std::span(chunk).first(static_cast<std::size_t>(packed.gcount())));
  }
  ASSERT_TRUE(packed.eof());
  ASSERT_TRUE(decoder.finish()) << decoder.error() << " (" << comparison.difference() << ")";
  std::printf("packed file: %llu bytes\n", static_cast<unsigned long long>(decoder.size()));

  EXPECT_EQ(decoder.size() % 128, 0U);
  EXPECT_EQ(decoder.label(), "BIG.DAT");
  EXPECT_EQ(comparison.difference(), "");
  EXPECT_EQ(decoder.stream().decoded(), INPUT_SIZE);
  EXPECT_EQ(decoder.computed_checksum(), marks_checksum());
  EXPECT_EQ(decoder.stored_checksum(), marks_checksum());
  EXPECT_LT(decoder.padding(), 128U);
#endif
}

}  // namespace
}  // namespace korvelin::test
