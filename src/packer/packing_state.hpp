// PackingState: everything one packing needs, in one object, and
// pack_stream, the whole packed file from the first header byte to the
// last filler byte.
//
// The object (about 160 KB: both channels with their buffers, the encoder's
// tables and the byte counts) is made before either end is known, so a
// caller can have all the memory of a run before it opens or creates a
// file, and it never allocates afterwards. It comes from malloc, not from
// the runtime's nothrow new, which throws and catches inside: a process
// short of memory may have no room to. Packer is built on it.
//
// The wrong tool for more than one packing: make a new one per file.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "io/input_channel.hpp"
#include "io/output_channel.hpp"
#include "korvelin/korvelin.hpp"
#include "lzh/encoder.hpp"

namespace korvelin {

// Header, encoded stream and trailer, with the caller's encoder, which must
// be the one over `in` and `out`. The caller may have peeked at the input
// already (peeked bytes are still read, and summed, by the encoder), and it
// closes the output afterwards. Throws StreamError when either channel
// fails; the output then holds a leading part of the file.
void pack_stream(lzh::Encoder& encoder, InputChannel& in, OutputChannel& out, std::string_view stored_name,
                 std::span<const std::string_view> stamp_arguments);

class PackingState {
 public:
  PackingState() = default;
  PackingState(const PackingState&) = delete;
  PackingState& operator=(const PackingState&) = delete;
  ~PackingState() = default;

  // `new (std::nothrow)` gives nullptr when the memory cannot be had.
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
  // The bytes looked at are kept for the encoder. Never throws. Needed
  // before pack_into, which refuses what this refused.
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
  bool checked_ = false;
  std::optional<ErrorKind> refused_;
  bool used_ = false;
};

static_assert(alignof(PackingState) <= alignof(std::max_align_t), "malloc's alignment must do");

}  // namespace korvelin
