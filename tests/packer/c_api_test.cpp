// The C interface against the C++ one it is built on: the same bytes, every
// status it can give, the bound, and the callbacks misbehaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvelin/korvelin.h"
#include "korvelin/korvelin.hpp"
#include "support/address_space.hpp"
#include "support/golden_inputs.hpp"

namespace korvelin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The view's length decides the size, so no terminating zero gets into the input: text("abc") is
// three bytes.
Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

// The standard fixes the output sequence of mt19937, so the same n and seed give the same bytes on
// each run and platform. A failure here can be repeated.
Bytes random_bytes(std::size_t n, unsigned seed) {
  // Only the low 8 bits of each 32-bit draw are kept.
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// A file that can't be opened gives an empty vector, not an error, so a caller has to check for
// that. Binary mode keeps line-end bytes from being translated.
Bytes file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Packed {
  korvelin_status status;
  Bytes bytes;
};

// korvelin_pack_buffer into a buffer of korvelin_pack_bound bytes.
Packed pack_c(const Bytes& input, const char* stored_name, const char* stamp = nullptr) {
  // The buffer is exactly as large as the bound promises, so a bound that is too low shows up in
  // these tests as KORVELIN_OUTPUT_TOO_SMALL.
  Bytes out(korvelin_pack_bound(input.size()));
  std::size_t size = 0;
  const korvelin_status status =
      korvelin_pack_buffer(input.data(), input.size(), stored_name, stamp, out.data(), out.size(), &size);
  // After KORVELIN_OUTPUT_TOO_SMALL, size holds the size that was needed, not a count of bytes
  // written. Emptying the result on any failure keeps filler bytes from being taken for output.
  out.resize(status == KORVELIN_OK ? size : 0);
  return {status, out};
}

// Reads the input `chunk` bytes at a time, and fails instead once
// `fail_after` bytes have gone out.
struct ReadScript {
  // Not owned: the input has to outlive the script. The SIZE_MAX defaults below switch off the
  // chunk limit and the failure, since no offset reaches them.
  const Bytes* input;
  std::size_t chunk = SIZE_MAX;
  std::size_t fail_after = SIZE_MAX;
  std::size_t offset = 0;
  int calls = 0;
};

long scripted_read(void* context, unsigned char* buffer, std::size_t capacity) {
  auto& s = *static_cast<ReadScript*>(context);
  ++s.calls;
  // This comes before the subtraction below, so fail_after - offset can't wrap. With fail_after 0
  // the very first call fails; with 1 the first call gives one byte and the second gives -1.
  if (s.offset >= s.fail_after) return -1;
  // At the end of the input the third term is 0, so the read returns 0, which means end of input.
  // With chunk 1000 and fail_after 100000, buffers of at least 1000 bytes get a hundred full reads
  // before the failure.
  const std::size_t n = std::min({capacity, s.chunk, s.input->size() - s.offset, s.fail_after - s.offset});
  std::copy_n(s.input->begin() + static_cast<std::ptrdiff_t>(s.offset), n, buffer);
  s.offset += n;
  return static_cast<long>(n);
}

// Keeps what it takes, and refuses its call number `fail_at` (1 = the first).
struct WriteScript {
  // Calls are counted from 1 before the comparison, so 0 matches no call and means that nothing is
  // refused.
  int fail_at = 0;
  int calls = 0;
  Bytes taken;
};

int scripted_write(void* context, const unsigned char* bytes, std::size_t count) {
  auto& s = *static_cast<WriteScript*>(context);
  // A refused call is counted but its bytes are dropped. Calls after it would be accepted again,
  // so a packer that kept writing after a failure would leave a gap in `taken`.
  if (++s.calls == s.fail_at) return 1;
  s.taken.insert(s.taken.end(), bytes, bytes + count);
  return 0;
}

struct Streamed {
  korvelin_status status;
  Bytes taken;
};

// The read script is taken by value: each run starts from the caller's offset and call count, and
// a table row can be used without being changed. What the sink took is returned after a failure
// too, so that a test can look at the partial output.
Streamed pack_stream_c(ReadScript read, const char* stored_name, const char* stamp = nullptr, int write_fails_at = 0) {
  WriteScript write;
  write.fail_at = write_fails_at;
  const korvelin_status status = korvelin_pack_stream(scripted_read, &read, scripted_write, &write, stored_name, stamp);
  return {status, write.taken};
}

bool is_prefix(const Bytes& part, const Bytes& whole) {
  // The size test must come first, because this form of std::equal reads as many bytes from
  // `whole` as `part` has.
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(CApi, GoldenFilesComeOutAsFromTheCppInterface) {
  for (const test::GoldenFile& g : test::golden_files()) {
    const Bytes golden = file_bytes(std::string(KORVELIN_GOLDEN_DIR) + "/" + g.file);
    // A missing golden file reads as empty; stopping here reports that by name, not as a
    // difference in the packed bytes.
    ASSERT_FALSE(golden.empty()) << g.file;
    const Bytes cpp = pack_buffer(g.input, g.stored_name);
    // The C++ result is tied to the golden file first, and both C calls are then compared with it.
    // A failure here points to the packer itself, a failure only further down to the C layer.
    EXPECT_EQ(cpp, golden) << g.file;

    const Packed buffer = pack_c(g.input, g.stored_name);
    EXPECT_EQ(buffer.status, KORVELIN_OK) << g.file;
    EXPECT_EQ(buffer.bytes, cpp) << g.file;

    const Streamed stream = pack_stream_c({&g.input}, g.stored_name);
    EXPECT_EQ(stream.status, KORVELIN_OK) << g.file;
    EXPECT_EQ(stream.taken, cpp) << g.file;
  }
}

// The C call takes one string where the C++ one takes a list of arguments; the two must give the
// same file when the string is the list joined with single spaces. A null stamp matches an empty
// list, while an empty string matches one empty argument.
TEST(CApi, StampTextIsTheJoinedArguments) {
  const Bytes input = text("abc");
  const struct {
    const char* stamp_text;
    std::vector<std::string_view> arguments;
  } cases[] = {
      {nullptr, {}},
      {"", {""}},
      {"hello", {"hello"}},
      {"x [a b] c", {"x", "[a", "b]", "c"}},
      {"[unclosed", {"[unclosed"}},
      {"a[b]c[d]", {"a[b]c[d]"}},
      // Cut at 80 characters of the joined text, with the ']' put back.
      {"[000000000011111111112222222222333333333344444444445555555555666666666677777777778888",
       {"[000000000011111111112222222222333333333344444444445555555555666666666677777777778888"}},
  };
  for (const auto& c : cases) {
    const Packed packed = pack_c(input, "ABC.TXT", c.stamp_text);
    ASSERT_EQ(packed.status, KORVELIN_OK);
    EXPECT_EQ(packed.bytes, pack_buffer(input, "ABC.TXT", c.arguments)) << (c.stamp_text ? c.stamp_text : "NULL");
    const Streamed streamed = pack_stream_c({&input}, "ABC.TXT", c.stamp_text);
    EXPECT_EQ(streamed.taken, packed.bytes);
  }
}

// Every status that korvelin_pack_buffer can give, from a valid call changed
// in one place.
TEST(CApi, PackBufferStatuses) {
  const Bytes abc = text("abc");
  // The exact packed size comes from the C++ interface, and serves both as the expected result and
  // as the tightest capacity that must still succeed.
  const std::size_t abc_size = pack_buffer(abc, "ABC.TXT").size();
  const Bytes packed_already = {0x76, 0xFE, 0x00};
  Bytes out(1024, 0xEE);
  // No row expects 99, so a call that leaves the size unwritten fails the check, also on the error
  // paths that must set it to 0.
  std::size_t size = 99;

  struct Case {
    const char* what;
    const void* input;
    std::size_t input_size;
    const char* stored_name;
    void* output;
    std::size_t capacity;
    std::size_t* output_size;
    korvelin_status status;
    std::size_t size_after;
  };
  // A null pointer is accepted only with a length of 0: a null output with capacity 0 asks for the
  // size, but with capacity 1 it is a bad argument, and a null input of length 0 counts as empty.
  // When the output is too small the full size is still reported, so a caller can allocate that
  // much and call again.
  const Case cases[] = {
      {"valid", abc.data(), 3, "ABC.TXT", out.data(), out.size(), &size, KORVELIN_OK, abc_size},
      {"exactly big enough", abc.data(), 3, "ABC.TXT", out.data(), abc_size, &size, KORVELIN_OK, abc_size},
      {"one byte too small", abc.data(), 3, "ABC.TXT", out.data(), abc_size - 1, &size, KORVELIN_OUTPUT_TOO_SMALL,
       abc_size},
      {"size query", abc.data(), 3, "ABC.TXT", nullptr, 0, &size, KORVELIN_OUTPUT_TOO_SMALL, abc_size},
      {"empty", abc.data(), 0, "ABC.TXT", out.data(), out.size(), &size, KORVELIN_EMPTY_INPUT, 0},
      {"empty, no input pointer", nullptr, 0, "ABC.TXT", out.data(), out.size(), &size, KORVELIN_EMPTY_INPUT, 0},
      {"76 FE", packed_already.data(), 3, "ABC.TXT", out.data(), out.size(), &size, KORVELIN_ALREADY_PACKED, 0},
      {"no input pointer", nullptr, 3, "ABC.TXT", out.data(), out.size(), &size, KORVELIN_BAD_ARGUMENT, 0},
      {"no stored name", abc.data(), 3, nullptr, out.data(), out.size(), &size, KORVELIN_BAD_ARGUMENT, 0},
      {"no output pointer", abc.data(), 3, "ABC.TXT", nullptr, 1, &size, KORVELIN_BAD_ARGUMENT, 0},
      {"bad stored name", abc.data(), 3, "abc.txt", out.data(), out.size(), &size, KORVELIN_BAD_ARGUMENT, 0},
      // Arguments are checked before the input is looked at.
      {"bad name, empty input", abc.data(), 0, "ABC", out.data(), out.size(), &size, KORVELIN_BAD_ARGUMENT, 0},
  };
  for (const Case& c : cases) {
    // Earlier rows leave packed bytes behind, so the filler and the marker size are put back
    // before each call.
    std::fill(out.begin(), out.end(), 0xEE);
    size = 99;
    EXPECT_EQ(korvelin_pack_buffer(c.input, c.input_size, c.stored_name, nullptr, c.output, c.capacity, c.output_size),
              c.status)
        << c.what;
    EXPECT_EQ(size, c.size_after) << c.what;
    // Nothing past the capacity, whatever the outcome.
    if (c.output != nullptr) {
      // This matters in the rows with capacity abc_size or abc_size - 1, where a write one byte
      // too far would replace a 0xEE. With the full capacity the range is empty and the check
      // passes trivially.
      EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(c.capacity), out.end(), [](std::uint8_t b) {
        return b == 0xEE;
      })) << c.what;
    }
  }
  // Kept out of the table because without a size pointer there is no size to compare afterwards.
  EXPECT_EQ(korvelin_pack_buffer(abc.data(), 3, "ABC.TXT", nullptr, out.data(), out.size(), nullptr),
            KORVELIN_BAD_ARGUMENT);
}

