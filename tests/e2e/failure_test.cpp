// The command against a hostile file system: a full disk, outputs it must not
// write, inputs that are not regular files, and input through a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "io/output_channel.hpp"
#include "support/command_messages.hpp"
#include "support/lzh_decoder.hpp"
#include "support/run_binary.hpp"

namespace korvelin::test {
namespace {

namespace fs = std::filesystem;

// Compressible text with incompressible stretches, long enough that a pipe
// hands it over in several reads.
Bytes mixed_input() {
  Bytes bytes;
  const Bytes noise = random_bytes(30000, 11);
  for (int round = 0; round < 4; ++round) {
    for (int line = 0; line < 400; ++line) {
      const std::string text =
          "line " + std::to_string(line * round) + " of the mixed input, round " + std::to_string(round) + "\n";
      bytes.insert(bytes.end(), text.begin(), text.end());
    }
    bytes.insert(bytes.end(), noise.begin() + round * 7000, noise.begin() + round * 7000 + 9000);
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// A file-size limit makes the output's writes fail for real, at a place the
// test chooses relative to the 64 KiB pieces the file is written in.

constexpr std::uint64_t BUFFER = io::OutputChannel::PIECE_SIZE;

enum class Outcome { Success, StreamError, SilentFailure };
enum class Base { Buffers, WholeBuffersOfTotal, Total };

struct LimitCase {
  std::string name;
  Base base;
  std::uint64_t buffers;  // for Base::Buffers
  std::int64_t offset;
  Outcome outcome;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

constexpr std::string_view NO_FILE_SIZE_LIMIT = "a file-size limit (RLIMIT_FSIZE) is POSIX only";

class FileSizeLimitTest : public ::testing::TestWithParam<LimitCase> {
 protected:
  // The packed file without a limit, to know where each limit falls.
  static void SetUpTestSuite() {
    if (WINDOWS_HOST) return;
    input_ = random_bytes(200000, 1);
    TempDir dir;
    write_file(dir / "random.bin", input_);
    const RunResult r = run_binary({"random.bin"}, RunOptions().in(dir.path()));
    if (r.exit_code == 0) reference_ = read_file(dir / "RANDOM.BYN");
  }

  void SetUp() override {
    if (WINDOWS_HOST) GTEST_SKIP() << NO_FILE_SIZE_LIMIT;
  }

  static std::uint64_t limit_for(const LimitCase& c) {
    const std::uint64_t total = reference_.size();
    const std::uint64_t base = c.base == Base::Buffers               ? c.buffers * BUFFER
                               : c.base == Base::WholeBuffersOfTotal ? total / BUFFER * BUFFER
                                                                     : total;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(base) + c.offset);
  }

  static inline Bytes input_;
  static inline Bytes reference_;
};

TEST_P(FileSizeLimitTest, FailsWhereTheLimitIs) {
  const LimitCase& c = GetParam();
  const Bytes& reference = reference_;
  ASSERT_FALSE(reference.empty()) << "the run without a limit failed";
  // The cases need two full flushes and a final partial buffer of more than one byte.
  ASSERT_GT(reference.size(), 2 * BUFFER);
  ASSERT_GE(reference.size() % BUFFER, 2u);
  const std::uint64_t limit = limit_for(c);

  TempDir dir;
  write_file(dir / "random.bin", input_);
  const RunResult r = run_binary({"random.bin"}, RunOptions().in(dir.path()).with_file_size_limit(limit));

  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, host_text("\nRANDOM.BIN --> RANDOM.BYN\n")) << "the progress line comes before any failure";
  switch (c.outcome) {
    case Outcome::Success:
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exit_code, 0);
      break;
    case Outcome::StreamError:
      EXPECT_EQ(r.err, host_text(ERR_OUTPUT_STREAM));
      EXPECT_EQ(r.exit_code, 255);
      break;
    case Outcome::SilentFailure:
      EXPECT_EQ(r.err, "") << "a failure at the final close has no message";
      EXPECT_EQ(r.exit_code, 255);
      break;
  }
  // Whatever the file layer accepted stays: a leading part of the whole file.
  const Bytes written = read_file(dir / "RANDOM.BYN");
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(limit, reference.size()));
  ASSERT_EQ(written.size(), kept);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), reference.begin()));
  EXPECT_TRUE(read_file(dir / "random.bin") == input_) << "the input was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileSizeLimitTest,
    ::testing::Values(LimitCase{"no_room_at_all", Base::Buffers, 0, 0, Outcome::StreamError},
                      LimitCase{"header_only", Base::Buffers, 0, 20, Outcome::StreamError},
                      LimitCase{"just_below_one_buffer", Base::Buffers, 1, -1, Outcome::StreamError},
                      LimitCase{"exactly_one_buffer", Base::Buffers, 1, 0, Outcome::StreamError},
                      LimitCase{"just_above_one_buffer", Base::Buffers, 1, 1, Outcome::StreamError},
                      LimitCase{"last_full_flush_one_short", Base::WholeBuffersOfTotal, 0, -1, Outcome::StreamError},
                      // Every full buffer fits; only the last, partial one meets the limit at close.
                      LimitCase{"every_full_buffer_fits", Base::WholeBuffersOfTotal, 0, 0, Outcome::SilentFailure},
                      LimitCase{"final_part_gets_one_byte", Base::WholeBuffersOfTotal, 0, 1, Outcome::SilentFailure},
                      LimitCase{"whole_file_one_short", Base::Total, 0, -1, Outcome::SilentFailure},
                      LimitCase{"exactly_the_whole_file", Base::Total, 0, 0, Outcome::Success},
                      LimitCase{"above_the_whole_file", Base::Total, 0, 4096, Outcome::Success}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Output names that the run must not write: it refuses before truncating.

struct RefusedOutputCase {
  std::string name;
  std::string input_path;
  std::function<void(const fs::path& output, const fs::path& input)> make_output;
  OnlyOn only = {};
};

const OnlyOn SYMBOLIC_LINKS =
    posix_only("symbolic links need a privilege on Windows, and MinGW's library cannot make them");

void PrintTo(const RefusedOutputCase& c, std::ostream* os) { *os << c.name; }

class RefusedOutputTest : public ::testing::TestWithParam<RefusedOutputCase> {};

TEST_P(RefusedOutputTest, CannotOpenOutputAndInputIntact) {
  const RefusedOutputCase& c = GetParam();
  TempDir dir;
  const Bytes input = mixed_input();
  write_file(dir / c.input_path, input);
  c.make_output(dir / "IN.TYT", dir / c.input_path);
  const auto status_before = fs::symlink_status(dir / "IN.TYT").type();

  const RunResult r = run_binary({c.input_path}, RunOptions().in(dir.path()));

  EXPECT_EQ(r.err, host_text(ERR_CANNOT_OPEN_OUTPUT));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_TRUE(read_file(dir / c.input_path) == input) << "the input was changed";
  EXPECT_EQ(fs::symlink_status(dir / "IN.TYT").type(), status_before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RefusedOutputTest,
    ::testing::ValuesIn(on_this_host<RefusedOutputCase>(
        {RefusedOutputCase{"directory", "in.txt",
                           [](const fs::path& out, const fs::path&) { fs::create_directory(out); }},
         RefusedOutputCase{"symbolic_link_to_input", "in.txt",
                           [](const fs::path& out, const fs::path&) { fs::create_symlink("in.txt", out); },
                           SYMBOLIC_LINKS},
         RefusedOutputCase{"hard_link_to_input", "in.txt",
                           [](const fs::path& out, const fs::path& in) { fs::create_hard_link(in, out); }},
         // The input reached through another directory is still the same file.
         RefusedOutputCase{"symbolic_link_to_input_elsewhere", "sub/in.txt",
                           [](const fs::path& out, const fs::path&) { fs::create_symlink("sub/in.txt", out); },
                           SYMBOLIC_LINKS},
         RefusedOutputCase{"hard_link_to_input_elsewhere", "sub/in.txt",
                           [](const fs::path& out, const fs::path& in) { fs::create_hard_link(in, out); }}})),
    [](const ::testing::TestParamInfo<RefusedOutputCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Inputs that are not regular files.

#if !defined(_WIN32)
// Feeds a FIFO from a thread, a chunk at a time with a pause between, so the
// reader sees the bytes arrive in separate reads. Gives up if no reader ever
// opens the FIFO, so a run that fails early cannot hang the test.
class FifoWriter {
 public:
  FifoWriter(fs::path path, std::vector<Bytes> chunks)
      : thread_([path = std::move(path), chunks = std::move(chunks)] { feed(path, chunks); }) {}
  ~FifoWriter() { thread_.join(); }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  static void feed(const fs::path& path, const std::vector<Bytes>& chunks) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int fd = -1;
    // A non-blocking open fails with ENXIO until a reader has the FIFO open.
    while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (const Bytes& chunk : chunks) {
      std::size_t done = 0;
      while (done < chunk.size()) {
        const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ::close(fd);
          return;
        }
        done += static_cast<std::size_t>(n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
  }

  std::thread thread_;
};
#endif

std::vector<Bytes> split(const Bytes& bytes, std::size_t chunk) {
  std::vector<Bytes> chunks;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    chunks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + chunk)));
  }
  return chunks;
}

struct FifoCase {
  std::string name;
  std::vector<Bytes> chunks;
  std::string_view err;  // empty: the run packs
};

void PrintTo(const FifoCase& c, std::ostream* os) { *os << c.name; }

class FifoInputTest : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoInputTest, ReadsWhatTheWriterSends) {
#if defined(_WIN32)
  GTEST_SKIP() << "FIFOs are POSIX only";
#else
  const FifoCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "stream.txt").c_str(), 0600), 0);
  Bytes input;
  for (const Bytes& chunk : c.chunks) input.insert(input.end(), chunk.begin(), chunk.end());

  RunResult r;
  {
    FifoWriter writer(dir / "stream.txt", c.chunks);
    r = run_binary({"stream.txt"}, RunOptions().in(dir.path()));
  }

  EXPECT_EQ(r.err, c.err);
  if (c.err.empty()) {
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "\nSTREAM.TXT --> STREAM.TYT\n");
    EXPECT_EQ(packed_file_fault(read_file(dir / "STREAM.TYT"), input, "STREAM.TXT"), "");
  } else {
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"stream.txt"});
  }
