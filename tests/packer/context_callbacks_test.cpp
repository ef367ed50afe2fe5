// The C context against its own callers: a call made from inside one of the
// pump's callbacks, on the same context or another, and buffers of one call
// that overlap. Whatever they try, the file comes out exact or the call is
// refused without changing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "korvelin/korvelin.h"
#include "support/lzh_model.hpp"

namespace korvelin {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* STORED_NAME = "CALL.BIN";

// Bytes that do not compress: the packed file leaves in several writes.
Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

std::uint16_t sum_of(const Bytes& bytes, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint16_t>(sum + bytes[i]);
  return sum;
}

// A read of the rest of `input` in small pieces, and a write that keeps the file.
struct Pipe {
  const Bytes* input;
  std::size_t offset = 0;
  Bytes file{};
};
long read_pipe(void* pipe, unsigned char* buffer, size_t capacity) {
  auto& p = *static_cast<Pipe*>(pipe);
  const std::size_t n = std::min({capacity, p.input->size() - p.offset, std::size_t{1000}});
  std::copy_n(p.input->begin() + static_cast<std::ptrdiff_t>(p.offset), n, buffer);
  p.offset += n;
  return static_cast<long>(n);
}
int write_pipe(void* pipe, const unsigned char* bytes, size_t count) {
  auto& p = *static_cast<Pipe*>(pipe);
  p.file.insert(p.file.end(), bytes, bytes + count);
  return 0;
}

// One packing through a pump or korvelin_pack_stream, whose read or write
// makes one call of its own part-way through the file.
struct Rig;
using Call = korvelin_status (*)(Rig&);
struct Rig {
  korvelin_packer* context;  // nullptr for korvelin_pack_stream
  Pipe pipe;
  Call call;
  bool from_read;
  int calls = 0;
  korvelin_status got = KORVELIN_OK;
  bool made = false;
  bool write_fails = false;
  bool freed = false;
  bool inner_exact = true;  // whatever the call packed on its own came out exact
};
// The second call is well inside the file: 1000 bytes read, one whole piece written.
constexpr int CALL_AT = 2;
void call_once(Rig& rig, bool from_read) {
  if (rig.from_read != from_read || ++rig.calls != CALL_AT) return;
  rig.got = rig.call(rig);
  rig.made = true;
}
long rig_read(void* rig, unsigned char* buffer, size_t capacity) {
  auto& r = *static_cast<Rig*>(rig);
  call_once(r, true);
  return read_pipe(&r.pipe, buffer, capacity);
}
int rig_write(void* rig, const unsigned char* bytes, size_t count) {
  auto& r = *static_cast<Rig*>(rig);
  call_once(r, false);
  if (r.write_fails) return 1;
  return write_pipe(&r.pipe, bytes, count);
}

long read_none(void* /*context*/, unsigned char* /*buffer*/, size_t /*capacity*/) { return 0; }
int write_none(void* /*context*/, const unsigned char* /*bytes*/, size_t /*count*/) { return 0; }

// A small file packed on its own, and whether it came out exact.
bool small_file_exact(const Bytes& file, const Bytes& input) {
  return file == reference::pack_file(input, "SMALL.TXT");
}

TEST(ContextCallbacks, ACallFromInsideChangesNothingAndTheFileIsExact) {
  const Bytes input = random_bytes(300000, 21);
  const Bytes expected = reference::pack_file(input, STORED_NAME);
  static const Bytes small = {'s', 'm', 'a', 'l', 'l', ' ', 's', 'm', 'a', 'l', 'l'};
  struct Row {
    const char* what;
    bool from_read;
    bool through_pack_stream;  // else korvelin_packer_pump on a context
    Call call;
    korvelin_status status;  // of the call made from inside
  };
  const Call push = [](Rig& r) {
    std::array<std::uint8_t, 64> out{};
    std::size_t used = 0;
    std::size_t made = 0;
    return korvelin_packer_push(r.context, small.data(), small.size(), &used, out.data(), out.size(), &made);
  };
  const Call finish = [](Rig& r) {
    std::array<std::uint8_t, 64> out{};
    std::size_t made = 0;
    return korvelin_packer_finish(r.context, out.data(), out.size(), &made);
  };
  const Call begin = [](Rig& r) { return korvelin_packer_begin(r.context, "OTHER.TXT", "[x]"); };
  const Call pump = [](Rig& r) { return korvelin_packer_pump(r.context, read_none, nullptr, write_none, nullptr); };
  // The count and the checksum of the same bytes, mid-file.
  const Call totals = [](Rig& r) {
    korvelin_totals t{};
    const korvelin_status s = korvelin_packer_totals(r.context, &t);
    const bool agree = t.input_bytes > 0 && t.input_bytes < r.pipe.input->size() &&
                       t.checksum == sum_of(*r.pipe.input, static_cast<std::size_t>(t.input_bytes));
    return s == KORVELIN_OK && agree ? KORVELIN_OK : KORVELIN_BAD_ARGUMENT;
  };
  const Call free = [](Rig& r) {
    korvelin_packer_free(r.context);
    r.freed = true;
    return KORVELIN_OK;
  };
  const Call other_context = [](Rig& r) {
    korvelin_packer* other = korvelin_packer_new();
    Pipe p{&small};
    korvelin_status s = korvelin_packer_begin(other, "SMALL.TXT", nullptr);
    if (s == KORVELIN_OK) s = korvelin_packer_pump(other, read_pipe, &p, write_pipe, &p);
    korvelin_packer_free(other);
    r.inner_exact = small_file_exact(p.file, small);
    return s;
  };
  const Call pack_stream = [](Rig& r) {
    Pipe p{&small};
    const korvelin_status s = korvelin_pack_stream(read_pipe, &p, write_pipe, &p, "SMALL.TXT", nullptr);
    r.inner_exact = small_file_exact(p.file, small);
    return s;
  };
  // Each of these, before the context guarded itself, gave a wrong file, a
  // hang (pump from read) or a crash (from write, and free from either).
  const Row rows[] = {
      {"push from read", true, false, push, KORVELIN_MISUSE},
      {"finish from read", true, false, finish, KORVELIN_MISUSE},
      {"begin from read", true, false, begin, KORVELIN_MISUSE},
      {"pump from read", true, false, pump, KORVELIN_MISUSE},
      {"push from write", false, false, push, KORVELIN_MISUSE},
      {"finish from write", false, false, finish, KORVELIN_MISUSE},
      {"begin from write", false, false, begin, KORVELIN_MISUSE},
      {"pump from write", false, false, pump, KORVELIN_MISUSE},
      {"totals from read", true, false, totals, KORVELIN_OK},
      {"totals from write", false, false, totals, KORVELIN_OK},
      {"free from read, once the pump returns", true, false, free, KORVELIN_OK},
      {"free from write, once the pump returns", false, false, free, KORVELIN_OK},
      {"another context from read", true, false, other_context, KORVELIN_OK},
      {"another context from write", false, false, other_context, KORVELIN_OK},
      {"korvelin_pack_stream from a pump's read", true, false, pack_stream, KORVELIN_OK},
      {"korvelin_pack_stream from korvelin_pack_stream's read", true, true, pack_stream, KORVELIN_OK},
      {"korvelin_pack_stream from korvelin_pack_stream's write", false, true, pack_stream, KORVELIN_OK},
  };
  for (const Row& row : rows) {
    Rig rig{row.through_pack_stream ? nullptr : korvelin_packer_new(), Pipe{&input}, row.call, row.from_read};
    korvelin_status s = KORVELIN_OK;
    if (row.through_pack_stream) {
      s = korvelin_pack_stream(rig_read, &rig, rig_write, &rig, STORED_NAME, nullptr);
    } else {
      ASSERT_EQ(korvelin_packer_begin(rig.context, STORED_NAME, nullptr), KORVELIN_OK) << row.what;
      s = korvelin_packer_pump(rig.context, rig_read, &rig, rig_write, &rig);
    }
    EXPECT_TRUE(rig.made) << row.what;
    EXPECT_EQ(rig.got, row.status) << row.what;
    EXPECT_TRUE(rig.inner_exact) << row.what;
    EXPECT_EQ(s, KORVELIN_OK) << row.what;
    EXPECT_TRUE(rig.pipe.file == expected)
        << row.what << ": " << rig.pipe.file.size() << " bytes, not " << expected.size();
    if (!rig.freed) korvelin_packer_free(rig.context);
  }
}

// A pump whose context was freed from inside still says how the file ended.
TEST(ContextCallbacks, FreedFromInsideAFailingPumpItStillSaysHowTheFileEnded) {
  const Bytes input = random_bytes(300000, 22);
  Rig rig{korvelin_packer_new(), Pipe{&input},
          [](Rig& r) {
            korvelin_packer_free(r.context);
            r.freed = true;
            return KORVELIN_OK;
          },
          false};
  rig.write_fails = true;
  rig.calls = CALL_AT - 1;  // the call and the failure on the first write
  ASSERT_EQ(korvelin_packer_begin(rig.context, STORED_NAME, nullptr), KORVELIN_OK);
  EXPECT_EQ(korvelin_packer_pump(rig.context, rig_read, &rig, rig_write, &rig), KORVELIN_OUTPUT_STREAM);
  EXPECT_TRUE(rig.freed);
}

// The totals' count and checksum describe the same bytes after every push.
TEST(ContextCallbacks, TotalsCountAndChecksumAgreeMidFile) {
  const Bytes input = random_bytes(200000, 23);
  korvelin_packer* context = korvelin_packer_new();
  ASSERT_EQ(korvelin_packer_begin(context, STORED_NAME, nullptr), KORVELIN_OK);
  std::array<std::uint8_t, 4096> out{};
  for (std::size_t offset = 0; offset < input.size();) {
    std::size_t used = 0;
    std::size_t made = 0;
    const korvelin_status s =
        korvelin_packer_push(context, input.data() + offset, std::min<std::size_t>(777, input.size() - offset), &used,
                             out.data(), out.size(), &made);
    ASSERT_TRUE(s == KORVELIN_OK || s == KORVELIN_MORE_OUTPUT) << s;
    offset += used;
    korvelin_totals t{};
    ASSERT_EQ(korvelin_packer_totals(context, &t), KORVELIN_OK);
    ASSERT_EQ(t.input_bytes, offset);
    ASSERT_EQ(t.checksum, sum_of(input, offset)) << offset;
  }
  korvelin_packer_free(context);
}

// The totals' output count is what write took. It counted a refused last
// piece, and what a cut input left unwritten after a refused piece, as
// handed out; and not the pieces a pump wrote of what a push left waiting.
TEST(ContextCallbacks, TotalsCountThePackedBytesThatWriteTook) {
  constexpr std::size_t NEVER = SIZE_MAX;
  struct Failing {
    const Bytes* input;
    std::size_t read_fails_at;  // the input offset a read fails at
    int write_fails_at;         // the write that fails, 0 for the first shorter than 64 KiB
    std::size_t offset = 0;
    int writes = 0;
    std::size_t took = 0;
  };
  const korvelin_read_fn read = [](void* f, unsigned char* buffer, size_t capacity) -> long {
    auto& r = *static_cast<Failing*>(f);
    if (r.offset >= r.read_fails_at) return -1;
    const std::size_t n = std::min({capacity, r.input->size() - r.offset, std::size_t{1000}});
    std::copy_n(r.input->begin() + static_cast<std::ptrdiff_t>(r.offset), n, buffer);
    r.offset += n;
    return static_cast<long>(n);
  };
  const korvelin_write_fn write = [](void* f, const unsigned char* /*bytes*/, size_t count) {
    auto& r = *static_cast<Failing*>(f);
    ++r.writes;
    if (r.writes == r.write_fails_at || (r.write_fails_at == 0 && count < 65536)) return 1;
    r.took += count;
    return 0;
  };
  struct Row {
    const char* what;
    std::size_t input_size;
    std::size_t read_fails_at;
    int write_fails_at;
    bool push_first;  // a push with one byte of output space before the pump
    korvelin_status status;
  };
  const Row rows[] = {
      {"the last piece refused", 1000, NEVER, 0, false, KORVELIN_OUTPUT_CLOSE},
      {"a whole piece refused", 300000, NEVER, 2, false, KORVELIN_OUTPUT_STREAM},
      {"the leading part of a cut input refused", 100000, 50000, 0, false, KORVELIN_INPUT_STREAM},
      {"the rest of what a push left waiting refused", 300000, NEVER, 2, true, KORVELIN_OUTPUT_STREAM},
  };
  for (const Row& row : rows) {
    const Bytes input = random_bytes(row.input_size, 25);
    Failing f{&input, row.read_fails_at, row.write_fails_at};
    korvelin_packer* context = korvelin_packer_new();
    ASSERT_EQ(korvelin_packer_begin(context, STORED_NAME, nullptr), KORVELIN_OK);
    std::uint8_t first = 0;
    std::size_t made = 0;
    if (row.push_first) {
      ASSERT_EQ(korvelin_packer_push(context, input.data(), input.size(), &f.offset, &first, 1, &made),
                KORVELIN_MORE_OUTPUT);
    }
    EXPECT_EQ(korvelin_packer_pump(context, read, &f, write, &f), row.status) << row.what;
    korvelin_totals t{};
    ASSERT_EQ(korvelin_packer_totals(context, &t), KORVELIN_OK);
    EXPECT_EQ(t.output_bytes, made + f.took) << row.what;
    korvelin_packer_free(context);
  }
}

// Buffers of one call that share a byte are refused, and the context's
// file goes on as if the call had not been made.
TEST(ContextCallbacks, OverlappingBuffersAreBadArguments) {
  Bytes buffer(8192, 'a');
  std::uint8_t* const b = buffer.data();
  korvelin_packer* context = korvelin_packer_new();
  ASSERT_EQ(korvelin_packer_begin(context, STORED_NAME, nullptr), KORVELIN_OK);
  std::size_t used = 0;
  std::size_t made = 0;
  std::size_t size = 0;
  auto* const size_in_buffer = reinterpret_cast<std::size_t*>(b + 4000);  // NOLINT: aliasing on purpose
  struct Row {
    const char* what;
    korvelin_status got;
  };
  const Row rows[] = {
      {"push: output is the input", korvelin_packer_push(context, b, 1000, &used, b, 1000, &made)},
      {"push: output starts inside the input", korvelin_packer_push(context, b, 1000, &used, b + 999, 1000, &made)},
      {"push: input starts inside the output", korvelin_packer_push(context, b + 500, 100, &used, b, 501, &made)},
      {"push: *input_used inside the input",
       korvelin_packer_push(context, b + 3000, 2000, size_in_buffer, b + 6000, 100, &made)},
      {"push: *output_size inside the output",
       korvelin_packer_push(context, b, 100, &used, b + 3000, 2000, size_in_buffer)},
      {"push: *input_used is *output_size", korvelin_packer_push(context, b, 100, &used, b + 200, 100, &used)},
      {"finish: *output_size inside the output", korvelin_packer_finish(context, b + 3000, 2000, size_in_buffer)},
      {"pack_buffer: output is the input", korvelin_pack_buffer(b, 1000, STORED_NAME, nullptr, b, 1000, &size)},
      {"pack_buffer: *output_size inside the output",
       korvelin_pack_buffer(b, 100, STORED_NAME, nullptr, b + 3000, 2000, size_in_buffer)},
      {"pack_buffer: *output_size inside the input",
       korvelin_pack_buffer(b + 3000, 2000, STORED_NAME, nullptr, b + 6000, 2000, size_in_buffer)},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, KORVELIN_BAD_ARGUMENT) << row.what;
  // Side by side is apart.
  std::fill(buffer.begin(), buffer.end(), 'a');
  ASSERT_EQ(korvelin_packer_push(context, b, 1000, &used, b + 1000, 7000, &made), KORVELIN_OK);
  EXPECT_EQ(used, 1000U);
  Bytes file(b + 1000, b + 1000 + made);
  ASSERT_EQ(korvelin_packer_finish(context, b + 1000, 7000, &made), KORVELIN_OK);
  file.insert(file.end(), b + 1000, b + 1000 + made);
  EXPECT_TRUE(file == reference::pack_file(Bytes(1000, 'a'), STORED_NAME));
  korvelin_packer_free(context);
}

// Bytes that do not compress pack into a little more than they are, so by
// the time the packer took input past its first 64 KiB, the packed bytes
// had been written over it: the file was one of some other input, with OK.
TEST(ContextCallbacks, OutputBufferThatIsTheInputBufferWasWrongBytesWithSuccess) {
  Bytes buffer = random_bytes(200000, 24);
  buffer.resize(korvelin_pack_bound(buffer.size()));
  std::size_t size = 0;
  EXPECT_EQ(korvelin_pack_buffer(buffer.data(), 200000, STORED_NAME, nullptr, buffer.data(), buffer.size(), &size),
            KORVELIN_BAD_ARGUMENT);
  EXPECT_EQ(size, 0U);
}

}  // namespace
}  // namespace korvelin
