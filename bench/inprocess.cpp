// In-process benchmark: the library on files already in memory, with no
// process start-up, timed as a whole and by component, in ns per input byte.
//
//   korvelin_bench_inprocess [-n RUNS] [--summary] PATH...
//
// A PATH is a file (its class is the folder it sits in), a folder of files
// (one class), or a folder of such folders (bench/corpus: one class each).
// Folders whose name starts with '_' or '.' are skipped, and so is the
// corpus's MANIFEST.tsv.
//
// For every file:
//   whole   korvelin::pack_buffer on the bytes: header, stream, trailer,
//           channels and allocations, into a memory sink.
//   finder  the encoder loop's window and tree work alone: the encoder's
//           own parse (lzh/parse.hpp) fed in 64 KiB pieces as the packer
//           feeds it, with steps that are counted and not coded. The decisions depend on the match
//           finder alone, so it takes exactly the encoder's steps.
//   coder   the symbols and distances that loop produced, recorded once and
//           replayed through the encoder's encode_symbol and encode_distance
//           into a BitWriter over an OutputChannel, emptied into memory.
//   rest    whole - finder - coder: channels, header, trailer, set-up.
//
// Each figure is the minimum of RUNS repetitions (default 5). Before timing,
// the replay wrapped in the header and trailer must equal pack_buffer's
// output byte for byte; every timed repetition is checked against its
// reference as well. Any difference stops the run with status 1.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "container/header.hpp"
#include "container/trailer.hpp"
#include "io/input_channel.hpp"
#include "io/output_channel.hpp"
#include "korvelin/korvelin.hpp"
#include "lzh/encoder.hpp"
#include "lzh/parse.hpp"

