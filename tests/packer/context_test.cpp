// The C context (korvelin_packer_*): any cutting of the input and any output
// space give the reference model's file byte for byte; refusals come as
// early as the bytes allow; calls out of order change nothing; one context
// packs file after file, after every kind of failure, the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvelin/korvelin.h"
#include "support/generated_inputs.hpp"
#include "support/golden_inputs.hpp"
#include "support/lzh_model.hpp"
#include "support/worked_streams.hpp"

namespace korvelin {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* STORED_NAME = "CUT.DAT";

struct ContextDelete {
  void operator()(korvelin_packer* p) const { korvelin_packer_free(p); }
};
using Context = std::unique_ptr<korvelin_packer, ContextDelete>;

Context new_context() {
  Context c(korvelin_packer_new());
  EXPECT_NE(c, nullptr);
  return c;
}

// How the input is cut into pushes: whole, pieces of one size, or pieces of
// random sizes (0 included) from a fixed seed.
struct Cutting {
  const char* name;
  std::size_t piece;  // 0: random sizes
};
constexpr Cutting WHOLE{"whole", SIZE_MAX};
constexpr Cutting BYTES{"1 byte", 1};
constexpr Cutting STRADDLING{"61 bytes", 61};
constexpr Cutting RANDOM{"random", 0};

// A whole file through the context; the status of the call that ended it.
// The output space of each call is `capacity` bytes, never more.
struct Packed {
  korvelin_status status = KORVELIN_OK;
  Bytes file;
};

Packed pack_in_pieces(korvelin_packer* context, const Bytes& input, Cutting cutting, std::size_t capacity,
                      unsigned seed = 1) {
  Packed result;
  std::mt19937 random(seed);
  Bytes space(std::max<std::size_t>(capacity, 1));
  result.status = korvelin_packer_begin(context, STORED_NAME, nullptr);
  if (result.status != KORVELIN_OK) return result;
  std::size_t offset = 0;
  while (offset < input.size()) {
    std::size_t piece = cutting.piece == 0 ? random() % 300 : cutting.piece;
    piece = std::min(piece, input.size() - offset);
    korvelin_status s = KORVELIN_MORE_OUTPUT;
    while (s == KORVELIN_MORE_OUTPUT) {
      std::size_t used = 0;
      std::size_t made = 0;
      s = korvelin_packer_push(context, input.data() + offset, piece, &used, space.data(), capacity, &made);
      EXPECT_LE(made, capacity);
      if (s == KORVELIN_MORE_OUTPUT) {
        EXPECT_EQ(made, capacity);
      }
      result.file.insert(result.file.end(), space.begin(), space.begin() + static_cast<std::ptrdiff_t>(made));
      offset += used;
      piece -= used;
    }
    if (s != KORVELIN_OK) {
      result.status = s;
      return result;
    }
    EXPECT_EQ(piece, 0U);
  }
  korvelin_status s = KORVELIN_MORE_OUTPUT;
  while (s == KORVELIN_MORE_OUTPUT) {
    std::size_t made = 0;
    s = korvelin_packer_finish(context, space.data(), capacity, &made);
    EXPECT_LE(made, capacity);
    result.file.insert(result.file.end(), space.begin(), space.begin() + static_cast<std::ptrdiff_t>(made));
  }
  result.status = s;
  return result;
}

struct Input {
  std::string name;
  Bytes bytes;
  bool large = false;  // left out of the byte-at-a-time rows into 1-byte spaces
};

std::vector<Input> inputs() {
  std::vector<Input> all;
  for (const test::WorkedStream& w : test::worked_streams()) all.push_back({w.name, w.input});
  all.push_back({"one byte", {0x41}});
  all.push_back({"a lone 0x76", {0x76}});
  all.push_back({"0x76 0x00", {0x76, 0x00}});
  all.push_back({"0x76 0xFC 0x01", {0x76, 0xFC, 0x01}});
  all.push_back({"a run past the window", Bytes(3000, ' ')});
  all.push_back({"mixed text", test::mixed_text(20000, 3)});
  all.push_back({"English-like, 150 KB", test::english_like(150000, 4), true});
  all.push_back({"binary-like, 200 KB", test::binary_like(200000, 5), true});
  return all;
}

TEST(Context, AnyCuttingAndAnyOutputSpaceGiveTheModelsFile) {
  const Context context = new_context();
  for (const Input& input : inputs()) {
    const Bytes expected = reference::pack_file(input.bytes, STORED_NAME);
    for (const Cutting cutting : {WHOLE, BYTES, STRADDLING, RANDOM}) {
      for (const std::size_t capacity : {std::size_t{1}, std::size_t{127}, std::size_t{4096}, std::size_t{1} << 20}) {
        if (input.large && cutting.piece == 1 && capacity == 1) continue;
        const Packed p = pack_in_pieces(context.get(), input.bytes, cutting, capacity);
        ASSERT_EQ(p.status, KORVELIN_OK) << input.name << ", " << cutting.name << ", space " << capacity;
        ASSERT_TRUE(p.file == expected) << input.name << ", " << cutting.name << ", space " << capacity << ": "
                                        << p.file.size() << " bytes, not " << expected.size();
      }
    }
  }
}

// The checks of the first bytes come from the call that brings them, before
// any packed byte; the empty input only from finish.
TEST(Context, RefusalsComeAsEarlyAsTheBytesAllow) {
  struct Case {
    Bytes first_push;
    korvelin_status push_status;
    korvelin_status finish_status;  // after the push, if it passed
  };
  const std::vector<Case> cases = {
      {{}, KORVELIN_OK, KORVELIN_EMPTY_INPUT},
      {{0x76}, KORVELIN_OK, KORVELIN_OK},
      {{0x76, 0xFD}, KORVELIN_ALREADY_PACKED, KORVELIN_MISUSE},
      {{0x76, 0xFE, 0x00}, KORVELIN_ALREADY_PACKED, KORVELIN_MISUSE},
      {{0x76, 0xFF}, KORVELIN_ALREADY_PACKED, KORVELIN_MISUSE},
      {{0x76, 0xFC}, KORVELIN_OK, KORVELIN_OK},
  };
  const Context context = new_context();
  std::array<std::uint8_t, 4096> out{};
  for (const Case& c : cases) {
    ASSERT_EQ(korvelin_packer_begin(context.get(), STORED_NAME, nullptr), KORVELIN_OK);
    std::size_t used = 99;
    std::size_t made = 99;
    EXPECT_EQ(korvelin_packer_push(context.get(), c.first_push.data(), c.first_push.size(), &used, out.data(),
                                   out.size(), &made),
              c.push_status);
    if (c.push_status != KORVELIN_OK) {
      EXPECT_EQ(used, 0U);
    } else {
      EXPECT_EQ(used, c.first_push.size());
    }
    // Nothing leaves before the first two bytes are known to be packable.
    if (c.first_push.size() < 2 || c.push_status != KORVELIN_OK) {
      EXPECT_EQ(made, 0U);
    }
    EXPECT_EQ(korvelin_packer_finish(context.get(), out.data(), out.size(), &made), c.finish_status);
  }
  // The refusal of a second byte brought by a later push.
  ASSERT_EQ(korvelin_packer_begin(context.get(), STORED_NAME, nullptr), KORVELIN_OK);
  std::size_t used = 0;
  std::size_t made = 0;
  const std::uint8_t first = 0x76;
  const std::uint8_t second = 0xFD;
  EXPECT_EQ(korvelin_packer_push(context.get(), &first, 1, &used, out.data(), out.size(), &made), KORVELIN_OK);
  EXPECT_EQ(made, 0U);
  EXPECT_EQ(korvelin_packer_push(context.get(), &second, 1, &used, out.data(), out.size(), &made),
            KORVELIN_ALREADY_PACKED);
}

// Calls out of order, and arguments refused, change nothing: the file goes
// on and comes out whole.
TEST(Context, MisuseAndBadArgumentsChangeNothing) {
  const Context context = new_context();
  std::array<std::uint8_t, 4096> out{};
  std::size_t used = 0;
  std::size_t made = 0;
  const Bytes input = test::mixed_text(5000, 9);
  // Before any begin.
  EXPECT_EQ(korvelin_packer_push(context.get(), input.data(), 10, &used, out.data(), out.size(), &made),
            KORVELIN_MISUSE);
  EXPECT_EQ(korvelin_packer_finish(context.get(), out.data(), out.size(), &made), KORVELIN_MISUSE);

  ASSERT_EQ(korvelin_packer_begin(context.get(), STORED_NAME, nullptr), KORVELIN_OK);
  Bytes file;
  std::size_t offset = 0;
  const auto push_some = [&](std::size_t n) {
    ASSERT_EQ(korvelin_packer_push(context.get(), input.data() + offset, n, &used, out.data(), out.size(), &made),
              KORVELIN_OK);
    file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
    offset += used;
  };
  push_some(1000);
  // Each refused call in the middle of the file: nothing taken, nothing given.
  struct Refused {
    const char* what;
    korvelin_status got;
  };
  const std::vector<Refused> refused = {
      {"NULL context", korvelin_packer_push(nullptr, input.data(), 1, &used, out.data(), out.size(), &made)},
      {"NULL input with a size", korvelin_packer_push(context.get(), nullptr, 5, &used, out.data(), out.size(), &made)},
      {"NULL output with a capacity", korvelin_packer_push(context.get(), input.data(), 5, &used, nullptr, 5, &made)},
      {"NULL input_used", korvelin_packer_push(context.get(), input.data(), 5, nullptr, out.data(), 5, &made)},
      {"NULL output_size", korvelin_packer_push(context.get(), input.data(), 5, &used, out.data(), 5, nullptr)},
      {"finish with NULL output_size", korvelin_packer_finish(context.get(), out.data(), 5, nullptr)},
      {"finish with NULL output", korvelin_packer_finish(context.get(), nullptr, 5, &made)},
      {"pump with no read", korvelin_packer_pump(context.get(), nullptr, nullptr, nullptr, nullptr)},
  };
  for (const Refused& r : refused) EXPECT_EQ(r.got, KORVELIN_BAD_ARGUMENT) << r.what;
  push_some(input.size() - offset);
  // After finish, only finish or begin.
  korvelin_status s = korvelin_packer_finish(context.get(), out.data(), 10, &made);
  file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
  EXPECT_EQ(korvelin_packer_push(context.get(), input.data(), 1, &used, out.data(), out.size(), &made),
            KORVELIN_MISUSE);
  EXPECT_EQ(korvelin_packer_pump(
                context.get(), [](void*, unsigned char*, size_t) -> long { return 0; }, nullptr,
                [](void*, const unsigned char*, size_t) { return 0; }, nullptr),
            KORVELIN_MISUSE);
  while (s == KORVELIN_MORE_OUTPUT) {
    s = korvelin_packer_finish(context.get(), out.data(), out.size(), &made);
    file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
  }
  ASSERT_EQ(s, KORVELIN_OK);
  EXPECT_TRUE(file == reference::pack_file(input, STORED_NAME));
  // Once whole, the file is closed for every call but begin.
  EXPECT_EQ(korvelin_packer_finish(context.get(), out.data(), out.size(), &made), KORVELIN_MISUSE);
  korvelin_totals totals{};
  ASSERT_EQ(korvelin_packer_totals(context.get(), &totals), KORVELIN_OK);
  EXPECT_EQ(totals.input_bytes, input.size());
  EXPECT_EQ(totals.output_bytes, file.size());
  std::uint16_t sum = 0;
  for (const std::uint8_t b : input) sum = static_cast<std::uint16_t>(sum + b);
  EXPECT_EQ(totals.checksum, sum);
  EXPECT_EQ(korvelin_packer_totals(context.get(), nullptr), KORVELIN_BAD_ARGUMENT);
  EXPECT_EQ(korvelin_packer_begin(nullptr, STORED_NAME, nullptr), KORVELIN_BAD_ARGUMENT);
  korvelin_packer_free(nullptr);
}

// One context, many files: after a whole file, after each refusal, after a
// file abandoned half-way, after a refused begin, the next file is exact.
TEST(Context, OneContextPacksFileAfterFileWhateverEndedTheLast) {
  const Context context = new_context();
  std::array<std::uint8_t, 512> out{};
  std::size_t used = 0;
  std::size_t made = 0;
  struct Before {
    const char* what;
    void (*end_last)(korvelin_packer*, std::span<std::uint8_t>);
  };
  const std::vector<Before> befores = {
      {"nothing", [](korvelin_packer*, std::span<std::uint8_t>) {}},
      {"an already packed input",
       [](korvelin_packer* c, std::span<std::uint8_t> o) {
         const Bytes b = {0x76, 0xFD, 1, 2};
         std::size_t u = 0;
         std::size_t m = 0;
         (void)korvelin_packer_begin(c, "A.   ", nullptr);
         EXPECT_EQ(korvelin_packer_push(c, b.data(), b.size(), &u, o.data(), o.size(), &m), KORVELIN_ALREADY_PACKED);
       }},
      {"an empty input",
       [](korvelin_packer* c, std::span<std::uint8_t> o) {
         std::size_t m = 0;
         (void)korvelin_packer_begin(c, "A.   ", nullptr);
         EXPECT_EQ(korvelin_packer_finish(c, o.data(), o.size(), &m), KORVELIN_EMPTY_INPUT);
       }},
      {"a file abandoned half-way",
       [](korvelin_packer* c, std::span<std::uint8_t> o) {
         const Bytes b = test::english_like(100000, 8);
         std::size_t u = 0;
         std::size_t m = 0;
         (void)korvelin_packer_begin(c, "HALF.TXT", "[half]");
         const korvelin_status s = korvelin_packer_push(c, b.data(), b.size(), &u, o.data(), o.size(), &m);
         EXPECT_TRUE(s == KORVELIN_OK || s == KORVELIN_MORE_OUTPUT) << s;
       }},
      {"a begin refused for its name",
       [](korvelin_packer* c, std::span<std::uint8_t> o) {
         const Bytes b = test::mixed_text(3000, 2);
         std::size_t u = 0;
         std::size_t m = 0;
         (void)korvelin_packer_begin(c, "OPEN.TXT", nullptr);
         (void)korvelin_packer_push(c, b.data(), b.size(), &u, o.data(), o.size(), &m);
         EXPECT_EQ(korvelin_packer_begin(c, "lower.txt", nullptr), KORVELIN_BAD_ARGUMENT);
         EXPECT_EQ(korvelin_packer_push(c, b.data(), 1, &u, o.data(), o.size(), &m), KORVELIN_MISUSE);
       }},
      {"a finish left with bytes waiting",
       [](korvelin_packer* c, std::span<std::uint8_t> o) {
         const Bytes b = test::mixed_text(3000, 4);
         std::size_t u = 0;
         std::size_t m = 0;
         (void)korvelin_packer_begin(c, "WAIT.TXT", nullptr);
         (void)korvelin_packer_push(c, b.data(), b.size(), &u, o.data(), 0, &m);
         EXPECT_EQ(korvelin_packer_finish(c, o.data(), 1, &m), KORVELIN_MORE_OUTPUT);
       }},
  };
  const std::vector<Bytes> files = {test::mixed_text(70000, 6), Bytes(1, 'x'), test::binary_like(30000, 7),
                                    Bytes(5000, 0)};
  for (int round = 0; round < 2; ++round) {
    for (const Before& before : befores) {
      for (const Bytes& file : files) {
        before.end_last(context.get(), out);
        const Packed p = pack_in_pieces(context.get(), file, RANDOM, out.size(), static_cast<unsigned>(file.size()));
        ASSERT_EQ(p.status, KORVELIN_OK) << "after " << before.what;
        ASSERT_TRUE(p.file == reference::pack_file(file, STORED_NAME))
            << "after " << before.what << ", " << file.size() << " bytes";
      }
    }
  }
  (void)used;
  (void)made;
}

// The stamp and the stored name are copied at begin: the caller's strings
// may be gone before the first byte is pushed.
TEST(Context, BeginCopiesTheNameAndTheStamp) {
  const Context context = new_context();
  const Bytes input = test::mixed_text(1000, 5);
  {
    std::string name = "STAMP.TXT";
    std::string stamp = "by hand [v1.2 test] and more";
    ASSERT_EQ(korvelin_packer_begin(context.get(), name.c_str(), stamp.c_str()), KORVELIN_OK);
    std::fill(name.begin(), name.end(), 'Z');
    std::fill(stamp.begin(), stamp.end(), '[');
  }
  Bytes out(8192);
  std::size_t used = 0;
  std::size_t made = 0;
  ASSERT_EQ(korvelin_packer_push(context.get(), input.data(), input.size(), &used, out.data(), out.size(), &made),
            KORVELIN_OK);
  std::size_t rest = 0;
  ASSERT_EQ(korvelin_packer_finish(context.get(), out.data() + made, out.size() - made, &rest), KORVELIN_OK);
  out.resize(made + rest);
  const std::vector<std::string_view> stamp = {"by hand [v1.2 test] and more"};
  EXPECT_TRUE(out == reference::pack_file(input, "STAMP.TXT", stamp));
}

// What waits inside stays bounded however little the caller takes out: of
// bytes that do not compress, it takes no more than its input buffer and
// what its output buffer holds, coded.
TEST(Context, BytesWaitingInsideStayBounded) {
  const Context context = new_context();
  Bytes input(1 << 20);
  std::mt19937 random(11);
  for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(random());
  ASSERT_EQ(korvelin_packer_begin(context.get(), STORED_NAME, nullptr), KORVELIN_OK);
  std::size_t offset = 0;
  std::size_t used = 0;
  std::size_t made = 0;
  korvelin_status s = KORVELIN_OK;
  while (offset < input.size() && s == KORVELIN_OK) {
    s = korvelin_packer_push(context.get(), input.data() + offset, input.size() - offset, &used, nullptr, 0, &made);
    offset += used;
  }
  EXPECT_EQ(s, KORVELIN_MORE_OUTPUT) << "a context must stop taking input when nothing is taken out";
  EXPECT_GT(offset, std::size_t{120} * 1024);
  EXPECT_LT(offset, std::size_t{144} * 1024) << "it took more than it can hold";
}

struct Pieces {
  Bytes bytes;
  std::vector<std::size_t> sizes;
};
int keep_piece(void* pieces, const unsigned char* bytes, size_t count) {
  auto& p = *static_cast<Pieces*>(pieces);
  p.bytes.insert(p.bytes.end(), bytes, bytes + count);
  p.sizes.push_back(count);
  return 0;
}
struct Rest {
  const Bytes* input;
  std::size_t offset;
  std::size_t fail_at = SIZE_MAX;  // a read at this offset fails
};
long read_rest(void* rest, unsigned char* buffer, size_t capacity) {
  auto& r = *static_cast<Rest*>(rest);
  if (r.offset >= r.fail_at) return -1;
  const std::size_t n = std::min({capacity, r.input->size() - r.offset, r.fail_at - r.offset});
  std::copy_n(r.input->begin() + static_cast<std::ptrdiff_t>(r.offset), n, buffer);
  r.offset += n;
  return static_cast<long>(n);
}

// A pump that takes over from pushes hands out what waits first, and no
// piece is ever larger than 64 KiB: a push whose output ran out leaves up
// to the whole output buffer waiting, more than a piece.
TEST(Context, APumpAfterPushesHandsOutPiecesOf64KiBAtMost) {
  Bytes input(300000);
  std::mt19937 random(3);
  for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(random() % 255);
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
    const Context context = new_context();
    ASSERT_EQ(korvelin_packer_begin(context.get(), STORED_NAME, nullptr), KORVELIN_OK);
    Pieces pieces;
    std::array<std::uint8_t, 100> out{};
    std::size_t used = 0;
    std::size_t made = 0;
    (void)korvelin_packer_push(context.get(), input.data(), input.size(), &used, out.data(), capacity, &made);
    pieces.bytes.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
    Rest rest{&input, used};
    ASSERT_EQ(korvelin_packer_pump(context.get(), read_rest, &rest, keep_piece, &pieces), KORVELIN_OK) << capacity;
    EXPECT_TRUE(pieces.bytes == reference::pack_file(input, STORED_NAME)) << capacity;
    for (const std::size_t size : pieces.sizes) EXPECT_LE(size, std::size_t{65536}) << capacity;
  }
}