TEST(CApi, StoredNamesAreThoseThatDeriveNamesWrites) {
  const Bytes input = text("abc");
  // Whatever korvelin_derive_names writes is taken, .YYY included.
  for (const char* path :
       {"readme.txt", "c:\\src\\prog.c", "makefile", ".profile", "a.b.c", "x. a", "my file.txt", "longfilename.html",
        "old.dir\\file", "b:notes.txt", "data.yyy", "\xE4rger.t\xFCt", "a.", "."}) {
    // Eight characters, a dot, three characters and the terminating zero make 13.
    char stored[13];
    char output[13];
    const korvelin_status s = korvelin_derive_names(path, stored, output);
    // KORVELIN_EXTENSION_YYY means that no output name could be made; the stored name is written
    // all the same, and the packer has to take it.
    ASSERT_TRUE(s == KORVELIN_OK || s == KORVELIN_EXTENSION_YYY) << path;
    const Packed packed = pack_c(input, stored);
    EXPECT_EQ(packed.status, KORVELIN_OK) << path << " -> [" << stored << "]";
    EXPECT_EQ(packed.bytes, pack_buffer(input, stored)) << path;
  }
  // And nothing else, in either interface.
  for (const char* name : {"", "ABC", "A.B", "ABC.TX", "ABC.TXTX", "abc.txt", "ABC.tXT", "ABCDEFGHI.TXT",
                           "ABCDEFGHIJKLMNOP", "A/B.TXT", "A\\B.TXT", "A:B.TXT", "ABC.T.T", "ABC.T/T", "ABC.   X",
                           "this is not a name at all", "readme.txt", "TOOLONGNAME.TXT", "A.B.C"}) {
    EXPECT_EQ(pack_c(input, name).status, KORVELIN_BAD_ARGUMENT) << "[" << name << "]";
    const Bytes none;
    // The input is empty as well, so getting KORVELIN_BAD_ARGUMENT and not KORVELIN_EMPTY_INPUT
    // shows that the name is judged before the input.
    EXPECT_EQ(pack_stream_c({&none}, name).status, KORVELIN_BAD_ARGUMENT) << "[" << name << "]";
    try {
      pack_buffer(input, name);
      // Reached only when the call returns without throwing, which is what makes a wrongly
      // accepted name fail the test.
      ADD_FAILURE() << "C++ took [" << name << "]";
    } catch (const korvelin::Error& error) {
      EXPECT_EQ(error.kind(), korvelin::ErrorKind::BadArgument) << "[" << name << "]";
    }
    korvelin::MemorySource source(input);
    korvelin::Packer packer(source);
    korvelin::VectorSink sink;
    try {
      // The name is given to pack_into, not to the constructor, so the refusal has to come before
      // the first byte reaches the sink; the check in the handler covers that.
      packer.pack_into(sink, name);
      ADD_FAILURE() << "Packer took [" << name << "]";
    } catch (const korvelin::Error& error) {
      EXPECT_EQ(error.kind(), korvelin::ErrorKind::BadArgument) << "[" << name << "]";
      EXPECT_TRUE(sink.bytes().empty()) << "[" << name << "]";
    }
  }
}