namespace {

namespace fs = std::filesystem;
using korvelin::io::InputChannel;
using korvelin::io::OutputChannel;
using korvelin::lzh::AdaptiveCoder;
using korvelin::lzh::BitWriter;
using korvelin::lzh::MatchFinder;
using Clock = std::chrono::steady_clock;

constexpr std::string_view STORED_NAME = "BENCH.DAT";

// Keeps the compiler from moving work on *p across the clock reads.
inline void clobber(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __asm__ __volatile__("" : : "g"(p) : "memory");
#else
  static const void* volatile sink;
  sink = p;
#endif
}

// One coded step: a literal (0 to 255) or a length symbol and its distance.
struct Step {
  std::uint16_t symbol;
  std::uint16_t distance;
};

// What the timed finder pass produced, to compare with the recorded stream.
struct Tally {
  std::uint64_t steps = 0;
  std::uint64_t sum = 0;
  bool operator==(const Tally&) const = default;
};

Tally tally_of(std::span<const Step> steps) {
  Tally t;
  for (const Step s : steps) {
    ++t.steps;
    t.sum += s.symbol > 255 ? (std::uint64_t{s.symbol} << 11) + s.distance : s.symbol;
  }
  return t;
}

// The encoder loop's parse without the coder. RECORD keeps every step in
// `steps`; otherwise only a tally is kept, which costs an add or two per step.
template <bool RECORD>
struct FinderSteps {
  void literal(std::uint8_t byte) { take(byte, 0); }
  void match(unsigned length, unsigned distance) { take(length + korvelin::lzh::LENGTH_SYMBOL_BASE, distance); }
  void take(unsigned symbol, unsigned distance) {
    if constexpr (RECORD) {
      steps->push_back({static_cast<std::uint16_t>(symbol), static_cast<std::uint16_t>(distance)});
    } else {
      ++tally.steps;
      tally.sum += symbol > 255 ? (std::uint64_t{symbol} << 11) + distance : symbol;
    }
  }
  std::vector<Step>* steps = nullptr;
  Tally tally;
};

template <bool RECORD>
Tally run_finder(MatchFinder& f, std::span<const std::uint8_t> input, [[maybe_unused]] std::vector<Step>* steps) {
  const auto in = std::make_unique<InputChannel>();
  FinderSteps<RECORD> taken;
  taken.steps = steps;
  korvelin::lzh::ParseState state;
  for (std::size_t offset = 0;;) {
    offset += in->take(input.subspan(offset));
    if (offset == input.size() && in->is_open()) in->end(korvelin::io::Ending::Ended);
    if (korvelin::lzh::parse_some(*in, f, taken, state, korvelin::lzh::input_step_limit(*in))) break;
  }
  if constexpr (RECORD) taken.tally = tally_of(*steps);
  return taken.tally;
}

// Memory whose storage is reserved up front, so that a timed run pays for
// copying its bytes and not for growing a vector.
class ReservedSink {
 public:
  explicit ReservedSink(std::size_t capacity) { bytes_.reserve(capacity); }
  void write(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  void clear() { bytes_.clear(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The coder's share of the encoder loop, over a recorded stream.
struct ReplayRig {
  explicit ReplayRig(ReservedSink& into)
      : sink(into),
        out(std::make_unique<OutputChannel>()),
        bits(std::make_unique<BitWriter>(*out)),
        coder(std::make_unique<AdaptiveCoder>()) {}
  // Empties the channel into the sink, as the packer empties it into a caller's buffer.
  void drain() {
    sink.write(out->pending());
    out->hand_out(out->pending().size());
  }
  ReservedSink& sink;
  std::unique_ptr<OutputChannel> out;
  std::unique_ptr<BitWriter> bits;
  std::unique_ptr<AdaptiveCoder> coder;
};

void replay(ReplayRig& rig, std::span<const Step> steps) {
  BitWriter& bits = *rig.bits;
  AdaptiveCoder& coder = *rig.coder;
  bits.reset();
  coder.init_coder();
  // No step writes more than 5 bytes, so this many fit between two drains.
  constexpr std::size_t STEPS_PER_DRAIN = 8192;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step step = steps[i];
    coder.encode_symbol(bits, step.symbol);
    if (step.symbol > korvelin::lzh::END_SYMBOL) encode_distance(bits, step.distance);
    if (i % STEPS_PER_DRAIN == STEPS_PER_DRAIN - 1) rig.drain();
  }
  coder.encode_symbol(bits, korvelin::lzh::END_SYMBOL);
  bits.flush_bits();
  rig.drain();
}

std::uint16_t checksum_of(std::span<const std::uint8_t> bytes) {
  std::uint16_t sum = 0;
  for (const std::uint8_t b : bytes) sum = static_cast<std::uint16_t>(sum + b);
  return sum;
}

// How many bytes the container puts before the stream.
std::size_t header_length() {
  auto out = std::make_unique<OutputChannel>();
  korvelin::container::write_header(*out, STORED_NAME, {});
  return out->pending().size();
}

// The packed file the replayed stream makes once the container's header and
// trailer are put around it.
std::vector<std::uint8_t> wrap(std::span<const std::uint8_t> stream, std::uint16_t checksum) {
  std::vector<std::uint8_t> file;
  auto out = std::make_unique<OutputChannel>();
  const auto drain = [&] {
    file.insert(file.end(), out->pending().begin(), out->pending().end());
    out->hand_out(out->pending().size());
  };
  korvelin::container::write_header(*out, STORED_NAME, {});
  for (const std::uint8_t b : stream) {
    out->write_byte(b);
    if (out->pending().size() == OutputChannel::PIECE_SIZE) drain();
  }
  korvelin::container::write_trailer(*out, checksum, 0);
  drain();
  return file;
}

[[noreturn]] void fail(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "korvelin_bench_inprocess: %s\n", what.c_str());
  std::exit(1);
}

std::size_t first_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

struct Input {
  std::string klass;
  fs::path path;
};

struct Times {
  std::uint64_t bytes = 0;
  std::uint64_t packed = 0;
  std::uint64_t whole = 0;  // ns, each the sum of per-file minimums
  std::uint64_t finder = 0;
  std::uint64_t coder = 0;
  unsigned files = 0;
  void add(const Times& t) {
    bytes += t.bytes;
    packed += t.packed;
    whole += t.whole;
    finder += t.finder;
    coder += t.coder;
    files += t.files;
  }
};

std::uint64_t elapsed(Clock::time_point from, Clock::time_point to) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

// Times one file; false (with a note) when the packer refuses it.
bool measure(const Input& input, unsigned runs, Times& t) {
  std::ifstream file(input.path, std::ios::binary);
  if (!file) fail("cannot read " + input.path.string());
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string name = input.path.string();

  std::vector<std::uint8_t> packed;
  try {
    packed = korvelin::pack_buffer(bytes, STORED_NAME);
  } catch (const korvelin::Error& e) {
    std::fprintf(stderr, "skipped %s: %s\n", name.c_str(), e.what());
    return false;
  }

  // One recorded pass and its replay, checked against the real encoder.
  std::vector<Step> steps;
  steps.reserve(bytes.size() + 1);
  const Tally recorded = run_finder<true>(*std::make_unique<MatchFinder>(), bytes, &steps);
  ReservedSink stream_sink(packed.size());
  {
    ReplayRig rig(stream_sink);
    replay(rig, steps);
    if (rig.out->overran()) fail("the replay overran its channel");
  }
  const std::vector<std::uint8_t> stream = stream_sink.bytes();
  const std::vector<std::uint8_t> expected = wrap(stream, checksum_of(bytes));
  if (expected != packed) {
    const std::size_t at = first_difference(expected, packed);
    const std::size_t offset = header_length();
    fail(name + ": replayed stream differs from pack_buffer's at byte " + std::to_string(at) + " of the file (" +
         (at < offset ? "header" : "stream offset " + std::to_string(at - offset)) + "; sizes " +
         std::to_string(expected.size()) + " and " + std::to_string(packed.size()) + ")");
  }

  std::uint64_t best_whole = UINT64_MAX;
  std::uint64_t best_finder = UINT64_MAX;
  std::uint64_t best_coder = UINT64_MAX;
  // The three take turns, so that a busy spell on the machine hits them alike.
  for (unsigned run = 0; run < runs; ++run) {
    {
      const auto t0 = Clock::now();
      std::vector<std::uint8_t> again = korvelin::pack_buffer(bytes, STORED_NAME);
      clobber(again.data());
      const auto t1 = Clock::now();
      best_whole = std::min(best_whole, elapsed(t0, t1));
      if (again != packed) fail(name + ": pack_buffer gave a different file on repetition " + std::to_string(run));
    }
    {
      // A fresh finder, as each encoder has: its copy area must start zeroed.
      auto finder = std::make_unique<MatchFinder>();
      clobber(finder.get());
      const auto t0 = Clock::now();
      const Tally tally = run_finder<false>(*finder, bytes, nullptr);
      clobber(finder.get());
      const auto t1 = Clock::now();
      best_finder = std::min(best_finder, elapsed(t0, t1));
      if (!(tally == recorded)) fail(name + ": the timed finder pass took different steps");
    }
    {
      stream_sink.clear();
      ReplayRig rig(stream_sink);
      clobber(rig.coder.get());
      const auto t0 = Clock::now();
      replay(rig, steps);
      const auto t1 = Clock::now();
      best_coder = std::min(best_coder, elapsed(t0, t1));
      if (rig.out->overran() || stream_sink.bytes() != stream) fail(name + ": a timed replay gave a different stream");
    }
  }
  t = {bytes.size(), packed.size(), best_whole, best_finder, best_coder, 1};
  return true;
}

double per_byte(std::uint64_t ns, std::uint64_t bytes) {
  return bytes == 0 ? 0.0 : static_cast<double>(ns) / static_cast<double>(bytes);
}

void print_header() {
  std::printf("%-28s %5s %11s %7s %8s %8s %8s %8s\n", "file", "files", "bytes", "out/in", "whole", "finder", "coder",
              "rest");
}

void print_row(const std::string& label, const Times& t) {
  const double whole = per_byte(t.whole, t.bytes);
  const double finder = per_byte(t.finder, t.bytes);
  const double coder = per_byte(t.coder, t.bytes);
  std::printf("%-28s %5u %11llu %7.3f %8.2f %8.2f %8.2f %8.2f\n", label.c_str(), t.files,
              static_cast<unsigned long long>(t.bytes), static_cast<double>(t.packed) / static_cast<double>(t.bytes),
              whole, finder, coder, whole - finder - coder);
  std::fflush(stdout);
}

// The last name in a path, "corpus" for "bench/corpus/" and "main" for ".".
std::string last_name(const fs::path& p) {
  fs::path n = fs::absolute(p).lexically_normal();
  if (!n.has_filename()) n = n.parent_path();
  return n.filename().string();
}

bool skipped_name(const fs::path& p) {
  const std::string n = last_name(p);
  return n.empty() || n[0] == '_' || n[0] == '.' || n == "MANIFEST.tsv";
}

// The files of a class folder, by name.
void add_folder(const fs::path& dir, std::vector<Input>& inputs) {
  std::vector<fs::path> files;
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (skipped_name(entry.path())) continue;
    if (entry.is_directory()) {
      folders.push_back(entry.path());
    } else if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  // A folder of folders is a corpus: its loose files are not part of a class.
  if (!folders.empty()) {
    for (const auto& f : folders) add_folder(f, inputs);
    return;
  }
  const std::string klass = last_name(dir);
  for (const auto& f : files) inputs.push_back({klass, f});
}

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: korvelin_bench_inprocess [-n RUNS] [--summary] PATH...\n"
               "Times pack_buffer, the match finder alone and the coder alone on each file,\n"
               "in ns per input byte, the minimum of RUNS repetitions (default 5).\n"
               "PATH: a file, a folder of files (one class) or a folder of class folders.\n"
               "--summary prints only the class totals.\n");
}

}  // namespace

