// Engine: the library's one packer. Everything one file needs, in one block
// of about 160 KB that is taken once and used again for every file, and
// the whole packed file from the first header byte to the last filler byte.
// The C context (korvelin_packer) is this object; korvelin_pack_buffer,
// korvelin_pack_stream and, through the public headers, the C++ interface
// and the command are thin layers over it.
//
// The structure: an input buffer (InputChannel) that pieces of the input are
// copied into, or a read callback fills; the encoder, which runs in
// stretches; and an output buffer (OutputChannel) that the stretches write
// into and that is emptied into the caller's buffers or handed to a write
// callback in 64 KiB pieces. Before each stretch the engine works out how
// far the encoder may go: steps start only while MAX_MATCH bytes are
// buffered (or the input has ended), so any cutting of the input gives the
// same steps, and only as far as the output has room for, so the bytes
// waiting inside never pass the output buffer's size.
//
// What must hold: no packed byte leaves before the first two input bytes
// are known to be packable (the header is written only then); a status
// other than OK and MORE_OUTPUT from push or finish ends the file, but
// MISUSE and a refused argument, which change nothing; after `finish`
// only `finish` or `begin` follow. While `pump` runs, which is the only
// time a callback of the caller's runs, begin, push, finish and pump are
// MISUSE: a callback cannot reach into the state the pump stands on.
// Every state has one home: how the input ended is the input channel's,
// the bytes taken and their checksum too (so they always agree), and where
// the file began in the output is the engine's, for the trailer's records.
// Nothing here allocates after `create`, and nothing throws: every failure
// is a korvelin_status. A read or write callback must not throw either (the
// C interface guards them).
//
// The wrong tool for two files at once: make a context per file in flight.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "container/format.hpp"
#include "container/stamp.hpp"
#include "io/input_channel.hpp"
#include "io/output_channel.hpp"
#include "korvelin/korvelin.h"
#include "lzh/encoder.hpp"
#include "lzh/format.hpp"

namespace korvelin::packer {

// The output a stretch may need besides LONGEST_CODE_BITS per byte it is
// allowed to start on: the 59 bytes the last step may read past that, the
// MAX_MATCH bytes of look-ahead it may code on top, the bit writer's 31
// waiting bits, and at the stream's end the end code, the last byte's
// padding, the checksum and up to a record of filler.
inline constexpr std::size_t STRETCH_RESERVE = 512;
static_assert(STRETCH_RESERVE >=
              ((lzh::MAX_MATCH - 1 + lzh::MAX_MATCH) * lzh::LONGEST_CODE_BITS + 31 + lzh::LONGEST_CODE_BITS + 7) / 8 +
                  container::CHECKSUM_BYTES + container::RECORD_SIZE - 1);
// A stretch is worth starting only with this much room, and a pump that
// finds less must have a whole piece to hand out.
inline constexpr std::size_t MIN_STRETCH_ROOM = std::size_t{2} * 1024;
static_assert(MIN_STRETCH_ROOM > STRETCH_RESERVE + lzh::LONGEST_CODE_BITS);
static_assert(io::OutputChannel::SLACK >= MIN_STRETCH_ROOM, "a pump blocked for room must hold a whole piece");
static_assert(container::LONGEST_HEADER <= MIN_STRETCH_ROOM);

class Engine {
 public:
  // A new, idle engine; nullptr when the memory cannot be had. It comes
  // from malloc, not from the runtime's nothrow new, which throws and
  // catches inside: a process short of memory may have no room to.
  static Engine* create() noexcept;
  static void destroy(Engine* engine) noexcept;

  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() = default;

  static void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept;
  static void* operator new(std::size_t size) = delete;
  // NOLINTNEXTLINE(cert-dcl54-cpp,misc-new-delete-overloads): pairs with the nothrow new, the only one
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept;

  // Whether `name` is one that a path gives (korvelin_derive_names could
  // have written it); begin refuses any other.
  static bool is_stored_name(std::string_view name);

