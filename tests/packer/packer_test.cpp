// The C++ interface over a core without exceptions: a source or sink of the
// caller's may throw, and what it throws comes out of the call, unchanged,
// once the core has returned; the thrower is not called again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "korvelin/korvelin.hpp"

namespace korvelin {
namespace {

struct Thrown : std::runtime_error {
  Thrown() : std::runtime_error("thrown by the caller") {}
};

// Gives 1000 bytes that do not compress a read, 300 reads in all, and
// throws on read number `throw_at` (1 = the first).
class ThrowingSource final : public ByteSource {
 public:
  explicit ThrowingSource(int throw_at) : throw_at_(throw_at) {}
  ReadResult read(std::span<std::uint8_t> into) override {
    if (++calls == throw_at_) throw Thrown();
    if (calls > 300) return {};
    const std::size_t n = std::min<std::size_t>(into.size(), 1000);
    for (std::size_t i = 0; i < n; ++i) {
      state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
      into[i] = static_cast<std::uint8_t>(state_ >> 56);
    }
    return {n, false};
  }
  int calls = 0;

 private:
  int throw_at_;
  std::uint64_t state_ = 1;
};

// Throws on write number `throw_at`, or at the close when that is 0.
class ThrowingSink final : public ByteSink {
 public:
  explicit ThrowingSink(int throw_at) : throw_at_(throw_at) {}
  bool write(std::span<const std::uint8_t> /*bytes*/) override {
    if (++calls == throw_at_) throw Thrown();
    return true;
  }
  bool close() override {
    if (throw_at_ == 0) throw std::bad_alloc();
    return true;
  }
  int calls = 0;

 private:
  int throw_at_;
};

TEST(Packer, WhatTheCallersSourceOrSinkThrowsComesOutOfTheCall) {
  struct Case {
    const char* what;
    int source_throws_at;
    int sink_throws_at;
  };
  const Case cases[] = {
      {"the first read, in the constructor", 1, -1},
      {"a later read", 5, -1},
      {"the first write", -1, 1},
      {"a later write", -1, 3},
  };
  for (const Case& c : cases) {
    ThrowingSource source(c.source_throws_at);
    ThrowingSink sink(c.sink_throws_at);
    try {
      Packer packer(source);
      packer.pack_into(sink, "DATA.BIN");
      ADD_FAILURE() << c.what << ": nothing thrown";
    } catch (const Thrown&) {
    } catch (...) {
      ADD_FAILURE() << c.what << ": not the caller's exception";
    }
    if (c.source_throws_at > 0) {
      EXPECT_EQ(source.calls, c.source_throws_at) << c.what;
      // The sink is given the leading part of the file the core holds.
      EXPECT_LE(sink.calls, 1) << c.what;
    } else {
      EXPECT_EQ(sink.calls, c.sink_throws_at) << c.what;
      EXPECT_LT(source.calls, 300) << c.what << ": read on after the sink threw";
    }
  }
}

// std::bad_alloc from a sink is the library's own shortage of memory.
TEST(Packer, ABadAllocFromTheSinksCloseIsOutOfMemory) {
  ThrowingSource source(-1);
  ThrowingSink sink(0);
  Packer packer(source);
  try {
    packer.pack_into(sink, "DATA.BIN");
    ADD_FAILURE() << "nothing thrown";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::OutOfMemory);
  }
}

// Reads `outer`, and on read number `open_at` asks the Packer that reads it
// to open `inner`.
struct OpeningSource final : ByteSource {
  OpeningSource(Packer& p, MemorySource& o, MemorySource& i, int at) : packer(p), outer(o), inner(i), open_at(at) {}
  ReadResult read(std::span<std::uint8_t> into) override {
    if (++reads == open_at) got = packer.open(inner);
    return outer.read(into);
  }
  Packer& packer;
  MemorySource& outer;
  MemorySource& inner;
  int open_at;
  int reads = 0;
  std::optional<ErrorKind> got;
};

// Every call out of order is Error(Misuse), and the Packer can still pack.
TEST(Packer, CallsOutOfOrderAreMisuse) {
  const std::vector<std::uint8_t> input(5000, 'k');
  struct Case {
    const char* what;
    void (*misuse)(Packer&, MemorySource& first, MemorySource& second);
  };
  const Case cases[] = {
      {"pack_into before open",
       [](Packer& p, MemorySource&, MemorySource&) {
         VectorSink sink;
         p.pack_into(sink, "DATA.BIN");
       }},
      {"open twice",
       [](Packer& p, MemorySource& a, MemorySource& b) {
         ASSERT_FALSE(p.open(a));
         if (const auto kind = p.open(b)) throw Error(*kind);
       }},
      {"pack_into twice",
       [](Packer& p, MemorySource& source, MemorySource&) {
         ASSERT_FALSE(p.open(source));
         VectorSink sink;
         p.pack_into(sink, "DATA.BIN");
         p.pack_into(sink, "DATA.BIN");
       }},
      {"pack_into while a file begun with begin takes input",
       [](Packer& p, MemorySource& source, MemorySource&) {
         ASSERT_FALSE(p.open(source));
         p.begin("DATA.BIN");
         VectorSink sink;
         p.pack_into(sink, "DATA.BIN");
       }},
      {"push before begin",
       [](Packer& p, MemorySource&, MemorySource&) {
         std::vector<std::uint8_t> in(10);
         std::vector<std::uint8_t> out(100);
         p.push(in, out);
       }},
      {"open from inside open's source",
       [](Packer& p, MemorySource& outer, MemorySource& inner) {
         OpeningSource source(p, outer, inner, 1);
         if (const auto kind = p.open(source)) throw Error(*kind);
       }},
      {"open from inside pack_into's source",
       [](Packer& p, MemorySource& outer, MemorySource& inner) {
         OpeningSource source(p, outer, inner, 2);
         ASSERT_FALSE(p.open(source));
         VectorSink sink;
         p.pack_into(sink, "DATA.BIN");
         if (source.got) throw Error(*source.got);
       }},
      {"finish after the file ended",
       [](Packer& p, MemorySource&, MemorySource&) {
         std::vector<std::uint8_t> in(10, 'k');
         std::vector<std::uint8_t> out(1 << 16);
         p.begin("DATA.BIN");
         p.push(in, out);
         ASSERT_FALSE(p.finish(out).more_output);
         p.finish(out);
       }},
  };
  for (const Case& c : cases) {
    MemorySource first(input);
    MemorySource second(input);
    Packer packer;
    try {
      c.misuse(packer, first, second);
      ADD_FAILURE() << c.what << ": nothing thrown";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::Misuse) << c.what;
      EXPECT_STREQ(error.what(), message(ErrorKind::Misuse)) << c.what;
    }
    // begin starts afresh whatever came before.
    std::vector<std::uint8_t> out(1 << 16);
    packer.begin("DATA.BIN");
    const Packer::Step pushed = packer.push(input, out);
    const Packer::Step finished = packer.finish(std::span(out).subspan(pushed.output_size));
    out.resize(pushed.output_size + finished.output_size);
    EXPECT_EQ(out, pack_buffer(input, "DATA.BIN")) << c.what;
  }
}

