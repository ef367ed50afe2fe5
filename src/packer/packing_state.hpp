// PackingState: everything one packing needs, in one object, and the whole
// packed file from the first header byte to the last filler byte. The core
// of the library: both interfaces (C and C++) are thin layers over it.
//
// The object (about 160 KB: both channels with their buffers, the encoder's
// tables and the byte counts) is made before either end is known, so a
// caller can have all the memory of a run before it opens or creates a
// file, and it never allocates afterwards. It comes from malloc, not from
// the runtime's nothrow new, which throws and catches inside: a process
// short of memory may have no room to.
//
// Nothing here throws: every failure is a Status. A source or sink must not
// throw either (the C++ interface catches at that seam).
//
// The wrong tool for more than one packing: make a new one per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include "io/input_channel.hpp"
#include "io/output_channel.hpp"
#include "korvelin/byte_stream.hpp"
#include "lzh/encoder.hpp"
#include "packer/status.hpp"

namespace korvelin::packer {

class PackingState {
 public:
  PackingState() { in_.stop_with(out_); }
  PackingState(const PackingState&) = delete;
  PackingState& operator=(const PackingState&) = delete;
  ~PackingState() = default;

  // `new (std::nothrow)` gives nullptr when the memory cannot be had; the
  // form that would throw has nothing to throw with here.
  static void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept { return std::malloc(size); }
  static void* operator new(std::size_t size) = delete;
  // NOLINTNEXTLINE(cert-dcl54-cpp,misc-new-delete-overloads): pairs with the nothrow new, the only one
  static void operator delete(void* p) noexcept { std::free(p); }
  static void operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept { std::free(p); }

  // Whether `name` is one that a path gives (korvelin_derive_names could
  // have written it); pack_into refuses any other.
  static bool is_stored_name(std::string_view name);

  // Takes `source` as the input and looks at its first two bytes, which
  // stay for the encoder: Ok, EmptyInput (no byte, or the first read
  // failed) or AlreadyPacked. Call once, first. `source` must outlive the
  // state.
  Status open(ByteSource& source);

  // Header, encoded stream and trailer into `sink`, which is then closed.
  // Call once, after open gave Ok. BadArgument, with nothing written, for
  // a stored name that is_stored_name refuses. On InputStream and
  // OutputStream the sink holds a leading part of the file and is not
  // closed; OutputClose when the last write or the close failed.
  Status pack_into(ByteSink& sink, std::string_view stored_name, std::span<const std::string_view> stamp_arguments);

  std::uint16_t checksum() const { return in_.checksum(); }
  std::uint64_t input_bytes() const { return input_.count; }
  std::uint64_t output_bytes() const { return output_.count; }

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

  enum class Stage : std::uint8_t { New, Opened, Refused, Used };

  CountingSource input_;
  InputChannel in_{input_};
  CountingSink output_;
  OutputChannel out_{output_};
  lzh::Encoder encoder_{in_, out_};
  Stage stage_ = Stage::New;
};

static_assert(alignof(PackingState) <= alignof(std::max_align_t), "malloc's alignment must do");

struct PackingStateDelete {
  void operator()(PackingState* state) const { delete state; }
};
// A packing state of its own; null when the memory could not be had.
using PackingStatePtr = std::unique_ptr<PackingState, PackingStateDelete>;
inline PackingStatePtr make_packing_state() { return PackingStatePtr(new (std::nothrow) PackingState); }

// The whole packing in one call, in the order the command checks: the
// stored name, the memory, the input's first bytes, then the file.
Status pack(ByteSource& source, ByteSink& sink, std::string_view stored_name,
            std::span<const std::string_view> stamp_arguments);

}  // namespace korvelin::packer
