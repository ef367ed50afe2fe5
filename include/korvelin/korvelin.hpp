// korvelin: packs one stream of bytes into the LZH container of CP/M systems.
//
//   korvelin::MemorySource in(bytes);          // or any ByteSource of yours
//   korvelin::Packer packer(in);               // checks the first bytes
//   korvelin::VectorSink out;                  // or any ByteSink of yours
//   packer.pack_into(out, "README.TXT");       // header, stream, trailer
//
// or, with input that arrives in pieces and output into buffers of yours:
//
//   korvelin::Packer packer;
//   packer.begin("README.TXT");
//   for each piece: do { step = packer.push(piece, out); use out[0, step.output_size);
//                        piece = piece.subspan(step.input_used); } while (step.more_output);
//   do { step = packer.finish(out); use out[0, step.output_size); } while (step.more_output);
//
// The C++ interface is inline over the C interface (korvelin/korvelin.h),
// so it works with any build of the library, whatever compiler or standard
// library made it. The library holds no global state and prints nothing.
// Every failure is a korvelin::Error carrying its kind and the message the
// command prints for it; a source or sink of yours may throw too, and what
// it throws comes out of the call that made it read or write
// (std::bad_alloc as Error(OutOfMemory)). A Packer takes about 160 KB on
// the heap in one block when it is made, uses it again for every file, and
// allocates nothing more while it packs.
#pragma once

#if __cplusplus < 202002L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
#error "korvelin.hpp needs C++20 (std::span); from C or an older C++, include korvelin/korvelin.h"
#else

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvelin/byte_stream.hpp"
#include "korvelin/korvelin.h"
#include "korvelin/names.hpp"

namespace korvelin {

// The library's version, as "MAJOR.MINOR.PATCH".
inline const char* version() noexcept { return korvelin_version_string(); }

// A sink that keeps everything in memory. When it has no memory for a
// write, the packing throws Error(OutOfMemory).
class VectorSink final : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A failure, numbered as the C interface's korvelin_status, so that each
// converts to the other with a cast. Only failures: KORVELIN_OK and
// KORVELIN_MORE_OUTPUT are none.
enum class ErrorKind : int {
  EmptyInput = KORVELIN_EMPTY_INPUT,           // the input has no byte
  AlreadyPacked = KORVELIN_ALREADY_PACKED,     // the input begins 0x76 then 0xFD, 0xFE or 0xFF
  ExtensionYYY = KORVELIN_EXTENSION_YYY,       // the path's extension reads YYY: there is no output name
  InputStream = KORVELIN_INPUT_STREAM,         // reading failed after the first byte
  OutputStream = KORVELIN_OUTPUT_STREAM,       // a write failed while packing
  OutputClose = KORVELIN_OUTPUT_CLOSE,         // the last bytes could not be written, or the close failed
  OutputTooSmall = KORVELIN_OUTPUT_TOO_SMALL,  // the C interface's own: no C++ call gives it
  BadArgument = KORVELIN_BAD_ARGUMENT,         // a stored name derive_names could not have made, or overlapping spans
  OutOfMemory = KORVELIN_NO_MEMORY,            // the packer's memory could not be had, or a sink ran out of it
  Misuse = KORVELIN_MISUSE,                    // a call out of order
  // The name of BadArgument before it covered more than names.
  BadStoredName [[deprecated("use ErrorKind::BadArgument")]] = BadArgument,
};

// The kind of a failure the C interface reports. Precondition: a failure.
constexpr ErrorKind kind_of(korvelin_status status) noexcept { return static_cast<ErrorKind>(status); }
constexpr korvelin_status status_of(ErrorKind kind) noexcept { return static_cast<korvelin_status>(kind); }

// The text the command prints for `kind` (Error(kind).what() is the same):
// the C interface's, korvelin_status_message.
inline const char* message(ErrorKind kind) noexcept { return korvelin_status_message(status_of(kind)); }

class Error : public std::runtime_error {
 public:
  explicit Error(ErrorKind kind) : std::runtime_error(message(kind)), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

// The most bytes a packed file can take for an input of `input_size`
// bytes, whatever its stored name and stamp; SIZE_MAX when that does not
// fit a std::size_t.
inline std::size_t pack_bound(std::size_t input_size) noexcept { return korvelin_pack_bound(input_size); }

// The two names for a path as typed. std::nullopt when the extension
// already reads YYY, so no output name exists.
inline std::optional<Names> derive_names(std::string_view input_path) {
  std::array<char, 13> stored{};
  std::array<char, 13> output{};
  if (korvelin_derive_names_n(input_path.data(), input_path.size(), stored.data(), output.data()) != KORVELIN_OK) {
    return std::nullopt;
  }
  return Names{std::string(stored.data()), std::string(output.data())};
}

namespace detail {

// One stamp text as the one argument it is.
inline std::span<const std::string_view> one_argument(const std::string_view& text) noexcept { return {&text, 1}; }

}  // namespace detail

// The C context, owned: every call forwards to it, and the context decides
// what is out of order for it (Error(Misuse)). A Packer holds, besides,
// only the source that open() accepted and its first bytes, until
// pack_into takes them: open while it holds one, and pack_into without
// one, are Misuse too.
//
// A stamp comes as the arguments after the input path, joined with blanks
// (a span, or a braced list: {"by", "[v1]"}), or as one text ("[v1]").
class Packer {
 public:
  // Takes the packer's memory, and nothing else; has_memory() says whether
  // it could be had (without it every other call throws, or gives,
  // OutOfMemory). Never throws, for a caller that must have all the memory
  // of a run before it touches any file.
  Packer() noexcept : context_(korvelin_packer_new()) {}
  // Takes the memory, then looks at the first two bytes of `source`
  // (without losing them), as open() does. Throws Error(OutOfMemory),
  // Error(EmptyInput) or Error(AlreadyPacked), or what the source threw.
  // `source` must outlive the Packer.
  explicit Packer(ByteSource& source) : Packer() {
    if (const auto refused = open(source)) {
      if (caught_) rethrow(std::exchange(caught_, nullptr));
      throw Error(*refused);
    }
  }
  ~Packer() { korvelin_packer_free(context_); }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;
  Packer(Packer&& other) noexcept
      : context_(std::exchange(other.context_, nullptr)),
        source_(std::exchange(other.source_, nullptr)),
        head_(other.head_),
        head_size_(other.head_size_),
        head_failed_(other.head_failed_),
        caught_(std::exchange(other.caught_, nullptr)) {}
  Packer& operator=(Packer&&) = delete;