// pack_into let go of the source before it checked the name: the source's
// first bytes, already read by open, were lost with the refusal.
TEST(Packer, ANameThatPackIntoRefusedLeavesTheSourceToPack) {
  const std::vector<std::uint8_t> input(5000, 'n');
  MemorySource source(input);
  Packer packer(source);
  VectorSink sink;
  try {
    packer.pack_into(sink, "not a name");
    ADD_FAILURE() << "nothing thrown";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::BadArgument);
  }
  packer.pack_into(sink, "DATA.BIN");
  EXPECT_EQ(sink.bytes(), pack_buffer(input, "DATA.BIN"));
}

// open kept what a refused source threw, and the next pack_into, of a
// source that had thrown nothing, threw it again.
TEST(Packer, WhatARefusedSourceThrewStaysWithIt) {
  Packer packer;
  ThrowingSource refused(1);
  EXPECT_EQ(packer.open(refused), ErrorKind::EmptyInput);
  const std::vector<std::uint8_t> input(5000, 't');
  MemorySource source(input);
  ASSERT_FALSE(packer.open(source));
  VectorSink sink;
  packer.pack_into(sink, "DATA.BIN");
  EXPECT_EQ(sink.bytes(), pack_buffer(input, "DATA.BIN"));
}

// One Packer packs source after source, each as pack_buffer would.
TEST(Packer, PacksSourceAfterSource) {
  Packer packer;
  for (const std::size_t size : {std::size_t{3}, std::size_t{70000}, std::size_t{1}}) {
    const std::vector<std::uint8_t> input(size, static_cast<std::uint8_t>(size));
    MemorySource source(input);
    ASSERT_FALSE(packer.open(source)) << size;
    VectorSink sink;
    packer.pack_into(sink, "DATA.BIN");
    EXPECT_EQ(sink.bytes(), pack_buffer(input, "DATA.BIN")) << size;
  }
}

