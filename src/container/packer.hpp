// pack_stream: one whole packed file, from the first header byte to the last
// filler byte, written through the output channel; and PackingState, which
// holds everything one packing needs.
//
// The caller of pack_stream owns both channels: it may have peeked at the
// input already (peeked bytes are still read, and summed, by the encoder),
// and it closes the output afterwards. Throws StreamError when either
// channel fails; the output then holds a leading part of the file.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "container/input_channel.hpp"
#include "container/output_channel.hpp"
#include "korvelin/korvelin.hpp"
#include "lzh/encoder.hpp"

namespace korvelin {

// With the caller's encoder, which must be the one over `in` and `out`.
void pack_stream(lzh::Encoder& encoder, InputChannel& in, OutputChannel& out, std::string_view stored_name,
                 std::span<const std::string_view> stamp_arguments);

// With an encoder of its own, on the stack (about 30 KB).
inline void pack_stream(InputChannel& in, OutputChannel& out, std::string_view stored_name,
                        std::span<const std::string_view> stamp_arguments) {
  lzh::Encoder encoder(in, out);
  pack_stream(encoder, in, out, stored_name, stamp_arguments);
}

// The byte after a leading 0x76 in a file this packer or its relatives
// already made.
constexpr bool is_packed_second_byte(int second) { return second == 0xFD || second == 0xFE || second == 0xFF; }

// The text of Error(kind).what(), which the command prints.
const char* error_message(ErrorKind kind) noexcept;

// Everything one packing needs, in one object of about 160 KB: both
// channels with their buffers, the encoder's tables and the byte counts.
// It is made before either end is known, so that a caller can have all the
// memory of a run before it opens or creates a file, and it never allocates
// afterwards. Packer is built on it; the command uses it directly, because
// a process that is short of memory may not even have room to throw.
class PackingState {
 public:
  PackingState() = default;
  PackingState(const PackingState&) = delete;
  PackingState& operator=(const PackingState&) = delete;
  ~PackingState() = default;

  // `new (std::nothrow)` gives nullptr when the memory cannot be had. malloc
  // underneath: the runtime's own nothrow new throws and catches inside, and
  // a process short of memory may have no room to.
  static void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept { return std::malloc(size); }
  static void* operator new(std::size_t size) {
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
  }
  static void operator delete(void* p) noexcept { std::free(p); }
  static void operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept { std::free(p); }

  // The input; called once, before anything else. `source` must outlive
  // the state.
  void attach_input(ByteSource& source) { input_.inner = &source; }

  // EmptyInput or AlreadyPacked when the first two bytes refuse the input.
  // The bytes looked at are kept for the encoder. Never throws.
  std::optional<ErrorKind> refusal();

  // Header, encoded stream and trailer into `sink`, which is then closed.
  // Call once. Throws Error(InputStream), Error(OutputStream),
  // Error(OutputClose) or Error(OutOfMemory) (from a sink that allocates);
  // the sink then holds a leading part of the file.
  Packer::Result pack_into(ByteSink& sink, std::string_view stored_name,
                           std::span<const std::string_view> stamp_arguments);

 private:
  // Buffer-level counters around the caller's source and sink.
  struct CountingSource final : ByteSource {
    ReadResult read(std::span<std::uint8_t> into) override;
    ByteSource* inner = nullptr;
    std::uint64_t count = 0;
  };
  struct CountingSink final : ByteSink {
    bool write(std::span<const std::uint8_t> bytes) override;
    bool close() override { return inner->close(); }
    ByteSink* inner = nullptr;
    std::uint64_t count = 0;
  };

  CountingSource input_;
  InputChannel in_{input_};
  CountingSink output_;
  OutputChannel out_{output_};
  lzh::Encoder encoder_{in_, out_};
  bool used_ = false;
};

static_assert(alignof(PackingState) <= alignof(std::max_align_t), "malloc's alignment must do");

}  // namespace korvelin
