// More than 4 GiB of input through the built command: no count of input
// bytes may wrap at 32 bits, and memory must stay flat however long the
// input. Takes about two minutes and 100 MB of disk, so it runs only with
// KORVELIN_LARGE_TESTS=1 in the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/lzh_decoder.hpp"
#include "support/run_binary.hpp"

namespace korvelin::test {
namespace {

constexpr std::uint64_t INPUT_SIZE = (std::uint64_t{1} << 32) + 1000;
constexpr std::uint16_t END_SYMBOL = 256;
constexpr std::uint16_t LENGTH_OFFSET = 254;  // symbol = match length + 254
constexpr std::size_t RING_SIZE = 2048;
constexpr std::size_t LEADING_BLANKS = 1988;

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

// The shared reader keeps everything it decodes, 4 GiB here; this one keeps
// only the window and compares each byte with the sparse file as it comes.
class StreamingCheck {
 public:
  explicit StreamingCheck(std::span<const std::uint8_t> stream) : stream_(stream) {
    ring_.fill(0x20);
    const std::array<PositionCode, 64> codes = position_code_table();
    for (std::size_t high = 0; high < codes.size(); ++high) {
      by_code_[codes[high].length][codes[high].bits] = static_cast<std::int16_t>(high);
    }
  }

  // Empty when the stream decodes to the sparse file and ends with its end
  // symbol; otherwise the first fault.
  std::string run() {
    std::size_t next_mark = 0;
    for (;;) {
      std::uint16_t c = tree_.son(AdaptiveTree::ROOT_NODE);
      while (c < AdaptiveTree::NODE_COUNT) {
        int bit = next_bit();
        if (bit < 0) return "stream ends inside a symbol" + where();
        c = tree_.son(static_cast<std::uint16_t>(c + bit));
      }
      const auto symbol = static_cast<std::uint16_t>(c - AdaptiveTree::NODE_COUNT);
      tree_.update(symbol);
      if (symbol == END_SYMBOL) break;
      std::uint16_t length = 1;
      std::uint16_t distance = 0;
      if (symbol > END_SYMBOL) {
        length = static_cast<std::uint16_t>(symbol - LENGTH_OFFSET);
        if (!read_distance(distance)) return "stream ends inside a distance" + where();
        if (distance + std::uint64_t{1} > LEADING_BLANKS + decoded_) return "distance before the window" + where();
      }
      for (std::uint16_t i = 0; i < length; ++i) {
        const std::uint8_t byte = symbol < END_SYMBOL ? static_cast<std::uint8_t>(symbol)
                                                      : ring_[(ring_at_ + RING_SIZE - distance - 1) % RING_SIZE];
        ring_[ring_at_] = byte;
        ring_at_ = (ring_at_ + 1) % RING_SIZE;
        std::uint8_t expected = 0;
        if (next_mark < MARKS.size() && MARKS[next_mark].offset == decoded_) expected = MARKS[next_mark++].byte;
        if (byte != expected) return "byte at offset " + std::to_string(decoded_) + " differs" + where();
        sum_ = static_cast<std::uint16_t>(sum_ + byte);
        ++decoded_;
      }
    }
    if (bit_ % 8 != 0 && (stream_[bit_ / 8] & (0xFFU >> (bit_ % 8))) != 0) return "non-zero bits after the end";
    return "";
  }

  std::uint64_t decoded() const { return decoded_; }
  std::uint16_t sum() const { return sum_; }
  std::size_t bytes_used() const { return static_cast<std::size_t>((bit_ + 7) / 8); }

 private:
  int next_bit() {
    if (bit_ / 8 >= stream_.size()) return -1;
    const int bit = (stream_[bit_ / 8] >> (7 - bit_ % 8)) & 1;
    ++bit_;
    return bit;
  }

  bool read_distance(std::uint16_t& distance) {
    unsigned code = 0;
    for (unsigned length = 1; length <= 8; ++length) {
      const int bit = next_bit();
      if (bit < 0) return false;
      code = code << 1 | static_cast<unsigned>(bit);
      const std::int16_t high = by_code_[length][code];
      if (high < 0) continue;
      unsigned low = 0;
      for (int i = 0; i < 5; ++i) {
        const int b = next_bit();
        if (b < 0) return false;
        low = low << 1 | static_cast<unsigned>(b);
      }
      distance = static_cast<std::uint16_t>(static_cast<unsigned>(high) << 5 | low);
      return true;
    }
    return false;
  }

  std::string where() const { return " (bit " + std::to_string(bit_) + ", byte " + std::to_string(decoded_) + ")"; }

  std::span<const std::uint8_t> stream_;
  std::uint64_t bit_ = 0;
  AdaptiveTree tree_;
  std::array<std::uint8_t, RING_SIZE> ring_{};
  std::size_t ring_at_ = LEADING_BLANKS;
  std::uint64_t decoded_ = 0;
  std::uint16_t sum_ = 0;
  // The six high bits of a distance by code length and code; -1 where no code is.
  std::array<std::array<std::int16_t, 256>, 9> by_code_ = [] {
    std::array<std::array<std::int16_t, 256>, 9> table{};
    for (auto& row : table) row.fill(-1);
    return table;
  }();
};

TEST(LargeInput, MoreThan4GiBPacksInConstantMemory) {
  const char* enabled = std::getenv("KORVELIN_LARGE_TESTS");
  if (enabled == nullptr || std::string(enabled) != "1") {
    GTEST_SKIP() << "set KORVELIN_LARGE_TESTS=1 to pack 4 GiB (about two minutes)";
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

  const Bytes file = read_file(dir / "BIG.DYT");
  std::filesystem::remove(dir / "big.dat");
  ASSERT_EQ(file.size() % 128, 0U);
  const std::string label = "BIG.DAT";
  const std::size_t header = 2 + label.size() + 5;
  ASSERT_GT(file.size(), header + 2);
  const Bytes expected_header = [&] {
    Bytes h{0x76, 0xFD};
    h.insert(h.end(), label.begin(), label.end());
    h.insert(h.end(), {0x00, 0x20, 0x20, 0x00, 0x05});
    return h;
  }();
  ASSERT_TRUE(std::equal(expected_header.begin(), expected_header.end(), file.begin()));

  StreamingCheck check(std::span<const std::uint8_t>(file).subspan(header, file.size() - header - 2));
  ASSERT_EQ(check.run(), "");
  EXPECT_EQ(check.decoded(), INPUT_SIZE);
  EXPECT_EQ(check.sum(), marks_checksum());

  const std::size_t trailer = header + check.bytes_used();
  EXPECT_EQ(file[trailer], marks_checksum() & 0xFF);
  EXPECT_EQ(file[trailer + 1], marks_checksum() >> 8);
  const std::size_t filler = file.size() - trailer - 2;
  EXPECT_LT(filler, 128U);
  EXPECT_TRUE(std::all_of(file.end() - static_cast<std::ptrdiff_t>(filler), file.end(),
                          [](std::uint8_t b) { return b == 0x1A; }));
}

}  // namespace
}  // namespace korvelin::test
