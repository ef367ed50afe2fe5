// The C interface of korvelin/korvelin.h, on top of the public C++
// interface alone. Each entry point turns every exception into a status:
// none may unwind into a C caller.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "korvelin/korvelin.h"
#include "korvelin/korvelin.hpp"

namespace {

// The buffers of korvelin_derive_names hold the longest name, 12
// characters, and its NUL.
constexpr std::size_t NAME_BUFFER = 13;
constexpr std::size_t LONGEST_NAME = NAME_BUFFER - 1;
constexpr std::size_t EXT_LENGTH = 3;
constexpr std::size_t SHORTEST_NAME = EXT_LENGTH + 1;

// The longest header: signature, a 12-character name, an 81-byte stamp
// field, terminator and the four fixed bytes; then the 2-byte checksum.
constexpr std::size_t LONGEST_HEADER = 2 + LONGEST_NAME + 81 + 5;
constexpr std::size_t CHECKSUM_BYTES = 2;
constexpr std::size_t RECORD_SIZE = 128;
// The adaptive code keeps a Huffman tree whose root count stays at or below
// 0x8000, and a leaf at depth d needs a root count of at least Fibonacci
// F(d + 2); F(23) = 28657 is the last one in reach, so no code is longer than
// 21 bits. A literal costs at most that for its one byte, a match at most
// 21 + 13 bits for three or more, so no input byte costs more than 21 bits.
constexpr std::size_t LONGEST_CODE_BITS = 21;

korvelin_status status_of(korvelin::ErrorKind kind) {
  switch (kind) {
    case korvelin::ErrorKind::EmptyInput:
      return KORVELIN_EMPTY_INPUT;
    case korvelin::ErrorKind::AlreadyPacked:
      return KORVELIN_ALREADY_PACKED;
    case korvelin::ErrorKind::InputStream:
      return KORVELIN_INPUT_STREAM;
    case korvelin::ErrorKind::OutputStream:
      return KORVELIN_OUTPUT_STREAM;
    case korvelin::ErrorKind::OutputClose:
      return KORVELIN_OUTPUT_CLOSE;
    case korvelin::ErrorKind::OutOfMemory:
      break;
  }
  return KORVELIN_NO_MEMORY;
}

// Runs `body` and turns whatever it throws into a status.
template <typename Body>
korvelin_status guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const korvelin::Error& error) {
    return status_of(error.kind());
  } catch (...) {
    // Beyond korvelin::Error, the C++ interface only lets through what
    // allocation throws (std::bad_alloc, std::length_error).
    return KORVELIN_NO_MEMORY;
  }
}

// The length of `name` if it is at most `limit` characters, read no further.
std::optional<std::size_t> bounded_length(const char* name, std::size_t limit) {
  for (std::size_t n = 0; n <= limit; ++n) {
    if (name[n] == '\0') return n;
  }
  return std::nullopt;
}

// Whether korvelin_derive_names could have written `name`: NAME of up to 8
// characters, the '.', and an extension of exactly 3 characters; no path
// separator and no lower-case letter anywhere, and no '.' in the extension.
bool is_stored_name(const char* name) {
  const auto length = bounded_length(name, LONGEST_NAME);
  if (!length || *length < SHORTEST_NAME) return false;
  const std::string_view text(name, *length);
  const std::size_t dot = text.size() - SHORTEST_NAME;
  if (text[dot] != '.' || text.find_first_of(":\\/") != std::string_view::npos) return false;
  if (text.substr(dot + 1).find('.') != std::string_view::npos) return false;
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The packer's view of a NUL-terminated stamp text; none for NULL.
struct Stamp {
  explicit Stamp(const char* text) : argument(text == nullptr ? std::string_view() : std::string_view(text)) {
    if (text != nullptr) arguments = {&argument, 1};
  }
  std::string_view argument;
  std::span<const std::string_view> arguments;
};

// Keeps what fits into the caller's buffer and counts everything, so that a
// buffer that is too small still learns the size it needed.
class BufferSink final : public korvelin::ByteSink {
 public:
  BufferSink(unsigned char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (size_ < capacity_) {
      const std::size_t n = std::min(bytes.size(), capacity_ - size_);
      std::copy_n(bytes.begin(), n, buffer_ + size_);
    }
    size_ += bytes.size();
    return true;
  }
  std::size_t size() const { return size_; }

 private:
  unsigned char* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// What a korvelin_read_fn returns (a C long).
using ReadCount = decltype(std::declval<korvelin_read_fn>()(nullptr, nullptr, 0));

// The caller's callbacks as a source and a sink. An exception thrown
// through a callback (a C++ function behind the pointer) counts as its
// failure.
class CallbackSource final : public korvelin::ByteSource {
 public:
  CallbackSource(korvelin_read_fn read, void* context) : read_(read), context_(context) {}
  korvelin::ReadResult read(std::span<std::uint8_t> into) override {
    const std::size_t capacity = std::min(into.size(), static_cast<std::size_t>(std::numeric_limits<ReadCount>::max()));
    ReadCount n = -1;
    try {
      n = read_(context_, into.data(), capacity);
    } catch (...) {
      return {0, true};
    }
    // More than was asked for has already run past the buffer; it is not
    // taken as data.
    if (n < 0 || static_cast<std::size_t>(n) > capacity) return {0, true};
    return {static_cast<std::size_t>(n), false};
  }

 private:
  korvelin_read_fn read_;
  void* context_;
};

class CallbackSink final : public korvelin::ByteSink {
 public:
  CallbackSink(korvelin_write_fn write, void* context) : write_(write), context_(context) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return true;
    try {
      return write_(context_, bytes.data(), bytes.size()) == 0;
    } catch (...) {
      return false;
    }
  }

 private:
  korvelin_write_fn write_;
  void* context_;
};

// Fills a 13-byte buffer with `name` (at most 12 characters) and a NUL.
void copy_name(const std::string& name, char* into) {
  const std::size_t n = std::min(name.size(), LONGEST_NAME);
  std::memcpy(into, name.data(), n);
  into[n] = '\0';
}

// derive_names has no names for an extension of YYY. The stored name is
// still there: it is that of the same path with another first letter of the
// extension, given back. The path's last '.' is the extension's, since the
// file-name part holds one.
std::string stored_name_for_yyy(std::string_view path) {
  std::string other(path);
  const std::size_t dot = other.rfind('.');
  if (dot == std::string::npos || dot + 1 == other.size()) return {};
  other[dot + 1] = 'A';
  const auto names = korvelin::derive_names(other);
  if (!names) return {};
  std::string stored = names->stored;
  stored[stored.size() - EXT_LENGTH] = 'Y';
  return stored;
}

}  // namespace

