#include "packer/packing_state.hpp"

#include "container/format.hpp"
#include "container/header.hpp"
#include "container/names.hpp"
#include "container/trailer.hpp"

namespace korvelin::packer {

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

bool PackingState::is_stored_name(std::string_view name) { return container::is_stored_name(name); }

Status PackingState::open(ByteSource& source) {
  if (stage_ != Stage::New) return Status::BadArgument;
  input_.inner = &source;
  // Peeked bytes stay in the channel's buffer, so a source that cannot be
  // rewound (a pipe) still gives the encoder every byte, once.
  const int first = in_.peek(0);
  Status status = Status::Ok;
  if (first == InputChannel::END_OF_INPUT) {
    status = Status::EmptyInput;
  } else if (container::is_packed_start(first, in_.peek(1))) {
    status = Status::AlreadyPacked;
  }
  stage_ = status == Status::Ok ? Stage::Opened : Stage::Refused;
  return status;
}

Status PackingState::pack_into(ByteSink& sink, std::string_view stored_name,
                               std::span<const std::string_view> stamp_arguments) {
  if (stage_ != Stage::Opened || !is_stored_name(stored_name)) return Status::BadArgument;
  stage_ = Stage::Used;
  output_.inner = &sink;

  out_.reset_counter();
  container::write_header(out_, stored_name, stamp_arguments);
  in_.reset_checksum();
  if (encoder_.compress_stream()) {
    container::write_trailer(out_, in_.checksum());
    // A buffer that could not be written on the way is a stream error even
    // when the input has ended since; only the last one is the close's.
    if (!out_.failed()) return out_.close() ? Status::Ok : Status::OutputClose;
  }
  // The sink keeps what had been accepted, as a plain process exit would
  // leave a file.
  out_.flush_quietly();
  return out_.failed() ? Status::OutputStream : Status::InputStream;
}

Status pack(ByteSource& source, ByteSink& sink, std::string_view stored_name,
            std::span<const std::string_view> stamp_arguments) {
  if (!PackingState::is_stored_name(stored_name)) return Status::BadArgument;
  const PackingStatePtr state = make_packing_state();
  if (!state) return Status::NoMemory;
  const Status opened = state->open(source);
  if (opened != Status::Ok) return opened;
  return state->pack_into(sink, stored_name, stamp_arguments);
}

}  // namespace korvelin::packer