int main(int argc, char** argv) {
  unsigned runs = 5;
  bool summary = false;
  std::vector<Input> inputs;
  try {
    for (int a = 1; a < argc; ++a) {
      const std::string_view arg = argv[a];
      if (arg == "-h" || arg == "--help") {
        usage(stdout);
        return 0;
      }
      if (arg == "-n" || arg == "--runs") {
        if (++a == argc) fail("-n needs a number");
        const long n = std::strtol(argv[a], nullptr, 10);
        if (n < 1 || n > 1000) fail("-n takes 1 to 1000");
        runs = static_cast<unsigned>(n);
      } else if (arg == "--summary") {
        summary = true;
      } else {
        const fs::path p(argv[a]);
        if (fs::is_directory(p)) {
          if (!skipped_name(p)) add_folder(p, inputs);
        } else if (fs::is_regular_file(p)) {
          if (!skipped_name(p)) {
            inputs.push_back({last_name(fs::absolute(p).parent_path()), p});
          }
        } else {
          fail("no such file or folder: " + p.string());
        }
      }
    }
  } catch (const fs::filesystem_error& e) {
    fail(e.what());
  }
  if (inputs.empty()) {
    usage(stderr);
    return 2;
  }
  // Classes in the order they first appear, each file's row under its class.
  std::vector<std::string> order;
  for (const Input& input : inputs) {
    if (std::find(order.begin(), order.end(), input.klass) == order.end()) order.push_back(input.klass);
  }

  std::printf("korvelin %s in process; ns per input byte, minimum of %u runs\n", korvelin::version(), runs);
  print_header();
  Times overall;
  std::vector<std::pair<std::string, Times>> classes;
  for (const std::string& klass : order) {
    Times class_times;
    for (const Input& input : inputs) {
      Times t;
      if (input.klass != klass || !measure(input, runs, t)) continue;
      class_times.add(t);
      if (!summary) print_row(klass + "/" + input.path.filename().string(), t);
    }
    if (class_times.files == 0) continue;
    classes.emplace_back(klass, class_times);
    overall.add(class_times);
  }
  if (!summary) {
    std::printf("\n");
    print_header();
  }
  for (const auto& [klass, t] : classes) print_row(klass, t);
  print_row("total", overall);
  return 0;
}