  bool has_memory() const noexcept { return context_ != nullptr; }

  // --- A file fed in pieces -----------------------------------------------

  // Starts a file (any file still open is abandoned). `stored_name` is one
  // that derive_names gives (Error(BadArgument) for any other);
  // `stamp_arguments` are joined with blanks, and the text from their first
  // '[' to the next ']' is stored as the stamp.
  void begin(std::string_view stored_name, std::span<const std::string_view> stamp_arguments = {}) {
    korvelin_packer* const context = this->context();
    StampText stamp{};
    join_stamp_arguments(stamp_arguments, stamp);
    // A name that no C string can carry is one the C call refuses as it
    // refuses the empty name, the open file abandoned all the same.
    std::array<char, 13> name{};
    const bool carried = stored_name.size() < name.size() && stored_name.find('\0') == std::string_view::npos;
    if (carried) std::copy(stored_name.begin(), stored_name.end(), name.begin());
    check(korvelin_packer_begin(context, name.data(), stamp.data()));
  }
  void begin(std::string_view stored_name, std::string_view stamp_text) {
    begin(stored_name, detail::one_argument(stamp_text));
  }
  void begin(std::string_view stored_name, std::initializer_list<std::string_view> stamp_arguments) {
    begin(stored_name, std::span(stamp_arguments.begin(), stamp_arguments.size()));
  }

  struct Step {
    std::size_t input_used = 0;
    std::size_t output_size = 0;
    bool more_output = false;  // the output ran out: call again with fresh space
  };
  // Takes input and gives packed bytes into `output`, as korvelin_packer_push
  // (spans that overlap are Error(BadArgument)).
  Step push(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    Step step;
    const korvelin_status s = korvelin_packer_push(context(), input.data(), input.size(), &step.input_used,
                                                   output.data(), output.size(), &step.output_size);
    step.more_output = s == KORVELIN_MORE_OUTPUT;
    if (!step.more_output) check(s);
    return step;
  }
  // Ends the input and gives what is left, as korvelin_packer_finish.
  Step finish(std::span<std::uint8_t> output) {
    Step step;
    const korvelin_status s = korvelin_packer_finish(context(), output.data(), output.size(), &step.output_size);
    step.more_output = s == KORVELIN_MORE_OUTPUT;
    if (!step.more_output) check(s);
    return step;
  }

