// The command in hostile surroundings: standard descriptors that are closed,
// full, broken or the packed file itself; too little address space or
// stack; and a second run writing the same output. Whatever happens, a
// status 0 comes with a whole, exact packed file, and a refusal leaves every
// file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <map>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "packer/engine.hpp"
#include "support/address_space.hpp"
#include "support/command_messages.hpp"
#include "support/run_binary.hpp"

namespace korvelin::test {
namespace {

namespace fs = std::filesystem;

// Why a test of resource limits cannot run here, or empty when it can.
std::string limits_unavailable() {
  if (WINDOWS_HOST) return "resource limits (RLIMIT_AS, RLIMIT_STACK) are POSIX only";
  if (under_test_wrapper()) return "the limits would bind the wrapper, not the command";
  if (SANITIZED) return "the sanitizers need more address space and stack than the limits leave";
  return "";
}

// Numbered lines, as `seq` gives, around a stretch of noise: matches and
// literals both, and a packed file of more than one 64 KiB buffer, so that a
// small file-size limit makes a write fail in the middle of the stream.
Bytes mixed_input() {
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += std::to_string(i) + (i % 7 == 0 ? " seven\n" : "\n");
  Bytes bytes = to_bytes(text);
  const Bytes noise = random_bytes(100000, 6);
  bytes.insert(bytes.end(), noise.begin(), noise.end());
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

const Bytes INPUT = mixed_input();

// Every file in a directory, by name, with its contents.
std::map<std::string, Bytes> snapshot(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : list_directory(dir)) files[name] = read_file(dir / name);
  return files;
}

// The packed file of INPUT as h.txt, from a run in plain surroundings.
const Bytes& reference_h_tyt() {
  static const Bytes packed = [] {
    TempDir dir;
    write_file(dir / "h.txt", INPUT);
    const RunResult r = run_binary({"h.txt"}, RunOptions().in(dir.path()));
    return r.exit_code == 0 ? read_file(dir / "H.TYT") : Bytes();
  }();
  return packed;
}

// Closes on scope exit.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) close_descriptor(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// ---------------------------------------------------------------------------
// Standard descriptors. The run packs h.txt into H.TYT in a directory that
// may already hold an H.TYT; standard output and standard error are whatever
// the case makes of them, and some cases also close descriptors or make the
// output's writes fail.

// Standard error: the capture pipe, `2> H.TYT`, `2>> H.TYT` over an older
// file, or standard output's descriptor (`2>&1`).
enum class Stderr { Captured, OntoOutput, AppendingOntoOutput, OntoStdout };

struct StreamsCase {
  std::string name;
  // Opens the descriptor that becomes standard output, or returns -1 for the
  // usual capture pipe. May leave files in the run directory.
  std::function<int(const fs::path& dir)> make_stdout;
  std::vector<int> closed;
  std::optional<std::uint64_t> file_size_limit;  // set: the output's writes fail there
  OnlyOn only = {};
  Stderr err = Stderr::Captured;
};

void PrintTo(const StreamsCase& c, std::ostream* os) { *os << c.name; }

int open_or_throw(const fs::path& path, int flags) { return open_descriptor(path, flags); }

const OnlyOn FILE_SIZE_LIMIT = posix_only("a file-size limit (RLIMIT_FSIZE) is POSIX only");

// `korvelin h.txt > H.TYT`: the shell has truncated the output and points
// descriptor 1 at its start.
int onto_output_truncating(const fs::path& dir) { return open_or_throw(dir / "H.TYT", O_WRONLY | O_CREAT | O_TRUNC); }

// `korvelin h.txt >> H.TYT` over an older, longer file of that name.
int onto_output_appending(const fs::path& dir) {
  write_file(dir / "H.TYT", random_bytes(3000, 4));
  return open_or_throw(dir / "H.TYT", O_WRONLY | O_CREAT | O_APPEND);
}

// `{ cat old; korvelin h.txt; } > H.TYT`: descriptor 1 stands far past the
// end of the packed file that is about to be written.
int onto_output_past_its_end(const fs::path& dir) {
  const int fd = onto_output_truncating(dir);
  if (::lseek(fd, 1 << 20, SEEK_SET) < 0) throw std::system_error(errno, std::generic_category(), "lseek");
  return fd;
}

int onto_dev_full(const fs::path&) { return open_or_throw("/dev/full", O_WRONLY); }

// A pipe whose reader has gone before the run starts.
int onto_pipe_without_reader(const fs::path&) { return pipe_without_reader(); }

int captured(const fs::path&) { return -1; }

class StandardStreamsTest : public ::testing::TestWithParam<StreamsCase> {};

TEST_P(StandardStreamsTest, PackedFileIsExactOrALeadingPart) {
  const StreamsCase& c = GetParam();
  const bool stderr_closed = std::find(c.closed.begin(), c.closed.end(), 2) != c.closed.end();
  if (stderr_closed && under_test_wrapper()) {
    GTEST_SKIP() << "a wrapper started without standard error gives its number to files of its own";
  }
  const bool stderr_seen = c.err == Stderr::Captured && !stderr_closed;
  const Bytes& reference = reference_h_tyt();
  ASSERT_FALSE(reference.empty()) << "the run in plain surroundings failed";
  TempDir dir;
  write_file(dir / "h.txt", INPUT);

  RunOptions options = RunOptions().in(dir.path()).with_closed(c.closed);
  const OwnedFd out(c.make_stdout(dir.path()));
  if (out.get() >= 0) options.with_stdout(out.get());
  const OwnedFd err(c.err == Stderr::OntoOutput            ? onto_output_truncating(dir.path())
                    : c.err == Stderr::AppendingOntoOutput ? onto_output_appending(dir.path())
                                                           : -1);
  if (err.get() >= 0) options.with_stderr(err.get());
  if (c.err == Stderr::OntoStdout) options.with_stderr(out.get());
  if (c.file_size_limit) options.with_file_size_limit(*c.file_size_limit);
  const RunResult r = run_binary({"h.txt"}, options);

  ASSERT_EQ(r.signal, 0);
  const Bytes written = read_file(dir / "H.TYT");
  if (!c.file_size_limit) {
    EXPECT_EQ(r.exit_code, 0);
    if (stderr_seen) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(packed_file_fault(written, INPUT, "H.TXT"), "");
  } else {
    EXPECT_EQ(r.exit_code, 255);
    if (stderr_seen) {
      EXPECT_EQ(r.err, host_text(ERR_OUTPUT_STREAM));
    }
    // Nothing but the packed bytes, as far as the file layer took them.
    ASSERT_LE(written.size(), reference.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), reference.begin()));
  }
  EXPECT_TRUE(read_file(dir / "h.txt") == INPUT) << "the input was changed";
}