extern "C" {

size_t korvelin_pack_bound(size_t input_size) {
  constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
  // No buffer is that large; beyond it the sums below could wrap.
  if (input_size > MAX / 32) return MAX;
  // Every input byte and the end code at the longest code each, in bytes.
  const std::size_t stream = ((input_size + 1) * LONGEST_CODE_BITS + 7) / 8;
  const std::size_t file = LONGEST_HEADER + stream + CHECKSUM_BYTES;
  return (file + RECORD_SIZE - 1) / RECORD_SIZE * RECORD_SIZE;
}

korvelin_status korvelin_pack_buffer(const void* input, size_t input_size, const char* stored_name,
                                     const char* stamp_text, void* output, size_t output_capacity,
                                     size_t* output_size) {
  if (output_size == nullptr) return KORVELIN_BAD_ARGUMENT;
  *output_size = 0;
  if ((input == nullptr && input_size > 0) || (output == nullptr && output_capacity > 0) || stored_name == nullptr ||
      !is_stored_name(stored_name)) {
    return KORVELIN_BAD_ARGUMENT;
  }
  return guarded([&] {
    korvelin::MemorySource source({static_cast<const std::uint8_t*>(input), input_size});
    korvelin::Packer packer(source);
    BufferSink sink(static_cast<unsigned char*>(output), output_capacity);
    const Stamp stamp(stamp_text);
    packer.pack_into(sink, stored_name, stamp.arguments);
    *output_size = sink.size();
    return sink.size() > output_capacity ? KORVELIN_OUTPUT_TOO_SMALL : KORVELIN_OK;
  });
}

korvelin_status korvelin_pack_stream(korvelin_read_fn read, void* read_context, korvelin_write_fn write,
                                     void* write_context, const char* stored_name, const char* stamp_text) {
  if (read == nullptr || write == nullptr || stored_name == nullptr || !is_stored_name(stored_name)) {
    return KORVELIN_BAD_ARGUMENT;
  }
  return guarded([&] {
    CallbackSource source(read, read_context);
    korvelin::Packer packer(source);
    CallbackSink sink(write, write_context);
    const Stamp stamp(stamp_text);
    packer.pack_into(sink, stored_name, stamp.arguments);
    return KORVELIN_OK;
  });
}

korvelin_status korvelin_derive_names(const char* path, char stored_name[NAME_BUFFER], char output_name[NAME_BUFFER]) {
  if (path == nullptr || stored_name == nullptr || output_name == nullptr) return KORVELIN_BAD_ARGUMENT;
  stored_name[0] = '\0';
  output_name[0] = '\0';
  return guarded([&] {
    const auto names = korvelin::derive_names(path);
    if (!names) {
      copy_name(stored_name_for_yyy(path), stored_name);
      return KORVELIN_EXTENSION_YYY;
    }
    copy_name(names->stored, stored_name);
    copy_name(names->output, output_name);
    return KORVELIN_OK;
  });
}

const char* korvelin_status_message(korvelin_status status) {
  switch (status) {
    case KORVELIN_OK:
      return "No error";
    case KORVELIN_EMPTY_INPUT:
      return korvelin::message(korvelin::ErrorKind::EmptyInput);
    case KORVELIN_ALREADY_PACKED:
      return korvelin::message(korvelin::ErrorKind::AlreadyPacked);
    case KORVELIN_EXTENSION_YYY:
      // The command's message carries blank lines of its own.
      return "\nFile extension cannot be .YYY\n";
    case KORVELIN_INPUT_STREAM:
      return korvelin::message(korvelin::ErrorKind::InputStream);
    case KORVELIN_OUTPUT_STREAM:
      return korvelin::message(korvelin::ErrorKind::OutputStream);
    case KORVELIN_OUTPUT_CLOSE:
      return korvelin::message(korvelin::ErrorKind::OutputClose);
    case KORVELIN_OUTPUT_TOO_SMALL:
      return "Output buffer too small for the packed file";
    case KORVELIN_BAD_ARGUMENT:
      return "Bad argument";
    case KORVELIN_NO_MEMORY:
      return korvelin::message(korvelin::ErrorKind::OutOfMemory);
  }
  return "Unknown status";
}

const char* korvelin_version_string(void) { return korvelin::version(); }

}  // extern "C"
