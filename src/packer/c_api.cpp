// The C interface of korvelin/korvelin.h, straight over the core
// (PackingState), which reports every failure as a Status: the numbers of
// korvelin_status are the core's own. Builds with or without exceptions;
// where they exist, one thrown through a callback (a C++ function behind
// the pointer) counts as that callback's failure and goes no further.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "container/format.hpp"
#include "container/names.hpp"
#include "korvelin/byte_stream.hpp"
#include "korvelin/korvelin.h"
#include "packer/pack_bound.hpp"
#include "packer/packing_state.hpp"
#include "packer/status.hpp"

namespace {

using korvelin::packer::Status;

constexpr korvelin_status to_c(Status status) { return static_cast<korvelin_status>(status); }

static_assert(to_c(Status::Ok) == KORVELIN_OK && to_c(Status::EmptyInput) == KORVELIN_EMPTY_INPUT &&
              to_c(Status::AlreadyPacked) == KORVELIN_ALREADY_PACKED &&
              to_c(Status::ExtensionYYY) == KORVELIN_EXTENSION_YYY &&
              to_c(Status::InputStream) == KORVELIN_INPUT_STREAM &&
              to_c(Status::OutputStream) == KORVELIN_OUTPUT_STREAM &&
              to_c(Status::OutputClose) == KORVELIN_OUTPUT_CLOSE &&
              to_c(Status::OutputTooSmall) == KORVELIN_OUTPUT_TOO_SMALL &&
              to_c(Status::BadArgument) == KORVELIN_BAD_ARGUMENT && to_c(Status::NoMemory) == KORVELIN_NO_MEMORY);

// The buffers of korvelin_derive_names hold the longest name and its NUL.
constexpr std::size_t NAME_BUFFER = korvelin::container::LONGEST_NAME + 1;

// A C string as a stored name, read no further than the longest name and
// its NUL; nullopt for one longer than that.
std::optional<std::string_view> bounded_name(const char* name) {
  for (std::size_t n = 0; n < NAME_BUFFER; ++n) {
    if (name[n] == '\0') return std::string_view(name, n);
  }
  return std::nullopt;
}

// The packer's view of a NUL-terminated stamp text; none for NULL.
struct Stamp {
  explicit Stamp(const char* text) : argument(text == nullptr ? std::string_view() : std::string_view(text)) {
    if (text != nullptr) arguments = {&argument, 1};
  }
  std::string_view argument;
  std::span<const std::string_view> arguments;
};

// Runs a callback; a C++ exception thrown through it gives `failure`.
template <typename Call, typename Result>
Result call_back(Call&& call, Result failure) {
#if defined(__cpp_exceptions)
  try {
    return call();
  } catch (...) {
    return failure;
  }
#else
  static_cast<void>(failure);
  return call();
#endif
}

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

// The caller's callbacks as a source and a sink.
class CallbackSource final : public korvelin::ByteSource {
 public:
  CallbackSource(korvelin_read_fn read, void* context) : read_(read), context_(context) {}
  korvelin::ReadResult read(std::span<std::uint8_t> into) override {
    const std::size_t capacity = std::min(into.size(), static_cast<std::size_t>(std::numeric_limits<ReadCount>::max()));
    const ReadCount n = call_back([&] { return read_(context_, into.data(), capacity); }, ReadCount{-1});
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
    return call_back([&] { return write_(context_, bytes.data(), bytes.size()) == 0; }, false);
  }

 private:
  korvelin_write_fn write_;
  void* context_;
};

// Fills a 13-byte buffer with `name` and a NUL.
void copy_name(std::string_view name, char* into) {
  const std::size_t n = std::min(name.size(), NAME_BUFFER - 1);
  std::copy_n(name.begin(), n, into);
  into[n] = '\0';
}

}  // namespace

extern "C" {

size_t korvelin_pack_bound(size_t input_size) { return korvelin::packer::pack_bound(input_size); }

korvelin_status korvelin_pack_buffer(const void* input, size_t input_size, const char* stored_name,
                                     const char* stamp_text, void* output, size_t output_capacity,
                                     size_t* output_size) {
  if (output_size == nullptr) return KORVELIN_BAD_ARGUMENT;
  *output_size = 0;
  if ((input == nullptr && input_size > 0) || (output == nullptr && output_capacity > 0) || stored_name == nullptr) {
    return KORVELIN_BAD_ARGUMENT;
  }
  const auto name = bounded_name(stored_name);
  if (!name) return KORVELIN_BAD_ARGUMENT;
  korvelin::MemorySource source({static_cast<const std::uint8_t*>(input), input_size});
  BufferSink sink(static_cast<unsigned char*>(output), output_capacity);
  const Stamp stamp(stamp_text);
  const Status status = korvelin::packer::pack(source, sink, *name, stamp.arguments);
  if (status != Status::Ok) return to_c(status);
  *output_size = sink.size();
  return sink.size() > output_capacity ? KORVELIN_OUTPUT_TOO_SMALL : KORVELIN_OK;
}

korvelin_status korvelin_pack_stream(korvelin_read_fn read, void* read_context, korvelin_write_fn write,
                                     void* write_context, const char* stored_name, const char* stamp_text) {
  if (read == nullptr || write == nullptr || stored_name == nullptr) return KORVELIN_BAD_ARGUMENT;
  const auto name = bounded_name(stored_name);
  if (!name) return KORVELIN_BAD_ARGUMENT;
  CallbackSource source(read, read_context);
  CallbackSink sink(write, write_context);
  const Stamp stamp(stamp_text);
  return to_c(korvelin::packer::pack(source, sink, *name, stamp.arguments));
}

korvelin_status korvelin_derive_names(const char* path, char stored_name[NAME_BUFFER], char output_name[NAME_BUFFER]) {
  if (path == nullptr || stored_name == nullptr || output_name == nullptr) return KORVELIN_BAD_ARGUMENT;
  const korvelin::container::DerivedNames names = korvelin::container::derive_names(path);
  copy_name(names.stored.view(), stored_name);
  copy_name(names.output ? names.output->view() : std::string_view(), output_name);
  return names.output ? KORVELIN_OK : KORVELIN_EXTENSION_YYY;
}

const char* korvelin_status_message(korvelin_status status) {
  // Any int may arrive from C; only the listed ones are statuses.
  const int number = status;
  if (number < KORVELIN_OK || number > KORVELIN_NO_MEMORY) return "Unknown status";
  return korvelin::packer::status_message(static_cast<Status>(number));
}

const char* korvelin_version_string(void) { return KORVELIN_VERSION; }

}  // extern "C"