#endif
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Fifos, FifoInputTest,
    ::testing::Values(FifoCase{"large_input_in_uneven_chunks", split(mixed_input(), 40000), ""},
                      // The signature check must wait for a second byte that comes in a later read.
                      FifoCase{"signature_split_across_writes", {{0x76}, {0xFD, 0x00, 0x01}}, ERR_ALREADY_PACKED},
                      FifoCase{"lone_76_then_end", {{0x76}}, ""},
                      FifoCase{"writer_sends_nothing", {}, ERR_NULL_INPUT}),
    [](const ::testing::TestParamInfo<FifoCase>& info) { return info.param.name; });
// clang-format on

struct SpecialInputCase {
  std::string name;
  std::function<void(const TempDir&)> setup;
  std::string arg;
  std::string_view err;
  std::string created;  // for a run that packs
  std::string label;
  OnlyOn only = {};
};

void PrintTo(const SpecialInputCase& c, std::ostream* os) { *os << c.name; }

const Bytes LINKED = to_bytes("reached through a symbolic link\n");

class SpecialInputTest : public ::testing::TestWithParam<SpecialInputCase> {};

TEST_P(SpecialInputTest, Run) {
  const SpecialInputCase& c = GetParam();
  TempDir dir;
  c.setup(dir);
  const std::vector<std::string> before = list_directory(dir.path());

  const RunResult r = run_binary({c.arg}, RunOptions().in(dir.path()));

  EXPECT_EQ(r.err, host_text(c.err));
  if (c.err.empty()) {
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(packed_file_fault(read_file(dir / c.created), LINKED, c.label), "");
  } else {
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_directory(dir.path()), before) << "a refused run created a file";
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SpecialInputTest,
                         ::testing::ValuesIn(on_this_host<SpecialInputCase>(
                             {SpecialInputCase{"dev_null", [](const TempDir&) {}, "/dev/null", ERR_NULL_INPUT, "", "",
                                               posix_only("/dev/null is POSIX; NUL is the Windows row")},
                              // The null device under its Windows name is a device's name, refused unopened.
                              SpecialInputCase{"nul_device", [](const TempDir&) {}, "NUL", ERR_CANNOT_OPEN_INPUT, "",
                                               "", windows_only("NUL is a device on Windows only")},
                              // The names come from the link, not from the file it points to.
                              SpecialInputCase{"symbolic_link_to_file",
                                               [](const TempDir& d) {
                                                 write_file(d / "real.dat", LINKED);
                                                 fs::create_symlink("real.dat", d / "alias.txt");
                                               },
                                               "alias.txt", "", "ALIAS.TYT", "ALIAS.TXT", SYMBOLIC_LINKS},
                              SpecialInputCase{
                                  "dangling_symbolic_link",
                                  [](const TempDir& d) { fs::create_symlink("gone.dat", d / "alias.txt"); },
                                  "alias.txt", ERR_CANNOT_OPEN_INPUT, "", "", SYMBOLIC_LINKS}})),
                         [](const ::testing::TestParamInfo<SpecialInputCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Standard input as the input file: a pipe cannot be rewound, yet the packed
// bytes must be those of the same input read from a file.

struct PipePathCase {
  std::string name;
  std::string path;
  std::string created;
  std::string label;
};

void PrintTo(const PipePathCase& c, std::ostream* os) { *os << c.name; }

// Windows has no path that reaches a process's standard input.
constexpr std::string_view NO_STDIN_PATH = "/dev/stdin and /dev/fd/0 are POSIX only";

class PipeInputTest : public ::testing::TestWithParam<PipePathCase> {
 protected:
  void SetUp() override {
    if (WINDOWS_HOST) GTEST_SKIP() << NO_STDIN_PATH;
  }
};

// The bytes from the end of the header up to the filler: stream and checksum.
Bytes stream_and_checksum(const Bytes& file) {
  const DecodedFile decoded = decode_file(file);
  if (!decoded.ok) return {};
  const std::size_t start = 7 + decoded.label.size();
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start),
               file.end() - static_cast<std::ptrdiff_t>(decoded.padding));
}