// The bound holds with the longest name and the longest stamp field on
// input that does not compress, and on input whose rare bytes get codes far
// longer than 8 bits.
TEST(CApi, BoundHoldsForTheLongestHeaderOnIncompressibleInput) {
  // With the bracket this is 201 characters, well over the 80 at which the stamp is cut, so the
  // field comes out at its full length.
  const std::string stamp = "[" + std::string(200, 's');
  // Runs whose lengths grow like a Fibonacci series, then bytes seen once:
  // the rare bytes' leaves sit deep in the tree.
  Bytes skewed;
  // The multipliers run 1, 2, 3, 5, 8, 13, 21, 34, 55, which add up to 142, so the runs hold 142 *
  // 320 = 45440 bytes of the values 255 down to 247.
  for (std::uint32_t a = 1, b = 1, k = 0; k < 9; ++k) {
    skewed.insert(skewed.end(), 320 * a, static_cast<std::uint8_t>(255 - k));
    // std::exchange stores a + b in a and hands back the old a for b: from a = 3, b = 2 the next
    // pair is a = 5, b = 3.
    b = std::exchange(a, a + b);
  }
  // The values 0 to 59 don't overlap those of the runs, so each of these bytes occurs exactly once
  // in the input.
  for (std::uint8_t k = 0; k < 60; ++k) skewed.push_back(k);
  std::vector<Bytes> inputs = {skewed};
  for (const std::size_t n : {1, 2, 3, 59, 60, 61, 127, 128, 1000, 2048, 4096, 40000, 65536, 65537, 300000}) {
    inputs.push_back(random_bytes(n, static_cast<unsigned>(n)));
  }
  for (const Bytes& input : inputs) {
    const std::size_t bound = korvelin_pack_bound(input.size());
    const Bytes expected = pack_buffer(input, "LONGNAME.EXT", std::vector<std::string_view>{stamp});
    // Index 94 depends on the stored name being the longest, 12 characters; a shorter name here
    // would need another index. Without the longest header the comparison with the bound would
    // prove less than the test claims.
    ASSERT_EQ(expected[2 + 12 + 80], ']') << "the stamp field is not the longest one";
    EXPECT_LE(expected.size(), bound) << input.size() << " bytes";
    EXPECT_EQ(bound % 128, 0U);

    // One byte more than the capacity passed below, so that the last check can see a write just
    // past the end.
    Bytes out(bound + 1, 0xEE);
    std::size_t size = 0;
    ASSERT_EQ(korvelin_pack_buffer(input.data(), input.size(), "LONGNAME.EXT", stamp.c_str(), out.data(), bound, &size),
              KORVELIN_OK)
        << input.size() << " bytes";
    EXPECT_EQ(size, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    EXPECT_EQ(out[bound], 0xEE);
  }
}

// The limits are checked from both sides: a bound that is too low breaks packing, one that is too
// high wastes the caller's memory. For n = 0 they are 128 and 233, and 128 is the only multiple of
// 128 between them.
TEST(CApi, BoundGrowsWithTheInputAndSaturates) {
  std::size_t previous = 0;
  for (std::size_t n = 0; n < 5000; ++n) {
    const std::size_t bound = korvelin_pack_bound(n);
    ASSERT_GE(bound, previous) << n;
    ASSERT_GE(bound, std::max<std::size_t>(n, 128)) << n;
    ASSERT_LE(bound, n * 21 / 8 + 233) << n;
    previous = bound;
  }
  EXPECT_EQ(korvelin_pack_bound(SIZE_MAX), SIZE_MAX);
  // Half of SIZE_MAX already overflows when scaled by about 21/8, so the result must stick at
  // SIZE_MAX; a wrapped value would look like a small, usable size.
  EXPECT_EQ(korvelin_pack_bound(SIZE_MAX / 2), SIZE_MAX);
  EXPECT_LT(korvelin_pack_bound(std::size_t{1} << 40), SIZE_MAX);
  // The 64-bit form is the same where both fit, and computes in 64 bits
  // where a 32-bit size_t would stop (a wasm32 caller's files above 4 GiB).
  for (const unsigned long long n : {0ULL, 1ULL, 4999ULL, 1ULL << 32, (1ULL << 32) + 1, 1ULL << 40}) {
    const unsigned long long bound = korvelin_pack_bound64(n);
    EXPECT_EQ(bound % 128, 0U) << n;
    EXPECT_GE(bound, n) << n;
    // Dividing first keeps the product small, and the extra 21 makes up for the remainder that is
    // lost: at most 7 bytes, worth 7 * 21 / 8, a little over 18.
    EXPECT_LE(bound, n / 8 * 21 + 21 + 233) << n;
    // Where size_t has 32 bits, the values from 1 << 32 up don't fit the narrower function, so
    // there they are checked only against the limits above.
    if (n <= SIZE_MAX) {
      EXPECT_EQ(bound, korvelin_pack_bound(static_cast<std::size_t>(n))) << n;
    }
  }
  EXPECT_EQ(korvelin_pack_bound64(ULLONG_MAX), ULLONG_MAX);
}

// A read shorter than the capacity isn't the end of the input; only a count of 0 is. At 70000
// bytes the input is larger than one 64 KiB buffer, so filling from small pieces is tested across
// a buffer change too.
TEST(CApi, ShortReadsGiveTheSameFile) {
  const Bytes input = test::mixed_text(70000, 3);
  const Bytes expected = pack_buffer(input, "MIXED.TXT");
  for (std::size_t chunk = 1; chunk <= 7; ++chunk) {
    const Streamed streamed = pack_stream_c({&input, chunk}, "MIXED.TXT");
    EXPECT_EQ(streamed.status, KORVELIN_OK) << chunk;
    EXPECT_EQ(streamed.taken, expected) << chunk;
  }
}

// Every status that korvelin_pack_stream can give from its callbacks.
TEST(CApi, PackStreamStatuses) {
  // Large enough for the packed file to leave in more than one write.
  const Bytes large = random_bytes(200000, 7);
  const Bytes small = text("abc");
  const Bytes packed_already = {0x76, 0xFD};
  const Bytes none;
  // Packed under the same stored name as the loop uses; another name would change the header and
  // break the prefix check.
  const Bytes large_packed = pack_buffer(large, "BIG.BIN");
  struct Case {
    const char* what;
    ReadScript read;
    int write_fails_at;
    korvelin_status status;
  };
  // What was read before a failure decides the status: a read that fails before giving a byte
  // looks like an empty input, while one that fails after a single byte is an input error. A
  // refused write is likewise KORVELIN_OUTPUT_STREAM while packing goes on, but
  // KORVELIN_OUTPUT_CLOSE when it is the final one.
  const Case cases[] = {
      {"whole", {&large}, 0, KORVELIN_OK},
      {"empty", {&none}, 0, KORVELIN_EMPTY_INPUT},
      {"read fails at once", {&large, SIZE_MAX, 0}, 0, KORVELIN_EMPTY_INPUT},
      {"76 FD", {&packed_already}, 0, KORVELIN_ALREADY_PACKED},
      {"read fails after one byte", {&large, SIZE_MAX, 1}, 0, KORVELIN_INPUT_STREAM},
      {"read fails mid-way", {&large, 1000, 100000}, 0, KORVELIN_INPUT_STREAM},
      {"first write fails", {&large}, 1, KORVELIN_OUTPUT_STREAM},
      {"second write fails", {&large}, 2, KORVELIN_OUTPUT_STREAM},
      // A small file goes out in one write, at the end.
      {"the last write fails", {&small}, 1, KORVELIN_OUTPUT_CLOSE},
  };
  for (const Case& c : cases) {
    const Streamed streamed = pack_stream_c(c.read, "BIG.BIN", nullptr, c.write_fails_at);
    EXPECT_EQ(streamed.status, c.status) << c.what;
    // What the sink took is the start of the file, as far as it went.
    if (c.read.input == &large) {
      // This covers the failed runs as well, including reads cut off mid-way: nothing may reach
      // the sink that the complete file wouldn't have at the same place. An empty result passes.
      EXPECT_TRUE(is_prefix(streamed.taken, large_packed)) << c.what;
    }
  }
}

// Once a write has failed, the rest of the input is not read: a run into a
// full disk ends at once instead of packing gigabytes for nothing. The
// input stops at its next buffer (64 KiB), after the one the encoder holds.
TEST(CApi, AFailedWriteStopsTheReading) {
  const Bytes huge = random_bytes(std::size_t{8} << 20, 3);
  // The library is called directly here, because pack_stream_c works on a copy of the script and
  // the test needs the final offset and call count.
  ReadScript read{&huge, 4096};
  WriteScript write;
  write.fail_at = 1;
  EXPECT_EQ(korvelin_pack_stream(scripted_read, &read, scripted_write, &write, "HUGE.BIN", nullptr),
            KORVELIN_OUTPUT_STREAM);
  // The refused write is neither tried again nor followed by another one when the stream is
  // closed.
  EXPECT_EQ(write.calls, 1);
  // 512 KiB is eight input buffers, which leaves room for what is read before the first write, yet
  // is only a sixteenth of the 8 MiB input.
  EXPECT_LT(read.offset, std::size_t{512} << 10);
}

// A read that gives one byte, then `second` on its next call: a count below
// -1, or above the capacity (the callback has written past the buffer), is
// a failure like -1.
struct OddRead {
  // Not looked at when over_capacity is set, since the count is then worked out from the capacity
  // of that call.
  long second;
  bool over_capacity = false;
  int calls = 0;
};

long odd_read(void* context, unsigned char* buffer, std::size_t capacity) {
  auto& r = *static_cast<OddRead*>(context);
  // The first call must give a byte: a failure with nothing read would be reported as
  // KORVELIN_EMPTY_INPUT and hide the case under test.
  if (r.calls++ == 0) {
    buffer[0] = 'a';
    return 1;
  }
  // Only the returned count is out of range; the callback doesn't really write past the buffer.
  return r.over_capacity ? static_cast<long>(capacity) + 1 : r.second;
}

TEST(CApi, ReadCountsOutsideTheBufferAreFailures) {
  const OddRead cases[] = {{-1}, {-2}, {-1000}, {LONG_MIN}, {0, true}};
  // A copy, because the callback counts its calls in the object and the table is const.
  for (OddRead read : cases) {
    WriteScript write;
    EXPECT_EQ(korvelin_pack_stream(odd_read, &read, scripted_write, &write, "ABC.TXT", nullptr), KORVELIN_INPUT_STREAM)
        << read.second << (read.over_capacity ? " (over the capacity)" : "");
  }
}

TEST(CApi, ExceptionsThroughCallbacksStayInside) {
  // Large enough for a write to come before the end of packing. A file that goes out in a single
  // last write reports a failure there as KORVELIN_OUTPUT_CLOSE instead.
  const Bytes input = random_bytes(100000, 8);
  auto throwing_read = [](void* context, unsigned char* buffer, std::size_t capacity) -> long {
    auto& calls = *static_cast<int*>(context);
    // Although this is bad_alloc, the expected status is KORVELIN_INPUT_STREAM: what counts is
    // which callback threw, not the type of the exception. KORVELIN_NO_MEMORY is left for the
    // library's own allocations.
    if (++calls > 1) throw std::bad_alloc();
    std::memset(buffer, 'x', std::min<std::size_t>(capacity, 10));
    return 10;
  };
  int calls = 0;
  WriteScript write;
  EXPECT_EQ(korvelin_pack_stream(throwing_read, &calls, scripted_write, &write, "X.BIN", nullptr),
            KORVELIN_INPUT_STREAM);
  // A lambda without captures converts to the plain function pointer that the C interface takes.
  // It ignores its context, so a null one is passed below.
  auto throwing_write = [](void* /*context*/, const unsigned char* /*bytes*/, std::size_t /*count*/) -> int {
    throw std::runtime_error("out of room");
  };
  ReadScript read{&input};
  EXPECT_EQ(korvelin_pack_stream(scripted_read, &read, throwing_write, nullptr, "X.BIN", nullptr),
            KORVELIN_OUTPUT_STREAM);
}

TEST(CApi, PackStreamNeedsItsCallbacksAndName) {
  // With a null input, scripted_read would dereference a null pointer if it were called, so a read
  // before the arguments are checked can't go unnoticed.
  ReadScript read{nullptr};
  WriteScript write;
  EXPECT_EQ(korvelin_pack_stream(nullptr, &read, scripted_write, &write, "A.TXT", nullptr), KORVELIN_BAD_ARGUMENT);
  EXPECT_EQ(korvelin_pack_stream(scripted_read, &read, nullptr, &write, "A.TXT", nullptr), KORVELIN_BAD_ARGUMENT);
  EXPECT_EQ(korvelin_pack_stream(scripted_read, &read, scripted_write, &write, nullptr, nullptr),
            KORVELIN_BAD_ARGUMENT);
  // Neither callback is called when the arguments are refused.
  EXPECT_EQ(write.calls, 0);
}

TEST(CApi, DeriveNames) {
  struct Case {
    const char* path;
    korvelin_status status;
    const char* stored;
    const char* output;
  };
  // The directory is dropped and the last dot splits the name; the parts are cut to 8 and 3
  // characters, and a short extension is padded with blanks. The output name gets a Y as its
  // middle extension letter, TXT to TYT; if that is a Y already the first letter changes, XYY to
  // YYY. A blank extension becomes YYY. YYY itself has no different name left, hence the error.
  const Case cases[] = {
      {"readme.txt", KORVELIN_OK, "README.TXT", "README.TYT"},
      {"c:\\src\\prog.c", KORVELIN_OK, "PROG.C  ", "PROG.CY "},
      {"makefile", KORVELIN_OK, "MAKEFILE.   ", "MAKEFILE.YYY"},
      {"longfilename.html", KORVELIN_OK, "LONGFILE.HTM", "LONGFILE.HYM"},
      {".profile", KORVELIN_OK, ".PRO", ".PYO"},
      {"yyy", KORVELIN_OK, "YYY.   ", "YYY.YYY"},
      {"data.xyy", KORVELIN_OK, "DATA.XYY", "DATA.YYY"},
      {"data.yyy", KORVELIN_EXTENSION_YYY, "DATA.YYY", ""},
      {"dir.x/Data.yYyz", KORVELIN_EXTENSION_YYY, "DATA.YYY", ""},
      {"a.b.c.longname.YYY", KORVELIN_EXTENSION_YYY, "A.B.C.LO.YYY", ""},
  };
  for (const Case& c : cases) {
    char stored[13];
    char output[13];
    // Filling with '#' shows up a name that was never written. It also proves that the output name
    // is set to an empty string when the status is KORVELIN_EXTENSION_YYY.
    std::memset(stored, '#', sizeof stored);
    std::memset(output, '#', sizeof output);
    EXPECT_EQ(korvelin_derive_names(c.path, stored, output), c.status) << c.path;
    EXPECT_STREQ(stored, c.stored) << c.path;
    EXPECT_STREQ(output, c.output) << c.path;
    const auto names = derive_names(c.path);
    // The C++ function has no status to return, so an empty optional stands for the .YYY case.
    EXPECT_EQ(names.has_value(), c.status == KORVELIN_OK) << c.path;
    if (names) {
      EXPECT_EQ(names->stored, stored);
      EXPECT_EQ(names->output, output);
    }
  }
  char name[13];
  EXPECT_EQ(korvelin_derive_names(nullptr, name, name), KORVELIN_BAD_ARGUMENT);
  EXPECT_EQ(korvelin_derive_names("a.txt", nullptr, name), KORVELIN_BAD_ARGUMENT);
  EXPECT_EQ(korvelin_derive_names("a.txt", name, nullptr), KORVELIN_BAD_ARGUMENT);
}

TEST(CApi, StatusMessagesAreTheCommandsWhereItHasOne) {
  // Copies: what() of a temporary Error ends with it.
  const struct {
    korvelin_status status;
    std::string message;
  } command[] = {
      {KORVELIN_EMPTY_INPUT, Error(ErrorKind::EmptyInput).what()},
      {KORVELIN_ALREADY_PACKED, Error(ErrorKind::AlreadyPacked).what()},
      {KORVELIN_EXTENSION_YYY, Error(ErrorKind::ExtensionYYY).what()},
      {KORVELIN_INPUT_STREAM, Error(ErrorKind::InputStream).what()},
      {KORVELIN_OUTPUT_STREAM, Error(ErrorKind::OutputStream).what()},
      {KORVELIN_NO_MEMORY, Error(ErrorKind::OutOfMemory).what()},
  };
  // The right side is a std::string, so this compares the text and not the pointers.
  for (const auto& c : command) EXPECT_EQ(korvelin_status_message(c.status), c.message) << c.status;
  EXPECT_STREQ(korvelin_status_message(KORVELIN_EMPTY_INPUT), "Null input file");
  // The rest have a text too, all different.
  std::vector<std::string_view> all;
  // This relies on the statuses being consecutive, from KORVELIN_OK to KORVELIN_MISUSE as the
  // last. A status added after KORVELIN_MISUSE would be skipped here, and would break the check
  // for the first unknown number below.
  for (int s = KORVELIN_OK; s <= KORVELIN_MISUSE; ++s) {
    const char* message = korvelin_status_message(static_cast<korvelin_status>(s));
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string_view(message), "") << s;
    EXPECT_EQ(std::find(all.begin(), all.end(), message), all.end()) << s;
    // The views point into the library's own strings, so the messages must stay valid across later
    // calls.
    all.emplace_back(message);
  }
  // A number past the last status, as a C caller may pass one.
  EXPECT_STREQ(korvelin_status_message(static_cast<korvelin_status>(KORVELIN_MISUSE + 1)), "Unknown status");
  EXPECT_STREQ(korvelin_status_message(static_cast<korvelin_status>(-1)), "Unknown status");
}

