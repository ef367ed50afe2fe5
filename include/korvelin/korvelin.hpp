// korvelin: packs one stream of bytes into the LZH container of CP/M systems.
//
//   korvelin::MemorySource in(bytes);          // or any ByteSource of yours
//   korvelin::Packer packer(in);               // checks the first bytes
//   korvelin::VectorSink out;                  // or any ByteSink of yours
//   packer.pack_into(out, "README.TXT");       // header, stream, trailer
//
// The library holds no global state and prints nothing. Every failure is a
// korvelin::Error carrying its kind and the message the command prints for
// it; a source or sink of yours may throw too, and what it throws comes out
// of the call that made it read or write (std::bad_alloc as
// Error(OutOfMemory)). Beneath this header the library reports failures as
// values and builds without exceptions; korvelin/korvelin.h is that layer
// for C. A Packer is used once; it takes about 160 KB (two 64 KiB buffers and
// the encoder's tables) on the heap in one block when it is made, and
// allocates nothing more while it packs.
//
// The seam to your bytes is at buffer level: ByteSource::read and
// ByteSink::write are called once per 64 KiB or so, never per byte.
#pragma once

#if __cplusplus < 202002L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
#error "korvelin.hpp needs C++20 (std::span); from C or an older C++, include korvelin/korvelin.h"
#else

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvelin/byte_stream.hpp"
#include "korvelin/names.hpp"

// What this header declares is what libkorvelin.so exports; the rest of the
// library is compiled hidden.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

namespace korvelin {

// The library's version, as "MAJOR.MINOR.PATCH".
const char* version() noexcept;

// A sink that keeps everything in memory. When it has no memory for a
// write, the packing throws Error(OutOfMemory).
class VectorSink final : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

enum class ErrorKind {
  EmptyInput,     // the input has no byte
  AlreadyPacked,  // the input begins 0x76 then 0xFD, 0xFE or 0xFF
  InputStream,    // reading failed after the first byte
  OutputStream,   // a write failed while packing
  OutputClose,    // the last bytes could not be written, or the close failed
  OutOfMemory,    // the packer's memory could not be had, or a sink ran out of it
  ExtensionYYY,   // the path's extension reads YYY: there is no output name
  BadStoredName,  // a stored name that derive_names could not have made
};

// The text the command prints for `kind` (Error(kind).what() is the same).
const char* message(ErrorKind kind) noexcept;

class Error : public std::runtime_error {
 public:
  explicit Error(ErrorKind kind);
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

// The most bytes a packed file can take for an input of `input_size`
// bytes, whatever its stored name and stamp; SIZE_MAX when that does not
// fit a std::size_t.
std::size_t pack_bound(std::size_t input_size) noexcept;

// pack_into reads at most this many stamp arguments: the joined text holds
// 80 characters at most, and each argument after the first adds a blank.
inline constexpr std::size_t MAX_STAMP_ARGUMENTS = 81;

class Packer {
 public:
  // Takes the packer's memory, then looks at the first two bytes of
  // `source` (without losing them). Throws Error(OutOfMemory),
  // Error(EmptyInput) or Error(AlreadyPacked). `source` must outlive the
  // Packer.
  explicit Packer(ByteSource& source);

  // The same in two steps that never throw, for a caller that must have
  // all the memory of a run before it touches any file: this takes the
  // memory and nothing else, and open() then looks at the source.
  Packer() noexcept;
  // Whether the memory could be had; without it open() and pack_into give
  // OutOfMemory.
  bool has_memory() const noexcept { return state_ != nullptr; }
  // Looks at the first two bytes of `source` (without losing them):
  // OutOfMemory when the memory could not be had, EmptyInput or
  // AlreadyPacked when the bytes refuse the input, nullopt when it can be
  // packed. Call once, on a Packer made with Packer(), before pack_into;
  // `source` must outlive the Packer.
  std::optional<ErrorKind> open(ByteSource& source) noexcept;

  ~Packer();
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  struct Result {
    std::uint16_t checksum = 0;  // 16-bit sum of the input bytes
    std::uint64_t input_bytes = 0;
    std::uint64_t output_bytes = 0;  // a multiple of 128
  };

  // Writes the whole packed file to `sink` and closes it. `stored_name` is
  // one that derive_names gives (Error(BadStoredName) for any other, before
  // anything is written). `stamp_arguments` are joined with blanks; the
  // text from their first '[' to the next ']' is stored as the stamp. Call
  // once. Throws Error(InputStream), Error(OutputStream), Error(OutputClose),
  // or Error(OutOfMemory) when the sink runs out of memory; the sink then
  // holds a leading part of the file.
  Result pack_into(ByteSink& sink, std::string_view stored_name,
                   std::span<const std::string_view> stamp_arguments = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The packed file for `input` in one call. Throws as Packer does.
std::vector<std::uint8_t> pack_buffer(std::span<const std::uint8_t> input, std::string_view stored_name,
                                      std::span<const std::string_view> stamp_arguments = {});

}  // namespace korvelin

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif  // C++20
