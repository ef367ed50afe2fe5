/*
 * Runs a whole packing job from a byte source to a byte sink. Constructing a Packer peeks at the
 * input and refuses it before any output is involved; pack_into then writes header, encoded stream
 * and trailer through a buffered channel. Stream failures from below are turned into an Error
 * whose kind tells the caller which side failed.
 */
#include "container/packer.hpp"

#include <algorithm>
#include <optional>

#include "container/layout.hpp"
#include "container/stream_error.hpp"
#include "lzh/encoder.hpp"

namespace korvelin {

const char* version() noexcept { return KORVELIN_VERSION; }

void pack_stream(InputChannel& in, OutputChannel& out, std::string_view stored_name,
                 std::span<const std::string_view> stamp_arguments) {
  // The counter starts at zero here so that the trailer's padding is measured from the signature
  // on.
  out.reset_counter();
  write_header(out, stored_name, stamp_arguments);
  in.reset_checksum();
  lzh::compress_stream(in, out);
  // The checksum is complete only once the encoder has consumed the input, so the trailer must
  // come last.
  write_trailer(out, in.checksum());
}

ReadResult MemorySource::read(std::span<std::uint8_t> into) {
  // The offset never passes the end, so the subtraction cannot wrap; a spent source returns a
  // count of 0.
  const std::size_t n = std::min(into.size(), bytes_.size() - offset_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), n, into.begin());
  offset_ += n;
  return {n, false};
}

bool VectorSink::write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

namespace {

const char* message_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::EmptyInput:
      return "Null input file";
    case ErrorKind::AlreadyPacked:
      return "File already LZH encoded, CRUNCHED, or SQueezed";
    case ErrorKind::InputStream:
      return "Error in input stream";
    case ErrorKind::OutputStream:
      return "Error in output stream";
    case ErrorKind::OutputClose:
      break;
  }
  return "Error closing output stream";
}

// Buffer-level counters around the caller's source and sink.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(ByteSource& inner) : inner_(inner) {}
  ReadResult read(std::span<std::uint8_t> into) override {
    const ReadResult r = inner_.read(into);
    count += r.count;
    return r;
  }
  std::uint64_t count = 0;

 private:
  ByteSource& inner_;
};

class CountingSink final : public ByteSink {
 public:
  explicit CountingSink(ByteSink& inner) : inner_(inner) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    // A refused write adds nothing, even if the inner sink took part of it.
    if (!inner_.write(bytes)) return false;
    count += bytes.size();
    return true;
  }
  bool close() override { return inner_.close(); }
  std::uint64_t count = 0;

 private:
  ByteSink& inner_;
};

}  // namespace

Error::Error(ErrorKind kind) : std::runtime_error(message_of(kind)), kind_(kind) {}

struct Packer::State {
  explicit State(ByteSource& source) : counted(source), in(counted) {}
  // Must stay declared before the channel, which is constructed on top of it; members are
  // initialised in declaration order.
  CountingSource counted;
  InputChannel in;
  bool used = false;
};

Packer::Packer(ByteSource& source) : state_(std::make_unique<State>(source)) {
  // Peeked bytes stay in the channel's buffer, so a source that cannot be
  // rewound (a pipe) still gives the encoder every byte, once.
  const int first = state_->in.peek(0);
  if (first == InputChannel::END_OF_INPUT) throw Error(ErrorKind::EmptyInput);
  // The second byte is peeked at only after a 0x76, so other inputs are accepted on their first
  // byte alone.
  if (first == 0x76 && is_packed_second_byte(state_->in.peek(1))) throw Error(ErrorKind::AlreadyPacked);
}

Packer::~Packer() = default;

Packer::Result Packer::pack_into(ByteSink& sink, std::string_view stored_name,
                                 std::span<const std::string_view> stamp_arguments) {
  if (state_->used) throw std::logic_error("korvelin::Packer::pack_into called twice");
  // Set before any work, so a run that failed midway cannot be repeated either: its input is
  // already partly consumed.
  state_->used = true;
  CountingSink counted(sink);
  auto out = std::make_unique<OutputChannel>(counted);
  try {
    pack_stream(state_->in, *out, stored_name, stamp_arguments);
  } catch (const StreamError& e) {
    // The sink keeps what had been accepted, as a plain process exit would leave it.
    out->flush_quietly();
    throw Error(e.failure() == StreamFailure::Input ? ErrorKind::InputStream : ErrorKind::OutputStream);
  }
  // Closing stays outside the try block, so that its failure is reported as OutputClose and not as
  // a stream error.
  if (!out->close()) throw Error(ErrorKind::OutputClose);
  // Checksum, bytes read and bytes written, taken after the close so that what it still passes to
  // the sink is counted.
  return {state_->in.checksum(), state_->counted.count, counted.count};
}

// An empty or already packed input throws from the Packer constructor, before the sink exists.
std::vector<std::uint8_t> pack_buffer(std::span<const std::uint8_t> input, std::string_view stored_name,
                                      std::span<const std::string_view> stamp_arguments) {
  MemorySource source(input);
  Packer packer(source);
  VectorSink sink;
  packer.pack_into(sink, stored_name, stamp_arguments);
  return sink.bytes();
}

}  // namespace korvelin