  // --- A file from a source into a sink ------------------------------------

  // Looks at the first two bytes of `source` (without losing them):
  // OutOfMemory when the memory could not be had, EmptyInput or
  // AlreadyPacked when the bytes refuse the input, Misuse while a source it
  // accepted waits for pack_into or is being packed, or a file that begin
  // started still takes input (a source that opens or begins on this Packer
  // while open reads it included), nullopt when it can be packed. `source`
  // must outlive the Packer.
  std::optional<ErrorKind> open(ByteSource& source) noexcept {
    if (context_ == nullptr) return ErrorKind::OutOfMemory;
    if (source_ != nullptr || takes_input()) return ErrorKind::Misuse;
    // Read aside: a call that the source makes on this Packer meanwhile
    // cannot mix its bytes with these.
    std::array<std::uint8_t, 2> head{};
    std::size_t size = 0;
    bool failed = false;
    std::exception_ptr caught;
    while (size < head.size()) {
      ReadResult r{0, true};
      try {
        r = source.read(std::span(head).subspan(size));
      } catch (...) {
        caught = std::current_exception();
      }
      if (r.failed || r.count > head.size() - size) {
        failed = true;
        break;
      }
      if (r.count == 0) break;
      size += r.count;
    }
    // What the source opened or began meanwhile is the Packer's now.
    if (source_ != nullptr || takes_input()) return ErrorKind::Misuse;
    head_ = head;
    head_size_ = size;
    head_failed_ = failed;
    // What a refused source threw is the constructor's to throw, and no later file's.
    caught_ = caught;
    // A first read that fails is an input with no byte.
    const korvelin_status s = korvelin_check_input_start(head_.data(), head_size_);
    if (s != KORVELIN_OK) return kind_of(s);
    source_ = &source;
    return std::nullopt;
  }

  struct Result {
    std::uint16_t checksum = 0;  // 16-bit sum of the input bytes
    std::uint64_t input_bytes = 0;
    std::uint64_t output_bytes = 0;  // a multiple of 128
  };

  // Writes the whole packed file of the source open() accepted to `sink`
  // and closes it. `stored_name` is one that derive_names gives
  // (Error(BadArgument) for any other, before anything is written, and
  // the source still waits). `stamp_arguments` as for begin. Error(Misuse)
  // without such a source, while a file that begin started still takes
  // input, and from the source or sink of a pack_into. Throws
  // Error(InputStream), Error(OutputStream), Error(OutputClose), or what
  // the source or sink threw (std::bad_alloc as Error(OutOfMemory)); the
  // sink then holds a leading part of the file.
  Result pack_into(ByteSink& sink, std::string_view stored_name,
                   std::span<const std::string_view> stamp_arguments = {}) {
    korvelin_packer* const context = this->context();
    if (source_ == nullptr || takes_input()) throw Error(ErrorKind::Misuse);
    // A refused name keeps the source and its first bytes for another try.
    begin(stored_name, stamp_arguments);
    std::size_t used = 0;
    std::size_t made = 0;
    check(korvelin_packer_push(context, head_.data(), head_size_, &used, nullptr, 0, &made));
    Pipe pipe{*source_, sink, head_failed_, std::exchange(caught_, nullptr)};
    // The source is held until the pump returns: open() from a callback is Misuse.
    const korvelin_status s = korvelin_packer_pump(context, &Pipe::read, &pipe, &Pipe::write, &pipe);
    source_ = nullptr;
    if (pipe.caught) rethrow(pipe.caught);
    check(s);
    bool closed = false;
    try {
      closed = sink.close();
    } catch (...) {
      rethrow(std::current_exception());
    }
    if (!closed) throw Error(ErrorKind::OutputClose);
    return totals();
  }
  Result pack_into(ByteSink& sink, std::string_view stored_name, std::string_view stamp_text) {
    return pack_into(sink, stored_name, detail::one_argument(stamp_text));
  }
  Result pack_into(ByteSink& sink, std::string_view stored_name,
                   std::initializer_list<std::string_view> stamp_arguments) {
    return pack_into(sink, stored_name, std::span(stamp_arguments.begin(), stamp_arguments.size()));
  }