// An input that fails after its first byte still has its header written,
// and one that fails later keeps every step that began before the failure:
// the sink holds what a run that ended there would have left, a leading
// part of the file.
TEST(Context, AReadThatFailsLeavesTheLeadingPartCodedSoFar) {
  const Bytes input = test::mixed_text(70000, 12);
  const Bytes whole = reference::pack_file(input, STORED_NAME);
  std::size_t previous = 0;
  for (const std::size_t fail_at : {std::size_t{1}, std::size_t{2}, std::size_t{61}, std::size_t{1000},
                                    std::size_t{65536}, std::size_t{65597}, std::size_t{69999}}) {
    Pieces pieces;
    Rest rest{&input, 0, fail_at};
    EXPECT_EQ(korvelin_pack_stream(read_rest, &rest, keep_piece, &pieces, STORED_NAME, nullptr), KORVELIN_INPUT_STREAM)
        << fail_at;
    ASSERT_LE(pieces.bytes.size(), whole.size()) << fail_at;
    EXPECT_TRUE(std::equal(pieces.bytes.begin(), pieces.bytes.end(), whole.begin())) << fail_at;
    EXPECT_GE(pieces.bytes.size(), previous) << fail_at;
    previous = pieces.bytes.size();
    if (fail_at <= 61) {
      // Before the look-ahead's 60 bytes are in, nothing is coded; a step
      // or two leave fewer bits than the bit writer hands out at a time.
      EXPECT_EQ(pieces.bytes.size(), reference::header(STORED_NAME).size()) << fail_at;
    } else {
      // The steps before the failure are coded: all but the last few bytes.
      EXPECT_GT(pieces.bytes.size() + 200, whole.size() * fail_at / input.size()) << fail_at;
    }
  }
}

TEST(Context, CheckInputStartIsThePushesRule) {
  const std::uint8_t packed[] = {0x76, 0xFE};
  const std::uint8_t plain[] = {0x76, 0x00};
  EXPECT_EQ(korvelin_check_input_start(nullptr, 0), KORVELIN_EMPTY_INPUT);
  EXPECT_EQ(korvelin_check_input_start(packed, 1), KORVELIN_OK);
  EXPECT_EQ(korvelin_check_input_start(packed, 2), KORVELIN_ALREADY_PACKED);
  EXPECT_EQ(korvelin_check_input_start(plain, 2), KORVELIN_OK);
  EXPECT_EQ(korvelin_check_input_start(nullptr, 2), KORVELIN_BAD_ARGUMENT);
}

}  // namespace
}  // namespace korvelin