// Fits the header and a little more: the first buffer flush fails.
constexpr std::uint64_t SMALL_LIMIT = 1000;

INSTANTIATE_TEST_SUITE_P(
    Streams, StandardStreamsTest,
    ::testing::ValuesIn(on_this_host<StreamsCase>(
        {// The progress line, held until the exit, used to land over the header.
         StreamsCase{"stdout_onto_output", onto_output_truncating, {}, {}},
         // ...or after the filler, with `>>`.
         StreamsCase{"stdout_appending_onto_output", onto_output_appending, {}, {}},
         // Written early or not, a line at that offset would follow the filler after a hole.
         StreamsCase{"stdout_onto_output_past_its_end", onto_output_past_its_end, {}, {}},
         StreamsCase{"stdout_dev_full", onto_dev_full, {}, {}, posix_only("/dev/full is a device of Linux")},
         // Used to die of SIGPIPE at the exit.
         StreamsCase{"stdout_pipe_without_reader", onto_pipe_without_reader, {}, {}},
         // Used to print the message and then die of SIGPIPE instead of exiting 255.
         StreamsCase{
             "stdout_pipe_without_reader_and_output_fails", onto_pipe_without_reader, {}, SMALL_LIMIT, FILE_SIZE_LIMIT},
         StreamsCase{"stdout_closed", captured, {1}, {}},
         // The input took descriptor 0 and the output 1, where the progress line went.
         StreamsCase{"stdin_and_stdout_closed", captured, {0, 1}, {}},
         StreamsCase{"all_standard_descriptors_closed", captured, {0, 1, 2}, {}},
         // A failure with nowhere to report it still ends with 255.
         StreamsCase{"stdout_and_stderr_closed_and_output_fails", captured, {1, 2}, SMALL_LIMIT, FILE_SIZE_LIMIT},
         // Standard error onto the output: a message used to land over the header
         // (`2>`, `2>&1`) or after the filler (`2>>`); now the status alone tells.
         // clang-format off
         StreamsCase{"stderr_onto_output", captured, {}, {}, {}, Stderr::OntoOutput},
         StreamsCase{"stderr_onto_output_and_output_fails", captured, {}, SMALL_LIMIT, FILE_SIZE_LIMIT,
                     Stderr::OntoOutput},
         StreamsCase{"stderr_appending_onto_output", captured, {}, {}, {}, Stderr::AppendingOntoOutput},
         // An append meets the size limit too, so only status and leading part can show here.
         StreamsCase{"stderr_appending_onto_output_and_output_fails", captured, {}, SMALL_LIMIT, FILE_SIZE_LIMIT,
                     Stderr::AppendingOntoOutput},
         StreamsCase{"stdout_and_stderr_onto_output", onto_output_truncating, {}, {}, {}, Stderr::OntoStdout},
         StreamsCase{"stdout_and_stderr_onto_output_and_output_fails", onto_output_truncating, {}, SMALL_LIMIT,
                     FILE_SIZE_LIMIT, Stderr::OntoStdout}})),
    // clang-format on
    [](const ::testing::TestParamInfo<StreamsCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Address space. Just below the limit at which a run first gets through,
// the run cannot have its memory; it must then say so and touch nothing.
// Every input ends the same way there, since the memory is taken before the
// input is even opened. Further below, the C library itself cannot start,
// which the sweep stays clear of.

struct MemoryCase {
  std::string name;
  std::string arg;
  std::function<void(const fs::path& dir)> setup;
  std::string_view err;  // empty: the run packs h.txt into H.TYT
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint64_t PAGE = 4096;

class AddressSpaceTest : public ::testing::TestWithParam<MemoryCase> {
 protected:
  void SetUp() override {
    const std::string why = limits_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  struct Run {
    RunResult result;
    std::map<std::string, Bytes> before;
    std::map<std::string, Bytes> after;
  };

  // One run in a fresh directory, under `limit` bytes of address space if set.
  static Run run_case(const MemoryCase& c, std::optional<std::uint64_t> limit) {
    TempDir dir;
    c.setup(dir.path());
    Run run;
    run.before = snapshot(dir.path());
    RunOptions options = RunOptions().in(dir.path());
    if (limit) options.with_address_space_limit(*limit);
    run.result = run_binary({c.arg}, options);
    run.after = snapshot(dir.path());
    return run;
  }

  // What the run gives with all the memory it wants.
  static bool is_usual(const MemoryCase& c, const Run& run) {
    const RunResult& r = run.result;
    if (r.signal != 0) return false;
    if (c.err.empty()) {
      const auto packed = run.after.find("H.TYT");
      return r.exit_code == 0 && r.err.empty() && r.out == "\nH.TXT --> H.TYT\n" && packed != run.after.end() &&
             packed_file_fault(packed->second, INPUT, "H.TXT").empty();
    }
    return r.exit_code == 255 && r.err == c.err && r.out.empty() && run.after == run.before;
  }

  static bool is_refusal_for_memory(const Run& run) {
    const RunResult& r = run.result;
    return r.signal == 0 && r.exit_code == 255 && r.err == ERR_NOT_ENOUGH_MEMORY && r.out.empty() &&
           run.after == run.before;
  }
};

TEST_P(AddressSpaceTest, BelowWhatTheRunNeedsItRefusesAndTouchesNothing) {
  const MemoryCase& c = GetParam();
  ASSERT_TRUE(is_usual(c, run_case(c, std::nullopt))) << "the run without a limit";

  // The lowest limit, in whole pages, at which the run ends as usual.
  std::uint64_t fails = 64 * PAGE;
  std::uint64_t works = std::uint64_t{1} << 30;
  ASSERT_TRUE(is_usual(c, run_case(c, works))) << "1 GiB of address space should be plenty";
  while (works - fails > PAGE) {
    const std::uint64_t mid = (fails + works) / 2 / PAGE * PAGE;
    if (is_usual(c, run_case(c, mid))) {
      works = mid;
    } else {
      fails = mid;
    }
  }
  RecordProperty("first_limit_that_works_kib", static_cast<int>(works / 1024));

  // Half the run's block below that point still leaves the C library room to start.
  const std::uint64_t band = (sizeof(packer::Engine) / 2 + PAGE - 1) / PAGE * PAGE;
  int refusals = 0;
  for (std::uint64_t limit = works - band; limit <= works + 2 * PAGE; limit += PAGE) {
    const Run run = run_case(c, limit);
    const RunResult& r = run.result;
    const bool refused = is_refusal_for_memory(run);
    refusals += refused ? 1 : 0;
    EXPECT_TRUE(refused || is_usual(c, run))
        << "at " << limit / 1024 << " KiB (" << static_cast<std::int64_t>(limit - works) / 1024
        << " KiB from the first that works): status " << r.exit_code << ", signal " << r.signal << ", stderr \""
        << r.err << "\"" << (run.after == run.before ? "" : ", files changed");
  }
  EXPECT_GT(refusals, 0) << "the sweep never met the shortage it is about";
}

void with_old_output(const fs::path& dir) {
  write_file(dir / "h.txt", INPUT);
  // Must survive a refused run whole.
  write_file(dir / "H.TYT", random_bytes(5000, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AddressSpaceTest,
    ::testing::Values(MemoryCase{"packs_over_an_old_output", "h.txt", with_old_output, ""},
                      // These used to throw their refusal, which takes memory of its own.
                      MemoryCase{"empty_input", "e.txt", [](const fs::path& d) { write_file(d / "e.txt", ""); },
                                 ERR_NULL_INPUT},
                      MemoryCase{"packed_input", "p.tyt",
                                 [](const fs::path& d) {
                                   write_file(d / "p.tyt", Bytes{0x76, 0xFD, 0x48, 0x00});
                                 },
                                 ERR_ALREADY_PACKED},
                      MemoryCase{"missing_input", "absent.txt", [](const fs::path&) {}, ERR_CANNOT_OPEN_INPUT}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A 32 KiB stack. The encoder context alone is about 30 KB; on the stack it
// overflowed after the output had been truncated, leaving an old file of
// that name at 0 bytes. The environment is left empty, since exec takes at
// most a quarter of the stack limit for it and the arguments.

struct StackCase {
  std::string name;
  Bytes input;
  std::optional<std::uint64_t> file_size_limit;
  std::string_view err;  // empty: the run packs
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

class SmallStackTest : public ::testing::TestWithParam<StackCase> {
 protected:
  void SetUp() override {
    const std::string why = limits_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_P(SmallStackTest, RunsIn32KiB) {
  const StackCase& c = GetParam();
  TempDir dir;
  write_file(dir / "h.txt", c.input);
  const Bytes old_output = random_bytes(5000, 5);
  write_file(dir / "H.TYT", old_output);

  RunOptions options = RunOptions().in(dir.path()).with_stack_limit(32 * 1024).with_environment({});
  if (c.file_size_limit) options.with_file_size_limit(*c.file_size_limit);
  const RunResult r = run_binary({"h.txt"}, options);

  ASSERT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, c.err);
  const Bytes written = read_file(dir / "H.TYT");
  if (c.err.empty()) {
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(packed_file_fault(written, c.input, "H.TXT"), "");
  } else {
    EXPECT_EQ(r.exit_code, 255);
    if (c.err == ERR_NULL_INPUT) {
      EXPECT_TRUE(written == old_output) << "a refused run touched the output";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, SmallStackTest,
                         ::testing::Values(StackCase{"packs", INPUT, {}, ""},
                                           // The failure unwinds through the encoder on the same stack.
                                           StackCase{"output_fails", INPUT, SMALL_LIMIT, ERR_OUTPUT_STREAM},
                                           StackCase{"refused_input", {}, {}, ERR_NULL_INPUT}),
                         [](const ::testing::TestParamInfo<StackCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Two runs that pack a/readme.txt and b/readme.txt at the same time, both
// into ./README.TYT, as `xargs -P` does. Each input takes long enough to pack
// that the two overlap. They used to both exit 0 over a file that was
// neither; now the one that finds the output locked refuses before touching
// it, and one that starts after the other has finished simply rewrites it.

TEST(ConcurrentRuns, NeverBothSucceedOverAMixedFile) {
  TempDir dir;
  const std::array<Bytes, 2> inputs = {random_bytes(1 << 20, 21), random_bytes(1 << 20, 22)};
  write_file(dir / "a" / "readme.txt", inputs[0]);
  write_file(dir / "b" / "readme.txt", inputs[1]);
  const std::array<std::string, 2> args = {"a/readme.txt", "b/readme.txt"};

  constexpr int ROUNDS = 4;
  int refusals = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    std::array<RunResult, 2> results;
    // A spin rather than std::latch: the latch of MinGW's libstdc++ 12 (an
    // atomic wait without a futex beneath) can miss the wake-up of the thread
    // that arrived first, and hung this test under Wine.
    std::atomic<int> arrived = 0;
    auto run = [&](std::size_t i) {
      ++arrived;
      while (arrived.load() < 2) std::this_thread::yield();
      results[i] = run_binary({args[i]}, RunOptions().in(dir.path()));
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();

    std::vector<std::size_t> succeeded;
    for (std::size_t i = 0; i < 2; ++i) {
      const RunResult& r = results[i];
      ASSERT_EQ(r.signal, 0) << "round " << round << ", run " << i;
      if (r.exit_code == 0) {
        succeeded.push_back(i);
        EXPECT_EQ(r.err, "");
      } else {
        ++refusals;
        EXPECT_EQ(r.exit_code, 255) << "round " << round << ", run " << i;
        EXPECT_EQ(r.err, host_text(ERR_CANNOT_OPEN_OUTPUT)) << "round " << round << ", run " << i;
        EXPECT_EQ(r.out, "") << "a refused run announced itself";
      }
    }
    ASSERT_FALSE(succeeded.empty()) << "round " << round << ": both runs were refused";
    const Bytes packed = read_file(dir / "README.TYT");
    const bool matches = std::any_of(succeeded.begin(), succeeded.end(), [&](std::size_t i) {
      return packed_file_fault(packed, inputs[i], "README.TXT").empty();
    });
    EXPECT_TRUE(matches) << "round " << round << ": status 0 beside a file that is neither input's ("
                         << packed_file_fault(packed, inputs[succeeded.front()], "README.TXT") << ")";
  }
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(read_file(dir / args[i]) == inputs[i]) << "an input was changed";
  // Each run takes tens of milliseconds and both start together.
  EXPECT_GT(refusals, 0) << "the runs never overlapped, so the test proved nothing";
}

}  // namespace
}  // namespace korvelin::test