  // What the current or last file came to so far.
  Result totals() const {
    korvelin_totals t{};
    check(korvelin_packer_totals(context(), &t));
    return {static_cast<std::uint16_t>(t.checksum), t.input_bytes, t.output_bytes};
  }

 private:
  // The caller's source and sink as the C callbacks; what they throw is
  // kept, reported as a failure, and thrown again once the call returns.
  struct Pipe {
    ByteSource& source;
    ByteSink& sink;
    bool source_failed;
    std::exception_ptr caught;

    static long read(void* pipe, unsigned char* buffer, std::size_t capacity) {  // NOLINT(google-runtime-int)
      auto& p = *static_cast<Pipe*>(pipe);
      if (p.source_failed || p.caught) return -1;
      try {
        const ReadResult r = p.source.read({buffer, capacity});
        if (r.failed) p.source_failed = true;
        return r.failed || r.count > capacity ? -1 : static_cast<long>(r.count);  // NOLINT(google-runtime-int)
      } catch (...) {
        p.caught = std::current_exception();
        return -1;
      }
    }
    static int write(void* pipe, const unsigned char* bytes, std::size_t count) {
      auto& p = *static_cast<Pipe*>(pipe);
      if (p.caught) return 1;
      try {
        return p.sink.write({bytes, count}) ? 0 : 1;
      } catch (...) {
        p.caught = std::current_exception();
        return 1;
      }
    }
  };

  korvelin_packer* context() const {
    if (context_ == nullptr) throw Error(ErrorKind::OutOfMemory);
    return context_;
  }
  // Whether a file that begin started still takes input: the context
  // refuses a push of nothing, which changes nothing, only when none does.
  bool takes_input() const noexcept {
    std::size_t used = 0;
    std::size_t made = 0;
    return korvelin_packer_push(context_, nullptr, 0, &used, nullptr, 0, &made) != KORVELIN_MISUSE;
  }
  // Throws Error for any status but OK.
  static void check(korvelin_status status) {
    if (status != KORVELIN_OK) throw Error(kind_of(status));
  }
  // Throws what was caught; std::bad_alloc as Error(OutOfMemory), as every
  // other shortage of memory in the library is reported.
  [[noreturn]] static void rethrow(const std::exception_ptr& thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
      throw Error(ErrorKind::OutOfMemory);
    }
  }

  korvelin_packer* context_;
  ByteSource* source_ = nullptr;
  std::array<std::uint8_t, 2> head_{};
  std::size_t head_size_ = 0;
  bool head_failed_ = false;
  std::exception_ptr caught_;
};

// The packed file for `input` in one call. Throws as Packer does.
inline std::vector<std::uint8_t> pack_buffer(std::span<const std::uint8_t> input, std::string_view stored_name,
                                             std::span<const std::string_view> stamp_arguments = {}) {
  Packer packer;
  if (!packer.has_memory()) throw Error(ErrorKind::OutOfMemory);
  packer.begin(stored_name, stamp_arguments);
  std::vector<std::uint8_t> packed;
  // Grown a piece at a time: the bound is 21/8 of the input, the file about its size or less.
  constexpr std::size_t PIECE = std::size_t{64} * 1024;
  const auto run = [&](auto&& step_once) {
    for (bool more = true; more;) {
      const std::size_t at = packed.size();
      // Out of memory here is the library's shortage too.
      try {
        packed.resize(at + PIECE);
      } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::OutOfMemory);
      }
      const Packer::Step step = step_once(std::span(packed).subspan(at));
      packed.resize(at + step.output_size);
      more = step.more_output;
    }
  };
  run([&](std::span<std::uint8_t> out) {
    const Packer::Step step = packer.push(input, out);
    input = input.subspan(step.input_used);
    return step;
  });
  run([&](std::span<std::uint8_t> out) { return packer.finish(out); });
  return packed;
}
inline std::vector<std::uint8_t> pack_buffer(std::span<const std::uint8_t> input, std::string_view stored_name,
                                             std::string_view stamp_text) {
  return pack_buffer(input, stored_name, detail::one_argument(stamp_text));
}
inline std::vector<std::uint8_t> pack_buffer(std::span<const std::uint8_t> input, std::string_view stored_name,
                                             std::initializer_list<std::string_view> stamp_arguments) {
  return pack_buffer(input, stored_name, std::span(stamp_arguments.begin(), stamp_arguments.size()));
}

}  // namespace korvelin

#endif  // C++20