// A stamp passes as the arguments it came as, or as one text: the same file.
TEST(Packer, AStampPassesAsOneTextOrAsArguments) {
  const std::vector<std::uint8_t> input(3000, 'z');
  const std::vector<std::string_view> one = {"[v1]"};
  const std::vector<std::uint8_t> expected = pack_buffer(input, "A.TXT", one);
  EXPECT_EQ(pack_buffer(input, "A.TXT", "[v1]"), expected);
  EXPECT_EQ(pack_buffer(input, "A.TXT", {"[v1]"}), expected);
  EXPECT_EQ(pack_buffer(input, "A.TXT", {"by", "hand", "[v1]"}),
            pack_buffer(input, "A.TXT", std::vector<std::string_view>{"by", "hand", "[v1]"}));
  EXPECT_EQ(pack_buffer(input, "A.TXT", {}), pack_buffer(input, "A.TXT"));

  std::vector<std::uint8_t> out(1 << 16);
  Packer packer;
  packer.begin("A.TXT", "[v1]");
  const Packer::Step pushed = packer.push(input, out);
  const Packer::Step finished = packer.finish(std::span(out).subspan(pushed.output_size));
  out.resize(pushed.output_size + finished.output_size);
  EXPECT_EQ(out, expected);

  MemorySource source(input);
  ASSERT_FALSE(packer.open(source));
  VectorSink sink;
  packer.pack_into(sink, "A.TXT", "[v1]");
  EXPECT_EQ(sink.bytes(), expected);
}

// A Packer without its memory (here: moved from) says so on every call.
TEST(Packer, WithoutMemoryEveryCallIsOutOfMemory) {
  Packer first;
  Packer second(std::move(first));
  ASSERT_FALSE(first.has_memory());  // NOLINT(bugprone-use-after-move,hicpp-invalid-access-moved)
  std::array<std::uint8_t, 10> out{};
  const auto kind_of_call = [&](auto&& call) {
    try {
      call();
    } catch (const Error& error) {
      return error.kind();
    }
    return ErrorKind::Misuse;
  };
  // NOLINTBEGIN(bugprone-use-after-move,hicpp-invalid-access-moved)
  EXPECT_EQ(kind_of_call([&] { first.begin("A.   "); }), ErrorKind::OutOfMemory);
  EXPECT_EQ(kind_of_call([&] { first.push({}, out); }), ErrorKind::OutOfMemory);
  EXPECT_EQ(kind_of_call([&] { first.finish(out); }), ErrorKind::OutOfMemory);
  EXPECT_EQ(kind_of_call([&] { (void)first.totals(); }), ErrorKind::OutOfMemory);
  // NOLINTEND(bugprone-use-after-move,hicpp-invalid-access-moved)
  EXPECT_TRUE(second.has_memory());
}

// A file begun for push and finish is not one for open and pack_into.
TEST(Packer, OpenAfterBeginIsMisuse) {
  Packer packer;
  packer.begin("DATA.BIN");
  const std::vector<std::uint8_t> input(100, 'a');
  MemorySource source(input);
  EXPECT_EQ(packer.open(source), ErrorKind::Misuse);
}

// push and finish on spans give pack_buffer's file however the input is cut.
TEST(Packer, PushAndFinishOnSpansGiveTheWholeFile) {
  std::vector<std::uint8_t> input(70000);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>((i * i) >> 7);
  const std::vector<std::string_view> stamp = {"made", "[in pieces]"};
  const std::vector<std::uint8_t> whole = pack_buffer(input, "SPANS.BIN", stamp);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{59}, std::size_t{4096}}) {
    Packer packer;
    packer.begin("SPANS.BIN", stamp);
    std::vector<std::uint8_t> file;
    std::array<std::uint8_t, 100> out{};
    for (std::span<const std::uint8_t> rest(input); !rest.empty();) {
      const Packer::Step step = packer.push(rest.first(std::min(piece, rest.size())), out);
      file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(step.output_size));
      rest = rest.subspan(step.input_used);
    }
    for (bool more = true; more;) {
      const Packer::Step step = packer.finish(out);
      file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(step.output_size));
      more = step.more_output;
    }
    EXPECT_EQ(file, whole) << piece;
    EXPECT_EQ(packer.totals().input_bytes, input.size());
    EXPECT_EQ(packer.totals().output_bytes, whole.size());
  }
}

}  // namespace
}  // namespace korvelin