TEST_P(PipeInputTest, PacksLikeTheFile) {
  const PipePathCase& c = GetParam();
  const Bytes input = mixed_input();
  TempDir from_file;
  write_file(from_file / "data.txt", input);
  ASSERT_EQ(run_binary({"data.txt"}, RunOptions().in(from_file.path())).exit_code, 0);
  const Bytes reference = read_file(from_file / "DATA.TYT");

  TempDir from_pipe;
  const RunResult r = run_binary({c.path}, RunOptions().in(from_pipe.path()).with_stdin(input));

  ASSERT_EQ(r.err, "");
  ASSERT_EQ(r.exit_code, 0);
  const Bytes piped = read_file(from_pipe / c.created);
  ASSERT_EQ(packed_file_fault(piped, input, c.label), "");
  const Bytes expected = stream_and_checksum(reference);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(stream_and_checksum(piped) == expected) << "the names aside, the packed files differ";
}

INSTANTIATE_TEST_SUITE_P(Paths, PipeInputTest,
                         ::testing::Values(PipePathCase{"dev_stdin", "/dev/stdin", "STDIN.YYY", "STDIN.   "},
                                           PipePathCase{"dev_fd_0", "/dev/fd/0", "0.YYY", "0.   "}),
                         [](const ::testing::TestParamInfo<PipePathCase>& info) { return info.param.name; });

TEST(PipeInput, EmptyPipeIsNullInput) {
  if (WINDOWS_HOST) GTEST_SKIP() << NO_STDIN_PATH;
  TempDir dir;
  const RunResult r = run_binary({"/dev/stdin"}, RunOptions().in(dir.path()).with_stdin({}));
  EXPECT_EQ(r.err, host_text(ERR_NULL_INPUT));
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_TRUE(list_directory(dir.path()).empty());
}

}  // namespace
}  // namespace korvelin::test
