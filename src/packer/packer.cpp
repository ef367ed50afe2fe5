// The top of the library: Packer, pack_buffer, Error and its messages, and
// the version, over PackingState.
#include <new>
#include <optional>

#include "container/header.hpp"
#include "container/signature.hpp"
#include "container/trailer.hpp"
#include "io/stream_error.hpp"
#include "korvelin/korvelin.hpp"
#include "lzh/encoder.hpp"
#include "packer/packing_state.hpp"

namespace korvelin {

const char* version() noexcept { return KORVELIN_VERSION; }

void pack_stream(lzh::Encoder& encoder, InputChannel& in, OutputChannel& out, std::string_view stored_name,
                 std::span<const std::string_view> stamp_arguments) {
  out.reset_counter();
  write_header(out, stored_name, stamp_arguments);
  in.reset_checksum();
  encoder.compress_stream();
  write_trailer(out, in.checksum());
}

const char* message(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::EmptyInput:
      return "Null input file";
    case ErrorKind::AlreadyPacked:
      return "File already LZH encoded, CRUNCHED, or SQueezed";
    case ErrorKind::InputStream:
      return "Error in input stream";
    case ErrorKind::OutputStream:
      return "Error in output stream";
    case ErrorKind::OutOfMemory:
      return "Not enough memory";
    case ErrorKind::OutputClose:
      break;
  }
  return "Error closing output stream";
}

ReadResult PackingState::CountingSource::read(std::span<std::uint8_t> into) {
  if (inner == nullptr) return {};
  const ReadResult r = inner->read(into);
  count += r.count;
  return r;
}

bool PackingState::CountingSink::write(std::span<const std::uint8_t> bytes) {
  if (!inner->write(bytes)) return false;
  count += bytes.size();
  return true;
}

std::optional<ErrorKind> PackingState::refusal() {
  // Peeked bytes stay in the channel's buffer, so a source that cannot be
  // rewound (a pipe) still gives the encoder every byte, once.
  const int first = in_.peek(0);
  if (first == InputChannel::END_OF_INPUT) {
    refused_ = ErrorKind::EmptyInput;
  } else if (first == SIGNATURE[0] && is_packed_second_byte(in_.peek(1))) {
    refused_ = ErrorKind::AlreadyPacked;
  } else {
    refused_ = std::nullopt;
  }
  checked_ = true;
  return refused_;
}

Packer::Result PackingState::pack_into(ByteSink& sink, std::string_view stored_name,
                                       std::span<const std::string_view> stamp_arguments) {
  if (used_) throw std::logic_error("korvelin: a packing state packs once");
  // An input that was never looked at, or was refused, has no packed file.
  if (!checked_) throw std::logic_error("korvelin: open the source before packing it");
  if (refused_) throw Error(*refused_);
  used_ = true;
  output_.inner = &sink;
  bool closed = false;
  try {
    pack_stream(encoder_, in_, out_, stored_name, stamp_arguments);
    closed = out_.close();
  } catch (const StreamError& e) {
    // The sink keeps what had been accepted, as a plain process exit would leave it.
    out_.flush_quietly();
    throw Error(e.failure() == StreamFailure::Input ? ErrorKind::InputStream : ErrorKind::OutputStream);
  } catch (const std::bad_alloc&) {
    // Only a sink that allocates can run out here, so it is not asked again.
    throw Error(ErrorKind::OutOfMemory);
  }
  if (!closed) throw Error(ErrorKind::OutputClose);
  return {in_.checksum(), input_.count, output_.count};
}

Error::Error(ErrorKind kind) : std::runtime_error(message(kind)), kind_(kind) {}

struct Packer::State : PackingState {};

Packer::Packer() noexcept : state_(new (std::nothrow) State) {}

Packer::Packer(ByteSource& source) : Packer() {
  if (const auto refused = open(source)) throw Error(*refused);
}

std::optional<ErrorKind> Packer::open(ByteSource& source) noexcept {
  if (!state_) return ErrorKind::OutOfMemory;
  state_->attach_input(source);
  return state_->refusal();
}

Packer::~Packer() = default;

Packer::Result Packer::pack_into(ByteSink& sink, std::string_view stored_name,
                                 std::span<const std::string_view> stamp_arguments) {
  if (!state_) throw Error(ErrorKind::OutOfMemory);
  return state_->pack_into(sink, stored_name, stamp_arguments);
}

std::vector<std::uint8_t> pack_buffer(std::span<const std::uint8_t> input, std::string_view stored_name,
                                      std::span<const std::string_view> stamp_arguments) {
  MemorySource source(input);
  Packer packer(source);
  VectorSink sink;
  packer.pack_into(sink, stored_name, stamp_arguments);
  try {
    return sink.bytes();
  } catch (const std::bad_alloc&) {
    throw Error(ErrorKind::OutOfMemory);
  }
}

}  // namespace korvelin