TEST(CApi, VersionIsTheHeadersAndTheLibrarys) {
  // The macros are fixed when this test is compiled, while the functions answer from the library
  // it is linked with, so a header and a library of different versions are caught here.
  const std::string macros = std::to_string(KORVELIN_VERSION_MAJOR) + "." + std::to_string(KORVELIN_VERSION_MINOR) +
                             "." + std::to_string(KORVELIN_VERSION_PATCH);
  EXPECT_EQ(korvelin_version_string(), macros);
  EXPECT_STREQ(korvelin_version_string(), version());
}

#if !defined(_WIN32)
// In a child process: room for what is mapped already and a little more,
// not for the packer's block of about 160 KB.
[[noreturn]] void pack_without_room_for_the_packer() {
  // The exit code tells the parent what happened: 0 for the expected status, 10 when the limit
  // couldn't be set, 11 when packing gave any other status.
  if (!test::limit_address_space_to_mapped_plus(32 * 1024)) std::_Exit(10);
  static const unsigned char input[] = {'a', 'b', 'c'};
  // Static buffers are part of the process image, so they need no allocation once the limit is in
  // force.
  static unsigned char out[512];
  std::size_t size = 0;
  // std::_Exit ends the child without running destructors or exit handlers, which might themselves
  // need memory.
  std::_Exit(korvelin_pack_buffer(input, 3, "ABC.TXT", nullptr, out, sizeof out, &size) == KORVELIN_NO_MEMORY ? 0 : 11);
}
#endif

TEST(CApiDeathTest, NoMemoryIsAStatus) {
#if defined(_WIN32)
  GTEST_SKIP() << "a limit on the address space is POSIX only";
#else
  if (test::SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space than the limit leaves";
  // EXPECT_EXIT runs the call in a child process, so the limit on the address space doesn't touch
  // the tests that follow.
  EXPECT_EXIT(pack_without_room_for_the_packer(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace korvelin