  // The refusal that an input starting with `first` (all its bytes when
  // fewer than two) calls for: OK, EMPTY_INPUT or ALREADY_PACKED.
  static korvelin_status check_start(std::span<const std::uint8_t> first);

  // Abandons any open file, then starts one: KORVELIN_BAD_ARGUMENT, with
  // the engine left idle, for a name is_stored_name refuses. `stamp_text`
  // may be empty; only its first STAMP_TEXT_LIMIT characters are read.
  // MISUSE, changing nothing, from inside a callback of `pump`.
  korvelin_status begin(std::string_view stored_name, std::string_view stamp_text);

  // The C context's push and finish, on spans (korvelin.h has the rules).
  korvelin_status push(std::span<const std::uint8_t> input, std::size_t& used, std::span<std::uint8_t> output,
                       std::size_t& made);
  korvelin_status finish(std::span<std::uint8_t> output, std::size_t& made);
  // Hands out every waiting byte without copying it: for a caller that only
  // needs the packed file's length. Returns how many.
  std::size_t discard_pending();

  // The rest of the file from `read` to `write` (korvelin_packer_pump).
  // Precondition: the callbacks do not throw.
  korvelin_status pump(korvelin_read_fn read, void* read_context, korvelin_write_fn write, void* write_context);
  // Whether a pump is running: whoever is called now is one of its callbacks.
  bool pumping() const { return pumping_; }

  // Read-only, and so allowed from a callback too.
  korvelin_totals totals() const;

 private:
  enum class Phase : std::uint8_t {
    Idle,      // no file: new, ended, refused, or cut short
    Head,      // begun; fewer than two bytes known, nothing written
    Body,      // the header written, the encoder going
    Ended,     // finish was called; the stream not yet whole
    Complete,  // the file whole, some of it maybe still waiting
    Done,      // finish gave OK
  };

  // The header once the first bytes allow it, or the refusal they call
  // for: EMPTY_INPUT and ALREADY_PACKED end the file.
  korvelin_status check_head();
  // Runs stretches of the encoder while the input and the output allow.
  void run();
  // Copies waiting bytes into `output`; returns how many.
  std::size_t give(std::span<std::uint8_t> output);
  korvelin_status fail(korvelin_status status);
  // The pump's three moves: whole pieces to `write` (false when it failed);
  // all that waits, ignoring failure, for a file that ends early; more
  // input from `read` (INPUT_STREAM when it failed).
  bool write_pieces(korvelin_write_fn write, void* context);
  // All that waits, in pieces of at most 64 KiB (false when one failed);
  // and the last piece of a whole file, which ends it.
  bool write_waiting(korvelin_write_fn write, void* context);
  korvelin_status write_last(korvelin_write_fn write, void* context);
  void write_quietly(korvelin_write_fn write, void* context);
  korvelin_status read_more(korvelin_read_fn read, void* context);
  // Ends a file whose read failed after some bytes: INPUT_STREAM, or
  // OUTPUT_STREAM when a write fails on the way.
  korvelin_status cut_short(korvelin_write_fn write, void* context);
  // The pump itself, once it is known to be called in order.
  korvelin_status pump_rest(korvelin_read_fn read, void* read_context, korvelin_write_fn write, void* write_context);
  bool accepts_input() const { return phase_ == Phase::Head || phase_ == Phase::Body; }
  // Grows with every byte taken in, coded or handed out, and only then.
  std::uint64_t progress() const { return 2 * in_.taken() - in_.buffered() + out_.handed(); }

  io::InputChannel in_;
  io::OutputChannel out_;
  lzh::Encoder encoder_{in_, out_};
  Phase phase_ = Phase::Idle;
  bool pumping_ = false;
  // out_.written() just before the header: the records count from there.
  std::uint64_t header_at_ = 0;
  std::array<char, container::LONGEST_NAME> name_{};
  std::size_t name_size_ = 0;
  container::StampBuffer stamp_{};
  std::size_t stamp_size_ = 0;
};

static_assert(alignof(Engine) <= alignof(std::max_align_t), "malloc's alignment must do");

}  // namespace korvelin::packer
